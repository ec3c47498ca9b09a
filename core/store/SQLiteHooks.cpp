#include "core/store/SQLiteHooks.h"

#include <sqlite3.h>

namespace overrideable {
std::function<int(const char*, sqlite3**)> gSQLiteOpenFunc
    = [](const char* path, sqlite3** handle) { return sqlite3_open(path, handle); };
std::function<int(sqlite3*)> gSQLiteCloseFunc = [](sqlite3* handle) { return sqlite3_close(handle); };
} // namespace overrideable
