#include "core/store/SQLiteHooks.h"

#include <sqlite3.h>

namespace overrideable {
std::function<int(const char*, sqlite3**)> gSQLiteOpenFunc
    = [](const char* path, sqlite3** handle) { return sqlite3_open(path, handle); };
std::function<int(sqlite3*)> gSQLiteCloseFunc = [](sqlite3* handle) { return sqlite3_close(handle); };
} // namespace overrideable

namespace SQLiteOperation {
const std::string OPEN = "open";
const std::string INSERT = "insert";
const std::string CREATE = "create";
const std::string DELETE = "delete";
const std::string UPDATE = "update";
const std::string SELECT = "select";
const std::string TRANSACTION = "transaction";
const std::string INVALID = "integrity";
const std::string DROP = "drop";
} // namespace SQLiteOperation

const std::string SQLITE_TELEMETRY_TABLE_NAME_NA = "n/a";
