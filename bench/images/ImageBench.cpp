// The image service against baselines measured in the same run, so that the
// figures read as ratios:
// - a cold start of 1,000 avatars until every onAvatarChanged, against the
//   same pictures fetched with the HTTP client 10 at a time (goal: at most
//   1.5, with about 10 + 990/50 address requests);
// - getAvatar from memory on 16 threads against a mutex-guarded cache
//   look-up: the 99th percentile of one call (goal: at most 2).
#include "core/conversation/tests/ImageTestSupport.h"

#include "core/runtime/Cache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <thread>

using namespace imagetest;

namespace {

constexpr int kAvatars = 1000;
constexpr int kThreads = 16;
constexpr int kLookupsPerThread = 20000;

ImageWorld& world()
{
    static ImageWorld instance;
    return instance;
}

std::vector<std::string> gUrls;
double gUrlRequests = 0;
double gP99Service = 0;
double gP99Baseline = 0;

void BM_ColdStart1000Avatars(benchmark::State& state)
{
    auto& w = world();
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        w.cloud.clearRequests();
        const size_t before = w.listener->count("avatar");
        std::vector<teliq::guid> users;
        for (int i = 0; i < kAvatars; ++i)
            users.push_back(id(round * 10000 + i + 1, 6));
        state.ResumeTiming();
        for (const auto& user : users)
            w.service->getAvatar(user, model::ImageSize::Small, false);
        if (!w.listener->signal.waitFor(
                [&] { return w.listener->count("avatar") >= before + kAvatars; }, std::chrono::seconds(300)))
            state.SkipWithError("not every avatar arrived");
        state.PauseTiming();
        gUrlRequests = static_cast<double>(w.cloud.requests("/avatar/api/v1/profiles/urls").size());
        gUrls.clear();
        for (const auto& user : users) {
            auto image = w.service->model()->fetchImageFromMemory(user, ImageType::AVATAR, model::ImageSize::Small);
            if (image)
                gUrls.push_back(image->url);
        }
        state.ResumeTiming();
    }
    state.counters["address_requests"] = gUrlRequests;
}

void BM_HttpClient1000Downloads10AtATime(benchmark::State& state)
{
    auto& w = world();
    for (auto _ : state) {
        std::mutex mutex;
        Waitable signal;
        size_t next = 0;
        size_t done = 0;
        std::function<void()> startNext = [&] {
            std::string url;
            {
                std::lock_guard lock(mutex);
                if (next >= gUrls.size())
                    return;
                url = gUrls[next++];
            }
            auto buffer = std::make_shared<std::vector<unsigned char>>();
            w.front->downloadContentToMemory(
                network::DataTransferRequest(
                    url, network::DataTransferRequest::Transform(), network::DataTransferTelemetry{}),
                [&, buffer](int, teliq::NamedBool<teliq::FinishedBoolTag> finished,
                    const std::vector<unsigned char>& data, const std::string&, const teliq::Result& result) {
                    buffer->insert(buffer->end(), data.begin(), data.end());
                    if (!finished && !result.isError)
                        return;
                    {
                        std::lock_guard lock(mutex);
                        ++done;
                    }
                    signal.notify();
                    startNext();
                });
        };
        for (int i = 0; i < 10; ++i)
            startNext();
        if (!signal.waitFor(
                [&] {
                    std::lock_guard lock(mutex);
                    return done == gUrls.size();
                },
                std::chrono::seconds(300)))
            state.SkipWithError("not every download ended");
    }
}

double percentile99(std::vector<int64_t>& samples)
{
    std::sort(samples.begin(), samples.end());
    return static_cast<double>(samples[samples.size() * 99 / 100]);
}

template <typename Lookup> double p99OnThreads(Lookup lookup)
{
    std::vector<std::vector<int64_t>> perThread(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& samples = perThread[t];
            samples.reserve(kLookupsPerThread);
            for (int i = 0; i < kLookupsPerThread; ++i) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(lookup((i * 7 + t) % kAvatars));
                samples.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<int64_t> all;
    for (auto& samples : perThread)
        all.insert(all.end(), samples.begin(), samples.end());
    return percentile99(all);
}

std::vector<teliq::guid> memoryUsers()
{
    std::vector<teliq::guid> users;
    for (int i = 0; i < kAvatars; ++i)
        users.push_back(id(i + 1, 8));
    return users;
}

void BM_GetAvatarFromMemory16Threads(benchmark::State& state)
{
    auto& w = world();
    const auto users = memoryUsers();
    for (const auto& user : users)
        w.service->model()->storeAvatarImage(user, model::ImageSize::Small,
            std::make_shared<model::Image>(std::vector<uint8_t>{1, 2, 3}, model::Image::kNeverExpires, "u", false));
    for (auto _ : state)
        gP99Service
            = p99OnThreads([&](int i) { return w.service->getAvatar(users[i], model::ImageSize::Small, false); });
    state.counters["p99_ns"] = gP99Service;
}

void BM_MutexGuardedCache16Threads(benchmark::State& state)
{
    struct Key {
        teliq::guid id;
        model::ImageSize size;
        bool operator==(const Key& other) const { return id == other.id && size == other.size; }
    };
    std::mutex mutex;
    Utils::Cache<Key, std::shared_ptr<model::Image>> cache;
    cache.reserve(kAvatars);
    const auto users = memoryUsers();
    for (const auto& user : users)
        cache.insert({user, model::ImageSize::Small}, std::make_shared<model::Image>(std::vector<uint8_t>{1, 2, 3}));
    for (auto _ : state)
        gP99Baseline = p99OnThreads([&](int i) {
            std::lock_guard lock(mutex);
            return cache.get({users[i], model::ImageSize::Small}).value;
        });
    state.counters["p99_ns"] = gP99Baseline;
}

BENCHMARK(BM_ColdStart1000Avatars)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpClient1000Downloads10AtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GetAvatarFromMemory16Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MutexGuardedCache16Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, time] : reporter.times)
            if (name.rfind(prefix, 0) == 0)
                return time;
        return 0.0;
    };
    std::cout << "\nRatios\n";
    const double cold = find("BM_ColdStart1000Avatars");
    const double client = find("BM_HttpClient1000Downloads10AtATime");
    if (cold > 0 && client > 0)
        std::cout << "cold start / HTTP client 10 at a time = " << cold / client << " (goal: at most 1.5); "
                  << gUrlRequests << " address requests (about " << 10 + 990 / 50 << " expected)\n";
    if (gP99Baseline > 0)
        std::cout << "getAvatar p99 / mutex-guarded cache p99 = " << gP99Service / gP99Baseline << " (" << gP99Service
                  << " ns / " << gP99Baseline << " ns; goal: at most 2)\n";
    localcloud::LocalCloud::shutdownInstance();
    return 0;
}
