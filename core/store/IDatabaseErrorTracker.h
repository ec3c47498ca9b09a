// The per-connection collector of database failures.
#pragma once

#include <string>

class IDatabaseErrorTracker {
public:
    virtual ~IDatabaseErrorTracker() = default;
    // Records one failed operation; SQLite's 0, 100 and 101 are not failures.
    virtual void addError(const std::string& operation, int errorCode, const std::string& tableName,
        long long dbSizeBytes, long long journalSizeBytes)
        = 0;
};
