// Schema statements: tables, full-text tables, indexes, delete triggers and
// the table operations of migrations.
#include "core/store/DBWrapper.h"

#include "core/store/DBLog_p.h"
#include "core/store/DBWrapperException.h"
#include "core/store/Joined_p.h"
#include "core/store/SQLiteHooks.h"

#include <sqlite3.h>

namespace DatabaseWrapper {
namespace {

using detail::joined;

void removeAll(std::string& text, char c)
{
    std::erase(text, c);
}

} // namespace

void DBWrapper::createTables(const std::vector<Schemas>& tables, const std::vector<Schemas>& fullTextTables)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createInitialiserDatabaseTask(
        "createTables",
        [weakSelf, tables, fullTextTables]() {
            auto self = weakSelf.lock();
            if (!self)
                return;
            for (const auto& schema : tables) {
                try {
                    self->executeDatabaseQuery(
                        self->createTableIfNotExists + " " + schema.tableName + schema.schema(), true);
                } catch (const DBWrapperException& exception) {
                    DBLOG(Warn, "SQL error happened while creating tables: " << exception.getLoggableError());
                    self->handleDBFailures(SQLiteOperation::CREATE, exception.code, schema.tableName);
                }
            }
            for (const auto& schema : fullTextTables) {
                try {
                    self->executeDatabaseQuery(
                        self->createVirtualTableIfNotExists + " " + schema.tableName + " USING fts5" + schema.schema(),
                        true);
                } catch (const DBWrapperException& exception) {
                    DBLOG(Warn, "SQL error happened while creating virtual tables: " << exception.getLoggableError());
                    self->handleDBFailures(SQLiteOperation::CREATE, exception.code, schema.tableName);
                }
            }
        },
        NORMAL, static_cast<TaskTypes>(0));
}

void DBWrapper::createIndex(const std::string& table, const std::vector<std::string>& columns)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createInitialiserDatabaseTask(
        "createIndex::" + table,
        [weakSelf, table, columns]() {
            if (auto self = weakSelf.lock())
                static_cast<IDBWrapper*>(self.get())->createIndexSync(table, columns);
        },
        NORMAL, static_cast<TaskTypes>(0));
}

void DBWrapper::createIndexSync(const std::string& table, const std::vector<std::string>& columns)
{
    const std::string columnList = joined(columns, ",");
    std::string name = table + columnList + "_index";
    removeAll(name, ',');
    removeAll(name, ' ');
    try {
        executeDatabaseQuery("CREATE INDEX IF NOT EXISTS " + name + " ON " + table + "(" + columnList + ")", true);
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened while creating index, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::CREATE, exception.code, table);
    }
}

void DBWrapper::createUniqueIndex(const std::string& table, const std::vector<std::string>& columns)
{
    if (!checkPreConditions())
        return;
    std::string name = table;
    std::string columnList;
    for (size_t i = 0; i < columns.size(); ++i) {
        name += columns[i];
        columnList += (i == 0 ? " " : ", ") + columns[i];
    }
    name += "_uindex";
    try {
        executeDatabaseQuery(
            "CREATE UNIQUE INDEX IF NOT EXISTS " + name + " ON " + table + "(" + columnList + ")", true);
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened while creating unique index, " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::CREATE, exception.code, table);
    }
}

bool DBWrapper::executeSync(const std::string& sql)
{
    try {
        executeDatabaseQuery(sql, true);
        return true;
    } catch (const DBWrapperException& exception) {
        handleDBFailures(SQLiteOperation::UPDATE, exception.code, std::string());
        return false;
    }
}

void DBWrapper::createDeleteTrigger(const std::string& parentTable, const std::string& parentColumn,
    const std::string& childTable, const std::string& childColumn)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createInitialiserDatabaseTask(
        "createDeleteTrigger::" + parentTable,
        [weakSelf, parentTable, parentColumn, childTable, childColumn]() {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const std::string name = parentTable + parentColumn + childTable + childColumn;
            const std::string sql = "CREATE TRIGGER IF NOT EXISTS " + name + "\nBEFORE DELETE ON " + parentTable
                + "\nFOR EACH ROW BEGIN" + "\n  DELETE FROM " + childTable + " WHERE " + childColumn + " = OLD."
                + parentColumn + ";" + "\nEND;";
            try {
                self->executeDatabaseQuery(sql, true);
            } catch (const DBWrapperException& exception) {
                DBLOG(Warn, "SQL error happened while creating trigger: " << exception.getLoggableError());
                self->handleDBFailures(SQLiteOperation::CREATE, exception.code, parentTable);
            }
        },
        NORMAL, static_cast<TaskTypes>(0));
}

void DBWrapper::executeAsOneStep(const std::string& sql)
{
    if (!checkPreConditions())
        throw DBWrapperException(kRefusedAccessCode, "Failed to execute DB query");
    // Without this a failing CREATE would leave its table dropped or renamed away.
    if (sqlite3_exec(database, "SAVEPOINT teliq_schema_step;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        executeDatabaseQuery(sql, true);
        return;
    }
    try {
        executeDatabaseQuery(sql, true);
    } catch (...) {
        // Fails harmlessly when SQLite has already rolled back the whole transaction.
        sqlite3_exec(database, "ROLLBACK TO teliq_schema_step;RELEASE teliq_schema_step;", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(database, "RELEASE teliq_schema_step;", nullptr, nullptr, nullptr);
}

bool DBWrapper::dropAndCreateTablesSync(const std::vector<Schemas>& schemas)
{
    bool result = true;
    for (const auto& schema : schemas) {
        const std::string sql = dropTableIfExists + " " + schema.tableName + ";" + createTableIfNotExists + " "
            + schema.tableName + schema.schema() + ";";
        try {
            executeAsOneStep(sql);
        } catch (const DBWrapperException& exception) {
            DBLOG(Warn, "SQL error happened while dropping/creating tables: " << exception.getLoggableError());
            handleDBFailures(SQLiteOperation::CREATE, exception.code, schema.tableName);
            result = false;
        }
    }
    return result;
}

bool DBWrapper::backupAndCreateNewTablesSync(const std::vector<Schemas>& schemas)
{
    bool result = true;
    for (const auto& schema : schemas) {
        const std::string backup = migratePrefix + schema.tableName;
        const std::string sql = dropTableIfExists + " " + backup + ";" + alterTable + " " + schema.tableName + " "
            + renameTo + " " + backup + ";" + createTableIfNotExists + " " + schema.tableName + schema.schema() + ";";
        try {
            executeAsOneStep(sql);
        } catch (const DBWrapperException& exception) {
            DBLOG(Warn, "SQL error happened while backing up/creating tables: " << exception.getLoggableError());
            handleDBFailures(SQLiteOperation::CREATE, exception.code, schema.tableName);
            result = false;
        }
    }
    return result;
}

bool DBWrapper::simpleCopyTableContents(
    const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns)
{
    std::vector<std::string> targets;
    std::vector<std::string> sources;
    for (const auto& [target, source] : columns) {
        targets.push_back(target);
        sources.push_back(source);
    }
    const std::string backup = migratePrefix + table;
    const std::string sql = insertInto + " " + table + " (" + joined(targets, ", ") + ") " + "SELECT "
        + joined(sources, ", ") + " FROM " + backup + ";" + dropTableIfExists + " " + backup + ";";
    try {
        executeAsOneStep(sql);
    } catch (const DBWrapperException& exception) {
        DBLOG(Warn, "SQL error happened while migrating data for table: " << exception.getLoggableError());
        handleDBFailures(SQLiteOperation::INSERT, exception.code, table);
        return false;
    }
    return true;
}

void DBWrapper::vacuum()
{
    executeDatabaseQuery("VACUUM", false);
}

} // namespace DatabaseWrapper
