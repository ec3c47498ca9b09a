// A stand-in core framework for the local store's tests: a real database
// folder, real file utilities, a key store, and recorders for telemetry,
// application events and assertions. Waits are bounded.
#pragma once

#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dwtest {

constexpr auto kWait = std::chrono::seconds(20);

class TempDir {
public:
    TempDir()
    {
        auto base = std::filesystem::temp_directory_path() / "teliq-store-core-XXXXXX";
        std::string pattern = base.string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Real file utilities that can be told to refuse removing one path.
class TestFileUtils : public FileUtils {
public:
    bool remove(const std::string& path) const override
    {
        {
            std::lock_guard lock(mMutex);
            if (mRefused.count(path))
                return false;
        }
        return FileUtils::remove(path);
    }
    void refuseRemoval(const std::string& path)
    {
        std::lock_guard lock(mMutex);
        mRefused.insert(path);
    }

private:
    mutable std::mutex mMutex;
    std::set<std::string> mRefused;
};

struct SentEvent {
    std::string name;
    std::vector<model::TelemetryEventNode::Field> fields;
};

class RecordingTelemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
        std::lock_guard lock(mutex);
        events.push_back({eventType, node->fields()});
        condition.notify_all();
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }

    bool waitForEvent(const std::string& name)
    {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, kWait, [&] {
            for (const auto& event : events)
                if (event.name == name)
                    return true;
            return false;
        });
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<SentEvent> events;
};

class FakeCoreFramework : public ICoreFramework {
public:
    explicit FakeCoreFramework(std::string folder)
        : mFolder(std::move(folder))
    {
    }

    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
    std::string getDatabasePath() override { return mFolder; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return fileUtils; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string& user) override
    {
        std::lock_guard lock(mMutex);
        auto found = mKeys.find(user);
        return found == mKeys.end() ? std::vector<unsigned char>() : found->second;
    }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string& user) override
    {
        std::lock_guard lock(mMutex);
        if (refuseNewKeys)
            return {};
        std::random_device random;
        std::vector<unsigned char> key(32);
        for (auto& byte : key)
            byte = static_cast<unsigned char>(random());
        mKeys[user] = key;
        return key;
    }
    void setKey(const std::string& user, std::vector<unsigned char> key)
    {
        std::lock_guard lock(mMutex);
        mKeys[user] = std::move(key);
    }
    std::string getInstallationId() override { return installationId; }
    void onApplicationEventHappened(ApplicationEvent event) override
    {
        std::lock_guard lock(mMutex);
        mApplicationEvents.push_back(event);
        mEventsChanged.notify_all();
    }
    std::vector<ApplicationEvent> events()
    {
        std::lock_guard lock(mMutex);
        return mApplicationEvents;
    }
    // Waits (bounded) until an application event has been reported.
    std::vector<ApplicationEvent> waitForEvents()
    {
        std::unique_lock lock(mMutex);
        mEventsChanged.wait_for(lock, kWait, [&] { return !mApplicationEvents.empty(); });
        return mApplicationEvents;
    }
    teliq::handle<IContactService> getContactService() override { return {}; }
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override { return {}; }
    teliq::handle<IConversationService> getConversationService() override { return {}; }
    teliq::handle<ITeamService> getTeamService() override { return {}; }
    teliq::handle<ICalendarService> getCalendarService() override { return {}; }
    teliq::handle<INotesService> getNotesService() override { return {}; }

    std::shared_ptr<TestFileUtils> fileUtils = std::make_shared<TestFileUtils>();
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::string installationId;
    bool refuseNewKeys = false;

private:
    std::string mFolder;
    std::mutex mMutex;
    std::condition_variable mEventsChanged;
    std::map<std::string, std::vector<unsigned char>> mKeys;
    std::vector<ApplicationEvent> mApplicationEvents;
};

// A log sink that keeps every line.
class LogCapture : public teliq::Logger {
public:
    void logMessage(const std::string& line, const teliq::LogComponents&) override
    {
        std::lock_guard lock(mMutex);
        mLines.push_back(line);
        mCondition.notify_all();
    }
    bool waitFor(const std::string& text)
    {
        std::unique_lock lock(mMutex);
        return mCondition.wait_for(lock, kWait, [&] {
            for (const auto& line : mLines)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    // Logs a marker and waits until it came through, so that every earlier line is in.
    std::vector<std::string> drained()
    {
        static std::atomic<int> counter{0};
        const std::string marker = "store-core-drain-" + std::to_string(++counter);
        teliq::RootLogger::sharedInstance()->logMessage(marker, teliq::RootLogger::Test, 0, "test", "");
        waitFor(marker);
        std::lock_guard lock(mMutex);
        return mLines;
    }
    size_t count(const std::string& text)
    {
        size_t n = 0;
        for (const auto& line : drained())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<std::string> mLines;
};

struct RegisteredLog {
    std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
    RegisteredLog() { teliq::RootLogger::sharedInstance()->registerLogger(log); }
    ~RegisteredLog() { teliq::RootLogger::sharedInstance()->unregisterLogger(log); }
};

// Counts failed assertions while it lives.
class AssertRecorder {
public:
    AssertRecorder()
        : mSaved(teliq::overrideable::g_teliqAssertFunc)
    {
        teliq::overrideable::g_teliqAssertFunc = [this](const std::string&, int32_t, const std::string&,
                                                     const std::string& expression, const std::string&) {
            std::lock_guard lock(mMutex);
            mExpressions.push_back(expression);
        };
    }
    ~AssertRecorder() { teliq::overrideable::g_teliqAssertFunc = mSaved; }
    std::vector<std::string> expressions()
    {
        std::lock_guard lock(mMutex);
        return mExpressions;
    }

private:
    std::function<void(const std::string&, int32_t, const std::string&, const std::string&, const std::string&)> mSaved;
    std::mutex mMutex;
    std::vector<std::string> mExpressions;
};

// Exposes the store's members to the tests.
class TestWarehouse : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    using DataWarehouse::dropAndRecreateDatabases;
    using DataWarehouse::getDatabaseInformation;
    using DataWarehouse::mCarriedEncryptionKeys;
    using DataWarehouse::mKeyValues;
    using DataWarehouse::mSharedDB;
    using DataWarehouse::mStopping;
    using DataWarehouse::mTableSchemas;
    using DataWarehouse::mUserDB;
    using DataWarehouse::mUserDBPath;
    using DataWarehouse::mVirtualTableSchemas;
};

template <typename T> T waitFor(std::future<T>& future)
{
    if (future.wait_for(kWait) != std::future_status::ready)
        throw std::runtime_error("the store did not call back in time");
    return future.get();
}

// Runs `work` as a task of the connection and waits (bounded) for it.
template <typename Work> auto onDatabase(DatabaseWrapper::IDBWrapper& db, Work work) -> decltype(work())
{
    using Result = decltype(work());
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    db.createDatabaseTask(
        "test",
        [promise, work]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        },
        NORMAL, GENERAL_TASK);
    return waitFor(future);
}

// One signed-in store over a real folder, with its stand-in framework.
struct Session {
    explicit Session(const std::string& folder)
        : core(std::make_shared<FakeCoreFramework>(folder))
    {
        store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
    }
    ~Session()
    {
        if (store)
            store->deinit();
    }

    bool start()
    {
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        store->initDataWarehouse([promise](bool ok) { promise->set_value(ok); });
        return waitFor(future);
    }

    std::pair<bool, bool> signIn(const std::string& user)
    {
        auto promise = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto future = promise->get_future();
        store->init(user, [promise](bool ready, bool kept) { promise->set_value({ready, kept}); });
        auto result = waitFor(future);
        if (store->mUserDB)
            onDatabase(*store->mUserDB.load(), [] {}); // the start-up's own tasks have run
        return result;
    }

    // Waits (bounded) for every task queued so far on the user database.
    void drainUser()
    {
        if (store->mUserDB)
            onDatabase(*store->mUserDB.load(), [] {});
    }

    std::shared_ptr<FakeCoreFramework> core;
    std::shared_ptr<TestWarehouse> store;
};

// A plain SQLite handle on a file, keyed when a key is given.
class RawDb {
public:
    RawDb(const std::string& path, const std::vector<unsigned char>& key = {})
    {
        sqlite3_open(path.c_str(), &mDb);
        if (!key.empty())
            sqlite3_key(mDb, key.data(), static_cast<int>(key.size()));
    }
    ~RawDb() { sqlite3_close(mDb); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs the statements; false on the first error.
    bool exec(const std::string& sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error);
        if (error) {
            lastError = error;
            sqlite3_free(error);
        }
        return rc == SQLITE_OK;
    }
    // The rows of a query, each cell as text ("" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                auto text = sqlite3_column_text(statement, i);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            result.push_back(row);
        }
        sqlite3_finalize(statement);
        return result;
    }
    std::string value(const std::string& sql)
    {
        auto all = rows(sql);
        return all.empty() || all[0].empty() ? std::string("<none>") : all[0][0];
    }

    std::string lastError;

private:
    sqlite3* mDb = nullptr;
};

} // namespace dwtest
