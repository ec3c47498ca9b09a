// Collects the failures of one connection by operation and distinct SQLite
// code, and sends them to telemetry as "Failures" events every 10 hours.
#pragma once

#include "core/runtime/Handle.h"
#include "core/store/IDatabaseErrorTracker.h"

#include <memory>
#include <string>

class ICoreFramework;
class DatabaseErrorTrackerImpl;

class DatabaseErrorTracker : public IDatabaseErrorTracker {
public:
    // Takes the telemetry service and the timer manager from the framework;
    // throws teliq::expired_reference_exception when the framework is gone.
    explicit DatabaseErrorTracker(const teliq::handle<ICoreFramework>& coreFramework);
    ~DatabaseErrorTracker() override;

    void addError(const std::string& operation, int errorCode, const std::string& tableName, long long dbSizeBytes,
        long long journalSizeBytes) override;

private:
    std::shared_ptr<DatabaseErrorTrackerImpl> impl;
};
