// Batches the fetches of rooms that miss messages: rooms queued within the
// delay after the first of a batch are fetched together, once each, when the
// one-shot timer fires. Switched off while a room-list sync runs; rooms queued
// meanwhile wait for the first batch after it is switched on again.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ICoreFramework;
class ITimerManager;
namespace teliq {
class TimerImpl;
}

class MissingMessagesSchedulerImpl : public std::enable_shared_from_this<MissingMessagesSchedulerImpl> {
public:
    using Fetch = std::function<void(const teliq::guid&)>;

    // Must be owned by a shared pointer.
    MissingMessagesSchedulerImpl(const teliq::handle<ICoreFramework>& core, Fetch fetch);
    ~MissingMessagesSchedulerImpl();

    // False when the room was already queued.
    bool scheduleMessageFetch(const teliq::guid& conversationId);
    void enable(bool on);
    bool isEnabled() const;
    void removeScheduledIf(const std::function<bool(const teliq::guid&)>& predicate);
    std::vector<teliq::guid> getScheduledConversations() const;

    static constexpr uint64_t kDelaySeconds = 10;

private:
    // Arms the timer when enabled, idle and something waits; state mutex held.
    void startTimerIfNotRunning();
    void onTimer();
    std::unique_ptr<teliq::TimerImpl> takeTimerLocked();

    std::atomic<bool> mTimerIdle{false};
    bool mEnabled = false;
    mutable std::mutex mStateMutex;
    std::vector<teliq::guid> mQueue;
    mutable std::mutex mQueueMutex;
    uint64_t mDelaySeconds = kDelaySeconds;
    Fetch mFetch;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::unique_ptr<teliq::TimerImpl> mTimer;
};
