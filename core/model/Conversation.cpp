#include "core/model/Conversation.h"

#include "core/model/Contact.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/model/Team.h"

namespace model {

Conversation::Conversation(const teliq::guid& id, bool provisional)
    : isProvisional(provisional)
    , mConversationId(id)
{
}

teliq::guid Conversation::getConversationId() const
{
    if (!isProvisional)
        return mConversationId;
    std::lock_guard<std::mutex> lock(mLock);
    return mConversationId;
}

void Conversation::setConversationId(const teliq::guid& id)
{
    std::lock_guard<std::mutex> lock(mLock);
    mConversationId = id;
}

#define TELIQ_CONVERSATION_TEXT(Name, Member)                                                                          \
    std::string Conversation::get##Name() const                                                                        \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(mLock);                                                                       \
        return Member;                                                                                                 \
    }                                                                                                                  \
    void Conversation::set##Name(std::string value)                                                                    \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(mLock);                                                                       \
        Member = std::move(value);                                                                                     \
    }

TELIQ_CONVERSATION_TEXT(Title, mTitle)
TELIQ_CONVERSATION_TEXT(VantorUrl, mVantorUrl)
TELIQ_CONVERSATION_TEXT(TitleEncryptionKeyUrl, mTitleEncryptionKeyUrl)
TELIQ_CONVERSATION_TEXT(DefaultEncryptionKeyUrl, mDefaultEncryptionKeyUrl)
TELIQ_CONVERSATION_TEXT(KmsResourceUrl, mKmsResourceUrl)
TELIQ_CONVERSATION_TEXT(AclUrl, mAclUrl)
TELIQ_CONVERSATION_TEXT(DataRetentionUrl, mDataRetentionUrl)

#undef TELIQ_CONVERSATION_TEXT

Conversation::AvatarFields Conversation::getAvatarFields() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mAvatarFields;
}

void Conversation::setAvatarFields(AvatarFields fields)
{
    std::lock_guard<std::mutex> lock(mLock);
    mAvatarFields = std::move(fields);
}

std::vector<CustodianOrg> Conversation::getCustodianOrgs() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mCustodianOrgs;
}

void Conversation::setCustodianOrgs(std::vector<CustodianOrg> orgs)
{
    std::lock_guard<std::mutex> lock(mLock);
    mCustodianOrgs = std::move(orgs);
}

Conversation::MessagePtr Conversation::getFloatsToTopMessage() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mFloatsToTopMessage;
}

void Conversation::setFloatsToTopMessage(MessagePtr message)
{
    std::lock_guard<std::mutex> lock(mLock);
    mFloatsToTopMessage = std::move(message);
}

std::shared_ptr<Team> Conversation::getTeam() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mTeam.lock();
}

void Conversation::setTeam(const std::shared_ptr<Team>& team)
{
    std::lock_guard<std::mutex> lock(mLock);
    mTeam = team;
}

std::vector<Conversation::ParticipantPtr> Conversation::getParticipants() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mParticipants;
}

Conversation::ParticipantPtr Conversation::getParticipant(const teliq::guid& contactId) const
{
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = mParticipantsById.find(contactId);
    return it == mParticipantsById.end() ? nullptr : it->second;
}

void Conversation::setParticipants(std::vector<ParticipantPtr> participants)
{
    std::lock_guard<std::mutex> lock(mLock);
    mParticipants = std::move(participants);
    mParticipantsById.clear();
    for (const auto& participant : mParticipants) {
        if (participant && participant->contact)
            mParticipantsById[participant->contact->getId()] = participant;
    }
}

std::shared_ptr<ScheduledEvent> Conversation::getScheduledEvent(const std::string& eventId) const
{
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = mScheduledEvents.find(eventId);
    return it == mScheduledEvents.end() ? nullptr : it->second;
}

void Conversation::setScheduledEvent(const std::string& eventId, std::shared_ptr<ScheduledEvent> event)
{
    std::lock_guard<std::mutex> lock(mLock);
    mScheduledEvents[eventId] = std::move(event);
}

std::vector<Interval> Conversation::getContinuousIntervals() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mContinuousIntervals;
}

std::vector<Interval> Conversation::getInMemoryIntervals() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mInMemoryIntervals;
}

std::vector<VectorClock::ClockRange> Conversation::getMissingClocks() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mMissingClocks;
}

Conversation::MessagePtr Conversation::getMessage(const teliq::guid& id) const
{
    std::lock_guard<std::mutex> lock(mLock);
    return findMessageLocked(id);
}

std::vector<Conversation::MessagePtr> Conversation::getMessages() const
{
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<MessagePtr> messages;
    messages.reserve(mMessages.size());
    for (const auto& entry : mMessages)
        messages.push_back(entry.second);
    return messages;
}

size_t Conversation::getMessageCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mMessages.size();
}

Conversation::MessagePtr Conversation::getLastMessage() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mMessages.empty() ? nullptr : mMessages.rbegin()->second;
}

Conversation::MessagePtr Conversation::findMessageLocked(const teliq::guid& id) const
{
    const auto it = mMessageIndex.find(id);
    return it == mMessageIndex.end() ? nullptr : it->second->second;
}

bool Conversation::insertMessageLocked(const MessagePtr& message)
{
    const auto [slot, inserted] = mMessageIndex.try_emplace(message->messageId);
    if (!inserted)
        return false;
    const MessageKey key(message->publishedTime, mMessageArrivals++);
    // Messages mostly come newer than all held ones (live) or older (paging
    // back), so both ends are tried as hints first.
    MessageMap::iterator at;
    if (mMessages.empty() || mMessages.rbegin()->first < key)
        at = mMessages.emplace_hint(mMessages.end(), key, message);
    else if (key < mMessages.begin()->first)
        at = mMessages.emplace_hint(mMessages.begin(), key, message);
    else
        at = mMessages.emplace(key, message).first;
    slot->second = at;
    return true;
}

bool Conversation::replaceMessageLocked(const teliq::guid& heldId, const MessagePtr& message)
{
    auto found = mMessageIndex.find(heldId);
    if (found == mMessageIndex.end())
        return false;
    auto slot = found->second;
    if (message->messageId != heldId) {
        mMessageIndex.erase(found);
        eraseMessageLocked(message->messageId);
    }
    if (slot->first.first == message->publishedTime) {
        slot->second = message;
    } else {
        mMessages.erase(slot);
        slot = mMessages.emplace(MessageKey(message->publishedTime, mMessageArrivals++), message).first;
    }
    mMessageIndex[message->messageId] = slot;
    return true;
}

bool Conversation::eraseMessageLocked(const teliq::guid& id)
{
    const auto found = mMessageIndex.find(id);
    if (found == mMessageIndex.end())
        return false;
    mMessages.erase(found->second);
    mMessageIndex.erase(found);
    return true;
}

Conversation::Intervals Conversation::getIntervals() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return {mContinuousIntervals, mInMemoryIntervals};
}

void Conversation::setIntervals(Intervals intervals)
{
    std::lock_guard<std::mutex> lock(mLock);
    mContinuousIntervals = std::move(intervals.continuous);
    mInMemoryIntervals = std::move(intervals.inMemory);
}

void Conversation::setContinuousIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(mLock);
    mContinuousIntervals = std::move(intervals);
}

void Conversation::setInMemoryIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(mLock);
    mInMemoryIntervals = std::move(intervals);
}

void Conversation::setMissingClocks(std::vector<VectorClock::ClockRange> ranges)
{
    std::lock_guard<std::mutex> lock(mLock);
    mMissingClocks = std::move(ranges);
}

void Conversation::setMessages(std::vector<MessagePtr> messages)
{
    std::lock_guard<std::mutex> lock(mLock);
    mMessages.clear();
    mMessageIndex.clear();
    for (const auto& message : messages) {
        if (message)
            insertMessageLocked(message);
    }
}

std::atomic<uint64_t> Conversation::sDraftGeneration{0};

void Conversation::setDraft(std::shared_ptr<DraftMessage> draft)
{
    mDraft.store(std::move(draft));
    sDraftGeneration.fetch_add(1);
}

bool Conversation::isGeneralRoom() const
{
    const auto team = getTeam();
    return team && team->getGeneralConversationId() == getConversationId();
}

} // namespace model
