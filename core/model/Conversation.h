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

    std::vector<CustodianOrg> getCustodianOrgs() const;
    void setCustodianOrgs(std::vector<CustodianOrg> orgs);
    MessagePtr getFloatsToTopMessage() const;
    void setFloatsToTopMessage(MessagePtr message);

    // The room's team, or null. The room only refers to its team (the team
    // service owns teams and a team holds its rooms), so the two never keep
    // each other alive.
    std::shared_ptr<Team> getTeam() const;
    void setTeam(const std::shared_ptr<Team>& team);

    // Participants in list order, and by the id of their contact.
    std::vector<ParticipantPtr> getParticipants() const;
    ParticipantPtr getParticipant(const teliq::guid& contactId) const;
    void setParticipants(std::vector<ParticipantPtr> participants);

    // The scheduled events of the room's event messages, by event id.
    std::shared_ptr<ScheduledEvent> getScheduledEvent(const std::string& eventId) const;
    void setScheduledEvent(const std::string& eventId, std::shared_ptr<ScheduledEvent> event);

    std::vector<Interval> getContinuousIntervals() const;
    std::vector<Interval> getInMemoryIntervals() const;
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
    std::atomic<bool> isArchived{false};
    // Milliseconds since 1970.
    std::atomic<int64_t> lastReadableDate{0};
    std::atomic<int64_t> lastSeenDate{0};
    std::atomic<int64_t> lastImportantDate{0};
    std::atomic<int64_t> lastImportantTtlDate{0};
    std::atomic<int32_t> mentionNotificationSetting{0};
    std::atomic<int32_t> messageNotificationSetting{0};

private:
    mutable std::mutex m_lock;
    teliq::guid m_conversationId;
    std::string m_title;
    std::string m_vantorUrl;
    std::string m_titleEncryptionKeyUrl;
    std::string m_defaultEncryptionKeyUrl;
    std::string m_kmsResourceUrl;
    std::string m_aclUrl;
    std::string m_dataRetentionUrl;
    std::vector<CustodianOrg> m_custodianOrgs;
    MessagePtr m_floatsToTopMessage;
    std::weak_ptr<Team> m_team;
    std::vector<ParticipantPtr> m_participants;
    std::map<teliq::guid, ParticipantPtr> m_participantsById;
    std::map<std::string, std::shared_ptr<ScheduledEvent>> m_scheduledEvents;
    std::vector<MessagePtr> m_messages;
    std::map<teliq::guid, MessagePtr> m_messageIndex;
    std::vector<Interval> m_continuousIntervals;
    std::vector<Interval> m_inMemoryIntervals;
    std::vector<VectorClock::ClockRange> m_missingClocks;
};

#undef TELIQ_CONVERSATION_TEXT

} // namespace model
