// What the lower layers call on the conversation service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/Result.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace transport {
struct AdapterConversation;
}

namespace model {
class Conversation;
struct Message;
struct Mention;
class MessageFlag;
struct Image;
} // namespace model

class IConversationService {
public:
    virtual ~IConversationService() = default;

    // The room held in memory, or null.
    virtual std::shared_ptr<model::Conversation> getConversation(const teliq::guid& conversationId) = 0;
    // True when messages can be flagged for follow-up.
    virtual bool isFlagsAvailable() { return false; }
    // Adds the messages to the room's in-memory model.
    virtual std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(
        const std::shared_ptr<model::Conversation>& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool notify,
        const std::vector<VectorClock::Clock>& lowerClocks, const std::vector<VectorClock::Clock>& upperClocks)
        = 0;
    virtual void addMentions(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool notify) = 0;
    virtual void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool notify) = 0;
    // A new room with that id and title, made by the room lifecycle manager.
    virtual std::shared_ptr<model::Conversation> createBaseConversation(
        const teliq::guid& conversationId, const std::string& title)
        = 0;
    // The user's own retention period in days; -1 when there is none.
    virtual int32_t getSelfDataRetentionPeriod() = 0;
    // The period in days of the policy at that address; -1 when unknown.
    virtual int32_t getDataRetentionPeriodByUrl(const std::string& policyUrl) = 0;
    virtual bool isRetentionFeatureFlagEnabled() = 0;
    // Whether rooms keep track of the vector-clock counters they never
    // received ("desktop-vector-clocks-enabled").
    virtual bool isVectorClocksEnabled() { return false; }

    // What the core framework asks at sign-in. The defaults stand for a
    // service that holds nothing: loaded at once, no retention work.
    // Loads the stored rooms into memory; the callback is called once when done.
    virtual void populateInternalInitialStateFromPersistencyAsync(std::function<void(int)> callback)
    {
        if (callback)
            callback(0);
    }
    virtual void syncDataRetentionPolicies() { }
    virtual void deleteDataForRetention() { }

    // Room avatars: on while "desktop-room-avatar" or "desktop-room-avatarV2" is set.
    virtual bool isChangeRoomAvatarEnabled() { return false; }
    virtual uint32_t getMaximumSizeOfRoomAvatarInBytes() { return 1048576; }
    // Replaces the room's avatar with the image; the callback gets the outcome.
    virtual void uploadRoomAvatar(const teliq::guid& /*roomId*/, const std::shared_ptr<model::Image>& /*image*/,
        std::function<void(bool)> callback)
    {
        if (callback)
            callback(false);
    }
    virtual void removeRoomAvatar(const teliq::guid& /*roomId*/, std::function<void(bool)> callback)
    {
        if (callback)
            callback(false);
    }

    // What the team service asks of the rooms. The defaults stand for a
    // service that holds no rooms.
    // Fetches from the server each room of the list that is not held.
    virtual void addConversations(const std::vector<teliq::guid>& /*conversationIds*/) { }
    // Drops the rooms from memory and the store and tells the listeners.
    virtual void removeConversations(const std::vector<teliq::guid>& /*conversationIds*/, bool /*initiatedByUser*/) { }
    // Adds a room built elsewhere, with its server record, to the user's rooms.
    virtual void addExistingConversation(
        const std::shared_ptr<model::Conversation>& /*conversation*/, const transport::AdapterConversation& /*record*/)
    {
    }
    // Moves the held room from its temporary id to the server's.
    virtual void updateProvisionalConversationId(const teliq::guid& /*temporaryId*/, const teliq::guid& /*serverId*/) {
    }
    // Sets the being-removed mark of each held room and tells the listeners once.
    virtual void setConversationsRemoveState(const std::vector<teliq::guid>& /*conversationIds*/, bool /*removing*/) { }
    // The user's leave of the room; a room not held fails at once.
    virtual void leaveRoom(const teliq::guid& /*conversationId*/, std::function<void(const teliq::Result&)> callback)
    {
        if (callback)
            callback(teliq::Result::FailedResult(1700, "Unknown Conversation", std::string()));
    }
    // The completion gets true when the server moved the room into the team.
    virtual void moveRoomToTeam(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*teamId*/, std::function<void(bool)> callback)
    {
        if (callback)
            callback(false);
    }
    // The completion gets true when the server took the room out of the team.
    virtual void removeRoomFromTeam(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*teamId*/, std::function<void(bool)> callback)
    {
        if (callback)
            callback(false);
    }
    // Shared files. Fetches one file of a message into the folder (which ends
    // with its separator); the outcome reaches the listeners.
    virtual void downloadSharedContent(const teliq::guid& /*roomId*/, const teliq::guid& /*messageId*/,
        int32_t /*contentIndex*/, const std::string& /*folder*/)
    {
    }
    // Moves the room's read position and sends the read receipt.
    virtual void markConversationRead(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    // Older messages before a message, or before a time; the callback gets
    // whether more may exist.
    virtual void fetchMoreMessages(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/,
        bool /*flag*/, std::function<void(bool)> /*cb*/)
    {
    }
    virtual void fetchMoreMessages(
        const teliq::guid& /*conversationId*/, int64_t /*before*/, bool /*flag*/, std::function<void(bool)> /*cb*/)
    {
    }
    virtual void retrySendMessage(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    virtual void toggleMessageFlag(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    virtual bool isExpressiveMessagingFeatureFlagEnabled() { return false; }
};
