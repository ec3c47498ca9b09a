// Keeps the rooms in step with the server: the three-phase initial sync, the
// main sync since the stored high-water mark with its per-room completion,
// the secondary sync, the catch-up decided by the event channel's buffer
// state, and a periodic re-sync. Completions hold the manager weakly.
//
// No HTTP worker thread waits for the per-room syncs: the run of one main
// sync is shared by its page completions, the last room completed ends the
// cycle, and a timer of the timer manager ends it when a 30-second window
// passed without any page completing.
#pragma once

#include "core/conversation/BackFillManager.h"
#include "core/conversation/ISyncManager.h"
#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/ConversationSyncStates.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ConversationServiceBase;
class ConversationServiceFactory;
class ICoreFramework;
class IConversationAdapter;
class IConversationMessageManager;
class IConversationsManager;
class IMessageFlagsManager;
class IRoomLifecycleManager;
class ITeamService;
class SyncTelemetryReporter;

namespace model {
class IConversationModel;
}
namespace teliq {
class TimerImpl;
}

class SyncManager : public ISyncManager, public std::enable_shared_from_this<SyncManager> {
public:
    using Rooms = std::vector<transport::AdapterConversation>;
    using Reporter = std::shared_ptr<SyncTelemetryReporter>;

    SyncManager(teliq::handle<ICoreFramework> core, teliq::handle<ConversationServiceFactory> factory);
    ~SyncManager() override;

    void init() override;
    void onNetworkEvent(NetworkEvent event, NetworkEventArgs args) override;
    void onPowerEvent(PowerEvent event) override;
    bool isInSyncWithTeliqBackend() override;
    SyncStatus getSyncStatus() const override;
    void populateInternalInitialStateFromPersistencyAsync() override;
    void deinit() override;

    // Counts a cycle's start (true) or end (false) and tells the listeners,
    // without any lock held; the end of the last cycle starts the periodic timer.
    void notifyOnSyncingStatusChanged(bool isSyncing, bool isPeriodic);
    void startSyncTimer();
    void stopSyncTimer();
    void restartSyncTimer();
    // Admits and starts a cycle; refused while one runs unless forced.
    void syncConversations(NetworkEventArgs args, bool isPeriodic);
    void syncVantor();
    void doMainSync(NetworkEventArgs args, bool isPeriodic, int64_t highWaterMark);
    void doInitialSync(NetworkEventArgs args, bool isPeriodic);
    ConversationsArrivedResult onConversationsArrived(const Rooms& rooms, const Reporter& reporter, int64_t sinceTime);
    // The secondary sync: teams and retention policies after the rooms.
    void syncPostConversationsSync(NetworkEventArgs args, bool isPeriodic);
    void updateHighWaterMarkIfPossibleAfterSync(int64_t time);

    // The mark set when the first phase finds no rooms at all (2017-06-23T10:28:09Z).
    static constexpr int64_t kNoRoomsHighWaterMark = 1498213689000;
    static constexpr int32_t kFirstPhaseRooms = 50;
    static constexpr int32_t kAllRooms = 9999;
    static constexpr int32_t kMainSyncActivities = 50;
    static constexpr int32_t kKnownRoomPageSize = 100;
    static constexpr uint64_t kNoProgressWindowMs = 30000;
    // Per-room pages in flight at once in one main sync.
    static constexpr size_t kMaxPagesInFlight = 10;
    static constexpr int32_t kSyncIntervalMs = 600000;
    static constexpr int32_t kIndividualSyncTimedOut = 1600;

private:
    struct IndividualSyncRun;

    void onMainConversations(const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args, bool isPeriodic,
        int64_t mark, int32_t activityLimit, const Reporter& reporter);
    void onLeftConversations(const Rooms& rooms, const teliq::Result& result);
    void onPhase1(const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args, bool isPeriodic,
        const Reporter& reporter);
    void onPhase2(const Rooms& rooms, const teliq::Result& result, NetworkEventArgs args, bool isPeriodic,
        const Reporter& reporter);
    void onPhase3(const Rooms& rooms, const teliq::Result& result, bool isPeriodic, const Reporter& reporter);
    void runIndividualSyncs(const std::shared_ptr<IndividualSyncRun>& run);
    void sendPages(const std::shared_ptr<IndividualSyncRun>& run);
    void syncConversation(const std::shared_ptr<IndividualSyncRun>& run, const ConversationSyncingSnippet& snippet);
    void onIndividualPage(const std::shared_ptr<IndividualSyncRun>& run, const ConversationSyncingSnippet& snippet,
        const std::vector<transport::AdapterActivity>& activities, const teliq::Result& result);
    void armNoProgressTimer(const std::shared_ptr<IndividualSyncRun>& run);
    void onNoProgressTimer(const std::shared_ptr<IndividualSyncRun>& run);
    void finishIndividualSyncs(const std::shared_ptr<IndividualSyncRun>& run, bool allSynced);
    void endMainSync(
        bool succeeded, const teliq::Result& outcome, bool isPeriodic, const Reporter& reporter, int32_t extraSyncs);
    void onPeriodicTimer();
    void applicationEvent(int32_t event);
    std::shared_ptr<ConversationServiceBase> service();
    std::shared_ptr<IConversationsManager> conversationsManager();
    std::shared_ptr<Sync::BackFillManager> backFillManager();

    std::atomic<bool> mEventChannelConnected{false};
    std::atomic<bool> mInSyncWithBackend{false};
    std::atomic<bool> mEventChannelLostDuringSync{false};
    std::atomic<bool> mPowerEventDuringSync{false};
    std::atomic<int32_t> mIsSyncingCounter{0};
    std::atomic<bool> mFirstSyncCompleted{false};
    std::atomic<int64_t> mLastSyncTime{0};
    mutable std::mutex mSyncStateMutex;
    std::mutex mSecondarySyncMutex;
    std::atomic<bool> mSecondarySyncRunning{false};
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<IConversationAdapter> mConversationAdapter;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<ITeamService> mTeamService;
    teliq::handle<ConversationServiceFactory> mConversationServiceFactory;
    teliq::handle<IRoomLifecycleManager> mRoomLifecycleManager;
    teliq::handle<IConversationMessageManager> mConversationMessageManager;
    teliq::handle<IMessageFlagsManager> mMessageFlagsManager;
    int32_t mSyncIntervalMs = kSyncIntervalMs;
    std::mutex mTimerMutex;
    std::unique_ptr<teliq::TimerImpl> mPeriodicSyncTimer;
    std::atomic<int32_t> mSecondarySyncCount{0};
    std::atomic<int32_t> mSyncsSinceConnectionChange{0};
    // The per-room runs not yet finished; their timers hold them only weakly.
    std::mutex mRunsMutex;
    std::vector<std::shared_ptr<IndividualSyncRun>> mRuns;
    std::mutex mBackFillMutex;
    std::shared_ptr<Sync::BackFillManager> mBackFillManager;
};
