#include "core/notes/CallHistoryService.h"

#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkEvent.h"
#include "core/notes/CallHistoryModel.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

constexpr unsigned long kStoredRecordsAtLogin = 100;
constexpr int kCatchUpLimit = 100;

// What follows the last "/", the whole text when there is none.
std::string lastPathPart(const std::string& address)
{
    const auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

} // namespace

CallHistoryService::CallHistoryService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

void CallHistoryService::initService()
{
    mNetworkManager = mCoreFramework.get_shared()->getNetworkManager();
    mAdapter = std::make_shared<CallHistoryAdapter>(mNetworkManager);
    mAdapter->init();
    mAdapter->registerCallback(std::static_pointer_cast<ICallHistoryAdapterCallback>(shared_from_this()));
    mModel = createModelInstance();
}

std::shared_ptr<model::ICallHistoryModel> CallHistoryService::createModelInstance()
{
    return std::make_shared<model::CallHistoryModel>(mCoreFramework);
}

void CallHistoryService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs)
{
    if (event == HalcynConnectionRestored)
        syncCallHistoryRecords();
}

bool CallHistoryService::isSyncing()
{
    std::lock_guard lock(mMutex);
    return mSyncing;
}

void CallHistoryService::syncCallHistoryRecords()
{
    {
        std::lock_guard lock(mMutex);
        if (mSyncing) {
            TELIQ_LOG(Info, "Already syncing call history ignoring requests until finished");
            return;
        }
        mSyncing = true;
    }
    std::weak_ptr<CallHistoryService> weak = shared_from_this();
    auto finish = [weak]() {
        if (auto self = weak.lock()) {
            {
                std::lock_guard lock(self->mMutex);
                self->mSyncing = false;
            }
            TELIQ_LOG(Info, "Call history sync finished");
        }
    };
    auto completion = [weak, finish](const std::vector<transport::AdapterUserSession>& sessions) {
        if (auto self = weak.lock())
            self->parseUserSessionEvent(sessions);
        finish();
    };
    // A failed catch-up ends the sync too, so that the next reconnection tries again.
    auto failure = [finish]() { finish(); };
    try {
        const auto latest = mModel->getLatestCallHistoryRecord();
        if (!latest) {
            mAdapter->requestUserSessions(TimeUtils::fromUnixEpochToZulu(0), completion, failure);
        } else {
            mAdapter->requestUserSessions(TimeUtils::fromUnixEpochToZulu(latest->startTime),
                TimeUtils::fromUnixEpochToZulu(TimeUtils::getNowUTC()), kCatchUpLimit, std::string(), completion,
                failure);
        }
    } catch (...) {
        finish();
        throw;
    }
}

void CallHistoryService::retrieveCallHistory(long from, long to, int limit, model::CallHistoryUserSessionSort sort)
{
    auto self = shared_from_this();
    mAdapter->requestUserSessions(TimeUtils::fromUnixEpochToZulu(from), TimeUtils::fromUnixEpochToZulu(to), limit,
        model::callHistorySortToString(sort), [self](const std::vector<transport::AdapterUserSession>& sessions) {
            self->onStravenUserSessionEvent(sessions);
        });
}

void CallHistoryService::retrieveCallHistory(long from)
{
    auto self = shared_from_this();
    mAdapter->requestUserSessions(
        TimeUtils::fromUnixEpochToZulu(from), [self](const std::vector<transport::AdapterUserSession>& sessions) {
            self->onStravenUserSessionEvent(sessions);
        });
}

void CallHistoryService::onStravenUserSessionEvent(const std::vector<transport::AdapterUserSession>& sessions)
{
    parseUserSessionEvent(sessions);
}

void CallHistoryService::parseUserSessionEvent(const std::vector<transport::AdapterUserSession>& sessions)
{
    if (!std::weak_ptr<ICoreFramework>(mCoreFramework).lock())
        return;
    Records records;
    std::vector<std::string> sessionIds;
    records.reserve(sessions.size());
    sessionIds.reserve(sessions.size());
    for (const auto& session : sessions) {
        if (session.participantCount < 2 || session.other.id.empty())
            continue;
        records.push_back(std::make_shared<model::CallHistoryRecord>(lastPathPart(session.conversationUrl),
            session.sessionId, session.duration, model::callHistoryDispositionFromString(session.disposition),
            model::callHistoryDirectionFromString(session.direction), session.joinedDuration,
            TimeUtils::toUnixEpoch(session.startTime), TimeUtils::toUnixEpoch(session.endTime),
            session.participantCount, session.other.id, session.other.primaryDisplayString,
            session.other.secondaryDisplayString, session.other.callbackAddress, session.other.ownerId));
        sessionIds.push_back(session.sessionId);
    }
    mModel->addCallHistoryRecords(records);
    fireCallHistoryEvent(sessionIds);
}

void CallHistoryService::fireCallHistoryEvent(const std::vector<std::string>& sessionIds)
{
    fireNotification([&sessionIds](const std::shared_ptr<ICallHistoryServiceCallback>& listener) {
        listener->onCallHistoryEvent(sessionIds);
    });
}

ICallHistoryService::Records CallHistoryService::getCallHistoryRecords()
{
    return mModel->getCallHistoryRecords();
}

ICallHistoryService::Records CallHistoryService::getCallHistoryRecordsWithDisposition(
    const model::CallHistoryDisposition& disposition)
{
    Records selected;
    for (const auto& record : mModel->getCallHistoryRecords()) {
        if (record->disposition == disposition)
            selected.push_back(record);
    }
    return selected;
}

ICallHistoryService::Records CallHistoryService::getCallHistoryRecordsWithDirection(
    const model::CallHistoryDirection& direction)
{
    Records selected;
    for (const auto& record : mModel->getCallHistoryRecords()) {
        if (record->direction == direction)
            selected.push_back(record);
    }
    return selected;
}

std::shared_ptr<model::CallHistoryRecord> CallHistoryService::getCallHistoryRecord(const std::string& sessionId)
{
    for (const auto& record : mModel->getCallHistoryRecords()) {
        if (record->sessionId == sessionId)
            return record;
    }
    return nullptr;
}

void CallHistoryService::populateInternalInitialStateFromPersistencyAsync()
{
    std::weak_ptr<CallHistoryService> weak = shared_from_this();
    mModel->getCallHistoryRecordsFromPersistency(kStoredRecordsAtLogin, [weak](const Records& added) {
        auto self = weak.lock();
        if (!self || added.empty())
            return;
        std::vector<std::string> sessionIds;
        sessionIds.reserve(added.size());
        for (const auto& record : added)
            sessionIds.push_back(record->sessionId);
        self->fireCallHistoryEvent(sessionIds);
    });
}

void CallHistoryService::searchCallHistoryLocally(const std::string& query, long startFrom, unsigned int limit,
    std::function<void(const std::vector<SearchResult>&, long, bool)> callback)
{
    mModel->searchCallHistory(query, startFrom, limit, std::move(callback));
}

std::string CallHistoryService::searchCallHistoryForHint(const std::string& query)
{
    return mModel->searchCallHistoryForHint(query);
}

bool CallHistoryService::isConversationAvailable(const std::string& conversationId)
{
    auto conversationService = mCoreFramework.get_shared()->getConversationService();
    TELIQ_ASSERT_MSG(
        std::weak_ptr<IConversationService>(conversationService).lock() != nullptr, "mConversationService");
    return conversationService.get_shared()->getConversation(teliq::guid(conversationId)) != nullptr;
}

ICallHistoryService::Records CallHistoryService::getRecentRecords(unsigned int limit)
{
    const auto records = mModel->getCallHistoryRecords();
    TELIQ_LOG(Info, "Number of call history items: " + std::to_string(records.size()));

    // Keys are views into the records, which the copied list keeps alive.
    std::unordered_map<std::string_view, MeetingCount> byKey;
    byKey.reserve(64);
    for (const auto& record : records) {
        if (record->disposition != model::ANSWERED && record->disposition != model::INITIATED)
            continue;
        if (record->otherPrimaryDisplayString.empty() && record->otherSecondaryDisplayString.empty()
            && (record->conversationId.empty() || !isConversationAvailable(record->conversationId)))
            continue;
        const std::string_view key = !record->conversationId.empty() ? record->conversationId
            : !record->otherId.empty()                               ? record->otherId
                                                                     : record->otherPrimaryDisplayString;
        auto [entry, inserted] = byKey.try_emplace(key, MeetingCount{record, 0});
        ++entry->second.count;
    }

    std::vector<std::pair<std::string_view, MeetingCount>> ranked(byKey.begin(), byKey.end());
    TELIQ_LOG(Info, "Number of filtered call history items: " + std::to_string(ranked.size()));
    // Ties in count and end time fall back to the key, so the order is the same on every call.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second.count != b.second.count)
            return a.second.count > b.second.count;
        if (a.second.record->endTime != b.second.record->endTime)
            return a.second.record->endTime > b.second.record->endTime;
        return a.first < b.first;
    });

    Records result;
    if (limit == 0)
        return result;
    const std::string selfId
        = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId().toTeliqString();
    for (const auto& [key, entry] : ranked) {
        if (entry.record->otherOwnerId == selfId)
            continue;
        TELIQ_LOG(
            Info, "Picking item to recents " + std::string(key) + " with occurances: " + std::to_string(entry.count));
        result.push_back(entry.record);
        if (result.size() >= limit)
            break;
    }
    return result;
}
