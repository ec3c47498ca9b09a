// History on demand and missing messages: pages of older or newer messages,
// from the local store first and then the server; the rooms whose vector
// clocks show gaps, handed to the missing messages manager; and the merge of
// fetched activities into their room.
//
// Every fetch ends in exactly one call of its caller's completion (a request
// equal to one under way waits for that one's outcome), always with no lock
// of the manager held.
#include "core/conversation/ConversationMessageManagerIncoming_p.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationService.h"
#include "core/model/IntervalUtils.h"
#include "core/model/Message.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

using transport::ActivityType;

constexpr int64_t kPresent = model::Interval::openEnd;
constexpr auto kRetentionReached = static_cast<ActivityType>(28);

bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

bool sameIntervals(const std::vector<model::Interval>& a, const std::vector<model::Interval>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end || !(a[i].startClock == b[i].startClock)
            || !(a[i].endClock == b[i].endClock))
            return false;
    }
    return true;
}

bool endsHistory(const std::shared_ptr<model::Message>& message)
{
    return message && (message->messageType == model::RoomCreated || message->messageType == model::NoMoreMessages);
}

} // namespace

// One fetch started from the store.
struct ConversationMessageManager::FetchContext {
    ConversationPtr room;
    FetchKey key;
    uint64_t pageSize = 0;
    std::vector<model::Interval> intervals;
    std::function<void(bool)> completion;
};

// One page asked of the server, and the walk it belongs to.
struct ConversationMessageManager::ServerPage {
    ConversationPtr room;
    bool backward = true;
    int64_t time = 0;
    std::vector<model::Interval> intervals;
    std::function<void(const teliq::Result&)> completion;
    Activities collected;
};

void ConversationMessageManager::fetchMoreMessages(
    const teliq::guid& roomId, const teliq::guid& messageId, bool backward, std::function<void(bool)> completion)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        const bool conversation = false;
        TELIQ_ASSERT(conversation);
        TELIQ_LOG(Warn, "Attempting to fetch more for non existent conversation: " + roomId.toTeliqString());
        if (completion)
            completion(false);
        return;
    }
    MessagePtr anchor;
    if (messageId.isNull()) {
        const auto messages = room->getMessages();
        if (messages.size() == 1)
            anchor = messages.front();
    } else {
        anchor = room->getMessage(messageId);
    }
    if (!anchor) {
        fetchMoreMessages(roomId, static_cast<int64_t>(TimeUtils::getNowUTC()), backward, std::move(completion));
        return;
    }
    const auto [first, last] = IntervalUtils::getFirstAndLastMessageInInterval(room, anchor->messageId);
    if (!first || !last) {
        TELIQ_LOG(Error,
            "Failed to calculate intervals for conversation: " + roomId.toTeliqString()
                + ". Probably because message IDs have changed.");
        if (completion)
            completion(false);
        return;
    }
    fetchMoreMessages(roomId, backward ? first->publishedTime : last->publishedTime, backward, std::move(completion));
}

void ConversationMessageManager::fetchMoreMessages(
    const teliq::guid& roomId, int64_t time, bool backward, std::function<void(bool)> completion)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        const bool conversation = false;
        TELIQ_ASSERT(conversation);
        TELIQ_LOG(Warn, "Attempting to fetch more for non existent conversation: " + roomId.toTeliqString());
        if (completion)
            completion(false);
        return;
    }
    const auto interval = IntervalUtils::findInterval(room, time, true);
    if (interval.start < time && time < interval.end && interval.end != kPresent) {
        TELIQ_LOG(Debug,
            "FetchMore already within a known interval, ignoring request. Conversation:" + roomId.toTeliqString()
                + " refTime: " + std::to_string(time));
        // Nothing is missing there: the caller has all there is.
        if (completion)
            completion(true);
        return;
    }
    if (backward) {
        const auto messages = room->getMessages();
        const auto at = std::find_if(
            messages.begin(), messages.end(), [time](const MessagePtr& m) { return m && m->publishedTime == time; });
        if (at != messages.end()) {
            const auto first = IntervalUtils::getFirstAndLastMessageInInterval(room, (*at)->messageId).first;
            if (endsHistory(first)) {
                if (completion)
                    completion(true);
                return;
            }
        }
    }

    const int64_t anchor = backward ? time + 1 : time - 1;
    const FetchKey key{roomId, anchor, backward};
    {
        std::lock_guard lock(mPendingFetchMoreRequestsMutex);
        const bool pending = std::find(mPendingFetchMoreRequests.begin(), mPendingFetchMoreRequests.end(), key)
            != mPendingFetchMoreRequests.end();
        if (pending) {
            TELIQ_LOG(Debug,
                "Ignoring fetch more request for " + roomId.toTeliqString()
                    + " as there is already a pending request for this conversation.");
            // The later caller hears the outcome of the fetch under way.
            if (completion)
                mIncoming->fetchWaiters[key].push_back(std::move(completion));
            return;
        }
        mPendingFetchMoreRequests.push_back(key);
    }

    auto fetch = std::make_shared<FetchContext>();
    fetch->room = room;
    fetch->key = key;
    fetch->pageSize = static_cast<uint64_t>(mConfig->messagesPageSize);
    fetch->intervals = room->getInMemoryIntervals();
    fetch->completion = std::move(completion);
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    try {
        mConversationModel.get_shared()->fetchMoreMessages(
            room, fetch->pageSize, anchor, backward, [weak, fetch](const Messages& added, uint64_t kept) {
                if (auto self = weak.lock())
                    self->onStorePage(fetch, added, kept);
            });
    } catch (const teliq::expired_reference_exception&) {
        finishFetch(key, false, fetch->completion);
        throw;
    }
}

void ConversationMessageManager::onStorePage(
    const std::shared_ptr<FetchContext>& fetch, const Messages& added, uint64_t kept)
{
    const auto& room = fetch->room;
    const auto& key = fetch->key;
    const auto pageSize = fetch->pageSize;
    const auto& completion = fetch->completion;
    try {
        auto service = mConversationService.get_shared();
        if (added.empty()) {
            if (!sameIntervals(room->getInMemoryIntervals(), fetch->intervals))
                service->notifyOnConversationsChanged({room});
        } else {
            service->notifyOnMessagesArrived(room, added, model::AlertType::None);
        }
        const bool backward = std::get<2>(key);
        if (!added.empty() && kept == pageSize) {
            TELIQ_LOG(Debug,
                "Fetched " + std::to_string(pageSize) + " (max amount) new messages from persistency for conversation "
                    + room->getConversationId().toTeliqString());
            finishFetch(key, true, completion);
            return;
        }
        TELIQ_LOG(Debug,
            "Attempting to fetch more messages from server as we only found " + std::to_string(added.size())
                + " in persistency");
        int64_t from = std::get<1>(key);
        if (!added.empty()) {
            // From the edge of what the store supplied, whatever its order.
            int64_t oldest = kPresent;
            int64_t newest = std::numeric_limits<int64_t>::min();
            for (const auto& message : added) {
                if (!message)
                    continue;
                oldest = std::min(oldest, message->publishedTime);
                newest = std::max(newest, message->publishedTime);
            }
            from = backward ? oldest + 1 : newest - 1;
        }
        std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
        fetchMoreFromServer(room, backward, from,
            [weak, key, completion](const teliq::Result& result) {
                if (auto self = weak.lock())
                    self->finishFetch(key, succeeded(result), completion);
            },
            {});
    } catch (const teliq::expired_reference_exception&) {
        // A service went away: the fetch ends as failed rather than never.
        finishFetch(key, false, completion);
    }
}

void ConversationMessageManager::finishFetch(
    const FetchKey& key, bool success, const std::function<void(bool)>& completion)
{
    std::vector<std::function<void(bool)>> waiters;
    {
        std::lock_guard lock(mPendingFetchMoreRequestsMutex);
        mPendingFetchMoreRequests.remove(key);
        auto& pending = mIncoming->fetchWaiters;
        auto found = pending.find(key);
        if (found != pending.end()) {
            waiters = std::move(found->second);
            pending.erase(found);
        }
    }
    // Called with no lock held, so that a completion may fetch again.
    if (completion)
        completion(success);
    for (const auto& waiter : waiters)
        waiter(success);
}

void ConversationMessageManager::fetchMoreFromServer(const ConversationPtr& room, bool backward, int64_t sinceTime,
    std::function<void(const teliq::Result&)> completion, const Activities& collected)
{
    const std::string time = std::to_string(sinceTime);
    const auto roomId = room->getConversationId();
    TELIQ_LOG(Debug,
        "FetchMoreFromServer. "
            + StructuredLog::LogEntry("FetchMoreFromServer",
                {{"conversationId", roomId}, {"since", backward ? "" : time.c_str()},
                    {"to", backward ? time.c_str() : ""}})
                  .toString());
    auto page = std::make_shared<ServerPage>();
    page->room = room;
    page->backward = backward;
    page->time = sinceTime;
    page->intervals = room->getInMemoryIntervals();
    page->completion = std::move(completion);
    page->collected = collected;
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversationActivities(roomId, mConfig->messagesPageSize, backward, time,
        [weak, page](const Activities& activities, bool fullPage, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            try {
                self->onServerPage(page, activities, fullPage, result);
            } catch (const teliq::expired_reference_exception&) {
                page->completion(teliq::Result::FailedResult(0, "the fetch lost a service", std::string()));
            }
        });
}

void ConversationMessageManager::onServerPage(
    const std::shared_ptr<ServerPage>& page, const Activities& received, bool fullPage, const teliq::Result& result)
{
    const auto& room = page->room;
    const bool backward = page->backward;
    const int64_t sinceTime = page->time;
    const auto& intervals = page->intervals;
    const auto& completion = page->completion;
    const auto& collected = page->collected;
    const auto roomId = room->getConversationId().toTeliqString();
    Activities all = collected;
    all.insert(all.end(), received.begin(), received.end());
    if (!succeeded(result)) {
        TELIQ_LOG(Warn, "Failed to fetch more messages from the server for conversation: " + roomId);
        completion(result);
        return;
    }
    TELIQ_LOG(
        Debug, "Fetched " + std::to_string(received.size()) + " new messages from server for conversation " + roomId);

    if (!fullPage && backward && isRetentionDateReachedMsgAllowed()) {
        TELIQ_LOG(Debug, "Less messages returned than requested");
        const auto messages = room->getMessages();
        const MessagePtr first = messages.empty() ? nullptr : messages.front();
        if (all.empty()) {
            if (!endsHistory(first)) {
                TELIQ_LOG(Debug,
                    std::string("Adding retention message to stop fetching new messages for 0 activities retunred. Is "
                                "conversation empty: ")
                        + (messages.empty() ? "1" : "0"));
                all.push_back(createRetentionReachedAdapterActivity());
            }
        } else if (all.back().type != ActivityType::CREATE && all.front().type != ActivityType::CREATE) {
            TELIQ_LOG(Debug, "ActivityType::CREATE not found.");
            if (!first || first->messageType != model::NoMoreMessages) {
                TELIQ_LOG(Debug, "Adding retention message to stop fetching new messages");
                all.push_back(createRetentionReachedAdapterActivity());
            }
        }
    }

    const auto added = addFetchedActivities(room, all, !backward && !fullPage);

    const auto continuous = room->getContinuousIntervals();
    const bool reachedPresent = !continuous.empty() && continuous.back().end == kPresent;
    const bool reachedBefore = !intervals.empty() && intervals.back().end == kPresent;
    if ((reachedPresent && !reachedBefore) || room->getInMemoryIntervals().size() != intervals.size())
        mConversationService.get_shared()->notifyOnConversationsChanged({room});

    if (received.empty() || !added.empty()) {
        completion(result);
        return;
    }
    // Only known activities came: the window moves past them. Updates carry
    // their original post's time and never move it.
    int64_t next = sinceTime;
    for (const auto& activity : received) {
        if (activity.type == ActivityType::UPDATE)
            continue;
        if (backward && activity.published < next)
            next = activity.published + 1;
        else if (!backward && activity.published > next)
            next = activity.published - 1;
    }
    if (next == sinceTime) {
        completion(result);
        return;
    }
    fetchMoreFromServer(room, backward, next, completion, all);
}

std::shared_ptr<ConversationMessageManager::IncomingState> ConversationMessageManager::newIncomingState()
{
    return std::make_shared<IncomingState>();
}

transport::AdapterActivity ConversationMessageManager::createRetentionReachedAdapterActivity()
{
    transport::AdapterActivity activity;
    if (auto self = mContactService.get_shared()->getSelfContact()) {
        activity.actor.id = self->getId();
        activity.actor.displayName = self->getDisplayName();
    }
    activity.type = kRetentionReached;
    activity.published = 1;
    activity.activityId = teliq::guid(generateUUID());
    activity.objectId = teliq::guid(generateUUID());
    return activity;
}

void ConversationMessageManager::fetchMissingMessages(const teliq::guid& roomId)
{
    auto service = mCoreFramework.get_shared()->getConversationService().get_shared();
    if (!service->isVectorClocksEnabled())
        return;
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (room && !room->getMissingClocks().empty())
        mMissingMessagesManager.get_shared()->getMissingActivities(roomId);
}

void ConversationMessageManager::syncMissingMessages()
{
    for (const auto& room : mConversationModel.get_shared()->getConversations()) {
        if (room)
            fetchMissingMessages(room->getConversationId());
    }
}

void ConversationMessageManager::onScheduledFetchingMissingMessages(const teliq::guid& conversationId)
{
    TELIQ_LOG(Debug,
        "Conversation scheduled for fetching missing messages. ConversationId: " + conversationId.toTeliqString()
            + " isMissingMessages: true");
    auto service = mConversationService.get_shared();
    auto room = service->getConversation(conversationId);
    if (!room)
        return;
    room->isMissingMessages.exchange(true);
    service->notifyMissingMessagesChanged(conversationId, true);
}

void ConversationMessageManager::onFetchingMissingMessagesStatusChanged(const teliq::guid& conversationId, State state)
{
    const char* text = state == Stopped ? "Stopped" : state == Started ? "Started" : state == Invalid ? "Invalid" : "";
    TELIQ_LOG(Debug,
        "Fetching missing messages state schanged ConversationId: " + conversationId.toTeliqString()
            + " state: " + text);
    auto service = mConversationService.get_shared();
    auto room = service->getConversation(conversationId);
    if (!room)
        return;
    const bool fetching = state == Started;
    room->isMissingMessages.exchange(fetching);
    service->notifyMissingMessagesChanged(conversationId, fetching);
}

void ConversationMessageManager::onFetchedMissingActivities(
    const teliq::guid& conversationId, const std::vector<transport::AdapterMissingActivity>& activities, bool isSuccess)
{
    if (!isSuccess)
        return;
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    if (!room)
        return;
    // Recovered messages are decrypted and announced like any fetched ones,
    // as one batch: its clocks close the room's gaps together.
    Activities batch;
    for (const auto& record : activities)
        batch.insert(batch.end(), record.activities.begin(), record.activities.end());
    if (!batch.empty())
        addFetchedActivities(room, batch, false);
}

ConversationMessageManager::Messages ConversationMessageManager::addFetchedActivities(
    const ConversationPtr& room, const Activities& activities, bool latestMessages)
{
    const auto built = createAndAddMessages(activities, room);
    auto added = addMessagesToConversation(
        room, built.getMessages(), latestMessages, true, built.getClocks(), built.getUnusedClocks(), false);
    std::map<std::string, Messages> byKey;
    for (const auto& message : added) {
        if (message)
            byKey[message->encryptionKeyUrl].push_back(message);
    }
    for (auto& [keyUrl, group] : byKey)
        decryptAndProcessMessages(room, std::move(group), false);
    if (!added.empty())
        mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
    return added;
}
