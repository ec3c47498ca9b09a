// A bounded wait for a number of completions. Shared between the waiter and
// every completion handed out, so a completion that arrives after the wait
// timed out still finds a valid object and does nothing harmful.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace teliq {

class condition_wait {
public:
    condition_wait(int64_t timeoutMs, int32_t pending)
        : mTimeoutMs(timeoutMs)
        , mPending(pending)
    {
    }
    void add()
    {
        std::lock_guard lock(mMutex);
        ++mPending;
    }
    void complete()
    {
        std::lock_guard lock(mMutex);
        if (--mPending <= 0)
            mSignal.notify_all();
    }
    // False when the time-out passed with completions still pending.
    bool wait()
    {
        std::unique_lock lock(mMutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mTimeoutMs);
        return mSignal.wait_until(lock, deadline, [this] { return mPending <= 0; });
    }

private:
    std::mutex mMutex;
    int64_t mTimeoutMs;
    int32_t mPending;
    std::condition_variable mSignal;
};

} // namespace teliq
