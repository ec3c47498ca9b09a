// Times a room switch from the start of its load to the page's report that
// the room is drawn, and sends the record "conversation_switching_performance".
#pragma once

#include "core/conversation/view/SwitchingDiagnostics.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ITelemetryService;

class ConversationSwitchTelemetry {
public:
    struct PendingRecord {
        teliq::guid conversationId;
        std::string recordId;
        teliq::handle<ITelemetryService> telemetryService;
    };

    explicit ConversationSwitchTelemetry(teliq::handle<ITelemetryService> telemetryService);

    // Opens a record for the room; an earlier open record is dropped unsent.
    void start(const teliq::guid& conversationId);
    // Fills and sends the open record when it is the room's; true when sent.
    bool complete(const teliq::guid& conversationId, const SwitchingDiagnostics& diagnostics);

    int32_t state() const { return mState; }
    const std::optional<PendingRecord>& pendingRecord() const { return mPending; }

private:
    teliq::handle<ITelemetryService> mTelemetryService;
    int32_t mState = 0;
    std::optional<PendingRecord> mPending;
};
