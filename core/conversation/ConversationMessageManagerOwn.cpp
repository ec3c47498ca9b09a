// The user's own messages after they were sent: retry, delete, tombstones,
// delete activities of the server, drafts and removal past retention.
#include "core/conversation/ConversationMessageManager.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/MessageActionTelemetry.h"
#include "core/conversation/SendSupport_p.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/conversation/DraftMessage.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IImageService.h"
#include "core/model/Image.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

using sendsupport::lockHandle;
using sendsupport::placeholderContact;

namespace {

constexpr int64_t kDayMs = 86400000;

void dropImages(const std::shared_ptr<IImageService>& images, const model::Message& message)
{
    if (!images || !message.sharedContents)
        return;
    for (const auto& content : *message.sharedContents)
        images->removeImagesAssociatedWithMessage(content.contentId, message.messageId);
}

// The copy takes the place of the message under `type`, in the name of
// `actor`; the author moves into the object.
void makeTombstone(
    const std::shared_ptr<model::Message>& copy, model::MessageType type, const std::shared_ptr<model::Contact>& actor)
{
    copy->messageType = type;
    copy->text.clear();
    copy->decryptionState = model::Message::Decrypted;
    copy->isPendingSend = false;
    copy->isStaged = false;
    copy->sharedContents.reset();
    TELIQ_ASSERT(copy->sender);
    copy->object = copy->sender ? copy->sender : placeholderContact();
    TELIQ_ASSERT(actor);
    copy->sender = actor ? actor : placeholderContact();
}

} // namespace

// ---- Retry ----

void ConversationMessageManager::retrySendMessage(const teliq::guid& roomId, const teliq::guid& messageId)
{
    auto model = mConversationModel.get_shared();
    auto room = model->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Warn, "Trying to retry message for unknown conversation: " + roomId.toTeliqString());
        return;
    }
    auto message = room->getMessage(messageId);
    if (!message) {
        TELIQ_LOG(Warn, "Tried to retry message that was not in conversation, messageId: " + messageId.toTeliqString());
        return;
    }
    // Only a message of the user's own that failed may go out again: anything
    // else would re-post someone else's text, or a second copy of a sent one.
    const teliq::guid self = mContactService.get_shared()->getSelfContactId();
    if (!message->isSendFailed || !message->sender || message->sender->getId() != self) {
        TELIQ_LOG(Warn,
            "Tried to retry a message that is not an own failed message, messageId: " + messageId.toTeliqString());
        return;
    }
    const bool hadFiles = message->hasContent();
    const auto updated
        = model->cloneAndUpdateMessages(room, {message}, [](const std::shared_ptr<model::Message>& copy) {
              copy->isPendingSend = true;
              copy->isSendFailed = false;
          });
    TELIQ_ASSERT(updated.size() == 1);
    if (updated.empty())
        return;
    const auto& copy = updated.front();
    if (hadFiles && !copy->hasContent()) {
        TELIQ_ASSERT(false);
        TELIQ_LOG(Error, "Cloning retry message introduced magic: " + messageId.toTeliqString());
    }
    mConversationService.get_shared()->notifyOnMessagesChanged(room, updated, false);
    watchMessage(messageId);
    if (copy->hasContent())
        mSharedContentManager.get_shared()->retrySendContent(roomId, copy);
    else
        sendMessageWithEncryption(roomId, copy);
}

// ---- Delete ----

void ConversationMessageManager::deleteMessage(const teliq::guid& messageId)
{
    auto model = mConversationModel.get_shared();
    for (const auto& room : model->getConversations()) {
        auto message = room ? room->getMessage(messageId) : nullptr;
        if (!message)
            continue;
        if (message->isSendFailed) {
            // It never reached the server: nothing to ask for.
            tombstoneConversationMessage(room, message, selfContact());
            return;
        }
        transport::AdapterActivity request;
        request.conversationId = room->getConversationId();
        request.objectId = messageId;
        request.actor.id = mContactService.get_shared()->getSelfContactId();
        MessageActionTelemetry::Record record(
            mCoreFramework, MessageActionTelemetry::ActionType::Delete, room, message);
        std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
        const teliq::guid roomId = room->getConversationId();
        mConversationAdapter.get_shared()->deleteMessage(
            request, [weak, record, messageId, roomId](const teliq::Result& result) {
                if (!weak.lock())
                    return;
                record.submitRecordWithActionResult(result);
                if (result.errorHappened())
                    TELIQ_LOG(Warn,
                        "Failed to delete message, id: " + messageId.toTeliqString()
                            + " in conversation, id: " + roomId.toTeliqString());
            });
        return;
    }
    TELIQ_LOG(Warn, "Requested to delete, but could not find " + messageId.toTeliqString() + " anywhere in the model.");
}

void ConversationMessageManager::onDeleteActivityArrived(const transport::AdapterActivity& activity)
{
    auto room = mConversationModel.get_shared()->getConversation(activity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    if (activity.objectType == transport::EVENT) {
        forwardScheduleActivity(activity);
        return;
    }
    handleDeleteActivity(room, activity);
}

void ConversationMessageManager::handleDeleteActivity(
    const ConversationPtr& room, const transport::AdapterActivity& activity)
{
    auto deleter = mContactService.get_shared()->getContact(activity.actor.id, false);
    TELIQ_ASSERT(deleter);
    const teliq::guid target = activity.objectId;
    if (!tombstoneConversationMessage(room, room->getMessage(target), deleter)) {
        TELIQ_LOG(Debug,
            "Remove activity with ID " + activity.activityId.toTeliqString() + " has arrived for conversation "
                + room->getConversationId().toTeliqString()
                + ", but could not find the message it refers to: " + target.toTeliqString());
        mConversationModel.get_shared()->removeMessageFromPersistency(
            room->getConversationId(), target, deleter ? deleter : placeholderContact());
    }
}

bool ConversationMessageManager::tombstoneConversationMessage(
    const ConversationPtr& room, const MessagePtr& message, const std::shared_ptr<model::Contact>& deleter)
{
    if (!message)
        return false;
    if (message->messageType == model::TombStone) {
        TELIQ_LOG(
            Info, "Message " + message->messageId.toTeliqString() + " is already a tombstone, ignorig delete request");
        return true;
    }
    auto model = lockHandle(mConversationModel);
    if (!model)
        return false;
    const auto updated = model->cloneAndUpdateMessages(room, {message},
        [deleter](const std::shared_ptr<model::Message>& copy) { makeTombstone(copy, model::TombStone, deleter); });
    dropImages(lockHandle(mImageService), *message);
    if (auto service = lockHandle(mConversationService))
        service->notifyOnMessagesChanged(room, updated, false);
    return true;
}

// ---- Drafts ----

void ConversationMessageManager::saveDraft(const teliq::guid& roomId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room)
        return;
    const auto old = room->getDraft();
    std::shared_ptr<model::DraftMessage> draft;
    if (!text.empty() || !files.empty()) {
        draft = std::make_shared<model::DraftMessage>();
        draft->message = constructMessage(room, text, mentions, buildSharedContentModel(files));
        draft->text = *MessageUtils::tokenizeMessage(text, mentions);
    }
    if (!old && !draft)
        return;
    room->setDraft(draft);
    if (auto rooms = lockHandle(mConversationsManager))
        rooms->updateConversationsCount();
    mConversationService.get_shared()->notifyOnConversationsChanged({room});
}

std::shared_ptr<DraftInfo> ConversationMessageManager::loadDraft(const teliq::guid& roomId)
{
    auto room = mConversationService.get_shared()->getConversation(roomId);
    if (!room)
        return nullptr;
    const auto draft = room->getDraft();
    if (!draft)
        return nullptr;
    auto info = std::make_shared<DraftInfo>();
    info->text = draft->text.text();
    // The mentions come back where the box had them: their byte ranges in
    // the draft's text, found from its mention tokens.
    const auto mentionTokens = draft->text.tokens(MessageUtils::Mention);
    const auto positions = draft->text.positions(mentionTokens);
    for (size_t i = 0; i < mentionTokens.size() && i < positions.size(); ++i) {
        const auto& token = mentionTokens[i].second;
        if (token.metadata.empty())
            continue;
        info->mentions.emplace_back(positions[i], false, teliq::guid(token.metadata.front()));
    }
    if (draft->message && draft->message->sharedContents) {
        for (const auto& content : *draft->message->sharedContents) {
            if (!content.localPath.empty()) {
                info->files.emplace_back(content.localPath, nullptr);
            } else if (content.image) {
                info->files.emplace_back(content.image,
                    content.thumbnail ? content.thumbnail->image : std::shared_ptr<model::Image>(),
                    content.displayName);
            }
        }
    }
    return info;
}

// ---- Retention ----

void ConversationMessageManager::setAllowRetentionDateReachedMsg(bool allow)
{
    mAllowRetentionDateReachedMsg = allow;
}

void ConversationMessageManager::removeMessagesForRetention()
{
    auto service = mConversationService.get_shared();
    if (!service->isRetentionFeatureFlagEnabled())
        return;
    auto model = mConversationModel.get_shared();
    const auto rooms = model->getConversations();
    const auto self = selfContact();
    const int64_t now = TimeUtils::getNowUTC();
    auto images = lockHandle(mImageService);
    for (const auto& room : rooms) {
        if (!room)
            continue;
        const std::string policy = room->getDataRetentionUrl();
        const int32_t days = policy.empty() ? -1 : service->getDataRetentionPeriodByUrl(policy);
        // Only a real period removes anything: an unknown or zero period
        // would otherwise wipe the room's whole history.
        if (days <= 0)
            continue;
        const int64_t cutOff = now - static_cast<int64_t>(days) * kDayMs;
        Messages selected;
        for (const auto& message : room->getMessages()) {
            if (!message || message->publishedTime >= cutOff || message->messageType == model::NoMoreMessages)
                continue;
            dropImages(images, *message);
            selected.push_back(message);
        }
        if (!selected.empty())
            retentionTombstoneConversationMessages(room, selected, self);
    }
    model->deleteMessagesPastRetentionFromPersistency();
}

void ConversationMessageManager::retentionTombstoneConversationMessages(
    const ConversationPtr& room, const Messages& messages, const std::shared_ptr<model::Contact>& contact)
{
    const auto updated = mConversationModel.get_shared()->cloneAndUpdateMessages(
        room, messages, [contact](const std::shared_ptr<model::Message>& copy) {
            makeTombstone(copy, model::NoMoreMessages, contact);
        });
    if (!updated.empty())
        mConversationService.get_shared()->notifyOnMessagesChanged(room, updated, false);
}
