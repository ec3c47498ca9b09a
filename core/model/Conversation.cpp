#include "core/model/Conversation.h"

#include "core/model/Contact.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/model/Team.h"

namespace model {

Conversation::Conversation(const teliq::guid& id, bool provisional)
    : isProvisional(provisional)
    , m_conversationId(id)
{
}

teliq::guid Conversation::getConversationId() const
{
    if (!isProvisional)
        return m_conversationId;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_conversationId;
}

void Conversation::setConversationId(const teliq::guid& id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_conversationId = id;
}

#define TELIQ_CONVERSATION_TEXT(Name, Member)                                                                          \
    std::string Conversation::get##Name() const                                                                        \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_lock);                                                                      \
        return Member;                                                                                                 \
    }                                                                                                                  \
    void Conversation::set##Name(std::string value)                                                                    \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_lock);                                                                      \
        Member = std::move(value);                                                                                     \
    }

TELIQ_CONVERSATION_TEXT(Title, m_title)
TELIQ_CONVERSATION_TEXT(VantorUrl, m_vantorUrl)
TELIQ_CONVERSATION_TEXT(TitleEncryptionKeyUrl, m_titleEncryptionKeyUrl)
TELIQ_CONVERSATION_TEXT(DefaultEncryptionKeyUrl, m_defaultEncryptionKeyUrl)
TELIQ_CONVERSATION_TEXT(KmsResourceUrl, m_kmsResourceUrl)
TELIQ_CONVERSATION_TEXT(AclUrl, m_aclUrl)
TELIQ_CONVERSATION_TEXT(DataRetentionUrl, m_dataRetentionUrl)

#undef TELIQ_CONVERSATION_TEXT

std::vector<CustodianOrg> Conversation::getCustodianOrgs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_custodianOrgs;
}

void Conversation::setCustodianOrgs(std::vector<CustodianOrg> orgs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_custodianOrgs = std::move(orgs);
}

Conversation::MessagePtr Conversation::getFloatsToTopMessage() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_floatsToTopMessage;
}

void Conversation::setFloatsToTopMessage(MessagePtr message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_floatsToTopMessage = std::move(message);
}

std::shared_ptr<Team> Conversation::getTeam() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_team.lock();
}

void Conversation::setTeam(const std::shared_ptr<Team>& team)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_team = team;
}

std::vector<Conversation::ParticipantPtr> Conversation::getParticipants() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_participants;
}

Conversation::ParticipantPtr Conversation::getParticipant(const teliq::guid& contactId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_participantsById.find(contactId);
    return it == m_participantsById.end() ? nullptr : it->second;
}

void Conversation::setParticipants(std::vector<ParticipantPtr> participants)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_participants = std::move(participants);
    m_participantsById.clear();
    for (const auto& participant : m_participants) {
        if (participant && participant->contact)
            m_participantsById[participant->contact->getId()] = participant;
    }
}

std::shared_ptr<ScheduledEvent> Conversation::getScheduledEvent(const std::string& eventId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_scheduledEvents.find(eventId);
    return it == m_scheduledEvents.end() ? nullptr : it->second;
}

void Conversation::setScheduledEvent(const std::string& eventId, std::shared_ptr<ScheduledEvent> event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scheduledEvents[eventId] = std::move(event);
}

std::vector<Interval> Conversation::getContinuousIntervals() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_continuousIntervals;
}

std::vector<Interval> Conversation::getInMemoryIntervals() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inMemoryIntervals;
}

std::vector<VectorClock::ClockRange> Conversation::getMissingClocks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_missingClocks;
}

Conversation::MessagePtr Conversation::getMessage(const teliq::guid& id) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_messageIndex.find(id);
    return it == m_messageIndex.end() ? nullptr : it->second;
}

std::vector<Conversation::MessagePtr> Conversation::getMessages() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

Conversation::Intervals Conversation::getIntervals() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return {m_continuousIntervals, m_inMemoryIntervals};
}

void Conversation::setIntervals(Intervals intervals)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_continuousIntervals = std::move(intervals.continuous);
    m_inMemoryIntervals = std::move(intervals.inMemory);
}

void Conversation::setContinuousIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_continuousIntervals = std::move(intervals);
}

void Conversation::setInMemoryIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_inMemoryIntervals = std::move(intervals);
}

void Conversation::setMissingClocks(std::vector<VectorClock::ClockRange> ranges)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_missingClocks = std::move(ranges);
}

void Conversation::setMessages(std::vector<MessagePtr> messages)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_messages = std::move(messages);
    m_messageIndex.clear();
    for (const auto& message : m_messages) {
        if (message)
            m_messageIndex.emplace(message->messageId, message);
    }
}

} // namespace model
