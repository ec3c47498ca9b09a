// One open SQLite database file with its own database thread. Every
// statement runs on that thread; the forms of the interface without a
// leading underscore queue a task there, the others must be called from it.
#pragma once

#include "core/store/IDBWrapper.h"
#include "core/store/IDatabaseErrorTracker.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class IDBThreadPool;
struct sqlite3;
struct sqlite3_stmt;

namespace DatabaseWrapper {

class DBWrapper : public IDBWrapper, public std::enable_shared_from_this<DBWrapper> {
public:
    // Opens (creating when missing) the file at `path`, keyed with `key` when
    // it is not empty. Always returns a connection; isOpen() tells whether it
    // can be used.
    static std::shared_ptr<IDBWrapper> DBWrapperBuilder(std::unique_ptr<IDatabaseErrorTracker> errorTracker,
        const std::string& path, const std::vector<unsigned char>& key);

    ~DBWrapper() override;
    DBWrapper(const DBWrapper&) = delete;
    DBWrapper& operator=(const DBWrapper&) = delete;

    void deinit() override;
    bool isOpen() override;

    void createTables(const std::vector<Schemas>& tables, const std::vector<Schemas>& fullTextTables) override;
    void createIndex(const std::string& table, const std::vector<std::string>& columns) override;
    void createIndexSync(const std::string& table, const std::vector<std::string>& columns) override;
    void createUniqueIndex(const std::string& table, const std::vector<std::string>& columns) override;

    bool dropAndCreateTablesSync(const std::vector<Schemas>& schemas) override;
    bool backupAndCreateNewTablesSync(const std::vector<Schemas>& schemas) override;
    bool simpleCopyTableContents(
        const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns) override;
    void vacuum() override;

    bool executeSync(const std::string& sql) override;
    void createDeleteTrigger(const std::string& parentTable, const std::string& parentColumn,
        const std::string& childTable, const std::string& childColumn) override;

    void insertIntoDatabase(const std::string& table, Rows rows, bool omitIdColumn, std::function<void()> onDone,
        TASK_URGENCY urgency, bool useTransaction) override;
    void deleteFromDatabase(
        const std::string& table, WhereGroups whereGroups, std::function<void()> onDone, bool useTransaction) override;
    bool deleteFromDatabase(const std::string& table, const std::string& whereText, bool useTransaction) override;
    bool _deleteFromDatabase(const std::string& table, const WhereGroups& whereGroups, bool useTransaction) override;

    void fetchFromDatabase(const std::string& table, const WhereList& where,
        std::function<void(const QueryResults&)> callback, unsigned long limit, const std::string& orderBy,
        bool descending) override;
    QueryResults _fetchFromDatabase(const std::string& table, const WhereList& where, unsigned long limit,
        const std::string& orderBy, bool descending) override;
    QueryResults _fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
        const WhereList& where, unsigned long limit, const std::string& orderBy, bool descending) override;
    QueryResults _fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
        const std::string& whereText, unsigned long limit, const std::string& orderBy, bool descending) override;

    bool _insertIntoDatabase(
        const std::string& table, const Rows& rows, bool omitIdColumn, bool useTransaction) override;
    bool deleteDataPastRetentionDate(
        const std::vector<teliq::guid>& conversationIds, const std::string& table, const long& cutoffTime) override;

    void createDatabaseTask(
        const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type) override;
    void createInitialiserDatabaseTask(
        const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type) override;
    void createResultTask(std::function<void()> task) override;
    void cancelAllTasks(TaskTypes type) override;
    void cancelEveryTask() override;
    bool hasTasks() override;
    void setInitialised() override;
    bool isInitialised() override;
    void stopAfterQueuedTasks(std::chrono::milliseconds limit) override;

    DBPerformanceCounters getPerformanceCounters() override;
    bool checkIsDBCorrupt() override;
    void stop() override;
    void onApplicationDiagnosticsRequired() override;

    void startTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    // True only on this connection's database thread.
    bool checkPreConditions();

    // Runs an SQL text of one or more statements; throws DBWrapperException
    // on failure only when asked.
    void executeDatabaseQuery(const std::string& sql, bool throwOnError);
    // Prepares, steps once, resets and finalizes the first statement of `sql`; throws on failure.
    void addSqlStatementForExecution(const std::string& table, const std::string& sql);
    // Logs nothing; records code 11 as a corrupt table and hands the failure to the tracker.
    void handleDBFailures(const std::string& operation, int code, const std::string& table);

    static void throwIfError(int code, const std::string& message, const std::string& table);
    // (database size, journal size) in bytes, -1 for a file that is missing or unreadable.
    static std::pair<int64_t, int64_t> getDatabaseAndJournalSize(const std::string& path);

    // " WHERE " and numbered placeholders for the tuples; empty for no tuples.
    static std::string createWhereString(const WhereList& where);
    static void bindDBType(sqlite3_stmt* statement, const DBType& value, uint32_t& counter, const std::string& label,
        const std::string& table);
    static void bindDBType(sqlite3_stmt* statement, const std::tuple<std::string, DBType, DBOperatorType>& where,
        uint32_t& counter, const std::string& label, const std::string& table);
    // Steps through every row into `results`; throws DBWrapperException when
    // a step fails, so that a failure is never taken for the end of the rows.
    static void extractResultsFromStatement(sqlite3_stmt* statement, int64_t expectedRows, QueryResults& results);
    int64_t _numberOfRecordsInTable(const std::string& table);

private:
    DBWrapper(std::unique_ptr<IDatabaseErrorTracker> errorTracker, const std::string& path);

    void _createDatabaseTask(
        const std::string& name, std::function<void()>&& task, TASK_URGENCY urgency, TaskTypes type, bool initialiser);
    std::shared_ptr<IDBThreadPool> pool() const;
    QueryResults failedFetch(const std::string& table, const std::string& what, int code);
    // Runs one delete statement in a transaction named after `operation` and
    // the table; a failure is logged and handed on, and returns false.
    bool runDeleteStatement(
        const std::string& operation, const std::string& table, const std::string& sql, bool useTransaction);
    // Prepares `sql`, binds `where` in order and reads every row; a failure
    // comes back as failed results.
    QueryResults runFetch(
        const std::string& table, const std::string& sql, const WhereList& where, int64_t expectedRows);
    // Runs the statements of one schema-change step so that all of them take
    // effect or none does, also inside a transaction the caller holds.
    void executeAsOneStep(const std::string& sql);

    sqlite3* database = nullptr;
    const std::string selectAllFrom;
    const std::string createTableIfNotExists;
    const std::string insertOrReplaceInto;
    const std::string deleteFrom;
    const std::string createVirtualTableIfNotExists;
    const std::string dropTableIfExists;
    const std::string alterTable;
    const std::string renameTo;
    const std::string insertInto;
    const std::string migratePrefix;
    std::mutex corruptTablesMutex;
    std::vector<std::string> corruptTables;
    std::unique_ptr<IDatabaseErrorTracker> errorTracker;
    // Shared only so that a caller on another thread can finish its call
    // while deinit releases the pool; the connection is the one real owner.
    mutable std::mutex threadPoolMutex;
    std::shared_ptr<IDBThreadPool> threadPool;
    const std::string path;
    DBPerformanceCounters performanceCounters;
    std::atomic<bool> mInitialised{false};
    // Ordinary tasks destroyed without having run.
    std::shared_ptr<std::atomic<size_t>> mUnrunTasks = std::make_shared<std::atomic<size_t>>(0);
};

} // namespace DatabaseWrapper
