// What the lower layers call on the conversation service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/ConversationUnreadCounter.h"
#include "core/model/FileData.h"
#include "core/model/Result.h"
#include "core/model/RoomMeetingInformation.h"
#include "core/model/SearchResult.h"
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

struct SearchModifier;
struct DraftInfo;

namespace model {
class Conversation;
struct Message;
struct Mention;
class MessageFlag;
struct Image;
struct MentionInfo;
struct DataRetentionPolicy;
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
    // ---- The rest of the service as the bridge and the other services see it.
    // The defaults stand for a service that holds nothing and does nothing.
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using Rooms = std::vector<RoomPtr>;
    // (hits, paging value of the next page, the source has nothing after this page).
    using SearchCallback = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;
    // (succeeded, the person's id).
    using ParticipantCallback = std::function<void(bool, const teliq::guid&)>;
    // (failed, the id the room is now known by, error code).
    using ProvisionalCallback = std::function<void(bool, const teliq::guid&, int32_t)>;
    // (meeting, 0 or 1 without a call-state address, or the request's failure code).
    using MeetingInformationCallback = std::function<void(const model::RoomMeetingInformation&, int32_t)>;

    // A room known by its server id, announced and then fetched.
    virtual RoomPtr addConversation(const teliq::guid& /*conversationId*/, const std::string& /*title*/,
        const std::vector<teliq::guid>& /*participantIds*/, bool /*oneToOne*/)
    {
        return nullptr;
    }
    virtual Rooms getConversations() { return {}; }
    virtual std::vector<std::shared_ptr<model::Mention>> getMentions() { return {}; }
    virtual std::vector<std::shared_ptr<model::MessageFlag>> getMessageFlags() { return {}; }
    virtual std::shared_ptr<model::MessageFlag> getMessageFlag(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<model::MessageFlag> getMessageFlag(const teliq::guid& /*flagId*/) { return nullptr; }
    virtual void decryptConversation(const teliq::guid& /*conversationId*/) { }
    // Moves the room's read position and sends the read receipt.
    virtual void markConversationRead(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    // The callback is called once, unless the room is not held.
    virtual void turnProvisionalConversationToReal(const teliq::guid& /*conversationId*/, ProvisionalCallback /*cb*/) {
    }
    virtual void toggleFavoriteRoom(const teliq::guid& /*conversationId*/, bool /*favorite*/) { }
    virtual void assignModerator(const teliq::guid& /*conversationId*/, const std::string& /*participantId*/) { }
    virtual void removeModerator(const teliq::guid& /*conversationId*/, const teliq::guid& /*participantId*/) { }
    virtual void toggleLockRoom(const teliq::guid& /*conversationId*/, bool /*lock*/, std::function<void(bool)> /*cb*/)
    {
    }
    virtual void toggleMuteRoom(const teliq::guid& /*conversationId*/, bool /*mute*/) { }
    // The user's "markdown-enabled" setting.
    virtual void toggleMarkdownEnabled() { }
    virtual void setMarkdownEnabled(bool /*enabled*/) { }
    virtual void toggleMentionsNotifications(
        const teliq::guid& /*conversationId*/, bool /*on*/, std::function<void(int32_t)> /*cb*/)
    {
    }
    virtual void toggleMessageNotifications(
        const teliq::guid& /*conversationId*/, bool /*on*/, std::function<void(int32_t)> /*cb*/)
    {
    }
    virtual void resetMentionsNotifications(
        const teliq::guid& /*conversationId*/, bool /*on*/, std::function<void(int32_t)> /*cb*/)
    {
    }
    virtual void resetMessageNotifications(
        const teliq::guid& /*conversationId*/, bool /*on*/, std::function<void(int32_t)> /*cb*/)
    {
    }
    virtual void sendUserTypingStatus(const teliq::guid& /*conversationId*/, bool /*typing*/) { }
    // A new provisional room.
    virtual RoomPtr createRoom(const std::string& /*title*/, const std::vector<teliq::guid>& /*participantIds*/,
        const std::vector<std::string>& /*emails*/)
    {
        return nullptr;
    }
    virtual RoomPtr createRoom(const teliq::guid& /*teamId*/, const std::string& /*title*/,
        const std::vector<teliq::guid>& /*participantIds*/, const std::vector<std::string>& /*emails*/)
    {
        return nullptr;
    }
    virtual RoomPtr createOneToOneRoom(const std::string& /*title*/, const teliq::guid& /*contactId*/,
        const std::string& /*email*/, bool /*createOnServerNow*/)
    {
        return nullptr;
    }
    virtual RoomPtr addEphemeralConversation(const std::string& /*title*/,
        const std::vector<teliq::guid>& /*participantIds*/, bool /*oneToOne*/, bool /*flag*/)
    {
        return nullptr;
    }
    virtual bool isEphemeralConversation(const teliq::guid& /*conversationId*/) { return false; }
    virtual void removeEphemeralConversation(const teliq::guid& /*conversationId*/) { }
    virtual void addMessageToConversation(const RoomPtr& /*conversation*/, const transport::AdapterActivity& /*a*/) { }
    virtual void saveDraft(const teliq::guid& /*conversationId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/, const std::vector<FileData>& /*files*/)
    {
    }
    virtual std::shared_ptr<DraftInfo> loadDraft(const teliq::guid& /*conversationId*/) { return nullptr; }
    virtual void retrySendMessage(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    // A validation status of the message manager; 0 accepted.
    virtual int32_t sendMessage(const teliq::guid& /*conversationId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/)
    {
        return 1;
    }
    virtual int32_t sendContent(const teliq::guid& /*conversationId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/, const std::vector<FileData>& /*files*/)
    {
        return 1;
    }
    virtual void sendWhiteboard(const teliq::guid& /*conversationId*/, const std::string& /*text*/,
        const std::vector<model::MentionInfo>& /*mentions*/, const std::string& /*whiteboardUrl*/,
        const FileData& /*file*/, bool /*annotation*/)
    {
    }
    virtual void toggleMessageFlag(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    virtual void deleteMessage(const teliq::guid& /*messageId*/) { }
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
    // The room's recent messages from the store; the callback is called once,
    // unless the room is not held.
    virtual void fetchRecentContent(const teliq::guid& /*conversationId*/, std::function<void()> /*cb*/) { }
    virtual void setConversationTitle(const teliq::guid& /*conversationId*/, const std::string& /*title*/) { }
    virtual void addParticipant(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*userId*/, ParticipantCallback /*cb*/)
    {
    }
    virtual void addParticipant(
        const teliq::guid& /*conversationId*/, const std::string& /*email*/, ParticipantCallback /*cb*/)
    {
    }
    virtual void removeParticipant(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*userId*/, ParticipantCallback /*cb*/)
    {
    }
    virtual bool canAddOrRemoveParticipant(const teliq::guid& /*conversationId*/) { return false; }
    // The rooms on screen.
    virtual void registerVisibleConversations(const std::vector<teliq::guid>& /*conversationIds*/) { }
    virtual uint32_t getConversationUnreadCounter(model::ConversationUnreadCounter /*kind*/) { return 0; }
    // The callback is not called when the room is not held.
    virtual void getRoomMeetingInformation(const teliq::guid& /*conversationId*/, MeetingInformationCallback /*cb*/) { }
    virtual bool isRoomModerationEnabled() { return false; }
    virtual bool isIntegrationsMarketplaceEnabled() { return false; }
    virtual bool isMarkdownEnabled() { return false; }
    virtual bool isMarkdownFeatureFlagEnabled() { return false; }
    virtual bool isMoveRoomToTeamEnabled() { return false; }
    virtual bool isExpressiveMessagingFeatureFlagEnabled() { return false; }
    virtual void fetchMissingMessages(const teliq::guid& /*conversationId*/) { }
    virtual void syncNewDataRetentionPolicies() { }
    virtual std::shared_ptr<model::DataRetentionPolicy> getDataRetentionPolicy(const teliq::guid& /*conversationId*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<model::DataRetentionPolicy> getDataRetentionPolicyByUrl(const std::string& /*url*/)
    {
        return nullptr;
    }
    // Days; -1 when the room or its policy is unknown.
    virtual int32_t getDataRetentionPeriod(const teliq::guid& /*conversationId*/) { return -1; }
    virtual bool isConversationActive(const RoomPtr& /*conversation*/) { return false; }
    virtual void setAllowRetentionDateReachedMsg(bool /*allow*/) { }
    // The sync manager's status value.
    virtual int32_t getSyncStatus() const { return 0; }

    // What the search service asks. The defaults stand for a service that
    // holds no rooms: every search reports no hits and is finished, and no
    // message is made, added or decrypted.
    // The hits, where the next page starts, and whether the source is done.
    using LocalSearchCallback = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;
    virtual void searchRoomsLocally(
        const std::string& /*query*/, int64_t /*startFrom*/, uint32_t /*limit*/, LocalSearchCallback callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // The rooms that hold every one of the people (lower-case id texts).
    virtual void searchRoomsContainingContactsLocally(const std::string& /*query*/, int64_t /*startFrom*/,
        uint32_t /*limit*/, const std::vector<std::string>& /*contactIds*/, LocalSearchCallback callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // Group and one-to-one rooms; the source takes no limit.
    virtual void searchRoomsIncludingOneToOneLocally(const std::string& /*query*/, int64_t /*startFrom*/,
        const std::vector<std::string>& /*participantIds*/, LocalSearchCallback callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // The store's full-text message search; with files also shared files.
    virtual void searchMessagesLocally(const std::string& /*query*/, bool /*files*/, int64_t /*startFrom*/,
        uint32_t /*limit*/, const std::vector<SearchModifier>& /*modifiers*/, LocalSearchCallback callback)
    {
        if (callback)
            callback({}, 0, true);
    }
    // A message built from a post or share; not yet in any room.
    virtual std::shared_ptr<model::Message> createAndPopulateNormalMessage(
        const transport::AdapterActivity& /*activity*/)
    {
        return nullptr;
    }
    // Adds the messages to the room in the model and its store; the ones added.
    virtual std::vector<std::shared_ptr<model::Message>> addMessagesToModel(
        const std::shared_ptr<model::Conversation>& /*conversation*/,
        const std::vector<std::shared_ptr<model::Message>>& /*messages*/, bool /*notify*/,
        const std::vector<VectorClock::Clock>& /*lowerClocks*/, const std::vector<VectorClock::Clock>& /*upperClocks*/)
    {
        return {};
    }
    // Has the messages' texts decrypted with the room key and processed.
    virtual void decryptAndProcessMessages(const std::shared_ptr<model::Conversation>& /*conversation*/,
        std::vector<std::shared_ptr<model::Message>> /*messages*/, bool /*flag*/)
    {
    }
};
