// Replaceable open and close of SQLite handles, and the operation names under
// which database failures are reported.
#pragma once

#include <functional>
#include <string>

struct sqlite3;

namespace overrideable {
// Default sqlite3_open: read-write, creating the file when missing.
extern std::function<int(const char* path, sqlite3** handle)> gSQLiteOpenFunc;
// Default sqlite3_close.
extern std::function<int(sqlite3*)> gSQLiteCloseFunc;
} // namespace overrideable

namespace SQLiteOperation {
extern const std::string OPEN;
extern const std::string INSERT;
extern const std::string CREATE;
extern const std::string DELETE;
extern const std::string UPDATE;
extern const std::string SELECT;
extern const std::string TRANSACTION;
extern const std::string INVALID;
extern const std::string DROP;
} // namespace SQLiteOperation

// Table name of failures that concern no table.
extern const std::string SQLITE_TELEMETRY_TABLE_NAME_NA;
