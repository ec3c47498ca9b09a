// The interface of one open SQLite database with its own database thread.
#pragma once

#include "core/runtime/ThreadPool.h"
#include "core/store/Schemas.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace teliq {
class guid;
}

namespace DatabaseWrapper {

// Operation counts of one connection, for diagnostics. A copy carries the
// four counts only.
struct DBPerformanceCounters {
    std::atomic<uint64_t> tasksCreated{0};
    std::atomic<uint64_t> inserts{0};
    std::atomic<uint64_t> deletes{0};
    std::atomic<uint64_t> fetches{0};
    std::mutex tasksByNameMutex;
    std::map<std::string, uint64_t> tasksByName;

    DBPerformanceCounters() = default;
    DBPerformanceCounters(const DBPerformanceCounters& other)
        : tasksCreated(other.tasksCreated.load())
        , inserts(other.inserts.load())
        , deletes(other.deletes.load())
        , fetches(other.fetches.load())
    {
    }
    DBPerformanceCounters& operator=(const DBPerformanceCounters& other)
    {
        tasksCreated = other.tasksCreated.load();
        inserts = other.inserts.load();
        deletes = other.deletes.load();
        fetches = other.fetches.load();
        return *this;
    }
};

class IDBWrapper {
public:
    using Rows = std::vector<std::vector<std::pair<std::string, DBType>>>;
    using WhereList = std::vector<std::tuple<std::string, DBType, DBOperatorType>>;
    using WhereGroups = std::vector<WhereList>;

    virtual ~IDBWrapper() = default;

    // Stops using the database thread and releases it; the file stays open.
    virtual void deinit() = 0;
    // Probes the file; false when it is not open, not a database or keyed differently.
    virtual bool isOpen() = 0;

    // Tables, indexes and triggers; queued as initialiser tasks except the Sync forms.
    virtual void createTables(const std::vector<Schemas>& tables, const std::vector<Schemas>& fullTextTables) = 0;
    virtual void createIndex(const std::string& table, const std::vector<std::string>& columns) = 0;
    virtual void createIndexSync(const std::string& table, const std::vector<std::string>& columns) = 0;
    virtual void createUniqueIndex(const std::string& table, const std::vector<std::string>& columns) = 0;

    // Table migration, on the database thread.
    virtual bool dropAndCreateTablesSync(const std::vector<Schemas>& schemas) = 0;
    virtual bool backupAndCreateNewTablesSync(const std::vector<Schemas>& schemas) = 0;
    virtual bool simpleCopyTableContents(
        const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns)
        = 0;
    virtual void vacuum() = 0;

    // Runs SQL text written by the program itself (never outside input) on
    // the database thread; false when a statement failed.
    virtual bool executeSync(const std::string& sql)
    {
        (void)sql;
        return false;
    }

    virtual void createDeleteTrigger(const std::string& parentTable, const std::string& parentColumn,
        const std::string& childTable, const std::string& childColumn)
        = 0;

    // Writes. The forms without a leading underscore queue a task; the others
    // run at once and must be called on the database thread.
    virtual void insertIntoDatabase(const std::string& table, Rows rows, bool omitIdColumn,
        std::function<void()> onDone, TASK_URGENCY urgency, bool useTransaction)
        = 0;
    virtual void deleteFromDatabase(
        const std::string& table, WhereGroups whereGroups, std::function<void()> onDone, bool useTransaction)
        = 0;
    virtual bool deleteFromDatabase(const std::string& table, const std::string& whereText, bool useTransaction) = 0;
    virtual bool _deleteFromDatabase(const std::string& table, const WhereGroups& whereGroups, bool useTransaction) = 0;

    // Reads. A failed read yields no rows and QueryResults::failed.
    virtual void fetchFromDatabase(const std::string& table, const WhereList& where,
        std::function<void(const QueryResults&)> callback, unsigned long limit, const std::string& orderBy,
        bool descending)
        = 0;
    virtual QueryResults _fetchFromDatabase(const std::string& table, const WhereList& where, unsigned long limit,
        const std::string& orderBy, bool descending)
        = 0;
    virtual QueryResults _fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
        const WhereList& where, unsigned long limit, const std::string& orderBy, bool descending)
        = 0;
    virtual QueryResults _fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
        const std::string& whereText, unsigned long limit, const std::string& orderBy, bool descending)
        = 0;

    virtual bool _insertIntoDatabase(const std::string& table, const Rows& rows, bool omitIdColumn, bool useTransaction)
        = 0;
    virtual bool deleteDataPastRetentionDate(
        const std::vector<teliq::guid>& conversationIds, const std::string& table, const long& cutoffTime)
        = 0;

    // The database thread.
    virtual void createDatabaseTask(
        const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type)
        = 0;
    virtual void createInitialiserDatabaseTask(
        const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type)
        = 0;
    // Runs the function on the general task runner, never on the database thread.
    virtual void createResultTask(std::function<void()> task) = 0;
    virtual void cancelAllTasks(TaskTypes type) = 0;
    virtual void cancelEveryTask() = 0;
    virtual bool hasTasks() = 0;
    virtual void setInitialised() = 0;
    // True once setInitialised has been called: ordinary tasks run only from then on.
    virtual bool isInitialised() = 0;
    // Stops the database thread once the tasks queued so far have run (the
    // ordinary ones held back by set-up too, once it has been declared done),
    // waiting at most `limit` for them. What has not run by then is dropped,
    // logged and reported. Never on the database thread itself.
    virtual void stopAfterQueuedTasks(std::chrono::milliseconds limit) = 0;

    virtual DBPerformanceCounters getPerformanceCounters() = 0;
    virtual bool checkIsDBCorrupt() = 0;
    virtual void stop() = 0;
    virtual void onApplicationDiagnosticsRequired() = 0;

    virtual void startTransaction() = 0;
    // False when the commit failed; the transaction is then rolled back, so
    // that the connection never stays inside it.
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
};

} // namespace DatabaseWrapper
