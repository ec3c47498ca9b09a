// The SQLite access layer against raw prepared statements on the same kind of
// file. Printed at the end as ratios (layer / raw) measured in this run.
#include "core/runtime/Hooks.h"
#include "core/store/DBWrapper.h"
#include "core/store/IDatabaseErrorTracker.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <set>

using namespace DatabaseWrapper;

namespace {

constexpr int kRows = 10000;
constexpr auto kWait = std::chrono::seconds(60);

class NoTracker : public IDatabaseErrorTracker {
public:
    void addError(const std::string&, int, const std::string&, long long, long long) override { }
};

std::string benchFolder()
{
    static const std::string folder = [] {
        std::random_device random;
        auto path = std::filesystem::temp_directory_path() / ("teliq-store-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

const char* kCreate = "CREATE TABLE IF NOT EXISTS KeyValue(_id INTEGER PRIMARY KEY AUTOINCREMENT,KEY TEXT UNIQUE NOT "
                      "NULL,VALUE TEXT,SHOULD_PERSIST INTEGER DEFAULT 0)";

std::string keyOf(int i)
{
    return "setting.key." + std::to_string(i);
}
std::string valueOf(int i)
{
    return "a moderately long value for setting number " + std::to_string(i);
}

IDBWrapper::Rows layerRows()
{
    IDBWrapper::Rows rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({{"KEY", DBType(keyOf(i))}, {"VALUE", DBType(valueOf(i))}, {"SHOULD_PERSIST", DBType(i % 2)}});
    return rows;
}

void check(int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(code));
}

sqlite3* openRaw(const std::string& name)
{
    sqlite3* db = nullptr;
    check(sqlite3_open((benchFolder() + "/" + name).c_str(), &db));
    check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr));
    return db;
}

void rawInsert(sqlite3* db)
{
    check(sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr));
    sqlite3_stmt* statement = nullptr;
    const char* sql = "INSERT OR REPLACE INTO KeyValue (_id,KEY,VALUE,SHOULD_PERSIST) VALUES (NULL, ?1,?2,?3)";
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
    for (int i = 0; i < kRows; ++i) {
        const std::string key = keyOf(i);
        const std::string value = valueOf(i);
        check(sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT));
        check(sqlite3_bind_text(statement, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        check(sqlite3_bind_int64(statement, 3, i % 2));
        check(sqlite3_step(statement));
        check(sqlite3_reset(statement));
    }
    check(sqlite3_finalize(statement));
    check(sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr));
}

std::shared_ptr<IDBWrapper> openLayer(const std::string& name)
{
    auto db = DBWrapper::DBWrapperBuilder(std::make_unique<NoTracker>(), benchFolder() + "/" + name, {});
    Schemas schema;
    schema.tableName = "KeyValue";
    schema.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"KEY", "TEXT UNIQUE NOT NULL"}, {"VALUE", "TEXT"},
        {"SHOULD_PERSIST", "INTEGER DEFAULT 0"}};
    db->createTables({schema}, {});
    db->setInitialised();
    return db;
}

void closeLayer(std::shared_ptr<IDBWrapper>& db)
{
    db->stop();
    db->deinit();
    db.reset();
}

template <typename Work> void onDatabase(IDBWrapper& db, Work work)
{
    std::promise<void> done;
    db.createDatabaseTask(
        "bench",
        [&] {
            work();
            done.set_value();
        },
        NORMAL, GENERAL_TASK);
    if (done.get_future().wait_for(kWait) != std::future_status::ready)
        throw std::runtime_error("database task timed out");
}

void clearRaw(sqlite3* db)
{
    check(sqlite3_exec(db, "DELETE FROM KeyValue", nullptr, nullptr, nullptr));
}

void BM_RawInsert10k(benchmark::State& state)
{
    sqlite3* db = openRaw("raw-insert.db");
    for (auto _ : state) {
        state.PauseTiming();
        clearRaw(db);
        state.ResumeTiming();
        rawInsert(db);
    }
    sqlite3_close(db);
}

// The queued insert and its completion callback, as the store uses it.
void BM_LayerInsert10k(benchmark::State& state)
{
    auto db = openLayer("layer-insert.db");
    const auto rows = layerRows();
    for (auto _ : state) {
        state.PauseTiming();
        onDatabase(*db, [&] { db->deleteFromDatabase("KeyValue", "", false); });
        auto copy = rows;
        std::promise<void> done;
        state.ResumeTiming();
        db->insertIntoDatabase(
            "KeyValue", std::move(copy), false, [&] { done.set_value(); }, NORMAL, true);
        if (done.get_future().wait_for(kWait) != std::future_status::ready)
            throw std::runtime_error("insert timed out");
    }
    closeLayer(db);
}

void BM_RawFetchByIndex(benchmark::State& state)
{
    sqlite3* db = openRaw("raw-fetch.db");
    clearRaw(db);
    rawInsert(db);
    int i = 0;
    for (auto _ : state) {
        const std::string key = keyOf(i++ % kRows);
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT * FROM KeyValue WHERE  ( KEY = ?1 ) ", -1, &statement, nullptr));
        check(sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT));
        std::vector<std::string> values;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_data_count(statement); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                values.emplace_back(text ? text : "");
            }
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(values);
    }
    sqlite3_close(db);
}

// The synchronous fetch on the database thread, as the store's tasks call it.
void BM_LayerFetchByIndex(benchmark::State& state)
{
    auto db = openLayer("layer-fetch.db");
    const auto rows = layerRows();
    onDatabase(*db, [&] { db->_insertIntoDatabase("KeyValue", rows, false, true); });
    onDatabase(*db, [&] {
        int i = 0;
        for (auto _ : state) {
            auto results
                = db->_fetchFromDatabase("KeyValue", {{"KEY", DBType(keyOf(i++ % kRows)), Equal}}, 0, "", false);
            benchmark::DoNotOptimize(results);
        }
    });
    closeLayer(db);
}

// The queued fetch, delivered to its callback on the task runner.
void BM_LayerFetchByIndexQueued(benchmark::State& state)
{
    auto db = openLayer("layer-fetch-queued.db");
    const auto rows = layerRows();
    onDatabase(*db, [&] { db->_insertIntoDatabase("KeyValue", rows, false, true); });
    int i = 0;
    for (auto _ : state) {
        std::promise<void> done;
        db->fetchFromDatabase(
            "KeyValue", {{"KEY", DBType(keyOf(i++ % kRows)), Equal}},
            [&](const QueryResults& results) {
                benchmark::DoNotOptimize(results);
                done.set_value();
            },
            0, "", false);
        if (done.get_future().wait_for(kWait) != std::future_status::ready)
            throw std::runtime_error("fetch timed out");
    }
    closeLayer(db);
}

// An urgent fetch queued right behind a 10,000-row insert: from the fetch
// call to its callback.
void BM_UrgentFetchBehindInsert(benchmark::State& state)
{
    auto db = openLayer("urgent.db");
    const auto rows = layerRows();
    double insertSeconds = 0;
    for (auto _ : state) {
        onDatabase(*db, [&] { db->deleteFromDatabase("KeyValue", "", false); });
        auto copy = rows;
        std::promise<void> inserted;
        std::promise<void> fetched;
        // Wait until the insert runs, so that the fetch really queues behind it.
        std::promise<void> started;
        db->createDatabaseTask(
            "marker", [&] { started.set_value(); }, NORMAL, GENERAL_TASK);
        db->insertIntoDatabase(
            "KeyValue", std::move(copy), false, [&] { inserted.set_value(); }, NORMAL, true);
        started.get_future().wait();
        const auto begin = std::chrono::steady_clock::now();
        db->fetchFromDatabase(
            "KeyValue", {{"KEY", DBType(keyOf(42)), Equal}}, [&](const QueryResults&) { fetched.set_value(); }, 0, "",
            false);
        if (fetched.get_future().wait_for(kWait) != std::future_status::ready)
            throw std::runtime_error("fetch timed out");
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        inserted.get_future().wait_for(kWait);
        insertSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["insert_done_ms"] = insertSeconds * 1000 / static_cast<double>(state.iterations());
    closeLayer(db);
}

// Medians of repetitions: the machine is shared, single runs are noisy.
BENCHMARK(BM_RawInsert10k)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_LayerInsert10k)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RawFetchByIndex)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_LayerFetchByIndex)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_LayerFetchByIndexQueued)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UrgentFetchBehindInsert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A median, where there is one, wins over single runs.
        for (const auto& run : runs) {
            const double seconds = run.GetAdjustedRealTime() * unitSeconds(run.time_unit);
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = seconds;
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = seconds;
            }
        }
    }

    static double unitSeconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        case benchmark::kSecond:
            return 1.0;
        }
        return 1.0;
    }

    std::map<std::string, double> times;
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto ratio = [&](const std::string& a, const std::string& b) {
        if (t.count(a) && t.count(b) && t[b] > 0)
            std::cout << a << " / " << b << " = " << t[a] / t[b] << "\n";
    };
    std::cout << "\nRatios (goal for the first two: at most 1.3)\n";
    ratio("BM_LayerInsert10k", "BM_RawInsert10k");
    ratio("BM_LayerFetchByIndex", "BM_RawFetchByIndex");
    ratio("BM_LayerFetchByIndexQueued", "BM_RawFetchByIndex");
    ratio("BM_UrgentFetchBehindInsert", "BM_LayerInsert10k");
    std::error_code ignored;
    std::filesystem::remove_all(benchFolder(), ignored);
    return 0;
}
