// Helpers of the store tests: temporary folders, a recording error tracker,
// counted assertions and bounded waits for work on a database thread.
#pragma once

#include "core/runtime/Hooks.h"
#include "core/store/IDBWrapper.h"
#include "core/store/IDatabaseErrorTracker.h"
#include "core/store/SQLiteHooks.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace storetest {

constexpr auto kWait = std::chrono::seconds(20);

class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        mPath = std::filesystem::temp_directory_path()
            / ("teliq-store-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(mPath);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

struct TrackedError {
    std::string operation;
    int code;
    std::string table;
    long long dbSize;
    long long journalSize;
};

// Shares its list with the test, which keeps a reference after the
// connection has taken ownership of the tracker.
class RecordingTracker : public IDatabaseErrorTracker {
public:
    struct Log {
        std::mutex mutex;
        std::vector<TrackedError> errors;

        std::vector<TrackedError> snapshot()
        {
            std::lock_guard lock(mutex);
            return errors;
        }
    };

    explicit RecordingTracker(std::shared_ptr<Log> log)
        : mLog(std::move(log))
    {
    }

    void addError(const std::string& operation, int errorCode, const std::string& tableName, long long dbSizeBytes,
        long long journalSizeBytes) override
    {
        std::lock_guard lock(mLog->mutex);
        mLog->errors.push_back({operation, errorCode, tableName, dbSizeBytes, journalSizeBytes});
    }

private:
    std::shared_ptr<Log> mLog;
};

// Counts failed assertions while it lives.
class AssertRecorder {
public:
    AssertRecorder()
        : mSaved(teliq::overrideable::g_teliqAssertFunc)
    {
        teliq::overrideable::g_teliqAssertFunc = [this](const std::string&, int32_t, const std::string&,
                                                     const std::string& expression, const std::string& message) {
            std::lock_guard lock(mMutex);
            mExpressions.push_back(message.empty() ? expression : expression + " / " + message);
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

// Records the SQLite handle of every connection opened while it lives, by
// path, so that a test can look at a connection's state on its thread.
class OpenedHandles {
public:
    OpenedHandles()
        : mSaved(::overrideable::gSQLiteOpenFunc)
    {
        ::overrideable::gSQLiteOpenFunc = [this](const char* path, sqlite3** handle) {
            const int result = mSaved(path, handle);
            std::lock_guard lock(mMutex);
            mHandles[path] = *handle;
            return result;
        };
    }
    ~OpenedHandles() { ::overrideable::gSQLiteOpenFunc = mSaved; }
    OpenedHandles(const OpenedHandles&) = delete;
    OpenedHandles& operator=(const OpenedHandles&) = delete;

    sqlite3* handle(const std::string& path)
    {
        std::lock_guard lock(mMutex);
        const auto found = mHandles.find(path);
        return found == mHandles.end() ? nullptr : found->second;
    }

private:
    std::function<int(const char*, sqlite3**)> mSaved;
    std::mutex mMutex;
    std::map<std::string, sqlite3*> mHandles;
};

// A second, plain connection to a file, as an SQLite tool the user has
// opened on it would be; it fails at once when the file is busy.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path, const std::vector<unsigned char>& key = {})
    {
        sqlite3_open(path.c_str(), &mDb);
        if (!key.empty())
            sqlite3_key(mDb, key.data(), static_cast<int>(key.size()));
    }
    ~OtherConnection() { sqlite3_close(mDb); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    int exec(const std::string& sql) { return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr); }
    // Holds the file's read lock until endRead.
    bool beginRead() { return exec("BEGIN; SELECT COUNT(*) FROM sqlite_master;") == SQLITE_OK; }
    bool endRead() { return exec("COMMIT") == SQLITE_OK; }
    // The first column of the first row of `sql`, or "<failed>".
    std::string value(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::string text = "<failed>";
        if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            const auto* cell = sqlite3_column_text(statement, 0);
            text = cell ? reinterpret_cast<const char*>(cell) : "";
        }
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* mDb = nullptr;
};

// Runs `work` as a task of the connection and waits (bounded) for its result.
template <typename Work> auto onDatabase(DatabaseWrapper::IDBWrapper& db, Work work) -> decltype(work())
{
    using Result = decltype(work());
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    db.createDatabaseTask(
        "test",
        [promise, work]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        NORMAL, GENERAL_TASK);
    if (future.wait_for(kWait) != std::future_status::ready)
        throw std::runtime_error("database task did not finish in time");
    return future.get();
}

// Waits (bounded) for every task queued so far on the connection.
inline void drain(DatabaseWrapper::IDBWrapper& db)
{
    onDatabase(db, [] {});
}

} // namespace storetest
