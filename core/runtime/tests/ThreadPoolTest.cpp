#include "core/runtime/ThreadPool.h"
#include "core/runtime/DBThreadPool.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using teliq::test::Gate;
using teliq::test::RegisteredSink;
using teliq::test::waitUntil;

namespace {
// Records task names in the order the worker runs them.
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

// Holds the worker busy until released.
void block(IThreadPool& pool, Gate& gate, Gate& started)
{
    pool.create_task(
        [&] {
            started.open();
            gate.wait();
        },
        NORMAL, GENERAL_TASK);
    ASSERT_TRUE(started.wait());
}
} // namespace

TEST(ThreadPool, UrgentTasksJumpTheQueueLastFirst)
{
    ThreadPool pool;
    Journal journal;
    Gate gate, started;
    block(pool, gate, started);
    pool.create_task(journal.add("A"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("B"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("C"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("U1"), URGENT, GENERAL_TASK);
    pool.create_task(journal.add("U2"), URGENT, GENERAL_TASK);
    EXPECT_EQ(pool.numberOfTasks(), 5u);
    EXPECT_TRUE(pool.hasTasks());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 5; }));
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"U2", "U1", "A", "B", "C"}));
    EXPECT_FALSE(pool.hasTasks());
}

TEST(ThreadPool, CancelByCategoryKeepsOthersInOrder)
{
    struct Case {
        THREAD_POOL_STATE state;
        std::vector<std::string> expected;
    };
    // Running: the run queue is filtered. Initialising: only deferred tasks
    // are, so the initialiser of category 1 survives.
    for (const auto& c : {Case{RUNNING, {"a0", "c0"}}, Case{INITIALISING, {"init1", "a0", "c0"}}}) {
        SCOPED_TRACE(c.state);
        auto inner = std::make_shared<ThreadPool>(c.state);
        DBThreadPool pool(inner);
        Journal journal;
        Gate gate, started;
        if (c.state == RUNNING) {
            block(pool, gate, started);
        } else {
            pool.create_initialiser_task(
                [&] {
                    started.open();
                    gate.wait();
                },
                NORMAL, GENERAL_TASK);
            ASSERT_TRUE(started.wait());
            pool.create_initialiser_task(journal.add("init1"), NORMAL, CANCELLABLE_TASK);
        }
        pool.create_task(journal.add("a0"), NORMAL, GENERAL_TASK);
        pool.create_task(journal.add("b1"), NORMAL, CANCELLABLE_TASK);
        pool.create_task(journal.add("c0"), NORMAL, GENERAL_TASK);
        pool.create_task(journal.add("d1"), NORMAL, CANCELLABLE_TASK);
        pool.cancelAllTasks(CANCELLABLE_TASK);
        if (c.state == INITIALISING)
            pool.setInitialised();
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return journal.get().size() == c.expected.size(); }));
        pool.stop();
        EXPECT_EQ(journal.get(), c.expected);
    }
}

TEST(ThreadPool, CancelEveryTaskDropsBothQueues)
{
    auto inner = std::make_shared<ThreadPool>(INITIALISING);
    DBThreadPool pool(inner);
    Journal journal;
    Gate gate, started;
    pool.create_initialiser_task(
        [&] {
            started.open();
            gate.wait();
        },
        NORMAL, GENERAL_TASK);
    ASSERT_TRUE(started.wait());
    pool.create_initialiser_task(journal.add("init"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("deferred"), NORMAL, GENERAL_TASK);
    EXPECT_EQ(pool.numberOfTasks(), inner->numberOfTasks());
    EXPECT_EQ(pool.numberOfTasks(), 2u);
    pool.cancelEveryTask();
    EXPECT_FALSE(pool.hasTasks());
    EXPECT_EQ(inner->state(), INITIALISING);
    gate.open();
    pool.stop();
    EXPECT_TRUE(journal.get().empty());
}

TEST(ThreadPool, StopRunsWhatWaitsAndRefusesNewTasks)
{
    ThreadPool pool;
    Journal journal;
    Gate gate, started;
    block(pool, gate, started);
    pool.create_task(journal.add("1"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("2"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("3"), NORMAL, GENERAL_TASK);
    // Lets the running task end only once stop has begun.
    std::thread opener([&] {
        waitUntil([&] { return pool.state() == STOPPED; });
        gate.open();
    });
    pool.stop(); // joins: returns after the three waiting tasks ran
    opener.join();
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"1", "2", "3"}));
    pool.create_task(journal.add("late"), NORMAL, GENERAL_TASK);
    EXPECT_EQ(pool.numberOfTasks(), 0u);
    EXPECT_EQ(journal.get().size(), 3u);
}

TEST(ThreadPool, ThrowingTasksAreLoggedAndTheNextRuns)
{
    RegisteredSink registered;
    ThreadPool pool;
    Journal journal;
    pool.create_task([] { throw std::runtime_error("disk on fire"); }, NORMAL, GENERAL_TASK);
    pool.create_task([] { throw 42; }, NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("next"), NORMAL, GENERAL_TASK);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 1; }));
    ASSERT_TRUE(registered.drain());
    const auto standard = registered.sink->linesWith("Encountered an exception while running a task: disk on fire");
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_NE(standard[0].find("<Error>"), std::string::npos);
    EXPECT_EQ(registered.sink->linesWith("Encountered a generic exception while running a task").size(), 1u);
}

TEST(ThreadPool, KnowsItsWorkerThread)
{
    ThreadPool pool;
    std::atomic<bool> inside{false};
    std::atomic<size_t> countInside{99};
    std::thread::id worker;
    Gate done;
    pool.create_task(
        [&] {
            inside = pool.isCurrentThreadInThreadPool();
            countInside = pool.numberOfTasks();
            worker = std::this_thread::get_id();
            done.open();
        },
        NORMAL, GENERAL_TASK);
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(inside);
    EXPECT_EQ(countInside, 0u);
    EXPECT_EQ(pool.getThreadId(), worker);
    EXPECT_FALSE(pool.isCurrentThreadInThreadPool());
}

TEST(ThreadPool, MayBeDestroyedByItsOwnTask)
{
    auto pool = std::make_shared<ThreadPool>();
    Journal journal;
    Gate done;
    std::weak_ptr<ThreadPool> watch = pool;
    pool->create_task(
        [&, owner = std::move(pool)]() mutable {
            owner->create_task(
                [&] {
                    journal.add("after")();
                    done.open();
                },
                NORMAL, GENERAL_TASK);
            owner.reset(); // the last owner: the destructor runs on the worker
        },
        NORMAL, GENERAL_TASK);
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(journal.get(), std::vector<std::string>{"after"});
}

TEST(DBThreadPool, InitialisersRunFirstAndDeferredFollowInOrder)
{
    RegisteredSink registered;
    auto pool = overrideable::gDBThreadPoolBuilder();
    Journal journal;
    Gate done;
    pool->create_task(journal.add("O1"), NORMAL, GENERAL_TASK);
    pool->create_task(journal.add("O2"), NORMAL, GENERAL_TASK);
    pool->create_initialiser_task(journal.add("I"), NORMAL, GENERAL_TASK);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 1; }));
    EXPECT_EQ(journal.get(), std::vector<std::string>{"I"});
    EXPECT_EQ(pool->numberOfTasks(), 2u);
    // Declared finished from an initialiser, as the store does at the end of its set-up.
    pool->create_initialiser_task([&] { pool->setInitialised(); }, NORMAL, GENERAL_TASK);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 3; }));
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"I", "O1", "O2"}));
    pool->setInitialised();
    pool->create_initialiser_task(journal.add("late init"), NORMAL, GENERAL_TASK);
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 4; }));
    pool->stop();
    pool->setInitialised(); // after stop: silent
    ASSERT_TRUE(registered.drain());
    EXPECT_EQ(registered.sink
                  ->linesWith("Task created while thread pool is initialising, adding the task to the "
                              "deferred queue.")
                  .size(),
        2u);
    EXPECT_EQ(registered.sink->linesWith("ThreadPool already initialised").size(), 1u);
    EXPECT_EQ(registered.sink
                  ->linesWith("Added an initialiser task after indicating initialisation was finished.  "
                              "Cannot use initialiser queue, queueing on normal queue.")
                  .size(),
        1u);
}

TEST(DBThreadPool, SetInitialisedFromOutsideWakesAnIdleWorker)
{
    auto pool = defaultThreadPoolBuilder();
    Journal journal;
    pool->create_task(journal.add("O"), NORMAL, GENERAL_TASK);
    pool->setInitialised();
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 1; }));
}

TEST(ThreadPool, StopNeverRunsDeferredTasksAndDestructionDropsThem)
{
    auto token = std::make_shared<int>(0);
    Journal journal;
    {
        ThreadPool pool(INITIALISING);
        pool.create_task([&, token] { journal.add("deferred")(); }, NORMAL, GENERAL_TASK);
        pool.create_task([&, token] { journal.add("urgent deferred")(); }, URGENT, GENERAL_TASK);
        EXPECT_EQ(token.use_count(), 3);
        pool.stop();
        EXPECT_EQ(pool.state(), STOPPED);
        EXPECT_EQ(pool.numberOfTasks(), 2u);
        pool.create_task([&, token] { journal.add("after stop")(); }, URGENT, GENERAL_TASK);
        EXPECT_EQ(pool.numberOfTasks(), 2u);
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_TRUE(journal.get().empty());
}

TEST(DBThreadPool, TasksQueuedWhileInitialisersFinish)
{
    RegisteredSink registered;
    auto inner = std::make_shared<ThreadPool>(INITIALISING);
    DBThreadPool pool(inner);
    Journal journal;
    Gate gate, started;
    pool.create_task(journal.add("O1"), NORMAL, GENERAL_TASK);
    pool.create_task(journal.add("U"), URGENT, GENERAL_TASK);
    pool.create_initialiser_task(
        [&] {
            started.open();
            gate.wait();
        },
        NORMAL, GENERAL_TASK);
    ASSERT_TRUE(started.wait());
    pool.setInitialised();
    EXPECT_EQ(inner->state(), PROCESSING_INITIALISERS);
    pool.create_task(journal.add("O2"), NORMAL, GENERAL_TASK);
    // Still runs before the deferred tasks, from the run queue.
    pool.create_initialiser_task(journal.add("I2"), NORMAL, GENERAL_TASK);
    pool.setInitialised();
    EXPECT_EQ(inner->state(), PROCESSING_INITIALISERS);
    EXPECT_EQ(pool.numberOfTasks(), 4u);
    EXPECT_EQ(pool.hasTasks(), inner->hasTasks());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return journal.get().size() == 4; }));
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"I2", "U", "O1", "O2"}));
    EXPECT_EQ(inner->state(), RUNNING);
    pool.stop();

    ASSERT_TRUE(registered.drain());
    struct Expected {
        const char* level;
        const char* text;
        size_t count;
    } expected[] = {
        {"<Warn>", "Task created while thread pool is initialising, adding the task to the deferred queue.", 2},
        {"<Debug>",
            "Task created while thread pool is processing initialiser tasks, adding the task to the deferred queue.",
            1},
        {"<Error>",
            "Added an initialiser task after indicating initialisation was finished.  Using initialiser queue as "
            "that is what is *PROBABLY* wanted.",
            1},
        {"<Error>", "ThreadPool already initialised", 1},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        const auto lines = registered.sink->linesWith(e.text);
        ASSERT_EQ(lines.size(), e.count);
        for (const auto& line : lines)
            EXPECT_NE(line.find(e.level), std::string::npos);
    }
}
