// The history back-fill: each main sync hands over one gap per synced room
// (activities newer than the sync's high-water mark but older than the
// oldest it received). The gaps wait in a queue kept in the local store; the
// manager fetches pages of older activities for several rooms at once, newest
// gap first, gives each page to the message manager, narrows or closes the
// gap, retries failures after growing delays and reports one telemetry record
// per batch.
//
// Locking: one mutex guards the queue, the configuration, the start flag, the
// statistics and the retry timer. It is never held while the adapter, the
// store, the message manager, the telemetry service or the conversation
// service is called.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/BackFillEntry.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;
class IConversationAdapter;
class IConversationMessageManager;
namespace teliq {
class TimerImpl;
}

// One synced room's gap, as the sync manager hands it over.
struct ConversationSyncingSnippet {
    teliq::guid conversationId;
    // Milliseconds since 1970: the sync's high-water mark.
    int64_t from = 0;
    // The oldest activity the sync received for the room.
    int64_t to = 0;
    bool isKnownLocally = false;
};

namespace Sync {

struct Config {
    bool enabled = false;
    // Activities per room the sync manager asks for while back-fill is in use.
    int32_t syncActivityCount = 50;
    // Back-fill requests in flight at once.
    int32_t maxConcurrent = 10;
    // Page size of every back-fill request.
    int32_t getActivityCount = 100;
};

// "desktop-sync-backfill": empty or a flag, or "syncCount,pageSize,maxConcurrent".
Config getConfig(const teliq::handle<ICoreFramework>& core);
Config parseConfig(const std::string& value);

namespace Stats {

struct Conversation {
    teliq::guid conversationId;
    int64_t from = 0;
    int64_t to = 0;
    int32_t fetchCount = 0;
    bool isComplete = false;
    int32_t failedFetchCount = 0;
};

struct BackFill {
    int64_t startTime = 0;
    int64_t endTime = 0;
    int64_t earliestTime = 0;
    int64_t latestTime = 0;
    std::vector<Conversation> conversations;

    void addComplete(const BackFillEntry& entry);
    void addContinue(const BackFillEntry& entry);
    void addFailedFetch(const BackFillEntry& entry);
    // Adds the record of a new entry and widens the batch's times.
    void addEntry(const BackFillEntry& entry);

private:
    Conversation* find(const BackFillEntry& entry);
};

} // namespace Stats

// The text logged for an entry.
std::string logMessage(const std::string& label, const BackFillEntry& entry);

class BackFillManager : public std::enable_shared_from_this<BackFillManager> {
public:
    // Seconds before the first, second, ... retry; the last for every later one.
    static const std::vector<int64_t> kRetryDelaysSeconds;

    BackFillManager(teliq::handle<ICoreFramework> core, teliq::handle<IConversationAdapter> adapter,
        teliq::handle<IConversationMessageManager> messageManager);
    ~BackFillManager();

    // Loads the stored gaps; they wait for the next start.
    void populateInternalInitialStateFromPersistencyAsync();
    void add(const std::vector<ConversationSyncingSnippet>& snippets);
    void startBackFills();
    void startRetryTimer();
    void backFillCancel(const BackFillEntry& entry);
    void sendTelemetry(const Config& config);

    // The event channel is up (back-fills may start) or down.
    void setStartFlag(bool canStart);
    void destroyRetryTimer();

    Config config() const;
    std::vector<BackFillEntry> pending() const;

private:
    using Activities = std::vector<transport::AdapterActivity>;

    void onPage(const BackFillEntry& started, const Activities& activities, const teliq::Result& result);
    // Runs on the retry timer.
    void onRetryTimer();
    void sortLocked();
    BackFillEntry* findLocked(const BackFillEntry& entry);
    void checkIdle();

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IConversationAdapter> mAdapter;
    teliq::handle<IConversationMessageManager> mMessageManager;

    mutable std::mutex mMutex;
    std::vector<BackFillEntry> mPending;
    Config mConfig;
    bool mCanStart = false;
    Stats::BackFill mStats;
    std::unique_ptr<teliq::TimerImpl> mRetryTimer;
};

} // namespace Sync
