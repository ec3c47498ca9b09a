// The public room, message, flag, retention and feature operations of the
// conversation service: most hand their arguments to one manager or to the
// model; read receipts, typing status, room creation, meeting information,
// recent content, the markdown setting and the feature toggles decide here.
#include "core/conversation/ConversationService.h"

#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/DraftInfo.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IMessageFlagsManager.h"
#include "core/conversation/IParticipantManager.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/conversation/IScheduledEventManager.h"
#include "core/conversation/ISharedContentManager.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/MessageValidationResult.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

namespace {
constexpr const char* kMarkdownSetting = "markdown-enabled";
} // namespace

bool ConversationService::readToggle(const std::string& key)
{
    return StringUtils::toBool(mCoreFramework.get_shared()->getValue(key, nullptr));
}

// ---- Rooms -------------------------------------------------------------------

ConversationService::RoomPtr ConversationService::addConversation(const teliq::guid& conversationId,
    const std::string& title, const std::vector<teliq::guid>& participantIds, bool oneToOne)
{
    return mRoomLifecycleManager.get_shared()->addConversation(conversationId, title, participantIds, oneToOne);
}

ConversationService::Rooms ConversationService::getConversations()
{
    return mConversationModel->getConversations();
}

std::shared_ptr<model::Conversation> ConversationService::getConversation(const teliq::guid& conversationId)
{
    return mConversationModel ? mConversationModel->getConversation(conversationId) : nullptr;
}

void ConversationService::decryptConversation(const teliq::guid& conversationId)
{
    mConversationEncryptionManager.get_shared()->decryptConversation(conversationId);
}

void ConversationService::markConversationRead(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    auto room = mConversationModel->getConversation(conversationId);
    if (!room)
        return;
    if (room->isRead || room->isProvisional) {
        TELIQ_LOG(Debug,
            "Conversation " + conversationId.toTeliqString() + " was not be marked as read; conversation is "
                + (room->isRead ? "read" : "unread") + ", "
                + (room->isProvisional ? "provisional" : "non-provisional"));
        return;
    }
    const auto receipt = _markConversationRead(room, messageId);
    if (receipt.isNull())
        return;
    sendReadReceipt(room, receipt);
}

void ConversationService::sendReadReceipt(const RoomPtr& room, const teliq::guid& messageId)
{
    const auto roomId = room->getConversationId();
    if (room->isProvisional) {
        TELIQ_LOG(Debug, "Ignoring send read receipt request as room " + roomId.toTeliqString() + "is provisional");
        return;
    }
    auto message = room->getMessage(messageId);
    if (!message) {
        TELIQ_ASSERT_MSG(false, "message");
        return;
    }
    const auto self = selfId();
    if (message->sender && message->sender->getId() == self)
        return;
    TELIQ_LOG(Debug, "Sending read reciept for conversation " + roomId.toTeliqString() + " as read by user");
    transport::AdapterActivity receipt;
    receipt.conversationId = roomId;
    receipt.objectId = messageId;
    receipt.actor.id = self;
    mConversationAdapter->sendAcknowledge(receipt, [roomId, messageId](const teliq::Result& result) {
        if (result.errorHappened())
            TELIQ_LOG(Warn,
                "Failed to send read receipt for message, id: " + messageId.toTeliqString()
                    + " in conversation, id: " + roomId.toTeliqString());
    });
}

void ConversationService::turnProvisionalConversationToReal(
    const teliq::guid& conversationId, ProvisionalCallback callback)
{
    auto room = mConversationModel->getConversation(conversationId);
    if (!room) {
        TELIQ_LOG(Warn, "Unknown conversation " + conversationId.toTeliqString());
        return;
    }
    if (!room->isProvisional) {
        TELIQ_LOG(Warn, "Conversation " + conversationId.toTeliqString() + " is non-provisional");
        if (callback)
            callback(true, conversationId, 0);
        return;
    }
    std::weak_ptr<ConversationService> weakSelf = shared_from_this();
    mConversationsManager.get_shared()->turnProvisionalConversationToReal(
        room, [weakSelf, conversationId, callback](bool failed, const teliq::guid& newId, int32_t code) {
            if (!weakSelf.lock())
                return;
            if (failed)
                TELIQ_LOG(Warn,
                    "Unable to convert provisional conversation to real one. ConvId: " + newId.toTeliqString()
                        + " oldConvId: " + conversationId.toTeliqString());
            if (callback)
                callback(failed, newId, code);
        });
}

void ConversationService::sendUserTypingStatus(const teliq::guid& conversationId, bool typing)
{
    auto room = getConversation(conversationId);
    if (!room || room->isProvisional)
        return;
    transport::AdapterIsTyping status;
    status.conversationId = conversationId;
    status.isTyping = typing;
    mConversationAdapter->sendIsTyping(status);
}

ConversationService::RoomPtr ConversationService::createRoom(
    const std::string& title, const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails)
{
    const bool now = readToggle("desktop-ux-room-creation-pre-production");
    auto rooms = mRooms.get();
    return rooms ? rooms->createConversation(title, participantIds, emails, mConfig->roomActivitiesLimit, false, now)
                 : nullptr;
}

ConversationService::RoomPtr ConversationService::createRoom(const teliq::guid&, const std::string& title,
    const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails)
{
    return createRoom(title, participantIds, emails);
}

ConversationService::RoomPtr ConversationService::createOneToOneRoom(
    const std::string& title, const teliq::guid& contactId, const std::string& email, bool createOnServerNow)
{
    auto rooms = mRooms.get();
    if (!contactId.isNull())
        return rooms
            ? rooms->createConversation(title, {contactId}, {}, mConfig->roomActivitiesLimit, true, createOnServerNow)
            : nullptr;
    if (!email.empty())
        return rooms
            ? rooms->createConversation(title, {}, {email}, mConfig->roomActivitiesLimit, true, createOnServerNow)
            : nullptr;
    TELIQ_ASSERT_MSG(false, "Asked to create a onetoone room with no participants");
    return nullptr;
}

ConversationService::RoomPtr ConversationService::addEphemeralConversation(
    const std::string& title, const std::vector<teliq::guid>& participantIds, bool oneToOne, bool flag)
{
    return mRoomLifecycleManager.get_shared()->addEphemeralConversation(
        title, participantIds, mConfig->roomActivitiesLimit, oneToOne, flag);
}

std::shared_ptr<model::Conversation> ConversationService::createBaseConversation(
    const teliq::guid& conversationId, const std::string& title)
{
    return mRoomLifecycleManager.get_shared()->createBaseConversation(
        conversationId, title, mConfig->roomActivitiesLimit);
}

bool ConversationService::isEphemeralConversation(const teliq::guid& conversationId)
{
    return mRoomLifecycleManager.get_shared()->isEphemeralConversation(conversationId);
}

void ConversationService::removeEphemeralConversation(const teliq::guid& conversationId)
{
    mRoomLifecycleManager.get_shared()->removeEphemeralConversation(conversationId);
}

void ConversationService::addExistingConversation(
    const std::shared_ptr<model::Conversation>& conversation, const transport::AdapterConversation& record)
{
    if (auto rooms = mRooms.get())
        rooms->addExistingConversation(conversation, record);
}

void ConversationService::leaveRoom(
    const teliq::guid& conversationId, std::function<void(const teliq::Result&)> callback)
{
    mRoomLifecycleManager.get_shared()->leaveRoom(conversationId, std::move(callback));
}

void ConversationService::moveRoomToTeam(
    const teliq::guid& conversationId, const teliq::guid& teamId, std::function<void(bool)> callback)
{
    mRoomLifecycleManager.get_shared()->moveRoomToTeam(conversationId, teamId, std::move(callback));
}

void ConversationService::removeRoomFromTeam(
    const teliq::guid& conversationId, const teliq::guid& teamId, std::function<void(bool)> callback)
{
    mRoomLifecycleManager.get_shared()->removeRoomFromTeam(conversationId, teamId, std::move(callback));
}

void ConversationService::assignModerator(const teliq::guid& conversationId, const std::string& participantId)
{
    mParticipantManager.get_shared()->assignModerator(conversationId, participantId);
}

void ConversationService::removeModerator(const teliq::guid& conversationId, const teliq::guid& participantId)
{
    mParticipantManager.get_shared()->removeModerator(conversationId, participantId);
}

void ConversationService::toggleFavoriteRoom(const teliq::guid& conversationId, bool favorite)
{
    if (auto settings = mRoomSettings.get())
        settings->toggleFavoriteRoom(conversationId, favorite);
}

void ConversationService::toggleLockRoom(
    const teliq::guid& conversationId, bool lock, std::function<void(bool)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->toggleLockRoom(conversationId, lock, std::move(callback));
}

void ConversationService::toggleMuteRoom(const teliq::guid& conversationId, bool mute)
{
    if (auto settings = mRoomSettings.get())
        settings->toggleMuteRoom(conversationId, mute);
}

void ConversationService::toggleMentionsNotifications(
    const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->toggleMentionsNotifications(conversationId, on, std::move(callback));
}

void ConversationService::toggleMessageNotifications(
    const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->toggleMessageNotifications(conversationId, on, std::move(callback));
}

void ConversationService::resetMentionsNotifications(
    const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->resetMentionsNotifications(conversationId, on, std::move(callback));
}

void ConversationService::resetMessageNotifications(
    const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->resetMessageNotifications(conversationId, on, std::move(callback));
}

void ConversationService::setConversationTitle(const teliq::guid& conversationId, const std::string& title)
{
    if (auto settings = mRoomSettings.get())
        settings->setConversationTitle(conversationId, title);
}

void ConversationService::uploadRoomAvatar(
    const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, std::function<void(bool)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->uploadAvatar(roomId, image, std::move(callback));
    else if (callback)
        callback(false);
}

void ConversationService::removeRoomAvatar(const teliq::guid& roomId, std::function<void(bool)> callback)
{
    if (auto settings = mRoomSettings.get())
        settings->removeAvatar(roomId, std::move(callback));
    else if (callback)
        callback(false);
}

uint32_t ConversationService::getMaximumSizeOfRoomAvatarInBytes()
{
    return 1048576;
}

void ConversationService::searchRoomsLocally(
    const std::string& query, int64_t pagingValue, uint32_t limit, SearchCallback callback)
{
    mConversationModel->searchRooms(query, pagingValue, limit, std::move(callback));
}

void ConversationService::searchRoomsContainingContactsLocally(const std::string& query, int64_t pagingValue,
    uint32_t limit, const std::vector<std::string>& contactIds, SearchCallback callback)
{
    mConversationModel->searchRoomsContainingContacts(query, pagingValue, limit, contactIds, std::move(callback));
}

void ConversationService::searchRoomsIncludingOneToOneLocally(const std::string& query, int64_t pagingValue,
    const std::vector<std::string>& participantIds, SearchCallback callback)
{
    mConversationModel->searchOneToOneAndRooms(query, pagingValue, participantIds, std::move(callback));
}

void ConversationService::searchMessagesLocally(const std::string& query, bool files, int64_t pagingValue,
    uint32_t limit, const std::vector<SearchModifier>& modifiers, SearchCallback callback)
{
    mConversationModel->searchMessages(query, files, pagingValue, limit, modifiers, std::move(callback));
}

void ConversationService::addParticipant(
    const teliq::guid& conversationId, const teliq::guid& userId, ParticipantCallback callback)
{
    mParticipantManager.get_shared()->addParticipant(conversationId, userId, std::move(callback));
}

void ConversationService::addParticipant(
    const teliq::guid& conversationId, const std::string& email, ParticipantCallback callback)
{
    mParticipantManager.get_shared()->addParticipant(conversationId, email, std::move(callback));
}

void ConversationService::removeParticipant(
    const teliq::guid& conversationId, const teliq::guid& userId, ParticipantCallback callback)
{
    mParticipantManager.get_shared()->removeParticipant(conversationId, userId, std::move(callback));
}

bool ConversationService::canAddOrRemoveParticipant(const teliq::guid& conversationId)
{
    return mParticipantManager.get_shared()->canAddOrRemoveParticipant(conversationId);
}

bool ConversationService::isRoomModerationEnabled()
{
    return mParticipantManager.get_shared()->isRoomModerationEnabled();
}

void ConversationService::registerVisibleConversations(const std::vector<teliq::guid>& conversationIds)
{
    if (auto rooms = mRooms.get())
        rooms->registerVisibleConversations(conversationIds);
}

void ConversationService::removeConversations(const std::vector<teliq::guid>& conversationIds, bool initiatedByUser)
{
    mRoomLifecycleManager.get_shared()->removeConversations(conversationIds, initiatedByUser);
}

void ConversationService::addConversations(const std::vector<teliq::guid>& conversationIds)
{
    mRoomLifecycleManager.get_shared()->addConversations(conversationIds);
}

void ConversationService::setConversationsRemoveState(const std::vector<teliq::guid>& conversationIds, bool removing)
{
    mRoomLifecycleManager.get_shared()->setConversationsRemoveState(conversationIds, removing);
}

uint32_t ConversationService::getConversationUnreadCounter(model::ConversationUnreadCounter kind)
{
    return mConversationModel->getConversationUnreadCounter(kind);
}

void ConversationService::updateProvisionalConversationId(const teliq::guid& temporaryId, const teliq::guid& serverId)
{
    if (auto rooms = mRooms.get())
        rooms->updateProvisionalConversationId(temporaryId, serverId);
}

bool ConversationService::isConversationActive(const RoomPtr& conversation)
{
    return mConversationModel->isConversationActive(conversation);
}

void ConversationService::getRoomMeetingInformation(
    const teliq::guid& conversationId, MeetingInformationCallback callback)
{
    auto room = getConversation(conversationId);
    if (!room)
        return;
    if (auto cached = room->getRoomMeetingInformation()) {
        if (callback)
            callback(*cached, 0);
        return;
    }
    const std::string address = room->getVantorUrl();
    if (address.empty()) {
        TELIQ_LOG(Error,
            "An error occurred whilst attempting to retrieve the room meeting information. No VantorUri is "
            "available for room ID: "
                + conversationId.toTeliqString());
        if (callback)
            callback(model::RoomMeetingInformation(), 1);
        return;
    }
    std::weak_ptr<ConversationService> weakSelf = shared_from_this();
    mConversationAdapter->getRoomMeetingInformation(address,
        [weakSelf, room, conversationId, callback](
            const transport::AdapterRoomMeetingInformation& record, int32_t code) {
            if (!weakSelf.lock())
                return;
            if (code != 0) {
                TELIQ_LOG(Error,
                    "An error occurred whilst attempting to retrieve the room meeting information for room ID: "
                        + conversationId.toTeliqString() + " Error code: " + std::to_string(code));
                if (callback)
                    callback(model::RoomMeetingInformation(), code);
                return;
            }
            // One atomic replacement: a concurrent reader sees the old or the new record.
            auto information = std::make_shared<model::RoomMeetingInformation>(record);
            room->setRoomMeetingInformation(information);
            if (callback)
                callback(*information, 0);
        });
}

// ---- Messages ----------------------------------------------------------------

void ConversationService::addMessageToConversation(const RoomPtr& conversation, const transport::AdapterActivity& a)
{
    if (auto messages = mMessages.get())
        messages->addMessageToConversation(conversation, a);
}

void ConversationService::saveDraft(const teliq::guid& conversationId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
{
    if (auto messages = mMessages.get())
        messages->saveDraft(conversationId, text, mentions, files);
}

std::shared_ptr<DraftInfo> ConversationService::loadDraft(const teliq::guid& conversationId)
{
    auto messages = mMessages.get();
    return messages ? messages->loadDraft(conversationId) : nullptr;
}

void ConversationService::retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    if (auto messages = mMessages.get())
        messages->retrySendMessage(conversationId, messageId);
}

int32_t ConversationService::sendMessage(
    const teliq::guid& conversationId, const std::string& text, const std::vector<model::MentionInfo>& mentions)
{
    auto messages = mMessages.get();
    return static_cast<int32_t>(
        messages ? messages->sendMessage(conversationId, text, mentions) : MessageValidationResult::Failed);
}

void ConversationService::deleteMessage(const teliq::guid& messageId)
{
    if (auto messages = mMessages.get())
        messages->deleteMessage(messageId);
}

void ConversationService::fetchMoreMessages(
    const teliq::guid& conversationId, const teliq::guid& messageId, bool flag, std::function<void(bool)> callback)
{
    if (auto messages = mMessages.get())
        messages->fetchMoreMessages(conversationId, messageId, flag, std::move(callback));
}

void ConversationService::fetchMoreMessages(
    const teliq::guid& conversationId, int64_t before, bool flag, std::function<void(bool)> callback)
{
    if (auto messages = mMessages.get())
        messages->fetchMoreMessages(conversationId, before, flag, std::move(callback));
}

void ConversationService::fetchRecentContent(const teliq::guid& conversationId, std::function<void()> callback)
{
    auto room = getConversation(conversationId);
    if (!room) {
        TELIQ_ASSERT_MSG(false, "conversation");
        TELIQ_LOG(Warn,
            "Attempting to fetch recent content for non existent conversation: " + conversationId.toTeliqString());
        return;
    }
    std::weak_ptr<ConversationService> weakSelf = shared_from_this();
    mConversationModel->fetchRecentContent(
        room, [weakSelf, room, callback](const std::vector<std::shared_ptr<model::Message>>& messages, uint64_t) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (!messages.empty())
                self->notifyOnMessagesArrived(room, messages, model::AlertType::None);
            if (callback)
                callback();
        });
}

void ConversationService::fetchMissingMessages(const teliq::guid& conversationId)
{
    if (auto messages = mMessages.get())
        messages->fetchMissingMessages(conversationId);
}

int32_t ConversationService::sendContent(const teliq::guid& conversationId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
{
    return mSharedContentManager.get_shared()->sendContent(conversationId, text, mentions, files);
}

void ConversationService::sendWhiteboard(const teliq::guid& conversationId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::string& whiteboardUrl, const FileData& file,
    bool annotation)
{
    mSharedContentManager.get_shared()->sendWhiteboard(conversationId, text, mentions, whiteboardUrl, file, annotation);
}

void ConversationService::downloadSharedContent(
    const teliq::guid& roomId, const teliq::guid& messageId, int32_t contentIndex, const std::string& folder)
{
    mSharedContentManager.get_shared()->downloadSharedContent(roomId, messageId, contentIndex, folder);
}

std::shared_ptr<model::Message> ConversationService::createAndPopulateNormalMessage(
    const transport::AdapterActivity& activity)
{
    auto messages = mMessages.get();
    return messages ? messages->createAndPopulateNormalMessage(activity) : nullptr;
}

std::vector<std::shared_ptr<model::Message>> ConversationService::addMessagesToModel(const RoomPtr& conversation,
    const std::vector<std::shared_ptr<model::Message>>& messages, bool latest,
    const std::vector<VectorClock::Clock>& clocks, const std::vector<VectorClock::Clock>& unusedClocks)
{
    auto added = mConversationModel->addMessagesToConversation(
        conversation, messages, false, latest, clocks, unusedClocks, false);
    if (conversation && !added.empty()) {
        std::vector<teliq::guid> ids;
        for (const auto& message : added)
            if (message)
                ids.push_back(message->messageId);
        applyPendingAcknowledgements(conversation->getConversationId(), ids);
    }
    return added;
}

std::vector<std::shared_ptr<model::Message>> ConversationService::addMessagesToConversation(
    const std::shared_ptr<model::Conversation>& conversation,
    const std::vector<std::shared_ptr<model::Message>>& messages, bool latest,
    const std::vector<VectorClock::Clock>& clocks, const std::vector<VectorClock::Clock>& unusedClocks)
{
    auto manager = mMessages.get();
    auto added = manager
        ? manager->addMessagesToConversation(conversation, messages, false, latest, clocks, unusedClocks, false)
        : mConversationModel->addMessagesToConversation(
            conversation, messages, false, latest, clocks, unusedClocks, false);
    if (conversation && !added.empty()) {
        std::vector<teliq::guid> ids;
        for (const auto& message : added)
            if (message)
                ids.push_back(message->messageId);
        applyPendingAcknowledgements(conversation->getConversationId(), ids);
    }
    return added;
}

void ConversationService::decryptAndProcessMessages(
    const RoomPtr& conversation, std::vector<std::shared_ptr<model::Message>> messages, bool flag)
{
    if (auto manager = mMessages.get())
        manager->decryptAndProcessMessages(conversation, std::move(messages), flag);
}

std::vector<std::shared_ptr<model::Mention>> ConversationService::getMentions()
{
    if (!mConversationModel) {
        TELIQ_ASSERT_MSG(false, "mConversationModel");
        return {};
    }
    return mConversationModel->getMentions();
}

void ConversationService::addMentions(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool flag)
{
    if (auto messages = mMessages.get())
        messages->addMentionsToModel(mentions, flag);
    else
        mConversationModel->addMentions(mentions, flag);
    if (auto rooms = mRooms.get())
        rooms->updateConversationsCount();
}

// ---- Flags -------------------------------------------------------------------

std::vector<std::shared_ptr<model::MessageFlag>> ConversationService::getMessageFlags()
{
    auto flags = mFlags.get();
    return flags ? flags->getMessageFlags() : mConversationModel->getMessageFlags();
}

std::shared_ptr<model::MessageFlag> ConversationService::getMessageFlag(
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    auto flags = mFlags.get();
    return flags ? flags->getMessageFlag(conversationId, messageId)
                 : mConversationModel->getMessageFlag(conversationId, messageId);
}

std::shared_ptr<model::MessageFlag> ConversationService::getMessageFlag(const teliq::guid& flagId)
{
    auto flags = mFlags.get();
    return flags ? flags->getMessageFlag(flagId) : mConversationModel->getMessageFlag(flagId);
}

void ConversationService::addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool persist)
{
    if (auto manager = mFlags.get())
        manager->addMessageFlags(flags, persist);
    else
        mConversationModel->addMessageFlags(flags, persist);
}

void ConversationService::toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId)
{
    if (auto flags = mFlags.get())
        flags->toggleMessageFlag(conversationId, messageId);
}

bool ConversationService::isFlagsAvailable()
{
    auto flags = mFlags.get();
    return flags ? flags->isFlagsAvailable() : readToggle("desktop-flags");
}

// ---- Retention ---------------------------------------------------------------

void ConversationService::syncDataRetentionPolicies()
{
    if (auto settings = mRoomSettings.get())
        settings->syncDataRetentionPolicies();
}

void ConversationService::syncNewDataRetentionPolicies()
{
    if (auto settings = mRoomSettings.get())
        settings->syncNewDataRetentionPolicies();
}

std::shared_ptr<model::DataRetentionPolicy> ConversationService::getDataRetentionPolicy(
    const teliq::guid& conversationId)
{
    auto room = mConversationModel->getConversation(conversationId);
    if (!room)
        return nullptr;
    return mConversationModel->getDataRetentionPolicy(room->getDataRetentionUrl());
}

std::shared_ptr<model::DataRetentionPolicy> ConversationService::getDataRetentionPolicyByUrl(const std::string& url)
{
    return mConversationModel->getDataRetentionPolicy(url);
}

int32_t ConversationService::getDataRetentionPeriod(const teliq::guid& conversationId)
{
    if (auto settings = mRoomSettings.get())
        return settings->getDataRetentionPeriod(conversationId);
    auto policy = getDataRetentionPolicy(conversationId);
    return policy ? policy->retentionPeriodDays.load() : -1;
}

int32_t ConversationService::getDataRetentionPeriodByUrl(const std::string& policyUrl)
{
    if (auto settings = mRoomSettings.get())
        return settings->getDataRetentionPeriodByUrl(policyUrl);
    auto policy = getDataRetentionPolicyByUrl(policyUrl);
    return policy ? policy->retentionPeriodDays.load() : -1;
}

int32_t ConversationService::getSelfDataRetentionPeriod()
{
    if (auto settings = mRoomSettings.get())
        return settings->getSelfDataRetentionPeriod();
    return mConversationModel->getSelfDataRetentionPeriod();
}

void ConversationService::setAllowRetentionDateReachedMsg(bool allow)
{
    // The one operation that tolerates a missing or lapsed manager.
    if (!mMessages.present)
        return;
    if (auto messages = std::weak_ptr<IConversationMessageManager>(mMessages.handle).lock())
        messages->setAllowRetentionDateReachedMsg(allow);
}

void ConversationService::deleteDataForRetention()
{
    TELIQ_LOG(Debug, "deleteDataForRetention in memory any message past retention date will get a RETENTION_TOMBSTONE");
    if (auto messages = mMessages.get())
        messages->removeMessagesForRetention();
}

// ---- Settings and feature toggles --------------------------------------------

void ConversationService::toggleMarkdownEnabled()
{
    // Read and write as one step, so that two toggles never write the same value.
    std::lock_guard lock(mMarkdownMutex);
    auto core = mCoreFramework.get_shared();
    const bool enabled = StringUtils::toBool(core->getValue(kMarkdownSetting, nullptr));
    core->setValues({{kMarkdownSetting, enabled ? "false" : "true"}}, true, UserToggle, nullptr);
}

void ConversationService::setMarkdownEnabled(bool enabled)
{
    std::lock_guard lock(mMarkdownMutex);
    mCoreFramework.get_shared()->setValues({{kMarkdownSetting, enabled ? "true" : "false"}}, true, UserToggle, nullptr);
}

bool ConversationService::isMarkdownFeatureFlagEnabled()
{
    auto messages = mMessages.get();
    return messages ? messages->isMarkdownFeatureFlagEnabled() : readToggle("desktop-markdown-enabled");
}

bool ConversationService::isMarkdownEnabled()
{
    if (auto messages = mMessages.get())
        return messages->isMarkdownEnabled();
    return readToggle("desktop-markdown-enabled") && readToggle(kMarkdownSetting);
}

bool ConversationService::isIntegrationsMarketplaceEnabled()
{
    return readToggle("desktop-add-integrations-and-bots");
}

bool ConversationService::isMoveRoomToTeamEnabled()
{
    return readToggle("desktop-move-room-to-team");
}

bool ConversationService::isExpressiveMessagingFeatureFlagEnabled()
{
    return readToggle("desktop-expressive-messaging-enabled")
        || readToggle("desktop-expressive-messaging-enabled-linux");
}

bool ConversationService::isChangeRoomAvatarEnabled()
{
    const bool first = readToggle("desktop-room-avatar");
    const bool second = readToggle("desktop-room-avatarV2");
    return first || second;
}

bool ConversationService::isVectorClocksEnabled()
{
    return readToggle("desktop-vector-clocks-enabled");
}

bool ConversationService::isRetentionFeatureFlagEnabled()
{
    return readToggle("desktop-retention");
}
