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
#include <vector>

namespace model {

class Participant;
class ScheduledEvent;
class Team;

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
    // The ordered message list, oldest first.
    std::vector<MessagePtr> getMessages() const;

    void setContinuousIntervals(std::vector<Interval> intervals);
    void setInMemoryIntervals(std::vector<Interval> intervals);
    void setMissingClocks(std::vector<VectorClock::ClockRange> ranges);
    // Replaces the message list (kept in the given order) and its index.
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
    // Milliseconds since 1970.
    std::atomic<int64_t> lastReadableDate{0};
    std::atomic<int64_t> lastSeenDate{0};
    std::atomic<int64_t> lastImportantDate{0};
    std::atomic<int64_t> lastImportantTtlDate{0};
    std::atomic<int32_t> mentionNotificationSetting{0};
    std::atomic<int32_t> messageNotificationSetting{0};

private:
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
    std::vector<MessagePtr> mMessages;
    std::map<teliq::guid, MessagePtr> mMessageIndex;
    std::vector<Interval> mContinuousIntervals;
    std::vector<Interval> mInMemoryIntervals;
    std::vector<VectorClock::ClockRange> mMissingClocks;
};

#undef TELIQ_CONVERSATION_TEXT

} // namespace model
