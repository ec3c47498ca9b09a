// Delayed and repeated work. One timer thread keeps the timers ordered by
// their next due time on the steady clock and starts each due callback as a
// task of the HTTP library's scheduler; callbacks never run on the timer
// thread or under its lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace teliq {
class TimerImpl;
}

class ITimerManager {
public:
    virtual ~ITimerManager() = default;
    virtual std::unique_ptr<teliq::TimerImpl> createOneShotTimer(
        uint64_t delayMs, const std::function<void()>& callback)
        = 0;
    virtual std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& callback)
        = 0;
    virtual std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback)
        = 0;
    virtual std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback)
        = 0;
    virtual uint64_t create(uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) = 0;
    virtual uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) = 0;
    virtual bool destroy(uint64_t id) = 0;
    virtual bool exists(uint64_t id) = 0;
};

namespace teliq {

// Owning handle of one timer: destroying it cancels the timer while the manager lives.
class TimerImpl {
public:
    static std::unique_ptr<TimerImpl> buildTimer(uint64_t id, std::weak_ptr<ITimerManager> manager);
    ~TimerImpl();

    uint64_t id() const { return mId; }

    TimerImpl(const TimerImpl&) = delete;
    TimerImpl& operator=(const TimerImpl&) = delete;

private:
    TimerImpl(uint64_t id, std::weak_ptr<ITimerManager> manager);

    uint64_t mId;
    std::weak_ptr<ITimerManager> mManager;
};

} // namespace teliq

// Must be owned by a shared pointer for createTimer and createOneShotTimer.
class TimerManager : public ITimerManager, public std::enable_shared_from_this<TimerManager> {
public:
    // Starts the timer thread; throws std::system_error when it cannot.
    TimerManager();
    ~TimerManager() override;

    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(
        uint64_t delayMs, const std::function<void()>& callback) override;
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& callback) override;
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override;
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override;
    uint64_t create(uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override;
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override;
    // Marks the timer; it leaves at its due time without firing.
    bool destroy(uint64_t id) override;
    bool exists(uint64_t id) override;

    struct TimerInstance {
        uint64_t id = 0;
        std::chrono::steady_clock::time_point nextActive;
        uint64_t periodMs = 0;
        std::function<void()> callback;
        bool destroyed = false;
    };

    // Due time only; equal times keep the order in which they were scheduled.
    struct NextActiveComparator {
        bool operator()(const TimerInstance* a, const TimerInstance* b) const { return a->nextActive < b->nextActive; }
    };

private:
    uint64_t registerTimer(TimerInstance instance);
    void threadStart();

    std::mutex mMutex;
    std::condition_variable mCondition;
    uint64_t mNextId = 1;
    std::unordered_map<uint64_t, TimerInstance> mTimers;
    std::multiset<TimerInstance*, NextActiveComparator> mSchedule;
    std::thread mThread;
    bool mStop = false;
};
