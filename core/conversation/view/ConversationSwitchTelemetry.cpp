#include "core/conversation/view/ConversationSwitchTelemetry.h"

#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"

#include <utility>

namespace {
const char kRecordType[] = "conversation_switching_performance_record";
const char kEventName[] = "conversation_switching_performance";
} // namespace

ConversationSwitchTelemetry::ConversationSwitchTelemetry(teliq::handle<ITelemetryService> telemetryService)
    : mTelemetryService(std::move(telemetryService))
{
}

void ConversationSwitchTelemetry::start(const teliq::guid& conversationId)
{
    mState = 1;
    // The record reaches the telemetry service only when the page reports
    // the room drawn: a switch cut short by the next one leaves nothing
    // open there.
    mPending = PendingRecord{conversationId, teliq::guid::generateGuid().toTeliqString(), mTelemetryService};
}

bool ConversationSwitchTelemetry::complete(const teliq::guid& conversationId, const SwitchingDiagnostics& diagnostics)
{
    if (mState != 1 || !mPending || mPending->conversationId != conversationId) {
        return false;
    }
    mState = 0;
    const PendingRecord record = std::move(*mPending);
    mPending.reset();
    const std::weak_ptr<ITelemetryService> weak = record.telemetryService;
    const auto telemetry = weak.lock();
    if (!telemetry) {
        return false;
    }
    auto node = telemetry->createEmptyNode();
    if (!node) {
        return false;
    }
    node->attachString("conversation_id", conversationId.toTeliqString());
    node->attachInteger("javascript_loadtime_ms", diagnostics.loadTime);
    node->attachInteger("message_count", diagnostics.messageCount);
    node->attachInteger("shared_content_count", diagnostics.sharedContentCount);
    node->attachInteger("message_area_height", diagnostics.messageAreaHeight);
    node->attachInteger("client_height", diagnostics.clientHeight);
    telemetry->introduceEvent(kRecordType, record.recordId, node, kEventName, model::OPERATIONAL);
    telemetry->markEventSubmittable(kRecordType, record.recordId, false, true, false);
    return true;
}
