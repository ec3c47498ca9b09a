// What the model reads from and hands to the local store: the start-up load,
// paging of stored messages, high-water marks, mentions, flags and retention
// policies. Store completions hold the model weakly and run on the thread on
// which the store delivers.
#include "core/conversation/ConversationModel.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/IContactService.h"
#include "core/model/Mention.h"
#include "core/model/Message.h"
#include "core/model/MessageFlag.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

#include <map>
#include <unordered_map>

namespace model {

namespace {

// The first interval holding the time; the empty interval when none does.
Interval intervalOf(const std::vector<Interval>& intervals, int64_t time)
{
    for (const auto& interval : intervals) {
        if (interval.contains(time))
            return interval;
    }
    return Interval();
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

void ConversationModel::getConversationsFromPersistency(uint64_t limit, LoadCompletion completion)
{
    TELIQ_LOG(Debug, "Fetching initial converstions state from database.");
    std::weak_ptr<ConversationModel> weakSelf = weak_from_this();
    mDataWarehouse.get_shared()->getConversationsAsync(static_cast<unsigned long>(limit),
        [weakSelf, completion](int status, std::vector<ConversationPtr>&& loaded,
            const std::map<teliq::guid, ConversationPtr>& conversationsLookup, const RetentionPolicies& policies) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            TELIQ_LOG(Debug, "Results obtained from DB. Conversations: " + std::to_string(loaded.size()));
            Conversations conversations;
            conversations.reserve(loaded.size());
            for (auto& conversation : loaded) {
                if (!conversation) {
                    TELIQ_ASSERT(conversation);
                    continue;
                }
                conversations.push_back(std::move(conversation));
            }
            if (status == 0) {
                std::lock_guard<std::mutex> lock(self->mMutex);
                TELIQ_ASSERT(conversations.size() == conversationsLookup.size());
                // The map is built from the list itself, so that both hold
                // the same rooms under their own ids whatever the store sent.
                std::unordered_map<teliq::guid, ConversationPtr> byId;
                Conversations list;
                list.reserve(conversations.size());
                for (const auto& conversation : conversations) {
                    if (byId.emplace(conversation->getConversationId(), conversation).second)
                        list.push_back(conversation);
                }
                // Provisional and ephemeral rooms live only in memory: the
                // store never held them, so the load does not replace them.
                for (const auto& held : self->mConversations) {
                    if (!held->isProvisional && !held->isEphemeral)
                        continue;
                    if (byId.emplace(held->getConversationId(), held).second)
                        list.push_back(held);
                }
                self->mConversationsById = std::move(byId);
                self->mConversations = std::move(list);
                self->mSnapshot.reset();
                std::lock_guard<std::mutex> counters(self->mCountersMutex);
                self->mRecountAll = true;
            }
            if (status == 0)
                self->updateUnreadCounters();
            if (completion)
                completion(status, conversations, policies);
            if (status == 0) {
                // The rooms were filled on the database thread: a task takes
                // each room's lock once, room after room, and lets them go.
                teliq::task::overrideable::g_createTask([conversations] {
                    for (const auto& conversation : conversations)
                        std::lock_guard<std::mutex> lock(conversation->mLock);
                });
            }
        });
}

void ConversationModel::fetchMoreMessages(
    const ConversationPtr& conversation, uint64_t count, int64_t maxDate, bool backwards, MessagesCompletion completion)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    const auto idText = conversation->getConversationId().toTeliqString();
    const std::string direction = backwards ? "1" : "0";
    TELIQ_LOG(Debug,
        "Fetching more messages in model for conversation " + idText + ", number of messages: " + std::to_string(count)
            + ", maxDate: " + std::to_string(maxDate) + ", backwards: " + direction);
    std::weak_ptr<ConversationModel> weakSelf = weak_from_this();
    mDataWarehouse.get_shared()->getMessagesAsync(conversation, count, maxDate, backwards,
        [weakSelf, conversation, maxDate, idText, direction, completion](const Messages& stored) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Only what lies in the same known stretch of history as maxDate
            // joins the room: beyond a gap the store's messages are not known
            // to be complete.
            const auto intervals = conversation->getContinuousIntervals();
            const auto anchor = intervalOf(intervals, maxDate);
            Messages relevant;
            for (const auto& message : stored) {
                if (message && intervalOf(intervals, message->publishedTime) == anchor)
                    relevant.push_back(message);
            }
            TELIQ_LOG(Debug,
                "Received messages from database for conversation " + idText
                    + ", number of messages: " + std::to_string(stored.size()) + ", maxDate: " + std::to_string(maxDate)
                    + ", backwards: " + direction + ", relevant:" + std::to_string(relevant.size()));
            const auto added = self->addMessagesToConversation(conversation, relevant, false, false, {}, {}, false);
            if (completion)
                completion(added, relevant.size());
        });
}

void ConversationModel::fetchRecentContent(const ConversationPtr& conversation, MessagesCompletion completion)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    const auto id = conversation->getConversationId();
    TELIQ_LOG(Debug, "Fetching recent content in model for conversation " + id.toTeliqString());
    std::weak_ptr<ConversationModel> weakSelf = weak_from_this();
    mDataWarehouse.get_shared()->fetchConversationRecentContentAsync(
        id, [weakSelf, conversation, completion](const Messages& stored) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (stored.empty()) {
                if (completion)
                    completion({}, 0);
                return;
            }
            for (const auto& message : stored) {
                const auto added
                    = self->addMessagesToConversation(conversation, {message}, false, false, {}, {}, false);
                if (completion)
                    completion(added, added.size());
            }
        });
}

void ConversationModel::removeMessageFromPersistency(
    const teliq::guid& conversationId, const teliq::guid& messageId, const std::shared_ptr<Contact>& deleter)
{
    TELIQ_LOG(Debug, "Removing message " + messageId.toTeliqString() + " from the database.");
    mDataWarehouse.get_shared()->removeMessageAsync(conversationId, messageId, deleter);
}

int64_t ConversationModel::highWaterMark(int32_t kind, std::atomic<int64_t>& cached)
{
    const int64_t held = cached.load();
    if (held != 0)
        return held;
    const int64_t stored = mDataWarehouse.get_shared()->getHighWaterMark(static_cast<HighWaterMark>(kind));
    int64_t expected = 0;
    // A setter that ran meanwhile holds the newer mark.
    cached.compare_exchange_strong(expected, stored);
    return cached.load();
}

void ConversationModel::setHighWaterMark(int32_t kind, std::atomic<int64_t>& cached, int64_t value)
{
    const int64_t stored = mDataWarehouse.get_shared()->setHighWaterMark(static_cast<HighWaterMark>(kind), value);
    // The cached mark only moves forwards, also when two setters race.
    int64_t held = cached.load();
    while (held < stored && !cached.compare_exchange_weak(held, stored)) { }
}

int64_t ConversationModel::getConversationHighWaterMark()
{
    return highWaterMark(static_cast<int32_t>(HighWaterMark::Conversation), mConversationHighWaterMark);
}

int64_t ConversationModel::getMentionHighWaterMark()
{
    return highWaterMark(static_cast<int32_t>(HighWaterMark::Mention), mMentionHighWaterMark);
}

int64_t ConversationModel::getFlagsHighWaterMark()
{
    return highWaterMark(static_cast<int32_t>(HighWaterMark::Flags), mFlagsHighWaterMark);
}

void ConversationModel::setConversationHighWaterMark(int64_t value)
{
    setHighWaterMark(static_cast<int32_t>(HighWaterMark::Conversation), mConversationHighWaterMark, value);
}

void ConversationModel::setMentionHighWaterMark(int64_t value)
{
    setHighWaterMark(static_cast<int32_t>(HighWaterMark::Mention), mMentionHighWaterMark, value);
}

void ConversationModel::setFlagsHighWaterMark(int64_t value)
{
    setHighWaterMark(static_cast<int32_t>(HighWaterMark::Flags), mFlagsHighWaterMark, value);
}

IConversationModel::Mentions ConversationModel::getMentions()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMentions;
}

IConversationModel::MessageFlags ConversationModel::getMessageFlags()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMessageFlags;
}

std::shared_ptr<MessageFlag> ConversationModel::getMessageFlag(const teliq::guid&, const teliq::guid& messageId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& flag : mMessageFlags) {
        if (flag->messageId == messageId)
            return flag;
    }
    return nullptr;
}

std::shared_ptr<MessageFlag> ConversationModel::getMessageFlag(const teliq::guid& flagId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& flag : mMessageFlags) {
        if (flag->getFlagId() == flagId)
            return flag;
    }
    return nullptr;
}

IConversationModel::Mentions ConversationModel::addMentions(const Mentions& mentions, bool persist)
{
    Mentions result;
    Conversations rooms;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        result.reserve(mentions.size());
        for (const auto& mention : mentions) {
            if (!mention) {
                TELIQ_ASSERT(mention);
                continue;
            }
            TELIQ_ASSERT(!mention->messageId.isNull());
            auto& ofRoom = mMentionsByRoom[mention->conversationId];
            const bool duplicate = std::any_of(ofRoom.begin(), ofRoom.end(),
                [&mention](const std::shared_ptr<Mention>& held) { return held->messageId == mention->messageId; });
            if (duplicate) {
                TELIQ_LOG(Debug,
                    "Duplicate mention added to model (" + mention->conversationId.toTeliqString() + ", "
                        + mention->messageId.toTeliqString() + ") - ignored");
                continue;
            }
            ofRoom.push_back(mention);
            mMentions.push_back(mention);
            result.push_back(mention);
            const auto room = mConversationsById.find(mention->conversationId);
            if (room != mConversationsById.end())
                rooms.push_back(room->second);
        }
    }
    markChanged(rooms);
    if (persist)
        mDataWarehouse.get_shared()->storeMentionsAsync(result);
    return result;
}

IConversationModel::MessageFlags ConversationModel::addMessageFlags(const MessageFlags& flags, bool persist)
{
    MessageFlags result;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        result.reserve(flags.size());
        for (const auto& flag : flags) {
            if (!flag) {
                TELIQ_ASSERT(flag);
                continue;
            }
            TELIQ_ASSERT(!flag->messageId.isNull());
            const bool duplicate = std::any_of(
                mMessageFlags.begin(), mMessageFlags.end(), [&flag](const std::shared_ptr<MessageFlag>& held) {
                    return held->conversationId == flag->conversationId && held->messageId == flag->messageId;
                });
            if (duplicate) {
                TELIQ_LOG(Debug,
                    "Duplicate flag added to model (" + flag->conversationId.toTeliqString() + ", "
                        + flag->messageId.toTeliqString() + ") - ignored");
                continue;
            }
            mMessageFlags.push_back(flag);
            result.push_back(flag);
        }
    }
    if (persist)
        mDataWarehouse.get_shared()->storeFlagsAsync(result);
    return result;
}

IConversationModel::MessageFlags ConversationModel::removeMessageFlags(
    const std::vector<teliq::guid>& flagIds, bool persist)
{
    MessageFlags result;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        result.reserve(flagIds.size());
        for (const auto& id : flagIds) {
            std::erase_if(mMessageFlags, [&id, &result](const std::shared_ptr<MessageFlag>& flag) {
                if (flag->getFlagId() != id)
                    return false;
                result.push_back(flag);
                return true;
            });
        }
    }
    if (persist) {
        std::vector<teliq::guid> removedIds;
        removedIds.reserve(result.size());
        for (const auto& flag : result)
            removedIds.push_back(flag->getFlagId());
        mDataWarehouse.get_shared()->removeFlagsAsync(removedIds);
    }
    return result;
}

void ConversationModel::updateFlagIdInMemory(
    const teliq::guid& oldFlagId, const teliq::guid& newFlagId, int64_t dateCreated)
{
    const auto flag = getMessageFlag(oldFlagId);
    if (!flag)
        return;
    flag->pendingAdd = false;
    flag->setFlagId(newFlagId);
    flag->dateCreated = dateCreated;
    mDataWarehouse.get_shared()->storeFlagsAsync({flag});
}

std::shared_ptr<DataRetentionPolicy> ConversationModel::getDataRetentionPolicy(const std::string& url)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& policy : mRetentionPolicies) {
        if (policy->dataRetentionPolicyURL == url)
            return policy;
    }
    return nullptr;
}

int32_t ConversationModel::getSelfDataRetentionPeriod()
{
    // The contact service is asked before the model's lock is taken.
    const auto self = mContactService.get_shared()->getSelfContact();
    if (!self)
        return -1;
    const auto organisation = self->getOrgId().toTeliqString();
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& policy : mRetentionPolicies) {
        if (endsWith(policy->dataRetentionPolicyURL, organisation))
            return policy->retentionPeriodDays;
    }
    return -1;
}

IConversationModel::RetentionPolicies ConversationModel::addOrUpdateDataRetentionPolicies(
    const RetentionPolicies& policies, bool persist)
{
    RetentionPolicies result;
    RetentionPolicies written;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        result.reserve(policies.size());
        const int64_t now = TimeUtils::getNowUTC();
        for (const auto& policy : policies) {
            if (!policy) {
                TELIQ_ASSERT(policy);
                continue;
            }
            written.push_back(policy);
            TELIQ_ASSERT(!policy->dataRetentionPolicyURL.empty());
            const auto held = std::find_if(mRetentionPolicies.begin(), mRetentionPolicies.end(),
                [&policy](const std::shared_ptr<DataRetentionPolicy>& p) {
                    return p->dataRetentionPolicyURL == policy->dataRetentionPolicyURL;
                });
            if (held == mRetentionPolicies.end()) {
                mRetentionPolicies.push_back(policy);
                result.push_back(policy);
                continue;
            }
            TELIQ_LOG(Debug, "Updating existing policy [" + policy->dataRetentionPolicyURL + "]");
            (*held)->retentionPeriodDays = policy->retentionPeriodDays.load();
            (*held)->retentionPeriodCachedTime = now;
        }
    }
    if (persist) {
        if (auto store = liveStore())
            store->storeDataRetentionPoliciesAsync(written);
    }
    return result;
}

void ConversationModel::deleteMessagesPastRetentionFromPersistency()
{
    const auto conversations = getConversations();
    mDataWarehouse.get_shared()->removeDataPastRetentionDateAsync(conversations);
}

} // namespace model
