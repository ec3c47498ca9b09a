// The model's registry of rooms and its unread counters.
#include "core/conversation/ConversationModel.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>

namespace model {

namespace {

const std::string kActiveRoomParticipantLimit = "desktop-social-rooms-participant-count-filter";

// The counters whose change is announced to listeners.
constexpr ConversationUnreadCounter kComparedCounters[] = {
    AllUnread,
    OneToOneUnread,
    AllFavoriteUnread,
    ActiveUnread,
    SocialUnread,
    MentionsUnread,
    AllDrafts,
};

} // namespace

ConversationModel::ConversationModel(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
    if (auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock()) {
        mDataWarehouse = core->getDataWarehouse();
        mContactService = core->getContactService();
        mTeamService = core->getTeamService();
    }
}

ConversationModel::~ConversationModel() = default;

IConversationModel::Conversations ConversationModel::getConversations()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConversations;
}

std::shared_ptr<const IConversationModel::Conversations> ConversationModel::conversationsSnapshot()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mSnapshot)
        mSnapshot = std::make_shared<const Conversations>(mConversations);
    return mSnapshot;
}

IConversationModel::ConversationPtr ConversationModel::getConversation(const teliq::guid& conversationId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return findConversationLocked(conversationId);
}

IConversationModel::ConversationPtr ConversationModel::findConversationLocked(const teliq::guid& conversationId) const
{
    const auto found = mConversationsById.find(conversationId);
    if (found == mConversationsById.end())
        return nullptr;
    const auto& result = found->second;
    TELIQ_ASSERT_MSG(result->getConversationId() == conversationId,
        "Conversation id in lookup table does not match id in stored object");
    return result;
}

IConversationModel::ConversationPtr ConversationModel::createConversation(
    uint64_t expectedMessages, uint64_t expectedParticipants)
{
    auto conversation = std::make_shared<Conversation>();
    conversation->mMessageIndex.reserve(expectedMessages);
    conversation->mParticipants.reserve(expectedParticipants);
    conversation->messageNotificationSetting = -1;
    conversation->mentionNotificationSetting = -1;
    return conversation;
}

void ConversationModel::addConversationToMemory(const ConversationPtr& conversation)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto id = conversation->getConversationId();
        if (mConversationsById.count(id)) {
            TELIQ_LOG(Debug,
                "Dropping request to add conversation " + id.toTeliqString() + " to the model as it is already there.");
            return;
        }
        mConversationsById.emplace(id, conversation);
        mConversations.push_back(conversation);
        mSnapshot.reset();
    }
    markChanged(conversation);
}

void ConversationModel::removeConversations(const std::vector<teliq::guid>& conversationIds)
{
    Conversations removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& id : conversationIds) {
            TELIQ_LOG(Debug, "Removing conversation " + id.toTeliqString() + " from the model");
            const auto found = mConversationsById.find(id);
            if (found == mConversationsById.end()) {
                TELIQ_LOG(Warn,
                    "Was told to remove conversation with ID " + id.toTeliqString()
                        + ", but could not find it in the model");
                continue;
            }
            removed.push_back(found->second);
            mConversationsById.erase(found);
            std::erase_if(
                mConversations, [&id](const ConversationPtr& room) { return room->getConversationId() == id; });
            mSnapshot.reset();
        }
    }
    markChanged(removed);
    mDataWarehouse.get_shared()->removeConversationsAsync(conversationIds);
}

void ConversationModel::updateConversationIdInMemory(const teliq::guid& oldId, const teliq::guid& newId)
{
    ConversationPtr renamed;
    ConversationPtr displaced;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        TELIQ_LOG(Debug, "Trying to update from " + oldId.toTeliqString() + " to " + newId.toTeliqString());
        const auto found = mConversationsById.find(oldId);
        if (found == mConversationsById.end() || oldId == newId)
            return;
        TELIQ_LOG(Debug, "Updating from " + oldId.toTeliqString() + " to " + newId.toTeliqString());
        const auto tempConversation = found->second;
        if (!tempConversation->isProvisional) {
            // Only a provisional room's id may change; re-keying any other
            // room would leave its key and its own id apart.
            TELIQ_ASSERT(tempConversation->isProvisional);
            return;
        }
        tempConversation->setConversationId(newId);
        tempConversation->isProvisional = false;
        mConversationsById.erase(found);
        auto [slot, inserted] = mConversationsById.emplace(newId, tempConversation);
        if (!inserted) {
            // The server's room arrived first: the room that becomes real
            // takes its place, in the map and in the list alike.
            displaced = slot->second;
            slot->second = tempConversation;
            std::erase_if(mConversations, [&displaced](const ConversationPtr& room) { return room == displaced; });
            mSnapshot.reset();
            TELIQ_LOG(Warn,
                "Conversation " + newId.toTeliqString() + " was replaced by the conversation that had "
                    + oldId.toTeliqString());
        }
        renamed = tempConversation;
    }
    markChanged(renamed);
    if (displaced)
        markChanged(displaced);
}

void ConversationModel::updateConversationsProperties(const Conversations& conversations)
{
    markChanged(conversations);
    auto store = std::weak_ptr<IDataWarehouse>(mDataWarehouse).lock();
    if (!store)
        return;
    store->storeConversationsAsync(conversations);
}

void ConversationModel::markChanged(const ConversationPtr& conversation)
{
    if (!conversation)
        return;
    std::lock_guard<std::mutex> lock(mCountersMutex);
    mChangedRooms[conversation.get()] = conversation;
}

void ConversationModel::markChanged(const Conversations& conversations)
{
    std::lock_guard<std::mutex> lock(mCountersMutex);
    for (const auto& conversation : conversations) {
        if (conversation)
            mChangedRooms[conversation.get()] = conversation;
    }
}

int64_t ConversationModel::participantCountLimit()
{
    int32_t limit = 0;
    const auto text = mCoreFramework.get_shared()->getValue(kActiveRoomParticipantLimit, nullptr);
    if (!text.empty())
        StringUtils::toInteger(text, limit);
    return limit;
}

bool ConversationModel::isConversationActive(const ConversationPtr& conversation)
{
    if (!conversation)
        return false;
    if (conversation->isFavorite)
        return true;
    const int64_t limit = participantCountLimit();
    std::lock_guard<std::mutex> lock(conversation->mLock);
    // Unsigned: a negative limit lets every room be active.
    return conversation->mParticipants.size() <= static_cast<uint64_t>(limit);
}

ConversationModel::CounterShare ConversationModel::shareOf(const ConversationPtr& conversation, int64_t limit)
{
    CounterShare share{};
    const bool oneToOne = conversation->isOneOnOne;
    const bool favorite = conversation->isFavorite;
    size_t participants = 0;
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        participants = conversation->mParticipants.size();
    }
    if (!conversation->isRead && !conversation->isArchived) {
        const bool active = favorite || participants <= static_cast<uint64_t>(limit);
        share[AllUnread] = 1;
        share[OneToOneUnread] = oneToOne;
        share[AllFavoriteUnread] = favorite;
        share[OneToOneFavoriteUnread] = oneToOne && favorite;
        share[ActiveUnread] = active;
        share[SocialUnread] = !active;
    }
    if (conversation->getDraft()) {
        share[AllDrafts] = 1;
        share[OneToOneDrafts] = oneToOne;
    }
    const auto mentions = mMentionsByRoom.find(conversation->getConversationId());
    if (mentions != mMentionsByRoom.end()) {
        const int64_t lastSeen = conversation->lastSeenDate;
        std::lock_guard<std::mutex> lock(conversation->mLock);
        for (const auto& mention : mentions->second) {
            const auto message = conversation->findMessageLocked(mention->messageId);
            if (message && lastSeen < message->publishedTime)
                ++share[MentionsUnread];
        }
    }
    return share;
}

bool ConversationModel::updateUnreadCounters()
{
    const int64_t limit = participantCountLimit();
    // One recount at a time; the counters are published at its end, each
    // with its final value.
    std::lock_guard<std::mutex> recount(mRecountMutex);
    const uint64_t draftGeneration = Conversation::draftGeneration();
    std::unordered_map<const Conversation*, std::weak_ptr<Conversation>> changed;
    bool all = false;
    {
        std::lock_guard<std::mutex> lock(mCountersMutex);
        changed.swap(mChangedRooms);
        all = mRecountAll || limit != mCountedLimit || draftGeneration != mDraftGeneration;
        mRecountAll = false;
        mCountedLimit = limit;
        mDraftGeneration = draftGeneration;
    }

    CounterShare totals = mTotals;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (all) {
            totals = {};
            mShares.clear();
            for (const auto& conversation : mConversations) {
                const auto share = shareOf(conversation, limit);
                for (size_t i = 0; i < totals.size(); ++i)
                    totals[i] += share[i];
                mShares[conversation.get()] = share;
            }
        } else {
            for (const auto& [address, weakConversation] : changed) {
                auto held = mShares.find(address);
                if (held != mShares.end()) {
                    for (size_t i = 0; i < totals.size(); ++i)
                        totals[i] -= held->second[i];
                    mShares.erase(held);
                }
                const auto conversation = weakConversation.lock();
                if (!conversation)
                    continue;
                const auto found = mConversationsById.find(conversation->getConversationId());
                if (found == mConversationsById.end() || found->second != conversation)
                    continue;
                const auto share = shareOf(conversation, limit);
                for (size_t i = 0; i < totals.size(); ++i)
                    totals[i] += share[i];
                mShares[conversation.get()] = share;
            }
        }
    }
    mTotals = totals;

    bool changedCounter = false;
    for (const auto counter : kComparedCounters)
        changedCounter = changedCounter || mCounters[counter].load() != totals[counter];
    for (size_t i = 0; i < totals.size(); ++i)
        mCounters[i].store(totals[i]);
    return changedCounter;
}

uint32_t ConversationModel::getConversationUnreadCounter(ConversationUnreadCounter counter)
{
    if (counter < 0 || counter >= kConversationUnreadCounterCount)
        return 0;
    return mCounters[counter].load();
}

} // namespace model
