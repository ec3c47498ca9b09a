// Failures of SQLite statements inside the access layer.
#pragma once

#include <stdexcept>
#include <string>

// "error_code: <code> (<SQLite's symbolic name>)".
std::string getErrorForLog(int code);

class DBWrapperException : public std::logic_error {
public:
    DBWrapperException(int code, const std::string& text)
        : std::logic_error(text)
        , code(code)
    {
    }

    std::string getLoggableError() const { return std::string(what()) + ", " + getErrorForLog(code); }

    // SQLite's (possibly extended) result code, or 102 for a refused access.
    int code;
};

namespace DatabaseWrapper {
// Code of a statement refused because it was not run on the database thread.
constexpr int kRefusedAccessCode = 102;
} // namespace DatabaseWrapper
