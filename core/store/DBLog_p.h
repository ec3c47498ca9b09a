// Logging and assertion reporting inside the SQLite access layer.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace DatabaseWrapper::detail {

enum LogLevel : int { Detail = 2, Debug = 3, Info = 4, Warn = 5, Error = 6 };

void log(int level, const std::string& text, int line, const char* file, const char* function);

// Logs "Assertion failed: <expression>[ with message: <message>]" at Error and
// calls the assertion hook; the caller then carries on.
// Milliseconds since 1970, from the core's replaceable clock.
int64_t nowUTC();

void assertFailed(
    const std::string& expression, const std::string& message, int line, const char* file, const char* function);

} // namespace DatabaseWrapper::detail

#define DBLOG(level, streamed)                                                                                         \
    do {                                                                                                               \
        std::ostringstream dblogStream_;                                                                               \
        dblogStream_ << streamed;                                                                                      \
        ::DatabaseWrapper::detail::log(                                                                                \
            ::DatabaseWrapper::detail::level, dblogStream_.str(), __LINE__, __FILE__, __func__);                       \
    } while (0)

#define DBASSERT_FAILED(expression, message)                                                                           \
    ::DatabaseWrapper::detail::assertFailed(expression, message, __LINE__, __FILE__, __func__)

// Checks an SQLite result and builds the failure message only on failure:
// binds, steps and resets run once per value or row of a batch.
#define DBCHECK(call, message, table)                                                                                  \
    do {                                                                                                               \
        const int dbcheckCode_ = (call);                                                                               \
        if (dbcheckCode_ != 0 && dbcheckCode_ != 100 && dbcheckCode_ != 101)                                           \
            ::DatabaseWrapper::DBWrapper::throwIfError(dbcheckCode_, message, table);                                  \
    } while (0)
