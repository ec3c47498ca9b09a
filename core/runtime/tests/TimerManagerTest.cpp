#include "core/runtime/TimerManager.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/TimedCallback.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <pplx/pplxtasks.h>
#include <utility>

using teliq::test::Gate;
using teliq::test::waitUntil;

namespace {
// Runs the scheduler's tasks one at a time on its own thread, in the order
// they were started, so the order of firings can be seen.
class SerialScheduler : public pplx::scheduler_interface {
public:
    SerialScheduler()
        : thread_([this] { run(); })
    {
    }
    ~SerialScheduler()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            condition_.notify_all();
        }
        thread_.join();
    }
    void schedule(pplx::TaskProc_t proc, void* param) override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = beforeSchedule_;
        }
        if (hook)
            hook(); // on the thread that starts the task
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(proc, param);
        condition_.notify_all();
    }
    // Runs on the starting thread before each task is queued; may hold that thread.
    void setBeforeSchedule(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        beforeSchedule_ = std::move(hook);
    }
    std::thread::id threadId() const { return thread_.get_id(); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            condition_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto [proc, param] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            proc(param);
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::pair<pplx::TaskProc_t, void*>> queue_;
    std::function<void()> beforeSchedule_;
    bool stop_ = false;
    std::thread thread_;
};

// The library lets its ambient scheduler be chosen once, before first use,
// so this program's scheduler tasks all run on the serial one.
const std::shared_ptr<SerialScheduler> serialScheduler = [] {
    auto scheduler = std::make_shared<SerialScheduler>();
    pplx::set_ambient_scheduler(scheduler);
    return scheduler;
}();

// Waits until every scheduler task started so far has run.
bool drainScheduler()
{
    Gate drained;
    pplx::create_task([&] { drained.open(); }, pplx::task_options(pplx::get_ambient_scheduler()));
    return drained.wait();
}

struct Journal {
    std::mutex mutex;
    std::vector<std::string> names;
    std::function<void()> add(const std::string& name)
    {
        return [this, name] {
            std::lock_guard<std::mutex> lock(mutex);
            names.push_back(name);
        };
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};
} // namespace

TEST(TimerManager, IdsCountFromOneAndAreNeverReused)
{
    auto manager = std::make_shared<TimerManager>();
    EXPECT_EQ(manager->create(60000, 0, [] {}), 1u);
    EXPECT_EQ(manager->create(60000, 0, [] {}), 2u);
    EXPECT_TRUE(manager->destroy(2));
    EXPECT_EQ(manager->create(60000, 0, [] {}), 3u);
    EXPECT_FALSE(manager->destroy(99));
    EXPECT_FALSE(manager->exists(99));
}

TEST(TimerManager, EqualDelaysFireInCreationOrderOnTheScheduler)
{
    auto manager = std::make_shared<TimerManager>();
    Journal journal;
    std::atomic<bool> onScheduler{false};
    const auto caller = std::this_thread::get_id();
    auto first = manager->createOneShotTimer(0, [&] {
        onScheduler = std::this_thread::get_id() == serialScheduler->threadId() && std::this_thread::get_id() != caller;
        journal.add("first")();
    });
    // Later due times than the first one; ties are tested with a frozen clock below.
    const auto due = std::chrono::milliseconds(30);
    std::vector<std::unique_ptr<teliq::TimerImpl>> timers;
    for (const char* name : {"a", "b", "c", "d"})
        timers.push_back(manager->createOneShotTimer(due.count(), journal.add(name)));
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 5; }));
    EXPECT_TRUE(onScheduler);
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
    // A fired one-shot timer is gone.
    EXPECT_TRUE(waitUntil([&] { return !manager->exists(first->id()); }));
}

TEST(TimerManager, EqualDueTimesFireInCreationOrder)
{
    using Clock = std::chrono::steady_clock;
    // A frozen clock: every create reads one instant, so equal delays give
    // exactly equal due times.
    std::mutex clockMutex;
    Clock::time_point frozen = Clock::now();
    TimeUtils::overrideable::g_getSteadyClockNowFunc = [&] {
        std::lock_guard<std::mutex> lock(clockMutex);
        return frozen;
    };
    auto manager = std::make_shared<TimerManager>();
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        // The timer thread is joined before the hook goes back.
        manager.reset();
        TimeUtils::overrideable::g_getSteadyClockNowFunc = TimeUtils::defaultGetSteadyClockNow;
    }};
    Journal journal;
    std::vector<std::unique_ptr<teliq::TimerImpl>> timers;
    for (const auto& [name, delay] : std::vector<std::pair<std::string, uint64_t>>{
             {"a", 20}, {"b", 20}, {"earlier", 10}, {"c", 20}, {"d", 20}, {"later", 30}})
        timers.push_back(manager->createOneShotTimer(delay, journal.add(name)));
    ASSERT_TRUE(drainScheduler());
    EXPECT_TRUE(journal.get().empty()) << "the frozen clock reached no due time";
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        frozen += std::chrono::milliseconds(20);
    }
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 5; }));
    ASSERT_TRUE(drainScheduler());
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"earlier", "a", "b", "c", "d"}));
}

TEST(TimerManager, DestroyedTimerNeverFiresAndLeavesAtItsDueTime)
{
    auto manager = std::make_shared<TimerManager>();
    std::atomic<int> fired{0};
    const auto id = manager->create(1500, 0, [&] { ++fired; });
    EXPECT_TRUE(manager->destroy(id));
    EXPECT_TRUE(manager->exists(id));
    ASSERT_TRUE(waitUntil([&] { return !manager->exists(id); }));
    EXPECT_FALSE(manager->destroy(id));

    // Dropping the owning handle cancels too.
    auto handle = manager->createOneShotTimer(200, [&] { ++fired; });
    const auto handleId = handle->id();
    handle.reset();
    ASSERT_TRUE(waitUntil([&] { return !manager->exists(handleId); }));
    EXPECT_EQ(fired.load(), 0);
}

TEST(TimerManager, PeriodicTimerRepeatsUntilDestroyed)
{
    auto manager = std::make_shared<TimerManager>();
    std::atomic<int> fired{0};
    auto timer = manager->createTimer(0, 5, [&] { ++fired; });
    ASSERT_TRUE(waitUntil([&] { return fired.load() >= 3; }));
    const auto id = timer->id();
    timer.reset();
    ASSERT_TRUE(waitUntil([&] { return !manager->exists(id); }));
    ASSERT_TRUE(drainScheduler());
    const int settled = fired.load();
    Gate later;
    auto marker = manager->createOneShotTimer(30, [&] { later.open(); });
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(fired.load(), settled);
}

TEST(TimerManager, ALatePeriodicTimerSkipsTheMissedFirings)
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Clock::time_point> started;
    Gate released;
    bool holding = true;
    // The timer thread starts each firing through the scheduler: the first
    // one holds it there, as a stalled thread would be.
    serialScheduler->setBeforeSchedule([&] {
        bool hold = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back(Clock::now());
            hold = std::exchange(holding, false);
        }
        if (hold)
            released.wait();
    });
    auto startedCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return started.size();
    };
    auto manager = std::make_shared<TimerManager>();
    // Also when an assertion ends the test early: the timer thread is let go
    // and joined before the hook and what it refers to go away.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        released.open();
        manager.reset();
        serialScheduler->setBeforeSchedule(nullptr);
    }};
    const auto created = Clock::now();
    auto timer = manager->createTimer(0, 100, [] {});
    ASSERT_TRUE(waitUntil([&] { return startedCount() == 1; }));
    // Held past three more due times.
    std::this_thread::sleep_until(created + std::chrono::milliseconds(350));
    const auto releasedAt = Clock::now();
    released.open();
    ASSERT_TRUE(waitUntil([&] { return startedCount() >= 2; }));
    timer.reset();
    cleanup.run();
    // No burst for the missed periods: the next firing is a whole period
    // after the late one was started.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(started[1] - releasedAt, std::chrono::milliseconds(100));
}

TEST(TimerManager, ThrowingCallbackBecomesAFailedAssertionAndTheTimerGoesOn)
{
    teliq::test::RegisteredSink registered;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> asserts;
    const auto saved = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc = [&](const std::string&, int32_t, const std::string&,
                                                 const std::string& expression, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        asserts.emplace_back(expression, message);
    };
    auto manager = std::make_shared<TimerManager>();
    std::atomic<int> calls{0};
    auto timer = manager->createTimer(0, 5, [&] {
        if (++calls == 1)
            throw std::runtime_error("callback broke");
        if (calls == 2)
            throw 5;
    });
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 3; }));
    timer.reset();
    manager.reset(); // joins the timer thread
    ASSERT_TRUE(drainScheduler());
    ASSERT_TRUE(registered.sink->waitFor("Assertion failed: false with message: callback broke"));
    teliq::overrideable::g_teliqAssertFunc = saved;
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0], (std::pair<std::string, std::string>{"false", "callback broke"}));
}

TEST(TimerManager, HandlesOutliveTheManagerAndNeedSharedOwnership)
{
    auto manager = std::make_shared<TimerManager>();
    std::atomic<int> fired{0};
    auto timer = manager->createOneShotTimer(60000, [&] { ++fired; });
    manager.reset(); // pending callbacks are destroyed unrun
    timer.reset(); // does nothing now
    EXPECT_EQ(fired.load(), 0);

    TimerManager unowned;
    EXPECT_THROW(unowned.createOneShotTimer(60000, [] {}), std::bad_weak_ptr);
    EXPECT_TRUE(unowned.exists(1)); // the timer was created before the throw
}

TEST(TimedCallback, ResultOrTimeoutWhicheverComesFirst)
{
    auto manager = std::make_shared<TimerManager>();
    teliq::handle<ITimerManager> handle{std::shared_ptr<ITimerManager>(manager)};
    struct Case {
        const char* name;
        bool timeoutEndsCallback;
        bool resultFirst;
        int expectedResults;
        int expectedTimeouts;
    };
    const Case cases[] = {
        {"late result dropped", true, false, 0, 1},
        {"late result delivered", false, false, 1, 1},
        {"result in time", true, true, 1, 0},
        {"result in time, lenient", false, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> results{0}, timeouts{0}, lastValue{0};
        Gate timedOut;
        const std::function<void(int)> callback = [&](int value) {
            ++results;
            lastValue = value;
        };
        auto complete = teliq::timed_callback::make_instance(
            handle, std::chrono::milliseconds(c.resultFirst ? 60000 : 0), callback,
            [&] {
                ++timeouts;
                timedOut.open();
            },
            c.timeoutEndsCallback);
        if (!c.resultFirst) {
            ASSERT_TRUE(timedOut.wait());
        }
        std::function<void(int)> asCompletion = complete;
        asCompletion(41);
        asCompletion(42); // a second result is dropped
        // On the serial scheduler the marker runs after any firing due
        // before it. A result that comes first meets a time-out far in the
        // future, so a slow machine cannot let the time-out win; that the
        // result cancels it is shown with manual timers below.
        Gate marker;
        auto markerTimer = manager->createOneShotTimer(100, [&] { marker.open(); });
        ASSERT_TRUE(marker.wait());
        EXPECT_EQ(results.load(), c.expectedResults);
        EXPECT_EQ(timeouts.load(), c.expectedTimeouts);
        if (c.expectedResults) {
            EXPECT_EQ(lastValue.load(), 41);
        }
    }

    teliq::handle<ITimerManager> expired;
    EXPECT_THROW(teliq::timed_callback::make_instance(
                     expired, std::chrono::milliseconds(1), std::function<void()>([] {}), [] {}, true),
        teliq::expired_reference_exception);
}

namespace {
// A manager whose timers fire only when the test says so, so a time-out can
// be made to run at a chosen moment (as when its firing had already started).
class ManualTimers : public ITimerManager, public std::enable_shared_from_this<ManualTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, const std::function<void()>& cb) override
    {
        return createTimer(delayMs, 0, cb);
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& cb) override
    {
        return createTimer(delayMs, 0, cb);
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& cb) override
    {
        const auto id = create(delayMs, periodMs, cb);
        return teliq::TimerImpl::buildTimer(id, std::weak_ptr<ITimerManager>(shared_from_this()));
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& cb) override
    {
        return createTimer(delayMs, periodMs, static_cast<const std::function<void()>&>(cb));
    }
    uint64_t create(uint64_t, uint64_t, const std::function<void()>& cb) override
    {
        callbacks.push_back(cb);
        return callbacks.size();
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& cb) override
    {
        return create(delayMs, periodMs, static_cast<const std::function<void()>&>(cb));
    }
    bool destroy(uint64_t id) override
    {
        destroyed.push_back(id);
        return true;
    }
    bool exists(uint64_t) override { return false; }

    std::vector<std::function<void()>> callbacks;
    std::vector<uint64_t> destroyed;
};
} // namespace

TEST(TimedCallback, TimeoutFiringAfterTheResultLetsNoSecondResultThrough)
{
    for (const bool timeoutEndsCallback : {true, false}) {
        SCOPED_TRACE(timeoutEndsCallback);
        auto timers = std::make_shared<ManualTimers>();
        teliq::handle<ITimerManager> handle{std::shared_ptr<ITimerManager>(timers)};
        int results = 0;
        int timeouts = 0;
        auto complete = teliq::timed_callback::make_instance(
            handle, std::chrono::milliseconds(10), std::function<void(int)>([&](int) { ++results; }),
            [&] { ++timeouts; }, timeoutEndsCallback);
        ASSERT_EQ(timers->callbacks.size(), 1u);
        complete(1);
        // The result cancels the time-out.
        EXPECT_EQ(timers->destroyed, std::vector<uint64_t>{1});
        // The firing had already been started when the result cancelled the timer.
        timers->callbacks[0]();
        complete(2);
        EXPECT_EQ(results, 1);
        EXPECT_EQ(timeouts, 0);
    }
}
