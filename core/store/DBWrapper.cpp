// The connection: opening and keying, the database thread's task queue,
// statement execution, transactions and failure reporting.
#include "core/store/DBWrapper.h"

#include "core/runtime/DBThreadPool.h"
#include "core/runtime/Hooks.h"
#include "core/store/DBLog_p.h"
#include "core/store/DBWrapperException.h"
#include "core/store/SQLiteHooks.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace DatabaseWrapper {
namespace {

// How long a statement waits for another connection to the file (a reader,
// or an SQLite tool the user has opened on it) before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

int64_t fileSize(const std::string& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return -1;
    std::ifstream stream(file, std::ios::binary | std::ios::ate);
    if (!stream)
        return -1;
    return static_cast<int64_t>(stream.tellg());
}

// Rides with one task and tells, once that task has run or has been dropped
// unrun, which of the two it was.
class QueueMark {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        bool ran = false;
        bool gone = false;
    };

    explicit QueueMark(std::shared_ptr<State> state)
        : mState(std::move(state))
    {
    }
    QueueMark(const QueueMark&) = delete;
    QueueMark& operator=(const QueueMark&) = delete;
    ~QueueMark()
    {
        std::lock_guard lock(mState->mutex);
        mState->gone = true;
        mState->condition.notify_all();
    }
    void markRan()
    {
        std::lock_guard lock(mState->mutex);
        mState->ran = true;
    }

private:
    std::shared_ptr<State> mState;
};

// Wraps an ordinary task so that it counts itself into `unrun` when it is
// destroyed without having run (cancelled, or dropped by a stopping pool).
std::function<void()> countedIfDropped(std::function<void()>&& task, std::shared_ptr<std::atomic<size_t>> unrun)
{
    struct Ticket {
        std::shared_ptr<std::atomic<size_t>> unrun;
        bool ran = false;
        ~Ticket()
        {
            if (!ran)
                ++*unrun;
        }
    };
    auto ticket = std::make_shared<Ticket>();
    ticket->unrun = std::move(unrun);
    return [task = std::move(task), ticket] {
        ticket->ran = true;
        task();
    };
}

} // namespace

DBWrapper::DBWrapper(std::unique_ptr<IDatabaseErrorTracker> errorTracker, const std::string& path)
    : selectAllFrom("SELECT * FROM")
    , createTableIfNotExists("CREATE TABLE IF NOT EXISTS")
    , insertOrReplaceInto("INSERT OR REPLACE INTO")
    , deleteFrom("DELETE FROM")
    , createVirtualTableIfNotExists("CREATE VIRTUAL TABLE IF NOT EXISTS")
    , dropTableIfExists("DROP TABLE IF EXISTS")
    , alterTable("ALTER TABLE")
    , renameTo("RENAME TO")
    , insertInto("INSERT INTO")
    , migratePrefix("_migrate_")
    , errorTracker(std::move(errorTracker))
    , threadPool(::overrideable::gDBThreadPoolBuilder())
    , path(path)
{
}

std::shared_ptr<IDBWrapper> DBWrapper::DBWrapperBuilder(
    std::unique_ptr<IDatabaseErrorTracker> errorTracker, const std::string& path, const std::vector<unsigned char>& key)
{
    std::shared_ptr<DBWrapper> wrapper(new DBWrapper(std::move(errorTracker), path));
    DBLOG(Debug, "Attempting to open database: " << path);

    const int openResult = ::overrideable::gSQLiteOpenFunc(path.c_str(), &wrapper->database);
    if (openResult != SQLITE_OK)
        DBLOG(Error, "Couldn't open the persistent database, " << getErrorForLog(openResult));

    int keyResult = SQLITE_OK;
    if (openResult == SQLITE_OK && !key.empty()) {
        // Only the keying call's own result counts: a key-less reset call
        // before it could turn a good open into a reported failure.
        keyResult = sqlite3_key_v2(wrapper->database, nullptr, key.data(), static_cast<int>(key.size()));
    }

    // Every connection reports extended codes, also one whose open failed.
    if (wrapper->database != nullptr) {
        sqlite3_extended_result_codes(wrapper->database, 1);
        sqlite3_busy_timeout(wrapper->database, kBusyTimeoutMs);
    }

    const int result = openResult != SQLITE_OK ? openResult : keyResult;
    if (result != SQLITE_OK) {
        DBLOG(Error, "Failed to open database: " << path << ", " << getErrorForLog(result));
        const auto sizes = getDatabaseAndJournalSize(path);
        if (wrapper->errorTracker)
            wrapper->errorTracker->addError(
                SQLiteOperation::OPEN, result, SQLITE_TELEMETRY_TABLE_NAME_NA, sizes.first, sizes.second);
    } else {
        DBLOG(Debug, "Opened database: " << path);
    }
    return wrapper;
}

DBWrapper::~DBWrapper()
{
    const int result = ::overrideable::gSQLiteCloseFunc(database);
    if (result != SQLITE_OK)
        DBLOG(Error, "Failed to close sqlite database cleanly, " << getErrorForLog(result));
}

std::shared_ptr<IDBThreadPool> DBWrapper::pool() const
{
    std::lock_guard lock(threadPoolMutex);
    return threadPool;
}

bool DBWrapper::isOpen()
{
    if (database == nullptr)
        return false;
    char* message = nullptr;
    const int result = sqlite3_exec(database, "PRAGMA schema_version;", nullptr, nullptr, &message);
    if (message != nullptr || result != SQLITE_OK) {
        DBLOG(Error, "Database seems to be not valid: " << (message ? message : "") << ", " << getErrorForLog(result));
        sqlite3_free(message);
        handleDBFailures(SQLiteOperation::INVALID, result, SQLITE_TELEMETRY_TABLE_NAME_NA);
    }
    return result == SQLITE_OK;
}

void DBWrapper::_createDatabaseTask(
    const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type, bool initialiser)
{
    ++performanceCounters.tasksCreated;
    {
        std::lock_guard lock(performanceCounters.tasksByNameMutex);
        ++performanceCounters.tasksByName[name];
    }
    auto current = pool();
    if (!current) {
        DBLOG(Error, "Thread pool is nullptr.");
        return;
    }
    if (initialiser)
        current->create_initialiser_task(std::move(task), urgency, type);
    else
        current->create_task(countedIfDropped(std::move(task), mUnrunTasks), urgency, type);
}

void DBWrapper::createDatabaseTask(
    const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type)
{
    _createDatabaseTask(name, std::move(task), urgency, type, false);
}

void DBWrapper::createInitialiserDatabaseTask(
    const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type)
{
    _createDatabaseTask(name, std::move(task), urgency, type, true);
}

void DBWrapper::createResultTask(std::function<void()> task)
{
    teliq::task::overrideable::g_createTask([task = std::move(task)]() {
        try {
            task();
        } catch (const std::exception& exception) {
            DBLOG(Error, "Exception thrown during task execution: " << exception.what());
        }
    });
}

bool DBWrapper::checkPreConditions()
{
    auto current = pool();
    if (!current) {
        DBLOG(Error, "Threadpool is nullptr.");
        return false;
    }
    if (current->getThreadId() == std::this_thread::get_id())
        return true;
    DBLOG(Error, "Database access on an incorrect thread");
    DBASSERT_FAILED("runningOnCorectThread", "");
    return false;
}

void DBWrapper::cancelAllTasks(TaskTypes type)
{
    if (auto current = pool())
        current->cancelAllTasks(type);
    else
        DBLOG(Error, "Thread pool is nullptr.");
}

void DBWrapper::cancelEveryTask()
{
    if (auto current = pool())
        current->cancelEveryTask();
    else
        DBLOG(Error, "Thread pool is nullptr.");
}

void DBWrapper::stop()
{
    if (auto current = pool())
        current->stop();
    else
        DBLOG(Error, "Thread pool is nullptr.");
}

void DBWrapper::setInitialised()
{
    mInitialised = true;
    if (auto current = pool())
        current->setInitialised();
}

bool DBWrapper::isInitialised()
{
    return mInitialised;
}

void DBWrapper::stopAfterQueuedTasks(std::chrono::milliseconds limit)
{
    auto current = pool();
    if (!current) {
        DBLOG(Error, "Thread pool is nullptr.");
        return;
    }
    bool finished = false;
    if (current->isCurrentThreadInThreadPool()) {
        DBLOG(Error, "The database thread cannot wait for its own queue.");
    } else if (mInitialised) {
        // Queued behind everything accepted so far; an urgent task still goes
        // in front of it. A stopped pool drops it at once.
        auto state = std::make_shared<QueueMark::State>();
        auto mark = std::make_shared<QueueMark>(state);
        current->create_task([mark] { mark->markRan(); }, NORMAL, GENERAL_TASK);
        mark.reset();
        std::unique_lock lock(state->mutex);
        state->condition.wait_for(lock, limit, [&state] { return state->gone; });
        finished = state->ran;
    }
    if (!finished) {
        // Before set-up is declared done only the held-back ordinary tasks
        // are found here; the set-up's own tasks still run in stop().
        const size_t unrunBefore = *mUnrunTasks;
        current->cancelAllTasks(GENERAL_TASK);
        current->cancelAllTasks(CANCELLABLE_TASK);
        current->cancelAllTasks(BACKGROUND_TASK);
        const size_t dropped = *mUnrunTasks - unrunBefore;
        if (dropped > 0) {
            DBLOG(Error,
                dropped << " queued database tasks could not run before " << path
                        << " was closed; their work is lost.");
            handleDBFailures(SQLiteOperation::INSERT, SQLITE_ABORT, SQLITE_TELEMETRY_TABLE_NAME_NA);
        }
    }
    current->stop();
}

bool DBWrapper::hasTasks()
{
    auto current = pool();
    return current ? current->hasTasks() : false;
}

bool DBWrapper::checkIsDBCorrupt()
{
    std::lock_guard lock(corruptTablesMutex);
    return !corruptTables.empty();
}

void DBWrapper::deinit()
{
    DBLOG(Debug, "Deiniting DBWrapper: " << static_cast<const void*>(this));
    std::shared_ptr<IDBThreadPool> released;
    {
        std::lock_guard lock(threadPoolMutex);
        released.swap(threadPool);
    }
    if (!released)
        DBLOG(Error, "Deinit called while threadpool is nullptr");
    // Destroying the pool runs what is in its main queue and waits for the worker.
    released.reset();
}

void DBWrapper::executeDatabaseQuery(const std::string& sql, bool throwOnError)
{
    if (!checkPreConditions()) {
        if (throwOnError)
            throw DBWrapperException(kRefusedAccessCode, "Failed to execute DB query");
        return;
    }
    char* message = nullptr;
    const int result = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message);
    if (message == nullptr && result == SQLITE_OK)
        return;
    DBLOG(Warn, "Failed to execute query " << sql << " error: " << (message ? message : sqlite3_errstr(result)));
    sqlite3_free(message);
    if (throwOnError)
        throw DBWrapperException(result, "Failed to execute DB query");
}

void DBWrapper::throwIfError(int code, const std::string& message, const std::string& table)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    throw DBWrapperException(code, "Error within SQL execution, " + message + ": " + table);
}

void DBWrapper::addSqlStatementForExecution(const std::string& table, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    try {
        DBCHECK(sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr),
            "Issue with preparing DB statement for DeleteFromDatabase for table ", table);
        DBCHECK(sqlite3_step(statement), "Issue with step within deleteFromDatabase", table);
        DBCHECK(sqlite3_reset(statement), "Issue with reset statement within deleteFromDatabase", table);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    DBCHECK(sqlite3_finalize(statement), "Issue with finalize within deleteFromDatabase", table);
}

void DBWrapper::startTransaction()
{
    try {
        executeDatabaseQuery("BEGIN TRANSACTION", true);
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened beginning transaction, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::TRANSACTION, exception.code, "");
    } catch (...) {
        DBLOG(Warn, "Unexpected exception happened beginning transaction");
        const auto sizes = getDatabaseAndJournalSize(path);
        if (errorTracker)
            errorTracker->addError(SQLiteOperation::TRANSACTION, 0, "Unexpected exception", sizes.first, sizes.second);
    }
}

bool DBWrapper::commitTransaction()
{
    try {
        executeDatabaseQuery("COMMIT TRANSACTION", true);
        return true;
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened committing transaction, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::TRANSACTION, exception.code, "");
    } catch (...) {
        DBLOG(Warn, "Unexpected exception happened committing transaction");
        const auto sizes = getDatabaseAndJournalSize(path);
        if (errorTracker)
            errorTracker->addError(SQLiteOperation::TRANSACTION, 0, "Unexpected exception", sizes.first, sizes.second);
    }
    // A commit that could not take the file leaves the transaction open: later
    // BEGINs would fail and later writes would silently join it.
    if (database != nullptr && sqlite3_get_autocommit(database) == 0)
        rollbackTransaction();
    return false;
}

void DBWrapper::rollbackTransaction()
{
    try {
        executeDatabaseQuery("ROLLBACK TRANSACTION", false);
    } catch (...) {
        DBLOG(Warn, "Unexpected exception happened unrolling transaction");
        const auto sizes = getDatabaseAndJournalSize(path);
        if (errorTracker)
            errorTracker->addError(SQLiteOperation::TRANSACTION, 0, "Unexpected exception", sizes.first, sizes.second);
    }
}

void DBWrapper::handleDBFailures(const std::string& operation, int code, const std::string& table)
{
    if (code == SQLITE_CORRUPT) {
        std::ostringstream list;
        size_t count = 0;
        {
            std::lock_guard lock(corruptTablesMutex);
            corruptTables.push_back(table);
            count = corruptTables.size();
            for (const auto& name : corruptTables)
                list << name << ", ";
        }
        DBLOG(Error, "Corrupt tables: (" << count << ") -> [" << list.str() << "]");
    }
    const auto sizes = getDatabaseAndJournalSize(path);
    if (errorTracker)
        errorTracker->addError(operation, code, table, sizes.first, sizes.second);
}

std::pair<int64_t, int64_t> DBWrapper::getDatabaseAndJournalSize(const std::string& path)
{
    return {fileSize(path), fileSize(path + "-journal")};
}

DBPerformanceCounters DBWrapper::getPerformanceCounters()
{
    return performanceCounters;
}

void DBWrapper::onApplicationDiagnosticsRequired()
{
    std::map<std::string, uint64_t> names;
    {
        std::lock_guard lock(performanceCounters.tasksByNameMutex);
        names = performanceCounters.tasksByName;
    }
    std::ostringstream text;
    text << "[";
    bool first = true;
    for (const auto& [name, count] : names) {
        if (!first)
            text << ",";
        first = false;
        text << name << ":" << count;
    }
    text << "]";
    DBLOG(Info, "Database operations: " << text.str());
    auto current = pool();
    DBLOG(Info, "Number of currently queued tasks: " << (current ? current->numberOfTasks() : 0));
}

} // namespace DatabaseWrapper
