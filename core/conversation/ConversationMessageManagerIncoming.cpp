// Incoming posts and shares, the shared steps that add built messages to a
// room and have them decrypted, the user's mentions, and updates of shared
// files.
#include "core/conversation/ConversationMessageManagerIncoming_p.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/IParticipantManager.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Mention.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelephonyService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <map>

namespace {

using transport::ActivityType;

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

model::AlertType alertOf(model::AlertType pushed)
{
    return pushed == model::AlertType::Full || pushed == model::AlertType::Visual ? pushed : model::AlertType::None;
}

} // namespace

std::vector<std::shared_ptr<model::Message>> MessagesWithClocks::getMessages() const
{
    std::vector<std::shared_ptr<model::Message>> messages;
    for (const auto& [message, clock] : mEntries)
        if (message && message->messageType != model::Empty)
            messages.push_back(message);
    return messages;
}

std::vector<VectorClock::Clock> MessagesWithClocks::getClocks() const
{
    std::vector<VectorClock::Clock> clocks;
    for (const auto& [message, clock] : mEntries)
        if (message && message->messageType != model::Empty && !clock.counters.empty())
            clocks.push_back(clock);
    return clocks;
}

std::vector<VectorClock::Clock> MessagesWithClocks::getUnusedClocks() const
{
    std::vector<VectorClock::Clock> clocks;
    for (const auto& [message, clock] : mEntries)
        if ((!message || message->messageType == model::Empty) && !clock.counters.empty())
            clocks.push_back(clock);
    return clocks;
}

void ConversationMessageManager::onPostActivityArrived(const transport::AdapterActivity& activity)
{
    const auto& adapterActivity = activity;
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::POST
        || adapterActivity.type == transport::ActivityType::SHARE);
    auto room = mConversationModel.get_shared()->getConversation(activity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    if (activity.temporaryId.isNull())
        TELIQ_LOG(Debug, "Received POST message without temporary ID.");
    if (room->getMessage(activity.activityId))
        return;
    // Only the user's own post can confirm one of the user's temporary
    // messages; an id echoed by anyone else is an ordinary new message.
    if (!activity.temporaryId.isNull()) {
        const auto self = mContactService.get_shared()->getSelfContactId();
        if (!self.isNull() && activity.actor.id == self && handleTemporaryMessage(room, activity))
            return;
    }

    auto message = createAndPopulateNormalMessage(activity);
    if (!message)
        return;
    const auto added = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
    mConversationsManager.get_shared()->persistConversations({room});
    if (message->messageType == model::NormalMessage && std::dynamic_pointer_cast<model::Contact>(message->object))
        mContactService.get_shared()->persistContact(message->sender);
    decryptAndProcessMessages(room, {message}, true);
    mConversationModel.get_shared()->removeAllReadersFromConversation(room);

    if (activity.actor.id.toTeliqString() == mVirusScannerBotId) {
        TELIQ_ASSERT(adapterActivity.actor.type == "BOT");
        TELIQ_LOG(Debug, "Avoid attempting to add sender to conversation as sender is the Teliq virus scanner bot");
    } else {
        auto sender = mParticipantManager.get_shared()->getOrCreateParticipant(room, activity.actor);
        TELIQ_ASSERT(sender);
    }

    // Without a reachable telephony service nobody is sharing a screen: the
    // arrival is announced with the pushed alert.
    auto alert = alertOf(activity.alertType);
    const std::weak_ptr<ITelephonyService> telephonyHandle = mCoreFramework.get_shared()->getTelephonyService();
    if (auto telephony = telephonyHandle.lock(); telephony && telephony->isSharingScreen())
        alert = model::AlertType::None;
    mConversationService.get_shared()->notifyOnMessagesArrived(room, added, alert);

    if (message->isSelfMentioned)
        addMentionsToModel({std::make_shared<model::Mention>(message->messageId, room->getConversationId())}, true);
    mConversationsManager.get_shared()->updateConversationsCount();
}

ConversationMessageManager::Messages ConversationMessageManager::addMessagesToConversation(const ConversationPtr& room,
    const Messages& messages, bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks,
    bool flag)
{
    auto model = mConversationModel.get_shared();
    auto added = model->addMessagesToConversation(room, messages, latestMessages, persist, clocks, unusedClocks, flag);
    fetchMissingMessages(room->getConversationId());
    for (const auto& message : added) {
        auto event = message ? std::dynamic_pointer_cast<model::ScheduledEvent>(message->object) : nullptr;
        if (!event)
            continue;
        // All messages of one meeting share the room's record of it.
        auto held = room->getScheduledEvent(event->eventId);
        if (held && held != event)
            message->object = held;
        else if (!held)
            model->addOrUpdateScheduledEventToConversation(room, event);
    }
    return added;
}

void ConversationMessageManager::decryptAndProcessMessages(const ConversationPtr& room, Messages messages, bool flag)
{
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    // The request may outlive the manager: its texts are then still cleaned,
    // only without links and mention decorations.
    auto processor = [weak](const std::string& text) {
        if (auto self = weak.lock())
            return self->processTextFromMessage(text);
        return RichTextTransformer(nullptr).processContent(text, true);
    };
    mConversationEncryptionManager.get_shared()->decryptMessages(room, std::move(messages), processor, flag);
}

void ConversationMessageManager::addMessageToConversation(
    const ConversationPtr& room, const transport::AdapterActivity& activity)
{
    auto message = createAndPopulateNormalMessage(activity);
    const auto added = addMessagesToConversation(room, {message}, false, true, {}, {}, false);
    auto rooms = mConversationsManager.get_shared();
    rooms->persistConversations({room});
    rooms->updateConversationsCount();
    decryptAndProcessMessages(room, added, false);
}

MessagesWithClocks ConversationMessageManager::createAndAddMessages(
    const Activities& activities, const ConversationPtr& room)
{
    MessagesWithClocks messages;
    for (const auto& activity : activities)
        createAndAddMessage(activity, room, messages);
    return messages;
}

void ConversationMessageManager::onMentionsArrived(const Activities& activities)
{
    std::vector<std::shared_ptr<model::Mention>> mentions;
    mentions.reserve(activities.size());
    for (const auto& adapterActivity : activities) {
        const auto& activity = adapterActivity;
        TELIQ_LOG(Trace,
            "Get mentions activity arrived with ID " + activity.activityId.toTeliqString()
                + " for conversation: " + activity.conversationId.toTeliqString());
        TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::POST
            || adapterActivity.type == transport::ActivityType::SHARE
            || adapterActivity.type == transport::ActivityType::TOMBSTONE);
        auto room = mConversationModel.get_shared()->getConversation(activity.conversationId);
        if (!room) {
            mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
            continue;
        }
        auto message = room->getMessage(activity.activityId);
        if (!message) {
            message = createAndPopulateNormalMessage(activity);
            if (!message)
                continue;
            const auto added
                = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
            auto rooms = mConversationsManager.get_shared();
            rooms->persistConversations({room});
            decryptAndProcessMessages(room, added, false);
            rooms->updateConversationsCount();
        }
        TELIQ_ASSERT(adapterActivity.type != transport::ActivityType::POST || message->isSelfMentioned);
        if (message->isSelfMentioned)
            mentions.push_back(std::make_shared<model::Mention>(message->messageId, room->getConversationId()));
    }
    addMentionsToModel(mentions, true);
}

void ConversationMessageManager::addMentionsToModel(
    const std::vector<std::shared_ptr<model::Mention>>& mentions, bool persist)
{
    if (mentions.empty())
        return;
    auto model = mConversationModel.get_shared();
    const auto added = model->addMentions(mentions, persist);
    if (added.empty())
        return;
    std::vector<teliq::guid> roomIds;
    std::vector<teliq::guid> messageIds;
    for (const auto& mention : added) {
        roomIds.push_back(mention->conversationId);
        messageIds.push_back(mention->messageId);
    }
    mConversationService.get_shared()->notifyListeners(
        [&](const std::shared_ptr<IConversationServiceCallback>& listener) {
            listener->onSelfMentionsAdded(roomIds, messageIds);
        });
    for (const auto& mention : added) {
        auto room = model->getConversation(mention->conversationId);
        auto message = room ? room->getMessage(mention->messageId) : nullptr;
        if (message)
            message->isAnnounced.store(true);
    }
}

void ConversationMessageManager::onContentUpdatedActivityArrived(const transport::AdapterActivity& activity)
{
    const auto& adapterActivity = activity;
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::UPDATE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::CONTENT);
    auto room = mConversationModel.get_shared()->getConversation(activity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    // An update that names no file cannot say which file it is about.
    if (activity.sharedContents.empty()) {
        TELIQ_LOG(Warn, "Received update without files, id: " + activity.activityId.toTeliqString());
        return;
    }
    const std::string& address = activity.sharedContents.front().url;

    MessagePtr found;
    const auto messages = room->getMessages();
    for (auto it = messages.rbegin(); it != messages.rend() && !found; ++it) {
        const auto& message = *it;
        if (!message || !message->sharedContents)
            continue;
        for (const auto& content : *message->sharedContents) {
            if (content.contentUrl == address) {
                found = message;
                break;
            }
        }
    }
    if (!found) {
        TELIQ_LOG(Warn, "Received update for unknown message id: " + activity.activityId.toTeliqString());
        return;
    }
    {
        // Updates of one file are applied newest last: one older than an
        // update already seen is dropped here.
        std::lock_guard lock(mIncoming->contentUpdatesMutex);
        auto& newest = mIncoming->newestContentUpdates[address];
        if (activity.published < newest) {
            TELIQ_LOG(Debug, "Dropping an older update of a file, id: " + activity.activityId.toTeliqString());
            return;
        }
        newest = activity.published;
    }

    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    mEncryptionService.get_shared()->getEncryptionToken(
        activity.encryptionUrlForActivity,
        [weak, found, activity, room](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            try {
                self->onContentKey(room, found, activity, key, result);
            } catch (const teliq::expired_reference_exception&) {
                // The handle has logged it; the update ends here.
            }
        },
        room->getConversationId().toTeliqString());
}

void ConversationMessageManager::onContentKey(const ConversationPtr& room, const MessagePtr& message,
    const transport::AdapterActivity& activity, const std::shared_ptr<model::EncryptionKey>& key,
    const teliq::Result& result)
{
    if (failed(result) || !key) {
        TELIQ_LOG(Error,
            "Unable to retrieve encryption key, updating content failed: " + activity.encryptionUrlForActivity
                + " errorCode=" + encryption::error_codes::toString(result.errorCode));
        return;
    }
    auto service = mEncryptionService.get_shared();
    auto contents = convertSharedContent(activity);
    for (auto& content : contents) {
        std::string plain;
        if (service->decryptString(content.displayName, key, plain))
            content.displayName = std::move(plain);
    }
    const std::string& address = activity.sharedContents.front().url;
    Messages updated;
    {
        // The check and the change are one step, so that a newer update
        // whose key came first is never overwritten by an older one.
        std::lock_guard lock(mIncoming->contentUpdatesMutex);
        const auto newest = mIncoming->newestContentUpdates.find(address);
        if (newest != mIncoming->newestContentUpdates.end() && activity.published < newest->second) {
            TELIQ_LOG(Debug, "Dropping an older update of a file, id: " + activity.activityId.toTeliqString());
            return;
        }
        updated = mConversationModel.get_shared()->cloneAndUpdateMessages(
            room, {message}, [&contents](const MessagePtr& copy) { copy->sharedContents = contents; });
    }
    mConversationService.get_shared()->notifyOnMessagesChanged(room, updated, false);
}
