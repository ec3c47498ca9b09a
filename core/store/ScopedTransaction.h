// Scope guards for the database thread: a transaction that commits or rolls
// back at the end of a block, and a log line for slow operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseWrapper {

class IDBWrapper;

// When enabled, begins a transaction at construction; the destructor commits
// it when `success` was set, and rolls it back otherwise. A caller that
// reports the outcome ends the scope with commit(), since the work only
// counts once the commit has succeeded.
class ScopedTransaction {
public:
    ScopedTransaction(IDBWrapper* wrapper, const std::vector<std::string>& names, bool enabled);
    ScopedTransaction(IDBWrapper* wrapper, const std::string& name, bool enabled);
    ~ScopedTransaction();

    // Sets `success` and ends the transaction now. True when the work is
    // kept: committed, or run without a transaction of the scope's own. A
    // failed commit is rolled back and `success` is false again.
    bool commit();

    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    IDBWrapper* wrapper;
    bool enabled;
    bool success = false;
    std::string name;
    int64_t startTimeMs = 0;

private:
    bool end();

    bool mEnded = false;
};

// Logs "<labels> took <n> ms" at Warn when the scope lasted longer than the threshold.
class ScopedDBOperationTimer {
public:
    ScopedDBOperationTimer(int64_t thresholdMs, const std::vector<std::string>& labels);
    ~ScopedDBOperationTimer();

    ScopedDBOperationTimer(const ScopedDBOperationTimer&) = delete;
    ScopedDBOperationTimer& operator=(const ScopedDBOperationTimer&) = delete;

    int64_t thresholdMs;
    int64_t startTimeMs;
    std::string name;
};

} // namespace DatabaseWrapper
