// Settings are read on the interface thread: a read must cost a map lookup,
// also while the store reloads its settings cache from the user database.
// Baseline: the same lookup in a plain map under a mutex.
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {
class BenchFramework : public ICoreFramework {
public:
    explicit BenchFramework(std::string folder)
        : folder_(std::move(folder))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers_; }
    std::string getDatabasePath() override { return folder_; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return files_; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return key_; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return key_; }

private:
    std::string folder_;
    std::shared_ptr<TimerManager> timers_ = std::make_shared<TimerManager>();
    std::shared_ptr<FileUtils> files_ = std::make_shared<FileUtils>();
    std::vector<unsigned char> key_ = std::vector<unsigned char>(32, 0x5a);
};

// Exposes the cache load, which runs on the user database's thread.
class BenchWarehouse : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    using DataWarehouse::mUserDB;
};

struct SignedInStore {
    std::string folder;
    std::shared_ptr<BenchFramework> core;
    std::shared_ptr<BenchWarehouse> store;

    SignedInStore()
    {
        folder = (std::filesystem::temp_directory_path() / "teliq-store-core-bench").string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        core = std::make_shared<BenchFramework>(folder);
        store = std::make_shared<BenchWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        std::promise<bool> started;
        store->initDataWarehouse([&started](bool ok) { started.set_value(ok); });
        started.get_future().wait();
        std::promise<void> signedIn;
        store->init("bench-user", [&signedIn](bool, bool) { signedIn.set_value(); });
        signedIn.get_future().wait();
        std::vector<std::pair<std::string, std::string>> many;
        for (int i = 0; i < 20000; ++i)
            many.emplace_back("setting-" + std::to_string(i), std::string(64, 'v'));
        std::promise<void> written;
        store->setValues(
            many, false, [&written] { written.set_value(); }, false);
        written.get_future().wait();
    }
    ~SignedInStore()
    {
        store->deinit();
        store.reset();
        std::filesystem::remove_all(folder);
    }
};

SignedInStore& shared()
{
    static SignedInStore instance;
    return instance;
}

void BM_MapLookupBaseline(benchmark::State& state)
{
    std::map<std::string, std::string> map;
    for (int i = 0; i < 20000; ++i)
        map["setting-" + std::to_string(i)] = std::string(64, 'v');
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        benchmark::DoNotOptimize(map.find("setting-12345")->second);
    }
}
BENCHMARK(BM_MapLookupBaseline);

void BM_GetValueIdle(benchmark::State& state)
{
    auto& store = *shared().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.getValue("setting-12345"));
}
BENCHMARK(BM_GetValueIdle);

// The user database thread reloads the 20,000 settings over and over.
void BM_GetValueDuringCacheLoad(benchmark::State& state)
{
    auto& fixture = shared();
    auto store = fixture.store;
    auto db = store->mUserDB.load();
    std::atomic<bool> running{true};
    std::thread loader([&] {
        while (running) {
            std::promise<void> done;
            db->createDatabaseTask(
                "bench",
                [&] {
                    store->getKeyValuesSync(false);
                    done.set_value();
                },
                URGENT, GENERAL_TASK);
            done.get_future().wait();
        }
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(store->getValue("setting-12345"));
    running = false;
    loader.join();
}
BENCHMARK(BM_GetValueDuringCacheLoad)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
