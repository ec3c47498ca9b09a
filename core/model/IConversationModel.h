// The conversation service's in-memory model of rooms, messages, mentions,
// flags, retention policies, high-water marks and unread counters. It lives
// in a higher layer (core/conversation) and implements this interface; the
// managers reach it through weak handles and call it on any thread.
//
// Every operation beyond the first two has an empty default, so that stand-ins
// of the model in tests implement only what they use.
#pragma once

#include "core/model/ConversationUnreadCounter.h"
#include "core/model/ParticipantModificationInfo.h"
#include "core/model/SearchResult.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SearchModifier;

namespace model {

class Contact;
class Conversation;
class MessageFlag;
class Participant;
class ScheduledEvent;
struct DataRetentionPolicy;
struct Mention;
struct Message;

class IConversationModel {
public:
    using ConversationPtr = std::shared_ptr<Conversation>;
    using Conversations = std::vector<ConversationPtr>;
    using MessagePtr = std::shared_ptr<Message>;
    using Messages = std::vector<MessagePtr>;
    using Participants = std::vector<std::shared_ptr<Participant>>;
    using Mentions = std::vector<std::shared_ptr<Mention>>;
    using MessageFlags = std::vector<std::shared_ptr<MessageFlag>>;
    using RetentionPolicies = std::vector<std::shared_ptr<DataRetentionPolicy>>;
    using Clocks = std::vector<VectorClock::Clock>;
    using MessageUpdate = std::function<void(const std::shared_ptr<Message>&)>;
    // A batch for the store: one room id with its messages.
    using MessagesByRoom = std::vector<std::pair<teliq::guid, Messages>>;
    using ParticipantChanges = std::vector<std::pair<teliq::guid, ParticipantModificationInfo>>;
    // The messages new to the room and the number of stored messages kept.
    using MessagesCompletion = std::function<void(const Messages&, uint64_t)>;
    // Status (0 loaded, 1 the store failed), the rooms, the stored policies.
    using LoadCompletion = std::function<void(int, const Conversations&, const RetentionPolicies&)>;
    // The hits, the paging value of the next page, and whether the search is complete.
    using SearchCompletion = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;

    virtual ~IConversationModel() = default;

    // Rooms (in the order they were added) and one room by id, or null.
    virtual Conversations getConversations() { return {}; }
    // The room, or null when the model does not hold it.
    virtual std::shared_ptr<Conversation> getConversation(const teliq::guid& conversationId) = 0;

    virtual Mentions getMentions() { return {}; }
    virtual MessageFlags getMessageFlags() { return {}; }
    // The first flag of that message (the room id is not compared), or null.
    virtual std::shared_ptr<MessageFlag> getMessageFlag(
        const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<MessageFlag> getMessageFlag(const teliq::guid& /*flagId*/) { return nullptr; }

    // A new room object, neither in the model nor in the store yet.
    virtual ConversationPtr createConversation(uint64_t /*expectedMessages*/, uint64_t /*expectedParticipants*/)
    {
        return nullptr;
    }
    // Inserts the messages (nulls and placeholders skipped, known ids kept as
    // they are), writes the new ones through when `persist` is set, updates
    // the room's history records; returns the messages new to the room.
    virtual Messages addMessagesToConversation(const ConversationPtr& /*conversation*/, const Messages& /*messages*/,
        bool /*latestMessages*/, bool /*persist*/, const Clocks& /*clocks*/, const Clocks& /*unusedClocks*/,
        bool /*startOfRoom*/)
    {
        return {};
    }
    // Brings the room's people in line with the server's complete list, in
    // memory only; the caller writes the returned changes.
    virtual ParticipantModificationInfo syncParticipantsInConversation(
        const ConversationPtr& /*conversation*/, const Participants& /*participants*/)
    {
        return {};
    }
    // The room's intervals, missing counter ranges and last floating message
    // after a batch of messages.
    virtual void updateConversationVectorClock(const ConversationPtr& /*conversation*/, const Messages& /*messages*/,
        bool /*latestMessages*/, bool /*persist*/, const Clocks& /*clocks*/, const Clocks& /*unusedClocks*/,
        bool /*startOfRoom*/)
    {
    }
    virtual void addParticipantsToConversation(const ConversationPtr&, const Participants&) { }
    virtual void modifyParticipantsInConversation(const ConversationPtr&, const Participants&) { }
    virtual void addOrModifyParticipantsToConversationInMemory(const ConversationPtr&, const Participants&) { }
    virtual void removeParticipantsFromConversation(const ConversationPtr&, const Participants&) { }
    virtual void removeParticipantsFromConversationInMemory(const ConversationPtr&, const Participants&) { }
    virtual void clearTypersFromConversation(const ConversationPtr&) { }
    virtual void persistParticipants(const ParticipantChanges&) { }
    virtual void addOrUpdateScheduledEventToConversation(
        const ConversationPtr&, const std::shared_ptr<ScheduledEvent>& /*event*/)
    {
    }
    virtual void removeAllReadersFromConversation(const ConversationPtr&) { }
    // For each given message held in the room: a copy, changed by `update`,
    // takes the message's place. Returns the changed copies that kept their id.
    virtual std::vector<std::shared_ptr<Message>> cloneAndUpdateMessages(const std::shared_ptr<Conversation>& room,
        const std::vector<std::shared_ptr<Message>>& messages, const MessageUpdate& update)
        = 0;
    // Writes the rooms' own properties to the store.
    virtual void updateConversationsProperties(const Conversations&) { }
    // Recounts; true when a compared counter changed.
    virtual bool updateUnreadCounters() { return false; }
    virtual bool isConversationActive(const ConversationPtr&) { return false; }
    virtual void fetchMoreMessages(const ConversationPtr& /*conversation*/, uint64_t /*count*/, int64_t /*maxDate*/,
        bool /*backwards*/, MessagesCompletion /*completion*/)
    {
    }
    virtual void removeMessageFromPersistency(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/,
        const std::shared_ptr<Contact>& /*deleter*/)
    {
    }
    virtual void deleteMessagesPastRetentionFromPersistency() { }
    virtual void fetchRecentContent(const ConversationPtr&, MessagesCompletion) { }
    // A provisional room takes the server's id.
    virtual void updateConversationIdInMemory(const teliq::guid& /*oldId*/, const teliq::guid& /*newId*/) { }
    virtual void updateFlagIdInMemory(
        const teliq::guid& /*oldFlagId*/, const teliq::guid& /*newFlagId*/, int64_t /*dateCreated*/)
    {
    }
    virtual void getConversationsFromPersistency(uint64_t /*limit*/, LoadCompletion /*completion*/) { }
    // Sync positions (ms since 1970; 0 when none is stored), never lowered.
    virtual int64_t getConversationHighWaterMark() { return 0; }
    virtual int64_t getMentionHighWaterMark() { return 0; }
    virtual int64_t getFlagsHighWaterMark() { return 0; }
    virtual void setConversationHighWaterMark(int64_t) { }
    virtual void setMentionHighWaterMark(int64_t) { }
    virtual void setFlagsHighWaterMark(int64_t) { }
    virtual void addConversationToMemory(const ConversationPtr&) { }
    virtual void removeConversations(const std::vector<teliq::guid>&) { }
    // Each returns what it added or removed.
    virtual Mentions addMentions(const Mentions&, bool /*persist*/) { return {}; }
    virtual MessageFlags addMessageFlags(const MessageFlags&, bool /*persist*/) { return {}; }
    virtual MessageFlags removeMessageFlags(const std::vector<teliq::guid>& /*flagIds*/, bool /*persist*/)
    {
        return {};
    }
    // Local searches; contact ids are lower-case 36-character texts.
    virtual void searchRooms(
        const std::string& /*query*/, int64_t /*pagingValue*/, uint32_t /*limit*/, SearchCompletion /*completion*/)
    {
    }
    virtual void searchRoomsContainingContacts(const std::string& /*query*/, int64_t /*pagingValue*/,
        uint32_t /*limit*/, const std::vector<std::string>& /*contactIds*/, SearchCompletion /*completion*/)
    {
    }
    virtual void searchMessages(const std::string& /*query*/, bool /*files*/, int64_t /*pagingValue*/,
        uint32_t /*limit*/, const std::vector<SearchModifier>& /*modifiers*/, SearchCompletion /*completion*/)
    {
    }
    virtual void searchOneToOneAndRooms(const std::string& /*query*/, int64_t /*pagingValue*/,
        const std::vector<std::string>& /*contactIds*/, SearchCompletion /*completion*/)
    {
    }
    virtual void persistMessages(const MessagesByRoom&) { }
    virtual uint32_t getConversationUnreadCounter(ConversationUnreadCounter) { return 0; }
    virtual std::shared_ptr<DataRetentionPolicy> getDataRetentionPolicy(const std::string& /*url*/) { return nullptr; }
    // Days; -1 when the user's own organisation has no known policy.
    virtual int32_t getSelfDataRetentionPeriod() { return -1; }
    virtual RetentionPolicies addOrUpdateDataRetentionPolicies(const RetentionPolicies&, bool /*persist*/)
    {
        return {};
    }
};

} // namespace model
