#include "core/notes/CallHistoryModel.h"

#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace model {

namespace {

constexpr size_t kReserved = 100;

std::string lowerCase(const std::string& text)
{
    std::string lower = text;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool containsIgnoringCase(const std::string& text, const std::string& lowerQuery)
{
    if (lowerQuery.empty())
        return true;
    const auto found = std::search(text.begin(), text.end(), lowerQuery.begin(), lowerQuery.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

} // namespace

CallHistoryModel::CallHistoryModel(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
    , mDataWarehouse(mCoreFramework.get_shared()->getDataWarehouse())
{
    mRecords.reserve(kReserved);
    mSessionIds.reserve(kReserved);
}

ICallHistoryModel::Records CallHistoryModel::getCallHistoryRecords()
{
    std::lock_guard lock(mMutex);
    return mRecords;
}

std::shared_ptr<CallHistoryRecord> CallHistoryModel::getLatestCallHistoryRecord()
{
    // The newest start: a catch-up from the oldest record would ask again for
    // everything already held, and with its limit never reach the present.
    std::lock_guard lock(mMutex);
    std::shared_ptr<CallHistoryRecord> latest;
    for (const auto& record : mRecords) {
        if (!latest || record->startTime > latest->startTime)
            latest = record;
    }
    return latest;
}

void CallHistoryModel::addCallHistoryRecords(const Records& records)
{
    Records added;
    addCallHistoryRecordsToMemory(records, added);
    mDataWarehouse.get_shared()->storeCallHistoryRecordAsync(added);
}

void CallHistoryModel::addCallHistoryRecordsToMemory(const Records& records, Records& added)
{
    std::lock_guard lock(mMutex);
    mRecords.reserve(mRecords.size() + records.size());
    mSessionIds.reserve(mSessionIds.size() + records.size());
    for (const auto& record : records) {
        if (!record || !mSessionIds.insert(record->sessionId).second)
            continue;
        mRecords.push_back(record);
        added.push_back(record);
    }
}

void CallHistoryModel::getCallHistoryRecordsFromPersistency(
    unsigned long count, std::function<void(const Records&)> completion)
{
    std::weak_ptr<CallHistoryModel> weak = shared_from_this();
    mDataWarehouse.get_shared()->getCallHistoryRecordsAsync(
        count, [weak, completion = std::move(completion)](const Records& stored) {
            auto self = weak.lock();
            if (!self)
                return;
            Records added;
            self->addCallHistoryRecordsToMemory(stored, added);
            if (completion)
                completion(added);
        });
}

void CallHistoryModel::searchCallHistory(
    const std::string& query, long startFrom, unsigned int limit, SearchCompletion completion)
{
    const std::string& _searchString = query;
    TELIQ_ASSERT(!_searchString.empty());
    if (limit == 0) {
        // Never asked for; nothing can fit.
        if (completion)
            completion({}, startFrom, true);
        return;
    }
    const std::string q = lowerCase(query);
    std::vector<SearchResult> results;
    results.reserve(limit);
    std::vector<HitPositionInfo> hits;

    // The records are copied under the lock and searched without it, so that
    // the conversation service and the rooms' locks are never asked while the
    // model's lock is held.
    Records records;
    {
        std::lock_guard lock(mMutex);
        const long conversationsSize = static_cast<long>(mRecords.size());
        TELIQ_ASSERT(startFrom <= conversationsSize);
        if (startFrom < conversationsSize)
            records.assign(mRecords.begin() + std::max(0L, startFrom), mRecords.end());
    }

    auto conversations = mCoreFramework.get_shared()->getConversationService().get_shared();
    // Many records share a room: each room is looked up and its title matched once per search.
    struct RoomEntry {
        teliq::guid id;
        bool exists = false;
        bool searchable = false;
        bool titleMatches = false;
        std::string title;
        std::vector<HitPositionInfo> titleHits;
    };
    std::unordered_map<std::string, RoomEntry> rooms;
    std::unordered_set<teliq::guid> resultRooms;
    std::unordered_set<std::string> resultNames;
    long index = std::max(0L, startFrom);
    bool limitReached = false;
    for (const auto& record : records) {
        ++index;
        auto [entry, fresh] = rooms.try_emplace(record->conversationId);
        RoomEntry& cached = entry->second;
        if (fresh) {
            if (const auto room = conversations->getConversation(teliq::guid(record->conversationId))) {
                cached.exists = true;
                cached.id = room->getConversationId();
                cached.title = room->getTitle();
                cached.searchable = room->isTitleDecrypted.load() && !cached.title.empty();
                if (cached.searchable)
                    cached.titleMatches = StringUtils::isPrefixWithSplit(q, cached.title, cached.titleHits, "");
            }
        }
        if (cached.exists) {
            if (resultRooms.count(cached.id) || !cached.searchable)
                continue;
            if (cached.titleMatches) {
                hits = cached.titleHits;
            } else if (!StringUtils::isPrefixWithSplit(q, record->otherPrimaryDisplayString, hits, "")) {
                continue;
            }
            resultRooms.insert(cached.id);
            results.emplace_back(cached.id, teliq::guid(), RoomTitleHit, cached.title, std::string(), hits,
                std::vector<HitPositionInfo>(), 0);
        } else {
            const std::string& name = record->otherPrimaryDisplayString;
            if (record->sessionId.empty() || name.empty())
                continue;
            if (resultNames.count(name) || !containsIgnoringCase(name, q))
                continue;
            resultNames.insert(name);
            results.emplace_back(teliq::guid(), teliq::guid(record->sessionId), RoomTitleHit, name, std::string(),
                std::vector<HitPositionInfo>(), std::vector<HitPositionInfo>(), 0);
        }
        hits.clear();
        if (results.size() >= limit) {
            limitReached = true;
            break;
        }
    }
    TELIQ_ASSERT(results.size() <= limit);
    const bool complete = !limitReached || index >= static_cast<long>(records.size()) + std::max(0L, startFrom);
    if (completion)
        completion(results, index, complete || results.size() < limit);
}

std::string CallHistoryModel::searchCallHistoryForHint(const std::string& query)
{
    const std::string q = lowerCase(query);
    std::vector<HitPositionInfo> hits;
    for (const auto& record : getCallHistoryRecords()) {
        if (record->otherPrimaryDisplayString.empty())
            continue;
        const std::string& candidate = record->otherSecondaryDisplayString.empty()
            ? record->otherPrimaryDisplayString
            : record->otherSecondaryDisplayString;
        if (StringUtils::isPrefixWithSplit(q, candidate, hits, ""))
            return candidate;
    }
    return {};
}

} // namespace model
