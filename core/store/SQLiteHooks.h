// Replaceable open and close of SQLite handles. The operation names of
// reported failures are shared constants.
#pragma once

#include "core/constants/ComponentConstants.h"

#include <functional>
#include <string>

struct sqlite3;

namespace overrideable {
// Default sqlite3_open: read-write, creating the file when missing.
extern std::function<int(const char* path, sqlite3** handle)> gSQLiteOpenFunc;
// Default sqlite3_close.
extern std::function<int(sqlite3*)> gSQLiteCloseFunc;
} // namespace overrideable
