#include "core/store/DatabaseErrorTracker.h"

#include "core/constants/ComponentConstants.h"
#include "core/constants/ServiceTelemetry.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBLog_p.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr uint64_t kReportPeriodMs = 36000000; // 10 hours

struct ErrorReport {
    std::string operation;
    std::vector<int32_t> errorCodes;
    std::string tableName;
    int64_t dbSizeBytes;
    int64_t journalSizeBytes;
};

} // namespace

class DatabaseErrorTrackerImpl : public std::enable_shared_from_this<DatabaseErrorTrackerImpl> {
public:
    DatabaseErrorTrackerImpl(
        teliq::handle<ITelemetryService> telemetryService, std::shared_ptr<ITimerManager> timerManager)
        : telemetryService(std::move(telemetryService))
        , timerManager(std::move(timerManager))
    {
    }

    void addError(const std::string& operation, int errorCode, const std::string& tableName, long long dbSizeBytes,
        long long journalSizeBytes)
    {
        if (errorCode == SQLITE_OK || errorCode == SQLITE_ROW || errorCode == SQLITE_DONE)
            return;
        std::lock_guard lock(reportsMutex);
        setupTimer();
        auto found = std::find_if(
            reports.begin(), reports.end(), [&](const auto& report) { return report->operation == operation; });
        if (found == reports.end()) {
            reports.push_back(std::make_shared<ErrorReport>(
                ErrorReport{operation, {errorCode}, tableName, dbSizeBytes, journalSizeBytes}));
            return;
        }
        auto& codes = (*found)->errorCodes;
        if (std::find(codes.begin(), codes.end(), errorCode) == codes.end())
            codes.push_back(errorCode);
    }

    // Each run sends what was collected since the last one, once.
    void sendReports()
    {
        std::vector<std::shared_ptr<ErrorReport>> pending;
        {
            std::lock_guard lock(reportsMutex);
            pending.swap(reports);
        }
        std::shared_ptr<ITelemetryService> telemetry
            = static_cast<std::weak_ptr<ITelemetryService>>(telemetryService).lock();
        if (!telemetry)
            return;
        for (const auto& report : pending) {
            for (int32_t code : report->errorCodes) {
                auto node = telemetry->createEmptyNode();
                node->attachString(FailureTelemetryRecord::eventName, SQLITE_TELEMETRY_ERROR_NAME);
                node->attachString(FailureTelemetryRecord::exceptionType, report->operation);
                node->attachInteger(FailureTelemetryRecord::errorCode, code);
                node->attachString(DatabaseTelemetry::tableName, report->tableName);
                node->attachDouble(DatabaseTelemetry::dbSizeBytes, static_cast<double>(report->dbSizeBytes));
                node->attachDouble(
                    DatabaseTelemetry::dbSizeJouranlBytes, static_cast<double>(report->journalSizeBytes));
                node->attachString(FailureTelemetryRecord::exceptionMessage, sqlite3_errstr(code));
                telemetry->sendEvent(node, FailureTelemetryRecord::eventType,
                    static_cast<model::TelemetryMetricCategory>(0), true, true, true, false);
            }
        }
    }

    // Released with the tracker: destroying the handle destroys the timer.
    std::unique_ptr<teliq::TimerImpl> timer;

private:
    void setupTimer()
    {
        if (timer && timerManager && timerManager->exists(timer->id()))
            return;
        if (!timerManager) {
            DBLOG(Error, "No timer manager; database failures are kept until one exists.");
            return;
        }
        std::weak_ptr<DatabaseErrorTrackerImpl> weakSelf = weak_from_this();
        timer = timerManager->createTimer(kReportPeriodMs, kReportPeriodMs, [weakSelf]() {
            if (auto self = weakSelf.lock())
                self->sendReports();
        });
    }

    teliq::handle<ITelemetryService> telemetryService;
    std::shared_ptr<ITimerManager> timerManager;
    std::vector<std::shared_ptr<ErrorReport>> reports;
    std::mutex reportsMutex;
};

DatabaseErrorTracker::DatabaseErrorTracker(const teliq::handle<ICoreFramework>& coreFramework)
{
    auto framework = coreFramework.get_shared();
    impl = std::make_shared<DatabaseErrorTrackerImpl>(
        framework->getTelemetryService(), coreFramework.get_shared()->getTimerManager());
}

DatabaseErrorTracker::~DatabaseErrorTracker() = default;

void DatabaseErrorTracker::addError(const std::string& operation, int errorCode, const std::string& tableName,
    long long dbSizeBytes, long long journalSizeBytes)
{
    impl->addError(operation, errorCode, tableName, dbSizeBytes, journalSizeBytes);
}
