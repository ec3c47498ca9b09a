// Reads: where texts with numbered placeholders, binding, and result rows.
#include "core/store/DBWrapper.h"

#include "core/store/DBLog_p.h"
#include "core/store/DBWrapperException.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/SQLiteHooks.h"
#include "core/store/ScopedTransaction.h"

#include <sqlite3.h>

#include <map>
#include <stdexcept>

namespace DatabaseWrapper {
namespace {

bool isList(const DBType& value)
{
    return value.kind == DBType::TextList || value.kind == DBType::GuidList;
}

struct FinalizeOnExit {
    sqlite3_stmt*& statement;
    ~FinalizeOnExit() { sqlite3_finalize(statement); }
};

std::string orderAndLimit(const std::string& orderBy, bool descending, unsigned long limit)
{
    std::string text;
    if (!orderBy.empty())
        text += " ORDER BY " + orderBy + (descending ? " DESC" : " ASC");
    if (limit != 0)
        text += " LIMIT " + std::to_string(limit);
    return text;
}

} // namespace

void DBWrapper::fetchFromDatabase(const std::string& table, const WhereList& where,
    std::function<void(const QueryResults&)> callback, unsigned long limit, const std::string& orderBy, bool descending)
{
    std::weak_ptr<DBWrapper> weakSelf = shared_from_this();
    createDatabaseTask(
        "fetchFromDatabase::" + table,
        [weakSelf, table, where, callback = std::move(callback), limit, orderBy, descending]() mutable {
            auto self = weakSelf.lock();
            if (!self)
                return;
            QueryResults results
                = static_cast<IDBWrapper*>(self.get())->_fetchFromDatabase(table, where, limit, orderBy, descending);
            self->createResultTask(
                [callback = std::move(callback), results = std::move(results)]() { callback(results); });
        },
        URGENT, static_cast<TaskTypes>(0));
}

QueryResults DBWrapper::_fetchFromDatabase(
    const std::string& table, const WhereList& where, unsigned long limit, const std::string& orderBy, bool descending)
{
    return _fetchFromDatabase(table, std::vector<std::string>{"*"}, where, limit, orderBy, descending);
}

QueryResults DBWrapper::failedFetch(const std::string& table, const std::string& what, int code)
{
    DBLOG(Warn, what);
    handleDBFailures(SQLiteOperation::SELECT, code, table);
    QueryResults results;
    results.failed = true;
    results.errorCode = code;
    return results;
}

QueryResults DBWrapper::_fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
    const WhereList& where, unsigned long limit, const std::string& orderBy, bool descending)
{
    QueryResults refused;
    refused.failed = true;
    const std::string head = makeSelectQuery(columns);
    if (head.empty())
        return refused;
    if (!checkPreConditions()) {
        refused.errorCode = kRefusedAccessCode;
        return refused;
    }
    ScopedDBOperationTimer timer(100, {"_fetchFromDatabase", table, "with", std::to_string(where.size()), "arguments"});

    const int64_t expectedRows
        = limit != 0 ? static_cast<int64_t>(limit) : (where.empty() ? _numberOfRecordsInTable(table) : 0);
    ++performanceCounters.fetches;

    const std::string sql = head + " " + table + createWhereString(where) + orderAndLimit(orderBy, descending, limit);
    return runFetch(table, sql, where, expectedRows);
}

QueryResults DBWrapper::runFetch(
    const std::string& table, const std::string& sql, const WhereList& where, int64_t expectedRows)
{
    sqlite3_stmt* statement = nullptr;
    FinalizeOnExit finalizer{statement};
    const int prepared = sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (prepared != SQLITE_OK)
        return failedFetch(table,
            "Issue with preparing DB statement for fetchFromDatabase: " + sql + ", " + getErrorForLog(prepared),
            prepared);
    try {
        uint32_t counter = 1;
        for (const auto& tuple : where)
            bindDBType(statement, tuple, counter, "FetchFromDatabase", table);
    } catch (const DBWrapperException& exception) {
        return failedFetch(table,
            "Issue with bind statement for FetchFromDatabase on " + table + ": " + exception.getLoggableError(),
            exception.code);
    } catch (const std::invalid_argument& exception) {
        DBLOG(Warn, "Bind Error: " << exception.what());
        const auto sizes = getDatabaseAndJournalSize(path);
        if (errorTracker)
            errorTracker->addError(SQLiteOperation::SELECT, 0, table, sizes.first, sizes.second);
        QueryResults refused;
        refused.failed = true;
        return refused;
    }

    QueryResults results;
    try {
        extractResultsFromStatement(statement, expectedRows, results);
    } catch (const DBWrapperException& exception) {
        return failedFetch(
            table, "Issue with step within fetchFromDatabase: " + exception.getLoggableError(), exception.code);
    }
    return results;
}

QueryResults DBWrapper::_fetchFromDatabase(const std::string& table, const std::vector<std::string>& columns,
    const std::string& whereText, unsigned long limit, const std::string& orderBy, bool descending)
{
    QueryResults refused;
    refused.failed = true;
    const std::string head = makeSelectQuery(columns);
    if (head.empty())
        return refused;
    if (!checkPreConditions()) {
        refused.errorCode = kRefusedAccessCode;
        return refused;
    }
    ScopedDBOperationTimer timer(
        100, {"_fetchFromDatabase", table, "with 'where' statement of length", std::to_string(whereText.size())});

    const int64_t expectedRows
        = limit != 0 ? static_cast<int64_t>(limit) : (whereText.empty() ? _numberOfRecordsInTable(table) : 0);
    ++performanceCounters.fetches;

    const std::string sql = head + " " + table + whereText + orderAndLimit(orderBy, descending, limit);
    return runFetch(table, sql, {}, expectedRows);
}

std::string DBWrapper::createWhereString(const WhereList& where)
{
    if (where.empty())
        return {};
    std::map<std::string, std::vector<std::pair<const WhereList::value_type*, uint32_t>>> byColumn;
    uint32_t number = 1;
    for (const auto& tuple : where) {
        byColumn[std::get<0>(tuple)].emplace_back(&tuple, number);
        const DBType& value = std::get<1>(tuple);
        if (std::get<2>(tuple) == In && isList(value))
            number += static_cast<uint32_t>(value.stringListValue.size());
        else
            number += 1;
    }

    std::string text = " WHERE ";
    bool firstGroup = true;
    for (const auto& [column, tuples] : byColumn) {
        if (!firstGroup)
            text += " AND ";
        firstGroup = false;
        text += " ( ";
        bool firstTuple = true;
        for (const auto& [tuple, k] : tuples) {
            if (!firstTuple)
                text += " OR ";
            firstTuple = false;
            text += column;
            const std::string placeholder = "?" + std::to_string(k);
            switch (std::get<2>(*tuple)) {
            case Equal:
                text += " = " + placeholder;
                break;
            case LessThan:
                text += " < " + placeholder;
                break;
            case GreaterThan:
                text += " > " + placeholder;
                break;
            case Match:
                text += " MATCH " + placeholder;
                break;
            case In: {
                text += " IN(";
                const DBType& value = std::get<1>(*tuple);
                const size_t count = isList(value) ? value.stringListValue.size() : 1;
                for (size_t i = 0; i < count; ++i) {
                    if (i > 0)
                        text += ", ";
                    text += "?" + std::to_string(k + i);
                }
                text += ")";
                break;
            }
            default:
                DBLOG(Warn, "Invalid operator in fetchFromDatabase");
                return {};
            }
        }
        text += " ) ";
    }
    return text;
}

void DBWrapper::bindDBType(
    sqlite3_stmt* statement, const DBType& value, uint32_t& counter, const std::string& label, const std::string& table)
{
    switch (value.kind) {
    case DBType::Text:
        DBCHECK(sqlite3_bind_text(statement, static_cast<int>(counter), value.stringValue.data(),
                    static_cast<int>(value.stringValue.size()), SQLITE_TRANSIENT),
            "Issue with string bind statement for " + label, table);
        ++counter;
        return;
    case DBType::Integer:
        DBCHECK(sqlite3_bind_int64(statement, static_cast<int>(counter), value.intValue),
            "Issue with integer bind statement for " + label, table);
        ++counter;
        return;
    case DBType::Image:
        if (!value.imageValue || value.imageValue->empty())
            throw std::invalid_argument("Empty image in bind statement for " + label + ", " + table);
        // The caller's value keeps the shared buffer alive while the statement runs.
        DBCHECK(sqlite3_bind_blob(statement, static_cast<int>(counter), value.imageValue->data(),
                    static_cast<int>(value.imageValue->size()), SQLITE_STATIC),
            "Issue with blob bind statement for " + label, table);
        ++counter;
        return;
    case DBType::Float:
        DBCHECK(sqlite3_bind_double(statement, static_cast<int>(counter), static_cast<double>(value.floatValue)),
            "Issue with float bind statement for " + label, table);
        ++counter;
        return;
    case DBType::TextList:
    case DBType::GuidList:
        for (const auto& text : value.stringListValue) {
            DBCHECK(sqlite3_bind_text(statement, static_cast<int>(counter), text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT),
                "Issue with string vector bind statement for " + label, table);
            ++counter;
        }
        return;
    case DBType::TextLiteral:
    case DBType::Blob:
        break;
    }
    DBASSERT_FAILED("false", "");
}

void DBWrapper::bindDBType(sqlite3_stmt* statement, const std::tuple<std::string, DBType, DBOperatorType>& where,
    uint32_t& counter, const std::string& label, const std::string& table)
{
    bindDBType(statement, std::get<1>(where), counter, label, table);
}

void DBWrapper::extractResultsFromStatement(sqlite3_stmt* statement, int64_t expectedRows, QueryResults& results)
{
    bool first = true;
    int columns = 0;
    for (;;) {
        const int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_DONE)
            return;
        if (stepped != SQLITE_ROW) {
            // An error part-way through must never read as the end of the rows.
            results.columnNames.clear();
            results.values.clear();
            throw DBWrapperException(stepped, "Error within SQL execution, Issue with step while reading rows");
        }
        if (first) {
            first = false;
            columns = sqlite3_data_count(statement);
            if (expectedRows >= 0) {
                // Capped before multiplying, so a huge limit cannot overflow.
                const int64_t wanted
                    = std::min<int64_t>(std::min<int64_t>(expectedRows, 1000000) * columns, 1000000) + 10;
                if (results.values.capacity() < static_cast<size_t>(wanted))
                    results.values.reserve(static_cast<size_t>(wanted));
            }
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(statement, c);
                results.columnNames.emplace_back(name ? name : "");
            }
        }
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(statement, c);
            switch (type) {
            case SQLITE_INTEGER:
                results.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                results.values.emplace_back(static_cast<float>(sqlite3_column_double(statement, c)));
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text == nullptr)
                    results.values.emplace_back(std::string("NULL"));
                else
                    results.values.emplace_back(
                        std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, c))));
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, c));
                const int size = sqlite3_column_bytes(statement, c);
                if (bytes == nullptr || size <= 0) {
                    DBLOG(Warn, "Blob seems to be invalid when reading back from the DB.");
                    results.values.emplace_back(std::vector<unsigned char>());
                } else {
                    results.values.emplace_back(std::vector<unsigned char>(bytes, bytes + size));
                }
                break;
            }
            case SQLITE_NULL:
                results.values.emplace_back(std::string());
                break;
            default:
                DBLOG(Warn, "Invalid column type found: " << type);
                results.values.emplace_back(std::string());
                break;
            }
        }
    }
}

int64_t DBWrapper::_numberOfRecordsInTable(const std::string& table)
{
    const std::string sql = "select count(*) from " + table;
    sqlite3_stmt* statement = nullptr;
    FinalizeOnExit finalizer{statement};
    if (sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        return 0;
    if (sqlite3_step(statement) == SQLITE_ROW)
        return sqlite3_column_int64(statement, 0);
    return 0;
}

} // namespace DatabaseWrapper
