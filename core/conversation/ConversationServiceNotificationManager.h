// The conversation service's announcements: each member turns the managers'
// rooms, messages and ids into the plain arguments of one listener call and
// fires it at every live listener, synchronously on the caller's thread.
// Service is the conversation service, which derives from this mixin and from
// NotificationHelper<IConversationServiceCallback>. A listener that throws is
// logged and skipped; the others are still told.
#pragma once

#include "core/conversation/IConversationServiceCallback.h"
#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/model/MessageFlag.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

template <class Service> class ConversationServiceNotificationManager {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using MessagePtr = std::shared_ptr<model::Message>;
    using Listener = std::shared_ptr<IConversationServiceCallback>;

    void notifyOnConversationsAdded(const std::vector<RoomPtr>& rooms)
    {
        std::vector<teliq::guid> ids;
        ids.reserve(rooms.size());
        for (const auto& room : rooms) {
            if (room)
                ids.push_back(room->getConversationId());
        }
        fire([&](const Listener& listener) { listener->onConversationsArrived(ids); });
        // Only after the listeners returned: a change raised from inside an
        // arrival callback is dropped.
        for (const auto& room : rooms) {
            if (room)
                room->isArrivalNotified = true;
        }
    }

    void notifyOnConversationsChanged(const std::vector<RoomPtr>& rooms)
    {
        std::vector<teliq::guid> ids;
        for (const auto& room : rooms) {
            if (room && room->isArrivalNotified)
                ids.push_back(room->getConversationId());
        }
        if (ids.empty())
            return;
        fire([&](const Listener& listener) { listener->onConversationsChanged(ids); });
    }

    void notifyOnConversationsRemoved(const std::vector<teliq::guid>& ids, bool initiatedByUser)
    {
        fire([&](const Listener& listener) { listener->onConversationsRemoved(ids, initiatedByUser); });
    }

    void notifyOnMessagesArrived(
        const RoomPtr& room, const std::vector<MessagePtr>& messages, model::AlertType alertType)
    {
        const teliq::guid roomId = room ? room->getConversationId() : teliq::guid();
        TELIQ_ASSERT(!roomId.isNull());
        if (messages.empty())
            return;
        std::vector<teliq::guid> ids;
        ids.reserve(messages.size());
        for (const auto& message : messages)
            ids.push_back(message ? message->messageId : teliq::guid());
        fire([&](const Listener& listener) { listener->onMessagesArrived(roomId, ids, alertType); });
        for (const auto& message : messages) {
            if (message)
                message->isAnnounced = true;
        }
    }

    void notifyOnMessagesChanged(const RoomPtr& room, const std::vector<MessagePtr>& messages, bool onlyAnnounced)
    {
        std::vector<teliq::guid> ids;
        for (const auto& message : messages) {
            if (message && (!onlyAnnounced || message->isAnnounced))
                ids.push_back(message->messageId);
        }
        if (ids.empty())
            return;
        const teliq::guid roomId = room ? room->getConversationId() : teliq::guid();
        fire([&](const Listener& listener) { listener->onMessagesChanged(roomId, ids); });
    }

    void notifyOnMessageFlagsChanged(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool added)
    {
        std::vector<teliq::guid> roomIds;
        std::vector<teliq::guid> messageIds;
        for (const auto& flag : flags) {
            if (!flag)
                continue;
            roomIds.push_back(flag->conversationId);
            messageIds.push_back(flag->messageId);
        }
        if (roomIds.empty())
            return;
        fire([&](const Listener& listener) {
            if (added)
                listener->onMessageFlagsAdded(roomIds, messageIds);
            else
                listener->onMessageFlagsRemoved(roomIds, messageIds);
        });
    }

    void notifyOnConversationIdChanged(const teliq::guid& newId, const teliq::guid& previousId)
    {
        fire([&](const Listener& listener) { listener->onConversationIdChanged(newId, previousId); });
    }

    void notifyOnConversationErrorHappened(
        const teliq::guid& primaryId, const teliq::guid& secondaryId, ConversationError error)
    {
        fire([&](const Listener& listener) { listener->onConversationErrorHappened(primaryId, secondaryId, error); });
    }

    void notifyOnParticipantStatusChanged(
        const teliq::guid& roomId, const teliq::guid& participantId, bool added, bool moderator)
    {
        fire([&](const Listener& listener) {
            listener->onParticipantStatusChanged(roomId, participantId, added, moderator);
        });
    }

    void notifyOnParticipantsStatusChanged(const teliq::guid& roomId)
    {
        fire([&](const Listener& listener) { listener->onParticipantsStatusChanged(roomId); });
    }

    void notifyOnReadersChanged(const teliq::guid& roomId)
    {
        fire([&](const Listener& listener) { listener->onReadersChanged(roomId); });
    }

    // The interface has no call of its own for the people typing in a room.
    void notifyOnTypersChanged(const teliq::guid& roomId) { notifyOnReadersChanged(roomId); }

    void notifyMissingMessagesChanged(const teliq::guid& roomId, bool fetching)
    {
        fire([&](const Listener& listener) { listener->onMissingMessagesChanged(roomId, fetching); });
    }

    void notifyOnUnreadCountersChanged()
    {
        fire([](const Listener& listener) { listener->onUnreadCountersChanged(); });
    }

    void notifyOnUploadProgress(
        const teliq::guid& roomId, const teliq::guid& messageId, int32_t contentIndex, int32_t progress)
    {
        fire([&](const Listener& listener) { listener->onUploadProgress(roomId, messageId, contentIndex, progress); });
    }

    void notifyOnDownloadFailed(
        const teliq::guid& roomId, const teliq::guid& messageId, int32_t contentIndex, int32_t error)
    {
        fire([&](const Listener& listener) { listener->onDownloadFailed(roomId, messageId, contentIndex, error); });
    }

    // Any other call, for the senders whose notification has no member here.
    void notifyListeners(const std::function<void(const Listener&)>& action) { fire(action); }

protected:
    ~ConversationServiceNotificationManager() = default;

private:
    void fire(const std::function<void(const Listener&)>& action)
    {
        auto& registry = static_cast<NotificationHelper<IConversationServiceCallback>&>(static_cast<Service&>(*this));
        registry.fireNotification([&](const Listener& listener) {
            // One faulty listener must not keep the others from hearing of the change.
            try {
                action(listener);
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, std::string("A conversation listener failed: ") + e.what());
            } catch (...) {
                TELIQ_LOG(Error, "A conversation listener failed");
            }
        });
    }
};
