#include "core/store/ScopedTransaction.h"

#include "core/store/DBLog_p.h"
#include "core/store/IDBWrapper.h"
#include "core/store/Joined_p.h"

#include <chrono>

namespace DatabaseWrapper {
namespace {

int64_t nowMs()
{
    return detail::nowUTC();
}

using detail::joined;

} // namespace

ScopedTransaction::ScopedTransaction(IDBWrapper* wrapper, const std::vector<std::string>& names, bool enabled)
    : wrapper(wrapper)
    , enabled(enabled)
    , name(enabled ? joined(names, "::") : std::string())
{
    if (enabled) {
        wrapper->startTransaction();
        startTimeMs = nowMs();
    }
}

ScopedTransaction::ScopedTransaction(IDBWrapper* wrapper, const std::string& name, bool enabled)
    : wrapper(wrapper)
    , enabled(enabled)
    , name(name)
{
    if (enabled) {
        wrapper->startTransaction();
        startTimeMs = nowMs();
    }
}

ScopedTransaction::~ScopedTransaction()
{
    try {
        end();
    } catch (...) {
        // A destructor never throws; the transaction operations log their own failures.
    }
}

bool ScopedTransaction::commit()
{
    success = true;
    return end();
}

bool ScopedTransaction::end()
{
    if (!enabled || mEnded)
        return success;
    mEnded = true;
    const int64_t elapsed = nowMs() - startTimeMs;
    if (success) {
        if (!wrapper->commitTransaction()) {
            success = false;
            DBLOG(Warn, "Transaction: " << name << " failed to commit. Time taken: " << elapsed << " ms");
            return false;
        }
        if (elapsed >= 251)
            DBLOG(Warn, "Transaction: " << name << " took " << elapsed << " ms");
    } else {
        wrapper->rollbackTransaction();
        DBLOG(Warn, "Transaction: " << name << " was rolled back. Time taken: " << elapsed << " ms");
    }
    return success;
}

ScopedDBOperationTimer::ScopedDBOperationTimer(int64_t thresholdMs, const std::vector<std::string>& labels)
    : thresholdMs(thresholdMs)
    , startTimeMs(nowMs())
    , name(joined(labels, " "))
{
}

ScopedDBOperationTimer::~ScopedDBOperationTimer()
{
    try {
        const int64_t elapsed = nowMs() - startTimeMs;
        if (elapsed > thresholdMs)
            DBLOG(Warn, name << " took " << elapsed << " ms");
    } catch (...) {
    }
}

} // namespace DatabaseWrapper
