// Costs of the core's machinery, each beside a baseline measured in the same
// run, so the figures read as ratios:
// - one log line as its caller pays for it (time text, formatting, components,
//   hand-off to the logger's worker) from 8 threads at once, against
//   formatting the same line into a string;
// - a round trip through a ThreadPool against a plain mutex and condition
//   variable hand-off to a thread of our own;
// - creating and cancelling 10,000 timers against the same bookkeeping in
//   bare containers under one mutex.
#include "core/runtime/FileLogger.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/ThreadPool.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

const std::string kMessage = "Sending request to conversation service for 25 activities";

// A file sink in a temporary folder; count 1 keeps the files small.
void ensureFileSink()
{
    static bool configured = [] {
        auto folder = std::filesystem::temp_directory_path() / "teliq-bench-logs";
        teliq::RootLogger::sharedInstance()->configLogger(folder.string(), 1, false, true);
        return true;
    }();
    (void)configured;
}

void BM_LogLineFormatOnlyBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        auto line = teliq::RootLogger::formatLine(
            TimeUtils::fromUnixEpochToZulu(TimeUtils::getNowUTC()), "Info", "Connection.cpp", 212, "connect", kMessage);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_LogLineFormatOnlyBaseline)->Threads(8)->UseRealTime();

void BM_LogLineToLogger(benchmark::State& state)
{
    if (state.thread_index() == 0)
        ensureFileSink();
    auto* logger = teliq::RootLogger::sharedInstance();
    for (auto _ : state)
        logger->logMessage(kMessage, teliq::RootLogger::Info, 212, "/src/Connection.cpp", "connect");
}
BENCHMARK(BM_LogLineToLogger)->Threads(8)->UseRealTime();

// One task handed over and its completion awaited.
struct Done {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return done; });
        done = false;
    }
};

void BM_HandOffPlainQueueBaseline(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> queue;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            condition.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty())
                return;
            auto task = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    });
    Done done;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.emplace_back([&] { done.signal(); });
            condition.notify_one();
        }
        done.wait();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        condition.notify_one();
    }
    worker.join();
}
BENCHMARK(BM_HandOffPlainQueueBaseline)->UseRealTime();

void BM_HandOffThreadPool(benchmark::State& state)
{
    ThreadPool pool;
    Done done;
    for (auto _ : state) {
        pool.create_task([&] { done.signal(); }, NORMAL, GENERAL_TASK);
        done.wait();
    }
    pool.stop();
}
BENCHMARK(BM_HandOffThreadPool)->UseRealTime();

constexpr int kTimers = 10000;

void BM_TimersBareContainersBaseline(benchmark::State& state)
{
    struct Instance {
        std::chrono::steady_clock::time_point due;
        std::function<void()> callback;
        bool destroyed = false;
    };
    for (auto _ : state) {
        std::mutex mutex;
        std::unordered_map<uint64_t, Instance> timers;
        std::multimap<std::chrono::steady_clock::time_point, uint64_t> schedule;
        uint64_t next = 1;
        std::vector<uint64_t> ids;
        ids.reserve(kTimers);
        for (int i = 0; i < kTimers; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(600);
            timers.emplace(next, Instance{due, [] {}});
            schedule.emplace(due, next);
            ids.push_back(next++);
        }
        for (auto id : ids) {
            std::lock_guard<std::mutex> lock(mutex);
            timers.find(id)->second.destroyed = true;
        }
        benchmark::DoNotOptimize(timers);
    }
}
BENCHMARK(BM_TimersBareContainersBaseline)->Unit(benchmark::kMillisecond);

void BM_TimersCreateAndCancel(benchmark::State& state)
{
    for (auto _ : state) {
        auto manager = std::make_shared<TimerManager>();
        std::vector<std::unique_ptr<teliq::TimerImpl>> timers;
        timers.reserve(kTimers);
        for (int i = 0; i < kTimers; ++i)
            timers.push_back(manager->createOneShotTimer(600000, [] {}));
        timers.clear(); // each handle cancels its timer
        benchmark::DoNotOptimize(manager);
    }
}
BENCHMARK(BM_TimersCreateAndCancel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
