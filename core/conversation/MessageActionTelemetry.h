// Telemetry of one user action on a message (a delete): the event is opened
// when the action starts and submitted with the action's result. Copies refer
// to the same event.
#pragma once

#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class ICoreFramework;
class ITelemetryService;
namespace model {
class Conversation;
struct Message;
struct SharedContent;
} // namespace model

namespace MessageActionTelemetry {

class Record {
public:
    Record(teliq::handle<ICoreFramework> coreFramework, const std::string& actionType,
        std::shared_ptr<model::Conversation> room, std::shared_ptr<model::Message> message);

    void submitRecordWithActionResult(const teliq::Result& result) const;
    const std::string& eventId() const { return mEventId; }

    static bool isWhiteboard(const model::SharedContent& content);
    static bool isAttachment(const model::SharedContent& content);

private:
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ITelemetryService> mTelemetryService;
    std::shared_ptr<model::Conversation> mRoom;
    std::shared_ptr<model::Message> mMessage;
    std::string mEventId;
};

} // namespace MessageActionTelemetry
