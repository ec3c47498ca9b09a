// The room record, shared between threads: its texts and lists (messages
// oldest first with an index by id, intervals, missing clock ranges,
// custodians, participants, scheduled events) are guarded by the room's lock
// and copied out by the getters; its flags, times and team are atomic.
#pragma once

#include "core/model/CustodianOrg.h"
#include "core/model/Interval.h"
#include "core/model/Message.h"
#include "core/model/VectorClock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace model {

class ConversationModel;
class Participant;
class ScheduledEvent;
struct RoomMeetingInformation;
class Team;
struct DraftMessage;

#define TELIQ_CONVERSATION_TEXT(Name)                                                                                  \
    std::string get##Name() const;                                                                                     \
    void set##Name(std::string value);

class Conversation {
public:
    using MessagePtr = std::shared_ptr<Message>;
    using ParticipantPtr = std::shared_ptr<Participant>;

    Conversation() = default;
    explicit Conversation(const teliq::guid& id, bool provisional = false);

    // Takes the lock while the room is provisional, the only state in which
    // its id may still change.
    teliq::guid getConversationId() const;
    void setConversationId(const teliq::guid& id);

    TELIQ_CONVERSATION_TEXT(Title)
    TELIQ_CONVERSATION_TEXT(VantorUrl)
    TELIQ_CONVERSATION_TEXT(TitleEncryptionKeyUrl)
    TELIQ_CONVERSATION_TEXT(DefaultEncryptionKeyUrl)
    TELIQ_CONVERSATION_TEXT(KmsResourceUrl)
    TELIQ_CONVERSATION_TEXT(AclUrl)
    TELIQ_CONVERSATION_TEXT(DataRetentionUrl)

    // The room avatar's key address, file address and secure content
    // reference, read and written together.
    struct AvatarFields {
        std::string encryptionKeyUrl;
        std::string url;
        std::string scr;
    };
    AvatarFields getAvatarFields() const;
    void setAvatarFields(AvatarFields fields);

    // The unsent text the user left in the room, or null. Replaced whole.
    std::shared_ptr<DraftMessage> getDraft() const { return mDraft.load(); }
    void setDraft(std::shared_ptr<DraftMessage> draft);
    // Grows with every setDraft of any room, so that a recount of the draft
    // counters knows whether it has to look at every room again.
    static uint64_t draftGeneration() { return sDraftGeneration.load(); }

    std::vector<CustodianOrg> getCustodianOrgs() const;
    void setCustodianOrgs(std::vector<CustodianOrg> orgs);
    MessagePtr getFloatsToTopMessage() const;
    void setFloatsToTopMessage(MessagePtr message);

    // The room's team, or null. The room only refers to its team (the team
    // service owns teams and a team holds its rooms), so the two never keep
    // each other alive.
    std::shared_ptr<Team> getTeam() const;
    void setTeam(const std::shared_ptr<Team>& team);
    // The room is its team's general room.
    bool isGeneralRoom() const;

    // The room's meeting as last fetched, or null; read and replaced whole.
    std::shared_ptr<RoomMeetingInformation> getRoomMeetingInformation() const
    {
        return mRoomMeetingInformation.load();
    }
    void setRoomMeetingInformation(std::shared_ptr<RoomMeetingInformation> information)
    {
        mRoomMeetingInformation.store(std::move(information));
    }

    // Participants in list order, and by the id of their contact.
    std::vector<ParticipantPtr> getParticipants() const;
    ParticipantPtr getParticipant(const teliq::guid& contactId) const;
    void setParticipants(std::vector<ParticipantPtr> participants);

    // The scheduled events of the room's event messages, by event id.
    std::shared_ptr<ScheduledEvent> getScheduledEvent(const std::string& eventId) const;
    void setScheduledEvent(const std::string& eventId, std::shared_ptr<ScheduledEvent> event);

    std::vector<Interval> getContinuousIntervals() const;
    std::vector<Interval> getInMemoryIntervals() const;
    // Both interval lists, copied or replaced together under the room's
    // lock, so that a reader never sees one list new and the other old.
    struct Intervals {
        std::vector<Interval> continuous;
        std::vector<Interval> inMemory;
    };
    Intervals getIntervals() const;
    void setIntervals(Intervals intervals);
    std::vector<VectorClock::ClockRange> getMissingClocks() const;
    // The in-memory message with that id, or null.
    MessagePtr getMessage(const teliq::guid& id) const;
    // The ordered message list, oldest first; messages with equal published
    // times in the order they came.
    std::vector<MessagePtr> getMessages() const;
    size_t getMessageCount() const;
    // The newest message of the list, or null; without copying the list.
    MessagePtr getLastMessage() const;

    void setContinuousIntervals(std::vector<Interval> intervals);
    void setInMemoryIntervals(std::vector<Interval> intervals);
    void setMissingClocks(std::vector<VectorClock::ClockRange> ranges);
    // Replaces the message list and its index (published-time order; equal
    // times keep the given order; a repeated id keeps its first message).
    void setMessages(std::vector<MessagePtr> messages);

    std::atomic<bool> isProvisional{false};
    std::atomic<bool> isTitleDecrypted{false};
    // 0 not started, 1 key requested, 2 decrypted, 3 failed.
    std::atomic<int32_t> titleDecryptionState{0};
    std::atomic<bool> isRead{false};
    std::atomic<bool> isMuted{false};
    std::atomic<bool> isOneOnOne{false};
    std::atomic<bool> isFavorite{false};
    std::atomic<bool> isLocked{false};
    std::atomic<bool> isShell{false};
    std::atomic<bool> isExternallyOwned{false};
    std::atomic<bool> isTeamGuest{false};
    std::atomic<bool> isJoined{false};
    // A join of this team room is outstanding.
    std::atomic<bool> isJoining{false};
    // The room is being left or archived and the answer is outstanding.
    std::atomic<bool> isBeingRemoved{false};
    std::atomic<bool> isArchived{false};
    // Lives only in memory, like a provisional room; never written to the store.
    std::atomic<bool> isEphemeral{false};
    // The listeners were told of the room's arrival.
    std::atomic<bool> isArrivalNotified{false};
    // Missing messages of the room are being fetched.
    std::atomic<bool> isMissingMessages{false};
    // Milliseconds since 1970.
    std::atomic<int64_t> lastReadableDate{0};
    std::atomic<int64_t> lastSeenDate{0};
    // Published time of the newest message the user has read.
    std::atomic<int64_t> lastReadTime{0};
    std::atomic<int64_t> lastImportantDate{0};
    std::atomic<int64_t> lastImportantTtlDate{0};
    std::atomic<int32_t> mentionNotificationSetting{0};
    std::atomic<int32_t> messageNotificationSetting{0};

private:
    // The model works on the room's containers under the room's lock.
    friend class ConversationModel;

    static std::atomic<uint64_t> sDraftGeneration;
    std::atomic<std::shared_ptr<DraftMessage>> mDraft;
    std::atomic<std::shared_ptr<RoomMeetingInformation>> mRoomMeetingInformation;
    mutable std::mutex mLock;
    teliq::guid mConversationId;
    std::string mTitle;
    std::string mVantorUrl;
    std::string mTitleEncryptionKeyUrl;
    std::string mDefaultEncryptionKeyUrl;
    std::string mKmsResourceUrl;
    std::string mAclUrl;
    std::string mDataRetentionUrl;
    AvatarFields mAvatarFields;
    std::vector<CustodianOrg> mCustodianOrgs;
    MessagePtr mFloatsToTopMessage;
    std::weak_ptr<Team> mTeam;
    std::vector<ParticipantPtr> mParticipants;
    std::map<teliq::guid, ParticipantPtr> mParticipantsById;
    std::map<std::string, std::shared_ptr<ScheduledEvent>> mScheduledEvents;
    // Messages by (published time, arrival number), and by id. Both hold
    // the same objects; the caller holds mLock.
    using MessageKey = std::pair<int64_t, uint64_t>;
    using MessageMap = std::map<MessageKey, MessagePtr>;
    MessagePtr findMessageLocked(const teliq::guid& id) const;
    // Adds a message whose id the room does not hold; false when it does.
    bool insertMessageLocked(const MessagePtr& message);
    // Puts the message in the place of the held message `heldId`, keeping
    // its place in the order when the published time is the same. When the
    // message carries another id, the room holds it under that id alone (a
    // message held under that id gives way). False when `heldId` is not held.
    bool replaceMessageLocked(const teliq::guid& heldId, const MessagePtr& message);
    // Removes the message of that id; false when there is none.
    bool eraseMessageLocked(const teliq::guid& id);
    MessageMap mMessages;
    std::unordered_map<teliq::guid, MessageMap::iterator> mMessageIndex;
    uint64_t mMessageArrivals = 0;
    std::vector<Interval> mContinuousIntervals;
    std::vector<Interval> mInMemoryIntervals;
    std::vector<VectorClock::ClockRange> mMissingClocks;
};

#undef TELIQ_CONVERSATION_TEXT

} // namespace model
