#include "core/conversation/MessagePipelineLink.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

MessagePipelineLink::MessagePipelineLink(teliq::handle<ICoreFramework> core,
    teliq::handle<model::IConversationModel> model, teliq::handle<ConversationServiceBase> service,
    teliq::handle<IConversationEncryptionManager> encryption)
    : mCoreFramework(std::move(core))
    , mModel(std::move(model))
    , mConversationService(std::move(service))
    , mEncryptionManager(std::move(encryption))
{
}

MessagePipelineLink::Messages MessagePipelineLink::addMessagesToConversation(const RoomPtr& room,
    const Messages& messages, bool latestMessages, bool persist, const Clocks& clocks, const Clocks& missingClocks,
    bool idChanged)
{
    if (!room)
        return {};
    return mModel.get_shared()->addMessagesToConversation(
        room, messages, latestMessages, persist, clocks, missingClocks, idChanged);
}

void MessagePipelineLink::decryptAndProcessMessages(const RoomPtr& room, Messages messages, bool notify)
{
    if (!room || messages.empty())
        return;
    mEncryptionManager.get_shared()->decryptMessages(
        room, std::move(messages), [](const std::string& text) { return text; }, notify);
}

MessagePipelineLink::MessagePtr MessagePipelineLink::messageOf(
    const transport::AdapterActivity& activity, int32_t type, const std::string& text)
{
    auto sender = mCoreFramework.get_shared()->getContactService().get_shared()->getContact(activity.actor.id, false);
    return std::make_shared<model::Message>(static_cast<model::MessageType>(type), activity.activityId, text,
        model::RichText, sender, nullptr, activity.encryptionUrlForActivity, activity.published, false, false, false,
        false, std::vector<model::SharedContent>{}, std::string());
}

void MessagePipelineLink::createAndAddMessage(
    const transport::AdapterActivity& activity, const RoomPtr& room, Messages& messages, Clocks& clocks)
{
    if (!room || activity.activityId.isNull())
        return;
    auto message = messageOf(activity, model::RoomAvatarUpdated, std::string());
    message->decryptionState = model::Message::Decrypted;
    messages.push_back(std::move(message));
    clocks.push_back(activity.vectorClock);
}

void MessagePipelineLink::emitConversationTitleUpdatedMessage(
    const RoomPtr& room, const transport::AdapterActivity& activity, bool notify)
{
    if (!room || activity.activityId.isNull())
        return;
    auto message = messageOf(activity, model::ConversationTitleUpdatedMessage, room->getTitle());
    message->decryptionState = model::Message::Decrypted;
    const auto added = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
    if (notify && !added.empty())
        mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
}

void MessagePipelineLink::addMessageToConversation(const RoomPtr& room, const transport::AdapterActivity& activity)
{
    if (!room || activity.activityId.isNull())
        return;
    auto message
        = messageOf(activity, model::NormalMessage, activity.content.empty() ? activity.displayName : activity.content);
    const auto added = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
    if (!added.empty())
        decryptAndProcessMessages(room, added, false);
}

void MessagePipelineLink::encryptAndSendContent(const teliq::guid& conversationId,
    const std::shared_ptr<model::EncryptionKey>& key, const std::vector<unsigned char>& data, ContentCallback callback)
{
    if (mContentSender) {
        mContentSender(conversationId, key, data, std::move(callback));
        return;
    }
    TELIQ_LOG(Warn, "No uploader of encrypted content for conversation " + conversationId.toTeliqString());
    if (callback)
        callback(std::string(), std::string(), teliq::Result::FailedResultClientError(0));
}

void MessagePipelineLink::updateConversationsCount()
{
    if (mModel.get_shared()->updateUnreadCounters())
        mConversationService.get_shared()->notifyOnUnreadCountersChanged();
}
