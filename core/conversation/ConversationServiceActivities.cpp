// Incoming activities by verb, participant activities, acknowledgements and
// read state, typing indicators and their expiry, flag changes.
#include "core/conversation/ConversationService.h"

#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IMessageFlagsManager.h"
#include "core/conversation/IParticipantManager.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/conversation/IScheduledEventManager.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/ITeamService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>

using transport::ActivityType;

void ConversationService::onActivityArrived(const transport::AdapterActivity& activity)
{
    const auto room = mConversationModel->getConversation(activity.conversationId);
    if (!room) {
        auto teamRoom = mTeamService.get_shared()->getTeamRoom(activity.conversationId);
        auto team = teamRoom ? teamRoom->getTeam() : nullptr;
        if (teamRoom && (teamRoom->isArchived || (team && team->isArchived))) {
            TELIQ_LOG(Trace,
                "Ignore incoming conversation activity as the team room is archived roomId: "
                    + activity.conversationId.toTeliqString());
            return;
        }
    }
    if (activity.type != ActivityType::ACKNOWLEDGE) {
        if (auto rooms = mRooms.get())
            rooms->updateConversationDatesBasedOnIncomingActivity(room, activity);
    }
    switch (activity.type) {
    case ActivityType::POST:
    case ActivityType::SHARE:
        if (auto messages = mMessages.get())
            messages->onPostActivityArrived(activity);
        break;
    case ActivityType::CREATE:
        if (activity.actor.id == selfId()) {
            if (auto rooms = mRooms.get())
                rooms->onCreateConversationActivityArrived(activity);
        } else {
            mConversationsManager.get_shared()->syncIndividualConversation(activity.conversation.conversationId, false);
        }
        break;
    case ActivityType::ACKNOWLEDGE:
        onAcknowledgeActivityArrived(activity);
        break;
    case ActivityType::LEAVE:
        if (!room && activity.actor.id == selfId()) {
            TELIQ_LOG(Trace,
                "Leave activity: " + activity.activityId.toTeliqString()
                    + " is for our self where the conversation isn't in memory, skip reload of conversation.");
            break;
        }
        onParticipantActivityArrived(activity);
        break;
    case ActivityType::ADD:
        if (activity.objectType == transport::CONVERSATION) {
            if (auto rooms = mRooms.get())
                rooms->onNewTeamRoomActivityArrived(activity);
        } else {
            onParticipantActivityArrived(activity);
        }
        break;
    case ActivityType::ASSIGNMODERATOR:
    case ActivityType::UNASSIGNMODERATOR:
        onParticipantActivityArrived(activity);
        break;
    case ActivityType::UPDATE:
        onUpdateActivityArrived(activity);
        break;
    case ActivityType::REMOVE:
        if (auto rooms = mRooms.get())
            rooms->onRemoveConversationActivityArrived(activity);
        break;
    case ActivityType::MUTE:
    case ActivityType::UNMUTE:
        if (auto settings = mRoomSettings.get())
            settings->onMuteActivityArrived(activity);
        break;
    case ActivityType::UPDATE_KEY:
        mConversationEncryptionManager.get_shared()->onUpdateKeyActivityArrived(activity);
        break;
    case ActivityType::FAVORITE:
    case ActivityType::UNFAVORITE:
        if (auto settings = mRoomSettings.get())
            settings->onFavoriteActivityArrived(activity);
        break;
    case ActivityType::LOCK:
    case ActivityType::UNLOCK:
        if (auto settings = mRoomSettings.get())
            settings->onRoomLockActivityArrived(activity);
        break;
    case ActivityType::HIDE:
        if (auto rooms = mRooms.get())
            rooms->onHideConversationActivityArrived(activity);
        break;
    case ActivityType::SCHEDULE:
        if (auto events = mScheduledEvents.get())
            events->onScheduleActivityArrived(activity);
        break;
    case ActivityType::ASSIGN:
    case ActivityType::UNASSIGN:
        if (auto settings = mRoomSettings.get())
            settings->onAssignActivityArrived(activity);
        break;
    case ActivityType::TAG:
    case ActivityType::UNTAG:
        if (auto settings = mRoomSettings.get())
            settings->onRoomTagUnTagActivityArrived(activity);
        break;
    case ActivityType::_DELETE:
        if (auto messages = mMessages.get())
            messages->onDeleteActivityArrived(activity);
        break;
    default:
        break;
    }
}

void ConversationService::onUpdateActivityArrived(const transport::AdapterActivity& activity)
{
    switch (activity.objectType) {
    case transport::CONVERSATION:
    case transport::TEAM:
        if (auto settings = mRoomSettings.get())
            settings->onConversationUpdateActivityArrived(activity);
        break;
    case transport::CONTENT:
        if (auto messages = mMessages.get())
            messages->onContentUpdatedActivityArrived(activity);
        break;
    case transport::VANTOR_SESSION_SUMMARY:
        if (auto messages = mMessages.get())
            messages->onVantorSessionSummaryArrived(activity);
        break;
    case transport::EVENT:
        if (auto events = mScheduledEvents.get())
            events->onScheduleActivityArrived(activity);
        break;
    case transport::TEAM_ROOM_STATUS:
        break;
    default:
        TELIQ_ASSERT(false);
        break;
    }
}

void ConversationService::onParticipantActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_LOG(Trace, "Participant activity arrived for conversation: " + activity.conversationId.toTeliqString());
    const auto type = activity.type;
    TELIQ_ASSERT(type == ActivityType::ADD || type == ActivityType::LEAVE || type == ActivityType::ASSIGNMODERATOR
        || type == ActivityType::UNASSIGNMODERATOR);
    auto room = mConversationModel->getConversation(activity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    if (type == ActivityType::LEAVE && activity.participant.id == selfId() && !room->isBeingRemoved) {
        mRoomLifecycleManager.get_shared()->removeConversations({activity.conversationId}, false);
        return;
    }
    if (type == ActivityType::LEAVE || type == ActivityType::ADD)
        mConversationsManager.get_shared()->persistConversations({room});
    mParticipantManager.get_shared()->onParticipantActivityArrived(room, activity);
    auto messages = mMessages.get();
    if (!messages)
        return;
    auto message = messages->createAndPopulateParticipantMessage(activity);
    if (!message || (type != ActivityType::LEAVE && type != ActivityType::ADD))
        return;
    const auto added = addMessagesToConversation(room, {message}, true, {activity.vectorClock}, {});
    notifyOnMessagesArrived(room, added, model::AlertType::None);
}

// ---- Acknowledgements and read state ------------------------------------------

void ConversationService::onAcknowledgeActivityArrived(const transport::AdapterActivity& activity)
{
    auto room = getConversation(activity.conversationId);
    if (!room) {
        TELIQ_LOG(Warn, "Unknown conversation " + activity.conversationId.toTeliqString());
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    if (room->getMessage(activity.objectId)) {
        processAcknowledgeActivityArrived(room, activity);
        return;
    }
    TELIQ_LOG(Debug,
        "Received an ACK for an unknown message, waiting a bit and try to apply it later. Conv id: "
            + activity.conversationId.toTeliqString() + ", dangling message id: " + activity.objectId.toTeliqString());
    // Kept until the message arrives (no time limit): one per reader and
    // room, since a later acknowledgement of the same reader supersedes it.
    {
        std::lock_guard lock(mPendingAcksMutex);
        auto& waiting = mPendingAcks[activity.conversationId];
        const auto reader = activity.actor.id;
        const auto before = waiting.size();
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                          [&](const transport::AdapterActivity& held) { return held.actor.id == reader; }),
            waiting.end());
        waiting.push_back(activity);
        mPendingAckCount += waiting.size() - before;
    }
    // The message may have arrived while the acknowledgement was put aside.
    if (room->getMessage(activity.objectId))
        applyPendingAcknowledgements(activity.conversationId, {activity.objectId});
}

size_t ConversationService::pendingAcknowledgements()
{
    return mPendingAckCount.load();
}

void ConversationService::applyPendingAcknowledgements(
    const teliq::guid& roomId, const std::vector<teliq::guid>& messageIds)
{
    if (mPendingAckCount.load() == 0)
        return;
    std::vector<transport::AdapterActivity> due;
    {
        std::lock_guard lock(mPendingAcksMutex);
        auto found = mPendingAcks.find(roomId);
        if (found == mPendingAcks.end())
            return;
        auto& waiting = found->second;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (std::find(messageIds.begin(), messageIds.end(), it->objectId) != messageIds.end()) {
                due.push_back(std::move(*it));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (waiting.empty())
            mPendingAcks.erase(found);
        mPendingAckCount -= due.size();
    }
    if (due.empty())
        return;
    auto room = getConversation(roomId);
    if (!room)
        return;
    for (const auto& activity : due) {
        TELIQ_LOG(Trace,
            "ACK has became valid after some time. Conv id: " + roomId.toTeliqString()
                + ", ACK id: " + activity.objectId.toTeliqString());
        processAcknowledgeActivityArrived(room, activity);
    }
}

void ConversationService::processAcknowledgeActivityArrived(
    const std::shared_ptr<model::Conversation>& room, const transport::AdapterActivity& activity)
{
    if (!room) {
        TELIQ_ASSERT_MSG(false, "conversation");
        return;
    }
    if (auto rooms = mRooms.get())
        rooms->updateConversationDatesBasedOnIncomingActivity(room, activity);
    const auto messages = room->getMessages();
    const auto newest = messages.empty() ? nullptr : messages.back();
    const teliq::guid newestId = newest ? newest->messageId : teliq::guid();
    if (activity.objectId != newestId)
        return;
    const auto reader = activity.actor.id;
    if (reader != selfId()) {
        auto contact = mContactService.get_shared()->getContact(reader, false);
        auto participant = contact ? room->getParticipant(contact->getId()) : nullptr;
        const bool ownMessage = newest->sender && newest->sender->getId() == reader;
        if (participant && !ownMessage)
            mParticipantManager.get_shared()->makeParticipantReader(room, participant, activity.published, true);
        return;
    }
    _markConversationRead(room, teliq::guid());
}

teliq::guid ConversationService::_markConversationRead(
    const std::shared_ptr<model::Conversation>& room, const teliq::guid& messageId)
{
    if (room->isRead)
        return teliq::guid();
    const auto messages = room->getMessages();
    const auto newest = messages.empty() ? nullptr : messages.back();
    teliq::guid result;
    int64_t readTime = 0;
    if (messageId.isNull() || (newest && messageId == newest->messageId)) {
        room->isRead = true;
        std::shared_ptr<model::Message> last;
        if (auto rooms = mRooms.get())
            last = rooms->getLastNonProvisionalMessage(room);
        else
            for (auto it = messages.rbegin(); it != messages.rend() && !last; ++it)
                if (*it && !(*it)->isPendingSend)
                    last = *it;
        if (last) {
            result = last->messageId;
            readTime = last->publishedTime;
        }
    } else if (auto message = room->getMessage(messageId)) {
        if (message->publishedTime > room->lastReadTime) {
            result = messageId;
            readTime = message->publishedTime;
        }
    }
    if (readTime > 0) {
        room->lastReadTime = readTime;
        mConversationsManager.get_shared()->persistConversations({room});
        if (auto rooms = mRooms.get())
            rooms->updateConversationsCount();
        else if (mConversationModel->updateUnreadCounters())
            notifyOnUnreadCountersChanged();
        notifyOnConversationsChanged({room});
    }
    return result;
}

// ---- Typing ------------------------------------------------------------------

void ConversationService::onIsTypingArrived(const transport::AdapterIsTyping& typing)
{
    auto rooms = mRooms.get();
    const bool visible = rooms && rooms->isConversationVisible(typing.conversationId);
    if (typing.isTyping && !visible)
        return;
    auto room = mConversationModel->getConversation(typing.conversationId);
    if (!room)
        return;
    if (typing.actor.id == selfId())
        return;
    auto participant = room->getParticipant(typing.actor.id);
    if (!participant)
        return;
    {
        std::lock_guard lock(mTypersMutex);
        participant->isTyping = typing.isTyping;
        if (typing.isTyping)
            participant->lastTypingTime = typing.timestamp;
        participant->typingStale = false;
        if (typing.isTyping)
            startTypersTimer();
    }
    if (visible)
        notifyOnTypersChanged(typing.conversationId);
}

void ConversationService::startTypersTimer()
{
    std::lock_guard lock(mTypersTimerMutex);
    if (mTypersTimer && mTimerManager && mTimerManager->exists(mTypersTimer->id()))
        return;
    if (!mTimerManager)
        return;
    std::weak_ptr<ConversationService> weakSelf = shared_from_this();
    mTypersTimer = mTimerManager->createTimer(0, kTypersTimerPeriodMs, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->removeExpiredTypers();
    });
}

void ConversationService::removeExpiredTypers()
{
    std::vector<teliq::guid> changed;
    std::unique_ptr<teliq::TimerImpl> stopped;
    {
        std::lock_guard lock(mTypersMutex);
        std::vector<teliq::guid> visible;
        if (auto rooms = mRooms.get())
            visible = rooms->getVisibleConversations();
        TELIQ_ASSERT(visible.size() <= 1);
        bool stillTyping = false;
        for (const auto& id : visible) {
            auto room = getConversation(id);
            if (!room)
                continue;
            for (const auto& participant : room->getParticipants()) {
                if (!participant) {
                    TELIQ_ASSERT(participant);
                    continue;
                }
                if (!participant->isTyping)
                    continue;
                if (participant->typingStale) {
                    participant->isTyping = false;
                    changed.push_back(id);
                } else {
                    participant->typingStale = true;
                    stillTyping = true;
                }
            }
        }
        // The sweep that finds nobody typing stops the timer.
        if (!stillTyping) {
            std::lock_guard timerLock(mTypersTimerMutex);
            stopped = std::move(mTypersTimer);
        }
    }
    // Listeners are told without the typers lock, so that one may call back in.
    for (const auto& id : changed)
        notifyOnTypersChanged(id);
}

void ConversationService::onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged)
{
    if (auto manager = mFlags.get())
        manager->onMessageFlagStateChanged(flags, flagged);
}
