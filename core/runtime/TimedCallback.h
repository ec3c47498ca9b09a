// Guards an asynchronous operation's completion callback with a time-out:
// whichever comes first, the result or the time-out, is handled; a result
// that arrives late is dropped or still delivered, as the creator chose.
#pragma once

#include "core/runtime/Handle.h"
#include "core/runtime/TimerManager.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace teliq::timed_callback {

namespace impl {

template <typename F> class timed_callback : public std::enable_shared_from_this<timed_callback<F>> {
public:
    timed_callback(handle<ITimerManager> manager, const F& callback)
        : manager_(std::move(manager))
        , callback_(callback)
    {
    }

    // Creates the time-out timer; its handler holds the guard only weakly.
    void start(std::chrono::milliseconds timeout, std::function<void()> onTimeout, bool timeoutEndsCallback)
    {
        std::weak_ptr<timed_callback> weak = this->shared_from_this();
        auto handler = [weak, onTimeout = std::move(onTimeout), timeoutEndsCallback] {
            auto guard = weak.lock();
            if (!guard)
                return;
            // A lenient time-out only looks: were it to write false, a firing
            // that raced a delivered result would let a second result through.
            const bool done = timeoutEndsCallback ? guard->done_.exchange(true) : guard->done_.load();
            if (!done && onTimeout)
                onTimeout();
        };
        timer_ = manager_.get_shared()->createTimer(static_cast<uint64_t>(timeout.count()), 0, std::move(handler));
    }

    template <typename... Args> void complete(Args&&... args)
    {
        if (done_.exchange(true))
            return;
        timer_.reset(); // cancels the time-out
        callback_(std::forward<Args>(args)...);
    }

private:
    handle<ITimerManager> manager_;
    std::unique_ptr<TimerImpl> timer_;
    F callback_;
    std::atomic<bool> done_{false};
};

} // namespace impl

// Returns the function object to hand to the operation as its completion
// callback. An expired manager handle throws expired_reference_exception.
template <typename F>
auto make_instance(handle<ITimerManager> manager, std::chrono::milliseconds timeout, const F& callback,
    std::function<void()> onTimeout, bool timeoutEndsCallback)
{
    auto guard = std::make_shared<impl::timed_callback<F>>(std::move(manager), callback);
    guard->start(timeout, std::move(onTimeout), timeoutEndsCallback);
    return [guard](auto&&... args) { guard->complete(std::forward<decltype(args)>(args)...); };
}

} // namespace teliq::timed_callback
