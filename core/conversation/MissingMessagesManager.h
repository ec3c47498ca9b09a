// The missing messages manager: rooms whose vector clocks show missing
// counter ranges wait on a pending list; a one-shot timer collects further
// rooms, then every pending room is fetched, one request per missing range.
// Fetching pauses while a room sync runs. Results and state changes go to the
// listeners (the message manager), which add the activities to the room.
//
// Locking: the scheduler's pending-list and flags mutexes are never held
// while the adapter, the conversation service or a listener is called.
#pragma once

#include "core/conversation/IConversationServiceCallback.h"
#include "core/conversation/IMissingMessagesManager.h"
#include "core/runtime/Handle.h"
#include "core/runtime/NotificationHelper.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ICoreFramework;
class IConversationAdapter;
class ITimerManager;
namespace teliq {
class TimerImpl;
}

// The pending rooms and the timer of the missing messages manager.
class MissingMessagesScheduler : public std::enable_shared_from_this<MissingMessagesScheduler> {
public:
    using Fetch = std::function<void(const teliq::guid&)>;

    MissingMessagesScheduler(std::weak_ptr<ITimerManager> timers, Fetch fetch, uint32_t delaySeconds);
    ~MissingMessagesScheduler();

    // Appends the room unless it is pending already; true when appended.
    bool scheduleMessageFetch(const teliq::guid& conversationId);
    // Arms the one-shot timer when enabled, allowed and rooms are pending.
    void startTimerIfNotRunning();
    bool isEnabled() const;
    // On: enabled and allowed to arm (armed at once when rooms wait). Off: timer stopped.
    void enable(bool on);
    // Drops the pending rooms for which keep() is false.
    void prune(const std::function<bool(const teliq::guid&)>& keep);
    std::vector<teliq::guid> pending() const;
    uint32_t delaySeconds() const { return mDelaySeconds; }

private:
    void onTimer();
    // The timer, taken out under the flags mutex and released by the caller.
    std::unique_ptr<teliq::TimerImpl> takeTimerLocked();

    std::weak_ptr<ITimerManager> mTimers;
    Fetch mFetch;
    const uint32_t mDelaySeconds;

    mutable std::mutex mPendingMutex;
    std::vector<teliq::guid> mPending;

    mutable std::mutex mFlagsMutex;
    bool mEnabled = false;
    bool mTimerMayStart = false;
    std::unique_ptr<teliq::TimerImpl> mTimer;
};

class MissingMessagesManagerImpl : public NotificationHelper<MissingMessagesManagerCallback>,
                                   public std::enable_shared_from_this<MissingMessagesManagerImpl>,
                                   public callbacks::ConversationService {
public:
    static constexpr uint32_t kDelaySeconds = 10;

    MissingMessagesManagerImpl(teliq::handle<IConversationAdapter> adapter, teliq::handle<ICoreFramework> core);
    ~MissingMessagesManagerImpl() override;

    void init();
    void getMissingActivities(const teliq::guid& conversationId);
    void addListener(const std::shared_ptr<MissingMessagesManagerCallback>& listener);
    void enable(bool on);
    bool isEnabled() const;

    // A sync of the conversation service began (true) or ended (false).
    void onSyncingStatusChanged(bool isSyncing) override;

private:
    void fetchConversation(const teliq::guid& conversationId);
    // The room's missing ranges; false when the conversation service does not know the room.
    bool missingRanges(const teliq::guid& conversationId, std::vector<VectorClock::ClockRange>& ranges);
    void fire(const std::function<void(const std::shared_ptr<MissingMessagesManagerCallback>&)>& action);

    teliq::handle<IConversationAdapter> mAdapter;
    std::shared_ptr<MissingMessagesScheduler> mScheduler;
    teliq::handle<ICoreFramework> mCoreFramework;
};

class MissingMessagesManager : public IMissingMessagesManager,
                               public std::enable_shared_from_this<MissingMessagesManager> {
public:
    static std::shared_ptr<MissingMessagesManager> createInstance(
        teliq::handle<IConversationAdapter> adapter, teliq::handle<ICoreFramework> core);

    void init() override { }
    void getMissingActivities(const teliq::guid& conversationId) override;
    void addListener(const std::shared_ptr<MissingMessagesManagerCallback>& listener) override;
    void enable(bool on) override;
    bool enable() const override;

private:
    MissingMessagesManager() = default;

    std::shared_ptr<MissingMessagesManagerImpl> mImpl;
};
