// The conversation service's one in-memory model of rooms, messages,
// mentions, flags, retention policies, high-water marks and unread counters,
// written through to the local store. It tells no listener: the managers that
// call it announce what changed.
//
// Locks, in this order: the recount mutex (one recount at a time), the
// model mutex (rooms, mentions, flags, policies), a room's mutex (its id
// while provisional, messages, participants, scheduled events), a contact's
// or a flag's own mutex; the mutex of the rooms to recount is a leaf. None is
// recursive, and none is held while the model calls the store, another
// service or a caller's completion. Each unread counter is published with
// its final value: a reader never sees a recount half done.
#pragma once

#include "core/model/IConversationModel.h"
#include "core/runtime/Handle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ICoreFramework;
class IContactService;
class IDataWarehouse;
class ITeamService;

namespace model {

class ConversationModel : public IConversationModel, public std::enable_shared_from_this<ConversationModel> {
public:
    // Takes the store, the contact service and the team service from the
    // core framework, weakly.
    explicit ConversationModel(teliq::handle<ICoreFramework> coreFramework);
    ~ConversationModel() override;

    // Rooms.
    Conversations getConversations() override;
    ConversationPtr getConversation(const teliq::guid& conversationId) override;
    ConversationPtr createConversation(uint64_t expectedMessages, uint64_t expectedParticipants) override;
    // A room whose id the model holds already is not added again.
    void addConversationToMemory(const ConversationPtr& conversation) override;
    // Removes the rooms from memory and has the store delete all the ids.
    void removeConversations(const std::vector<teliq::guid>& conversationIds) override;
    // A provisional room takes the server's id: its map key and its own id
    // change together, and it is no longer provisional. Anything else
    // (unknown old id, a room that is not provisional) changes nothing.
    void updateConversationIdInMemory(const teliq::guid& oldId, const teliq::guid& newId) override;
    // Writes the rooms' own properties (skipped when the store is gone); the
    // rooms' counters are recounted at the next updateUnreadCounters.
    void updateConversationsProperties(const Conversations& conversations) override;

    // Unread counters. A recount walks the rooms whose state may have changed
    // since the last one: those handed to the model's operations (added,
    // written, given messages, people or mentions) and, after a draft or the
    // active-room setting changed, every room.
    bool updateUnreadCounters() override;
    uint32_t getConversationUnreadCounter(ConversationUnreadCounter counter) override;
    // A favourite, or a room with at most as many people as the setting
    // "desktop-social-rooms-participant-count-filter" allows.
    bool isConversationActive(const ConversationPtr& conversation) override;

    // Messages.
    Messages addMessagesToConversation(const ConversationPtr& conversation, const Messages& messages,
        bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks, bool startOfRoom) override;
    // Inserts into the room's two message containers; with `replace` a held
    // message of the same id gives way to the new object. With `lock` false
    // the caller holds the room's mutex. Returns the messages new to the room.
    Messages addMessagesToConversationInMemory(
        const ConversationPtr& conversation, const Messages& messages, bool replace, bool lock);
    void updateConversationVectorClock(const ConversationPtr& conversation, const Messages& messages,
        bool latestMessages, bool persist, const Clocks& clocks, const Clocks& unusedClocks, bool startOfRoom) override;
    // The updater runs under the room's mutex and must not call the model.
    // After an id change the message is found under its new id only; an id
    // change for a message the room lacks changes and writes nothing.
    std::vector<std::shared_ptr<Message>> cloneAndUpdateMessages(const std::shared_ptr<Conversation>& conversation,
        const std::vector<std::shared_ptr<Message>>& messages, const MessageUpdate& update) override;
    void addOrUpdateScheduledEventToConversation(
        const ConversationPtr& conversation, const std::shared_ptr<ScheduledEvent>& event) override;
    void persistMessages(const MessagesByRoom& batches) override;

    // People. A contact is in a room at most once.
    ParticipantModificationInfo syncParticipantsInConversation(
        const ConversationPtr& conversation, const Participants& participants) override;
    void addParticipantsToConversation(const ConversationPtr& conversation, const Participants& participants) override;
    void modifyParticipantsInConversation(
        const ConversationPtr& conversation, const Participants& participants) override;
    void addOrModifyParticipantsToConversationInMemory(
        const ConversationPtr& conversation, const Participants& participants) override;
    void removeParticipantsFromConversation(
        const ConversationPtr& conversation, const Participants& participants) override;
    void removeParticipantsFromConversationInMemory(
        const ConversationPtr& conversation, const Participants& participants) override;
    void clearTypersFromConversation(const ConversationPtr& conversation) override;
    void persistParticipants(const ParticipantChanges& changes) override;
    void removeAllReadersFromConversation(const ConversationPtr& conversation) override;

    // The local store. Completions run on the thread on which the store
    // delivers, and not at all once the model is gone.
    // The load replaces the rooms read from the store but keeps provisional
    // and ephemeral rooms (which the store never holds); a failed load leaves
    // the model as it was.
    void getConversationsFromPersistency(uint64_t limit, LoadCompletion completion) override;
    // Keeps only the stored messages that lie in the same known stretch of
    // history as maxDate.
    void fetchMoreMessages(const ConversationPtr& conversation, uint64_t count, int64_t maxDate, bool backwards,
        MessagesCompletion completion) override;
    // Called once per stored message with files, or once with nothing.
    void fetchRecentContent(const ConversationPtr& conversation, MessagesCompletion completion) override;
    void removeMessageFromPersistency(const teliq::guid& conversationId, const teliq::guid& messageId,
        const std::shared_ptr<Contact>& deleter) override;
    // Marks are cached after the first read; the store never lowers one.
    int64_t getConversationHighWaterMark() override;
    int64_t getMentionHighWaterMark() override;
    int64_t getFlagsHighWaterMark() override;
    void setConversationHighWaterMark(int64_t value) override;
    void setMentionHighWaterMark(int64_t value) override;
    void setFlagsHighWaterMark(int64_t value) override;

    // Mentions and flags.
    Mentions getMentions() override;
    MessageFlags getMessageFlags() override;
    std::shared_ptr<MessageFlag> getMessageFlag(
        const teliq::guid& conversationId, const teliq::guid& messageId) override;
    std::shared_ptr<MessageFlag> getMessageFlag(const teliq::guid& flagId) override;
    Mentions addMentions(const Mentions& mentions, bool persist) override;
    MessageFlags addMessageFlags(const MessageFlags& flags, bool persist) override;
    MessageFlags removeMessageFlags(const std::vector<teliq::guid>& flagIds, bool persist) override;
    void updateFlagIdInMemory(const teliq::guid& oldFlagId, const teliq::guid& newFlagId, int64_t dateCreated) override;

    // Retention.
    std::shared_ptr<DataRetentionPolicy> getDataRetentionPolicy(const std::string& url) override;
    int32_t getSelfDataRetentionPeriod() override;
    RetentionPolicies addOrUpdateDataRetentionPolicies(const RetentionPolicies& policies, bool persist) override;
    void deleteMessagesPastRetentionFromPersistency() override;

    // Local search. Room searches call back before they return.
    void searchRooms(
        const std::string& query, int64_t pagingValue, uint32_t limit, SearchCompletion completion) override;
    void searchRoomsContainingContacts(const std::string& query, int64_t pagingValue, uint32_t limit,
        const std::vector<std::string>& contactIds, SearchCompletion completion) override;
    void searchMessages(const std::string& query, bool files, int64_t pagingValue, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, SearchCompletion completion) override;
    void searchOneToOneAndRooms(const std::string& query, int64_t pagingValue,
        const std::vector<std::string>& contactIds, SearchCompletion completion) override;
    // Title hits among the rooms: those with one of the contacts first, each
    // group newest activity first.
    std::vector<SearchResult> searchRoomsOnTitle(const std::string& query, bool includeOneToOne,
        const Conversations& conversations, const std::vector<std::string>& contactIds);

private:
    using CounterShare = std::array<uint32_t, kConversationUnreadCounterCount>;
    // What a room search reads of a room, under one lock of the room.
    struct RoomFacts {
        teliq::guid id;
        std::string title;
        bool titleDecrypted = false;
        bool oneToOne = false;
        int64_t activityTime = 0;
    };
    static RoomFacts factsOf(const Conversation& conversation);

    ConversationPtr findConversationLocked(const teliq::guid& conversationId) const;
    // The room list as it stands, shared until the list next changes: a
    // search reads it without taking a reference to every room.
    std::shared_ptr<const Conversations> conversationsSnapshot();
    // Title hits among the rooms, unsorted: with one of the wanted people
    // into `withContacts`, the others into `others`.
    static void collectTitleHits(const std::string& query, bool includeOneToOne, const Conversations& conversations,
        const std::set<std::string>& wanted, std::vector<SearchResult>& withContacts,
        std::vector<SearchResult>& others);
    // Picks the newest message that stands for real activity; the caller
    // holds the room's mutex. True when it changed.
    static bool updateLastFloatingMessageLocked(Conversation& conversation, const teliq::guid& selfContactId);
    teliq::guid selfContactId();
    std::shared_ptr<IDataWarehouse> liveStore() const;
    int64_t participantCountLimit();
    CounterShare shareOf(const ConversationPtr& conversation, int64_t limit);
    void markChanged(const ConversationPtr& conversation);
    void markChanged(const Conversations& conversations);
    int64_t highWaterMark(int32_t kind, std::atomic<int64_t>& cached);
    void setHighWaterMark(int32_t kind, std::atomic<int64_t>& cached, int64_t value);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IDataWarehouse> mDataWarehouse;
    teliq::handle<IContactService> mContactService;
    teliq::handle<ITeamService> mTeamService;

    // Guards the rooms, mentions, flags and policies.
    mutable std::mutex mMutex;
    // Found by id in constant time; the list keeps the order.
    std::unordered_map<teliq::guid, ConversationPtr> mConversationsById;
    Conversations mConversations;
    std::shared_ptr<const Conversations> mSnapshot;
    Mentions mMentions;
    // The same mentions by room id, for the unread count of one room.
    std::unordered_map<teliq::guid, Mentions> mMentionsByRoom;
    MessageFlags mMessageFlags;
    RetentionPolicies mRetentionPolicies;

    std::atomic<int64_t> mConversationHighWaterMark{0};
    std::atomic<int64_t> mMentionHighWaterMark{0};
    std::atomic<int64_t> mFlagsHighWaterMark{0};

    // Unread counters: the published values; under mRecountMutex (taken
    // before the model mutex) each room's share in them and their totals;
    // under mCountersMutex (a leaf) the rooms to look at again.
    std::array<std::atomic<uint32_t>, kConversationUnreadCounterCount> mCounters{};
    std::mutex mRecountMutex;
    // By room address: a room that went away is found by the address it had
    // (its entry in mChangedRooms then no longer locks).
    std::unordered_map<const Conversation*, CounterShare> mShares;
    CounterShare mTotals{};
    std::mutex mCountersMutex;
    std::unordered_map<const Conversation*, std::weak_ptr<Conversation>> mChangedRooms;
    bool mRecountAll = true;
    uint64_t mDraftGeneration = 0;
    int64_t mCountedLimit = 0;
};

} // namespace model
