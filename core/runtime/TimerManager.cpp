#include "core/runtime/TimerManager.h"

#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <exception>
#include <pplx/pplxtasks.h>
#include <system_error>

namespace teliq {

TimerImpl::TimerImpl(uint64_t id, std::weak_ptr<ITimerManager> manager)
    : mId(id)
    , mManager(std::move(manager))
{
}

std::unique_ptr<TimerImpl> TimerImpl::buildTimer(uint64_t id, std::weak_ptr<ITimerManager> manager)
{
    return std::unique_ptr<TimerImpl>(new TimerImpl(id, std::move(manager)));
}

TimerImpl::~TimerImpl()
{
    if (auto manager = mManager.lock())
        manager->destroy(mId);
}

} // namespace teliq

namespace {
// Through the replaceable clock, so that timers created at one instant share
// a due time exactly.
std::chrono::steady_clock::time_point now()
{
    return TimeUtils::overrideable::g_getSteadyClockNowFunc();
}

void runTimerCallback(const std::function<void()>& callback)
{
    try {
        callback();
    } catch (const std::exception& error) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "false", error.what());
    } catch (...) {
        // Must not escape into the scheduler, which would end the process.
        TELIQ_LOG(Error, "Timer callback threw an exception of unknown type");
    }
}
} // namespace

TimerManager::TimerManager()
{
    std::lock_guard<std::mutex> lock(mMutex);
    try {
        mThread = std::thread(&TimerManager::threadStart, this);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

TimerManager::~TimerManager()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
        mCondition.notify_all();
    }
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    mSchedule.clear();
    mTimers.clear();
}

uint64_t TimerManager::registerTimer(TimerInstance instance)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const uint64_t id = mNextId++;
    instance.id = id;
    auto [it, inserted] = mTimers.emplace(id, std::move(instance));
    (void)inserted;
    auto position = mSchedule.insert(&it->second);
    // The timer thread sleeps until the earliest due time; only a new earliest timer changes that.
    if (position == mSchedule.begin())
        mCondition.notify_all();
    return id;
}

uint64_t TimerManager::create(uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback)
{
    return create(delayMs, periodMs, std::function<void()>(callback));
}

uint64_t TimerManager::create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback)
{
    TimerInstance instance;
    instance.nextActive = now() + std::chrono::milliseconds(delayMs);
    instance.periodMs = periodMs;
    instance.callback = std::move(callback);
    return registerTimer(std::move(instance));
}

std::unique_ptr<teliq::TimerImpl> TimerManager::createTimer(
    uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback)
{
    return createTimer(delayMs, periodMs, std::function<void()>(callback));
}

std::unique_ptr<teliq::TimerImpl> TimerManager::createTimer(
    uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback)
{
    ITimerManager& self = *this;
    const uint64_t id = self.create(delayMs, periodMs, std::move(callback));
    // Throws std::bad_weak_ptr when no shared pointer owns this manager.
    std::weak_ptr<ITimerManager> manager = std::shared_ptr<ITimerManager>(weak_from_this());
    return teliq::TimerImpl::buildTimer(id, manager);
}

std::unique_ptr<teliq::TimerImpl> TimerManager::createOneShotTimer(
    uint64_t delayMs, const std::function<void()>& callback)
{
    return createTimer(delayMs, 0, callback);
}

std::unique_ptr<teliq::TimerImpl> TimerManager::createOneShotTimer(uint64_t delayMs, std::function<void()>&& callback)
{
    return createTimer(delayMs, 0, std::move(callback));
}

bool TimerManager::destroy(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mTimers.find(id);
    if (it == mTimers.end())
        return false;
    // The entry leaves at its due time, when the timer thread reaches it anyway.
    it->second.destroyed = true;
    return true;
}

bool TimerManager::exists(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimers.count(id) != 0;
}

void TimerManager::threadStart()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (mStop)
            return;
        if (mSchedule.empty()) {
            mCondition.wait(lock);
            continue;
        }
        TimerInstance* timer = *mSchedule.begin();
        const auto current = now();
        if (current < timer->nextActive) {
            // A wait for the remaining time rather than until the due time:
            // the replaceable clock need not be the one the wait runs on.
            mCondition.wait_for(lock, timer->nextActive - current);
            continue;
        }
        mSchedule.erase(mSchedule.begin());
        if (!timer->destroyed) {
            auto callback = timer->callback;
            lock.unlock();
            pplx::task_options options(pplx::get_ambient_scheduler());
            pplx::create_task([callback = std::move(callback)] { runTimerCallback(callback); }, options);
            lock.lock();
        }
        if (mStop)
            return;
        // The timer may have been destroyed while the lock was released.
        if (!timer->destroyed && static_cast<int64_t>(timer->periodMs) >= 1) {
            const auto period = std::chrono::milliseconds(timer->periodMs);
            const auto current = now();
            timer->nextActive += period;
            // Missed periods are skipped, not fired in a burst.
            if (timer->nextActive < current)
                timer->nextActive = current + period;
            mSchedule.insert(timer);
        } else {
            mTimers.erase(timer->id);
        }
    }
}
