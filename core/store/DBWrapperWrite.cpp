// Writes: batch inserts, batch deletes, deletes with a ready where text and
// the retention delete of messages.
#include "core/store/DBWrapper.h"

#include "core/runtime/Guid.h"
#include "core/store/DBLog_p.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DBWrapperException.h"
#include "core/store/SQLiteHooks.h"
#include "core/store/ScopedTransaction.h"

#include <sqlite3.h>

#include <stdexcept>

namespace DatabaseWrapper {
namespace {

// Rows after the first are bound by position, so each must name the first
// row's columns in the same order; anything else would write values into the
// wrong columns or keep the previous row's values.
bool rowsMatchFirst(const IDBWrapper::Rows& rows)
{
    const auto& first = rows.front();
    for (const auto& row : rows) {
        if (row.size() != first.size())
            return false;
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i].first != first[i].first)
                return false;
        }
    }
    return true;
}

size_t parameterCount(const DBType& value, DBOperatorType operatorType)
{
    const bool list = value.kind == DBType::TextList || value.kind == DBType::GuidList;
    return operatorType == In && list ? value.stringListValue.size() : 1;
}

// Every group supplies values for the first group's where text.
bool groupsMatchFirst(const IDBWrapper::WhereGroups& groups)
{
    const auto& first = groups.front();
    for (const auto& group : groups) {
        if (group.size() != first.size())
            return false;
        for (size_t i = 0; i < group.size(); ++i) {
            const auto& [column, value, operatorType] = group[i];
            const auto& [firstColumn, firstValue, firstOperator] = first[i];
            if (column != firstColumn || operatorType != firstOperator
                || parameterCount(value, operatorType) != parameterCount(firstValue, firstOperator))
                return false;
        }
    }
    return true;
}

// Prepares one statement and runs it once per batch entry, binding each
// entry's values in order; the statement is finalized on every path.
template <typename Batch, typename Value>
void runBatch(sqlite3* database, const std::string& sql, const Batch& batch, const std::string& label,
    const std::string& stepLabel, const std::string& table, Value value)
{
    sqlite3_stmt* statement = nullptr;
    try {
        DBCHECK(sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr),
            "Issue with preparing DB statement for " + label + " for table ", table);
        for (const auto& entry : batch) {
            uint32_t counter = 1;
            for (const auto& item : entry)
                DBWrapper::bindDBType(statement, value(item), counter, label, table);
            DBCHECK(sqlite3_step(statement), "Issue with step within " + stepLabel, table);
            DBCHECK(sqlite3_reset(statement), "Issue with reset statement within " + stepLabel, table);
        }
        sqlite3_stmt* done = statement;
        statement = nullptr;
        DBCHECK(sqlite3_finalize(done), "Issue with finalize within " + stepLabel, table);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
}

} // namespace

void DBWrapper::insertIntoDatabase(const std::string& table, Rows rows, bool omitIdColumn, std::function<void()> onDone,
    TASK_URGENCY urgency, bool useTransaction)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createDatabaseTask(
        "insertIntoDatabase::" + table,
        [weakSelf, table, rows = std::move(rows), omitIdColumn, onDone = std::move(onDone), useTransaction]() {
            auto self = weakSelf.lock();
            if (!self)
                return;
            static_cast<IDBWrapper*>(self.get())->_insertIntoDatabase(table, rows, omitIdColumn, useTransaction);
            if (onDone)
                self->createResultTask(onDone);
        },
        urgency, static_cast<TaskTypes>(0));
}

bool DBWrapper::_insertIntoDatabase(const std::string& table, const Rows& rows, bool omitIdColumn, bool useTransaction)
{
    if (!checkPreConditions())
        return false;
    if (rows.empty()) {
        DBASSERT_FAILED("!arguments.empty()", "");
        DBLOG(Warn, "Ignoring insert operation due to empty argument for table " << table);
        return false;
    }
    if (!rowsMatchFirst(rows)) {
        DBLOG(Warn, "Ignoring insert operation: rows differ from the first row's columns for table " << table);
        return false;
    }
    ScopedDBOperationTimer timer(250, {"Insertion into", table, "with", std::to_string(rows.size()), "arguments"});
    ++performanceCounters.inserts;

    std::string columns = omitIdColumn ? "(" : "(_id,";
    std::string values = omitIdColumn ? "VALUES(" : "VALUES (NULL, ";
    const auto& first = rows.front();
    for (size_t i = 0; i < first.size(); ++i) {
        if (i > 0) {
            columns += ",";
            values += ",";
        }
        columns += first[i].first;
        values += "?" + std::to_string(i + 1);
    }
    columns += ")";
    values += ")";
    const std::string sql = insertOrReplaceInto + " " + table + " " + columns + " " + values;

    try {
        ScopedTransaction transaction(
            this, std::vector<std::string>{"_insertIntoDatabase", table}, useTransaction && rows.size() > 1);
        runBatch(database, sql, rows, "InsertIntoDatabase", "InsertIntoDatabase", table,
            [](const auto& pair) -> const DBType& { return pair.second; });
        if (!transaction.commit())
            return false;
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened during insert, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::INSERT, exception.code, table);
        return false;
    } catch (const std::exception& exception) {
        DBLOG(Warn, "Could not insert image into database: " << exception.what());
        return false;
    }
    return true;
}

void DBWrapper::deleteFromDatabase(
    const std::string& table, WhereGroups whereGroups, std::function<void()> onDone, bool useTransaction)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createDatabaseTask(
        "deleteFromDatabase::" + table,
        [weakSelf, table, whereGroups = std::move(whereGroups), onDone = std::move(onDone), useTransaction]() {
            auto self = weakSelf.lock();
            if (!self)
                return;
            static_cast<IDBWrapper*>(self.get())->_deleteFromDatabase(table, whereGroups, useTransaction);
            // On the database thread, by design: the callback must not wait for this connection.
            if (onDone)
                onDone();
        },
        NORMAL, static_cast<TaskTypes>(0));
}

bool DBWrapper::_deleteFromDatabase(const std::string& table, const WhereGroups& whereGroups, bool useTransaction)
{
    if (!checkPreConditions())
        return false;
    if (whereGroups.empty()) {
        DBASSERT_FAILED("!arguments.empty()", "");
        return false;
    }
    if (!groupsMatchFirst(whereGroups)) {
        DBLOG(Warn, "Ignoring delete operation: where groups differ from the first group for table " << table);
        return false;
    }
    ++performanceCounters.deletes;
    const std::string sql = deleteFrom + " " + table + createWhereString(whereGroups.front());

    try {
        ScopedTransaction transaction(this, "_deleteFromDatabase", useTransaction && whereGroups.size() > 1);
        runBatch(
            database, sql, whereGroups, "DeleteFromDatabase", "deleteFromDatabase", table,
            [](const auto& tuple) -> const auto& { return tuple; });
        if (!transaction.commit())
            return false;
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened during delete, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::DELETE, exception.code, table);
        return false;
    }
    return true;
}

bool DBWrapper::deleteFromDatabase(const std::string& table, const std::string& whereText, bool useTransaction)
{
    if (!checkPreConditions())
        return false;
    ++performanceCounters.deletes;
    const std::string sql = deleteFrom + " " + table + whereText;
    return runDeleteStatement("deleteFromDatabase", table, sql, useTransaction);
}

bool DBWrapper::deleteDataPastRetentionDate(
    const std::vector<teliq::guid>& conversationIds, const std::string& table, const long& cutoffTime)
{
    // The handle belongs to the database thread; refuse like every other write.
    if (!checkPreConditions())
        return false;
    std::string sql = deleteFrom + " " + table + " WHERE CONVERSATION_ID IN( ";
    for (size_t i = 0; i < conversationIds.size(); ++i) {
        if (i > 0)
            sql += ", ";
        sql += DBWhereCondition::quote(conversationIds[i].toTeliqString());
    }
    sql += ") AND " + table + ".MESSAGE_PUBLISHED_TIME < " + std::to_string(static_cast<int64_t>(cutoffTime));
    return runDeleteStatement("deleteDataPastRetentionDate", table, sql, true);
}

bool DBWrapper::runDeleteStatement(
    const std::string& operation, const std::string& table, const std::string& sql, bool useTransaction)
{
    try {
        ScopedTransaction transaction(this, std::vector<std::string>{operation, table}, useTransaction);
        addSqlStatementForExecution(table, sql);
        if (!transaction.commit())
            return false;
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened during delete, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::DELETE, exception.code, table);
        return false;
    }
    return true;
}

} // namespace DatabaseWrapper
