#include "core/runtime/Task.h"
#include "core/runtime/DBThreadPool.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using teliq::test::Gate;
using teliq::test::RegisteredSink;

TEST(Task, RunsOnTheSchedulerAndSwallowsExceptions)
{
    RegisteredSink registered;
    std::thread::id ranOn;
    Gate done;
    teliq::task::overrideable::g_createTask([&] {
        ranOn = std::this_thread::get_id();
        done.open();
    });
    ASSERT_TRUE(done.wait());
    EXPECT_NE(ranOn, std::this_thread::get_id());

    teliq::task::overrideable::g_createTask([] { throw std::runtime_error("bad request"); });
    teliq::task::overrideable::g_createTask([] { throw 7; });
    ASSERT_TRUE(registered.sink->waitFor("Encountered exception while executing task: bad request"));
    ASSERT_TRUE(registered.sink->waitFor("Encountered unknown exception while executing task"));
    ASSERT_TRUE(registered.drain());
    EXPECT_EQ(registered.sink->linesWith("Encountered exception while executing task: bad request").size(), 1u);
}

TEST(Task, EmptyHooksFailAtTheCaller)
{
    const auto savedTask = teliq::task::overrideable::g_createTask;
    teliq::task::overrideable::g_createTask = nullptr;
    EXPECT_THROW(teliq::task::overrideable::g_createTask([] {}), std::bad_function_call);
    teliq::task::overrideable::g_createTask = savedTask;

    const auto savedBuilder = overrideable::gDBThreadPoolBuilder;
    overrideable::gDBThreadPoolBuilder = nullptr;
    EXPECT_THROW(overrideable::gDBThreadPoolBuilder(), std::bad_function_call);
    overrideable::gDBThreadPoolBuilder = savedBuilder;
}

TEST(Hooks, ClockDefaults)
{
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto now = TimeUtils::overrideable::g_getNowFunc();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    const auto a = TimeUtils::overrideable::g_getSteadyClockNowFunc();
    const auto b = TimeUtils::overrideable::g_getSteadyClockNowFunc();
    EXPECT_LE(a, b);
}
