#include "core/conversation/MessageActionTelemetry.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>

namespace MessageActionTelemetry {

namespace {

std::string roomType(const std::shared_ptr<model::Conversation>& room)
{
    if (room && room->isOneOnOne)
        return metrics::ConversationCreate::one2One;
    if (room && room->getTeam())
        return metrics::ConversationCreate::teamSpace;
    return metrics::ConversationCreate::group;
}

std::string roleOf(const teliq::guid& self, const std::shared_ptr<model::Conversation>& room)
{
    if (room)
        for (const auto& participant : room->getParticipants())
            if (participant && participant->isModerator && participant->contact
                && participant->contact->getId() == self)
                return "Moderator";
    return "Participant";
}

} // namespace

Record::Record(teliq::handle<ICoreFramework> coreFramework, const std::string& actionType,
    std::shared_ptr<model::Conversation> room, std::shared_ptr<model::Message> message)
    : mCoreFramework(std::move(coreFramework))
    , mRoom(std::move(room))
    , mMessage(std::move(message))
    , mEventId(teliq::guid::generateGuidString())
{
    auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock();
    if (!core)
        return;
    mTelemetryService = core->getTelemetryService();
    auto telemetry = std::weak_ptr<ITelemetryService>(mTelemetryService).lock();
    if (!telemetry)
        return;
    teliq::guid self;
    if (auto contacts = std::weak_ptr<IContactService>(core->getContactService()).lock())
        self = contacts->getSelfContactId();

    int attachments = 0;
    int whiteboards = 0;
    if (mMessage && mMessage->sharedContents) {
        const auto& contents = *mMessage->sharedContents;
        whiteboards = static_cast<int>(std::count_if(contents.begin(), contents.end(), isWhiteboard));
        attachments = static_cast<int>(std::count_if(contents.begin(), contents.end(), isAttachment));
    }
    const auto sender = mMessage ? mMessage->sender : nullptr;

    auto node = telemetry->createEmptyNode();
    node->attachString(MessageActionRecord::conversationType, roomType(mRoom));
    node->attachString(MessageActionRecord::actionType, actionType);
    node->attachString(MessageActionRecord::actorRole, roleOf(self, mRoom));
    node->attachBoolean(MessageActionRecord::senderIsSelf, sender && sender->getId() == self);
    node->attachString(MessageActionRecord::senderType, sender ? model::toString(sender->getType()) : std::string());
    node->attachInteger(MessageActionRecord::messageType, mMessage ? static_cast<int>(mMessage->messageType) : 0);
    node->attachString(MessageActionRecord::created,
        mMessage ? TimeUtils::fromUnixEpochToZulu(mMessage->publishedTime) : std::string());
    node->attachInteger(MessageActionRecord::attachmentCount, attachments);
    node->attachInteger(MessageActionRecord::whiteboardCount, whiteboards);
    node->attachBoolean(MessageActionRecord::isFlagged, mMessage && mMessage->isFlagged.load());
    node->attachInteger("http_status", 0);
    node->attachInteger("error_code", 0);
    node->attachString("error_description", std::string());
    telemetry->introduceEvent(
        MessageActionRecord::recordName, mEventId, node, MessageActionRecord::eventType, model::OPERATIONAL);
}

void Record::submitRecordWithActionResult(const teliq::Result& result) const
{
    auto telemetry = std::weak_ptr<ITelemetryService>(mTelemetryService).lock();
    if (!telemetry)
        return;
    telemetry->updateInteger(MessageActionRecord::recordName, mEventId, "http_status", result.httpStatusCode, false);
    telemetry->updateInteger(MessageActionRecord::recordName, mEventId, "error_code", result.errorCode, false);
    telemetry->updateString(MessageActionRecord::recordName, mEventId, "error_description", result.message, false);
    telemetry->markEventSubmittable(MessageActionRecord::recordName, mEventId, false, !result.errorHappened(), false);
}

bool Record::isWhiteboard(const model::SharedContent& content)
{
    return content.type == model::ActionableContent;
}

bool Record::isAttachment(const model::SharedContent& content)
{
    return content.type != model::ActionableContent;
}

} // namespace MessageActionTelemetry
