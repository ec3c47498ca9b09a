#include "core/conversation/BackFillManager.h"

#include "core/conversation/IConversationManagers.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationService.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace Sync {

namespace {

bool sameEntry(const BackFillEntry& a, const BackFillEntry& b)
{
    return a.conversationId == b.conversationId && a.from == b.from && a.to == b.to;
}

// A whole decimal number within [lowest, highest], else the fallback.
int32_t numberIn(const std::string& text, int32_t lowest, int32_t highest, int32_t fallback)
{
    const std::string trimmed = StringUtils::trim(text);
    int32_t value = 0;
    const char* end = trimmed.data() + trimmed.size();
    auto [ptr, error] = std::from_chars(trimmed.data(), end, value);
    if (trimmed.empty() || error != std::errc() || ptr != end || value < lowest || value > highest)
        return fallback;
    return value;
}

int64_t now()
{
    return TimeUtils::getNowUTC();
}

} // namespace

Config parseConfig(const std::string& value)
{
    Config config;
    if (value.empty())
        return config;
    if (value.find(',') == std::string::npos) {
        config.enabled = StringUtils::toBool(value);
        return config;
    }
    config.enabled = true;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() > 0)
        config.syncActivityCount = numberIn(parts[0], 1, 499, config.syncActivityCount);
    if (parts.size() > 1)
        config.getActivityCount = numberIn(parts[1], 1, 499, config.getActivityCount);
    if (parts.size() > 2)
        config.maxConcurrent = numberIn(parts[2], 1, 99, config.maxConcurrent);
    return config;
}

Config getConfig(const teliq::handle<ICoreFramework>& core)
{
    return parseConfig(core.get_shared()->getValue("desktop-sync-backfill", nullptr));
}

std::string logMessage(const std::string& label, const BackFillEntry& entry)
{
    StructuredLog::LogEntry log(label,
        {StructuredLog::KeyValue("conversationId", entry.conversationId.toTeliqString().c_str()),
            StructuredLog::KeyValue("from", static_cast<long>(entry.from)),
            StructuredLog::KeyValue("to", static_cast<long>(entry.to))});
    return log.toString();
}

namespace Stats {

Conversation* BackFill::find(const BackFillEntry& entry)
{
    for (auto& record : conversations) {
        if (record.conversationId == entry.conversationId && record.from == entry.from)
            return &record;
    }
    return nullptr;
}

void BackFill::addComplete(const BackFillEntry& entry)
{
    if (auto* record = find(entry)) {
        record->isComplete = true;
        ++record->fetchCount;
    }
}

void BackFill::addContinue(const BackFillEntry& entry)
{
    if (auto* record = find(entry))
        ++record->fetchCount;
}

void BackFill::addFailedFetch(const BackFillEntry& entry)
{
    if (auto* record = find(entry))
        ++record->failedFetchCount;
}

void BackFill::addEntry(const BackFillEntry& entry)
{
    if (earliestTime == 0 || earliestTime > entry.from)
        earliestTime = entry.from;
    if (latestTime == 0 || latestTime < entry.to)
        latestTime = entry.to;
    Conversation record;
    record.conversationId = entry.conversationId;
    record.from = entry.from;
    record.to = entry.to;
    conversations.push_back(record);
}

} // namespace Stats

const std::vector<int64_t> BackFillManager::kRetryDelaysSeconds = {1, 5, 30, 60, 300, 600};

BackFillManager::BackFillManager(teliq::handle<ICoreFramework> core, teliq::handle<IConversationAdapter> adapter,
    teliq::handle<IConversationMessageManager> messageManager)
    : mCoreFramework(std::move(core))
    , mAdapter(std::move(adapter))
    , mMessageManager(std::move(messageManager))
    , mConfig(getConfig(mCoreFramework))
{
}

BackFillManager::~BackFillManager() = default;

void BackFillManager::sortLocked()
{
    std::stable_sort(mPending.begin(), mPending.end(), [](const BackFillEntry& a, const BackFillEntry& b) {
        if (a.isActive != b.isActive)
            return a.isActive;
        return a.to > b.to;
    });
}

BackFillEntry* BackFillManager::findLocked(const BackFillEntry& entry)
{
    for (auto& pending : mPending) {
        if (sameEntry(pending, entry))
            return &pending;
    }
    return nullptr;
}

Config BackFillManager::config() const
{
    std::lock_guard lock(mMutex);
    return mConfig;
}

std::vector<BackFillEntry> BackFillManager::pending() const
{
    std::lock_guard lock(mMutex);
    return mPending;
}

void BackFillManager::setStartFlag(bool canStart)
{
    std::lock_guard lock(mMutex);
    mCanStart = canStart;
}

void BackFillManager::destroyRetryTimer()
{
    std::unique_ptr<teliq::TimerImpl> stopped;
    std::lock_guard lock(mMutex);
    stopped = std::move(mRetryTimer);
}

void BackFillManager::populateInternalInitialStateFromPersistencyAsync()
{
    std::weak_ptr<BackFillManager> weak = weak_from_this();
    mCoreFramework.get_shared()->getDataWarehouse().get_shared()->getSyncBackFillEntriesAsync(
        [weak](const std::vector<BackFillEntry>& stored) {
            auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard lock(self->mMutex);
            self->mPending.clear();
            self->mStats = Stats::BackFill();
            for (const auto& entry : stored) {
                // The store keeps the room and the two ends; the rest starts afresh.
                BackFillEntry loaded;
                loaded.conversationId = entry.conversationId;
                loaded.from = entry.from;
                loaded.to = entry.to;
                self->mPending.push_back(loaded);
                self->mStats.addEntry(loaded);
            }
            self->sortLocked();
        });
}

void BackFillManager::add(const std::vector<ConversationSyncingSnippet>& snippets)
{
    sendTelemetry(config());
    std::vector<BackFillEntry> added;
    added.reserve(snippets.size());
    {
        std::lock_guard lock(mMutex);
        for (const auto& snippet : snippets) {
            BackFillEntry entry;
            entry.conversationId = snippet.conversationId;
            entry.from = snippet.from;
            entry.to = snippet.to;
            mPending.push_back(entry);
            added.push_back(entry);
            mStats.addEntry(entry);
        }
    }
    if (!added.empty())
        mCoreFramework.get_shared()->getDataWarehouse().get_shared()->addSyncBackFillEntries(added);
    const Config fresh = getConfig(mCoreFramework);
    {
        std::lock_guard lock(mMutex);
        mConfig = fresh;
    }
    startBackFills();
}

void BackFillManager::startBackFills()
{
    std::vector<BackFillEntry> starting;
    int32_t pageSize = 0;
    {
        std::lock_guard lock(mMutex);
        sortLocked();
        if (!mCanStart)
            return;
        pageSize = mConfig.getActivityCount;
        // maxConcurrent bounds the requests in flight; the page size is separate.
        const int32_t limit = std::max(1, mConfig.maxConcurrent);
        const int64_t time = now();
        int32_t active = 0;
        for (auto& entry : mPending) {
            if (entry.isActive) {
                ++active;
                continue;
            }
            if (entry.retryCount > 0 && entry.nextRetryTime > time)
                continue;
            if (active >= limit)
                break;
            entry.isActive = true;
            starting.push_back(entry);
            ++active;
            if (mStats.startTime == 0)
                mStats.startTime = time;
        }
    }
    std::shared_ptr<IConversationAdapter> adapter;
    try {
        adapter = mAdapter.get_shared();
    } catch (const teliq::expired_reference_exception&) {
        std::lock_guard lock(mMutex);
        for (const auto& entry : starting) {
            if (auto* pending = findLocked(entry))
                pending->isActive = false;
        }
        return;
    }
    std::weak_ptr<BackFillManager> weak = weak_from_this();
    for (const auto& entry : starting) {
        TELIQ_LOG(Debug, logMessage("BackFill-Start", entry));
        adapter->getConversationActivities(entry.conversationId, pageSize, true, std::to_string(entry.to),
            [weak, entry](
                const std::vector<transport::AdapterActivity>& activities, bool, const teliq::Result& result) {
                if (auto self = weak.lock())
                    self->onPage(entry, activities, result);
            });
    }
}

void BackFillManager::onPage(const BackFillEntry& started, const Activities& activities, const teliq::Result& result)
{
    {
        std::lock_guard lock(mMutex);
        if (auto* entry = findLocked(started))
            entry->isActive = false;
        else
            TELIQ_LOG(Error, logMessage("BackFill-SetActive-NotFound", started));
    }

    bool retry = false;
    if (result.errorHappened() || result.errorCode != 0) {
        TELIQ_LOG(Warn, logMessage("BackFill-Failed", started));
        if (result.httpStatusCode == 404) {
            TELIQ_LOG(Error, logMessage("BackFill-Failed-404NotFound", started));
            backFillCancel(started);
            {
                std::lock_guard lock(mMutex);
                mStats.addComplete(started);
            }
            checkIdle();
            return;
        }
        retry = true;
    }

    std::shared_ptr<model::Conversation> room;
    if (!retry) {
        room = mCoreFramework.get_shared()->getConversationService().get_shared()->getConversation(
            started.conversationId);
        if (!room) {
            TELIQ_LOG(Error, logMessage("BackFill-Conversation-NotFound", started));
            backFillCancel(started);
            {
                std::lock_guard lock(mMutex);
                mStats.addComplete(started);
            }
            checkIdle();
            return;
        }
        mMessageManager.get_shared()->addFetchedActivities(room, activities, false);
    }

    // Only readable times narrow the gap: an activity whose time cannot be
    // read says nothing of how far back the page reached.
    int64_t oldest = 0;
    bool readable = false;
    for (const auto& activity : activities) {
        if (activity.published <= 0)
            continue;
        oldest = readable ? std::min(oldest, activity.published) : activity.published;
        readable = true;
    }
    if (!retry && !activities.empty() && !readable) {
        TELIQ_LOG(Warn, logMessage("BackFill-UnreadablePage", started));
        retry = true;
    }

    if (retry) {
        bool found = false;
        {
            std::lock_guard lock(mMutex);
            if (auto* entry = findLocked(started)) {
                const size_t index = std::min<size_t>(entry->retryCount, kRetryDelaysSeconds.size() - 1);
                entry->retryCount += 1;
                entry->nextRetryTime = now() + kRetryDelaysSeconds[index] * 1000;
                found = true;
            }
            mStats.addFailedFetch(started);
        }
        if (found)
            startRetryTimer();
        else
            TELIQ_LOG(Error, logMessage("BackFill-UpdateRetry-NotFound", started));
        checkIdle();
        return;
    }

    BackFillEntry stored;
    bool closed = false;
    bool found = false;
    {
        std::lock_guard lock(mMutex);
        auto* entry = findLocked(started);
        if (!entry) {
            TELIQ_LOG(Error, logMessage("BackFill-Complete-NotFound", started));
        } else if (entry->from >= oldest || oldest >= entry->to) {
            found = true;
            // Back at the high-water mark, an empty page, or a page that
            // reached no further back: the gap is closed.
            stored = *entry;
            closed = true;
            mPending.erase(mPending.begin() + (entry - mPending.data()));
            mStats.addComplete(started);
        } else {
            found = true;
            entry->to = oldest;
            stored = *entry;
            mStats.addContinue(started);
        }
    }
    if (!found) {
        checkIdle();
        return;
    }
    auto store = mCoreFramework.get_shared()->getDataWarehouse().get_shared();
    if (closed) {
        TELIQ_LOG(Debug, logMessage("BackFill-Complete", started));
        store->removeSyncBackFillEntries({stored});
    } else {
        TELIQ_LOG(Debug, logMessage("BackFill-Continue", started));
        store->addSyncBackFillEntries({stored});
    }
    startBackFills();
    checkIdle();
}

void BackFillManager::checkIdle()
{
    Config copy;
    {
        std::lock_guard lock(mMutex);
        if (!mPending.empty())
            return;
        copy = mConfig;
    }
    sendTelemetry(copy);
    TELIQ_LOG(Debug, StructuredLog::LogEntry("BackFill-Idle", {}).toString());
}

void BackFillManager::backFillCancel(const BackFillEntry& entry)
{
    bool found = false;
    {
        std::lock_guard lock(mMutex);
        if (auto* pending = findLocked(entry)) {
            mPending.erase(mPending.begin() + (pending - mPending.data()));
            found = true;
        }
    }
    if (!found) {
        TELIQ_LOG(Error, logMessage("BackFill-Cancel-NotFound", entry));
        return;
    }
    mCoreFramework.get_shared()->getDataWarehouse().get_shared()->removeSyncBackFillEntries({entry});
    startBackFills();
}

void BackFillManager::startRetryTimer()
{
    std::unique_ptr<teliq::TimerImpl> previous;
    int64_t earliest = 0;
    {
        std::lock_guard lock(mMutex);
        previous = std::move(mRetryTimer);
        for (const auto& entry : mPending) {
            if (entry.retryCount > 0 && (earliest == 0 || entry.nextRetryTime < earliest))
                earliest = entry.nextRetryTime;
        }
    }
    previous.reset();
    if (earliest == 0)
        return;
    const int64_t delay = std::max<int64_t>(1, earliest - now());
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    if (!timers)
        return;
    std::weak_ptr<BackFillManager> weak = weak_from_this();
    auto timer = timers->createTimer(static_cast<uint64_t>(delay), 0, [weak] {
        if (auto self = weak.lock())
            self->onRetryTimer();
    });
    std::unique_ptr<teliq::TimerImpl> replaced;
    std::lock_guard lock(mMutex);
    replaced = std::move(mRetryTimer);
    mRetryTimer = std::move(timer);
}

void BackFillManager::onRetryTimer()
{
    startBackFills();
}

void BackFillManager::sendTelemetry(const Config& config)
{
    Stats::BackFill stats;
    {
        std::lock_guard lock(mMutex);
        mStats.endTime = now();
        stats = mStats;
        mStats = Stats::BackFill();
    }
    if (stats.conversations.empty())
        return;
    std::set<teliq::guid> rooms;
    int32_t fetches = 0;
    int32_t complete = 0;
    int32_t failed = 0;
    for (const auto& record : stats.conversations) {
        rooms.insert(record.conversationId);
        fetches += record.fetchCount;
        complete += record.isComplete ? 1 : 0;
        failed += record.failedFetchCount;
    }
    std::shared_ptr<ITelemetryService> telemetry;
    try {
        telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
    } catch (const teliq::expired_reference_exception&) {
        return;
    }
    auto node = telemetry->createEmptyNode();
    if (!node)
        return;
    const auto total = static_cast<int32_t>(stats.conversations.size());
    node->attachInteger("number_of_backfills", total);
    node->attachInteger("number_of_conversations", static_cast<int32_t>(rooms.size()));
    node->attachInteger("number_of_fetches", fetches);
    node->attachInteger("config_get_activity_count", config.getActivityCount);
    node->attachInteger("config_max_concurrent", config.maxConcurrent);
    node->attachInteger("number_complete", complete);
    node->attachInteger("number_incomplete", total - complete);
    node->attachInteger("number_failed_fetches", failed);
    // Times are milliseconds since 1970 and do not fit 32 bits; a double
    // carries them exactly (below 2^53).
    const int64_t taken = stats.startTime == 0 ? 0 : stats.endTime - stats.startTime;
    node->attachDouble("time_taken", static_cast<double>(taken));
    node->attachDouble("earlist_time", static_cast<double>(stats.earliestTime));
    node->attachDouble("latest_time", static_cast<double>(stats.latestTime));
    telemetry->sendEvent(node, "SyncBackFill", model::NONE, false, true, true, false);
}

} // namespace Sync
