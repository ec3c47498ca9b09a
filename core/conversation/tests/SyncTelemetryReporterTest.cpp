// How a sync phase's record ends: submitted with its outcome, or discarded
// (periodic and nothing added, failed with the event channel lost, or the
// reporter let go of while its record is still open).
#include "core/conversation/SyncTelemetryReporter.h"
#include "core/conversation/tests/SyncTestSupport.h"

namespace {

class TelemetryCore : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<synctest::SyncTelemetry> telemetry = std::make_shared<synctest::SyncTelemetry>();
};

struct SyncTelemetryReporterTest : ::testing::Test {
    std::shared_ptr<TelemetryCore> core = std::make_shared<TelemetryCore>();
    teliq::handle<ICoreFramework> handle{std::static_pointer_cast<ICoreFramework>(core)};

    std::shared_ptr<SyncTelemetryReporter> mainSync(bool periodic)
    {
        auto reporter = std::make_shared<SyncTelemetryReporter>(handle);
        reporter->initiateTelemetryRecord(handle, 0, 0, false, periodic);
        return reporter;
    }
    synctest::SyncTelemetry::Record only()
    {
        const auto all = core->telemetry->syncRecords();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? synctest::SyncTelemetry::Record() : all.front();
    }
};

TEST_F(SyncTelemetryReporterTest, EachEndingSubmitsOrDiscardsTheRecord)
{
    struct Case {
        const char* name;
        bool periodic;
        unsigned added;
        bool channelLost;
        teliq::Result outcome;
        bool discarded;
        std::string success;
        std::string errorCode;
    };
    auto status = teliq::Result::FailedResultWithStatusCode(503, 0);
    status.message = "unavailable";
    const Case cases[] = {
        {"periodic, nothing added", true, 0, false, teliq::Result(), true, "false", "0"},
        {"periodic, messages added", true, 2, false, teliq::Result(), false, "true", "0"},
        {"not periodic, nothing added", false, 0, false, teliq::Result(), false, "true", "0"},
        {"failed, channel lost", false, 0, true, status, true, "false", "0"},
        {"failed, HTTP status as code", false, 0, false, status, false, "false", "503"},
        {"failed, service code", false, 0, false, teliq::Result::FailedResult(1600, "", ""), false, "false", "1600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core->telemetry = std::make_shared<synctest::SyncTelemetry>();
        auto reporter = mainSync(c.periodic);
        reporter->incrementValue("number_of_messages_added", c.added);
        reporter->reportTelemetry(c.channelLost, c.outcome, 4);
        EXPECT_FALSE(reporter->isOpen());
        const auto record = only();
        EXPECT_EQ(record.discarded, c.discarded);
        EXPECT_EQ(record.submitted, !c.discarded);
        EXPECT_EQ(record.fields.at("success"), c.success);
        EXPECT_EQ(record.fields.at("error_code"), c.errorCode);
        if (!c.discarded) {
            EXPECT_EQ(record.fields.at("number_of_extra_syncs"), "4");
            EXPECT_EQ(record.stamps,
                (std::vector<std::string>{
                    "start sync_time", "end sync_time", "start db_write_time", "end db_write_time"}));
        }
        // A second report and later counts change nothing.
        reporter->reportTelemetry(false, teliq::Result(), 9);
        reporter->incrementValue("activities_synced", 5);
        EXPECT_EQ(only().fields.at("activities_synced"), "0");
    }
}

TEST_F(SyncTelemetryReporterTest, AReporterLetGoOfWithItsRecordOpenDiscardsIt)
{
    auto reporter = std::make_shared<SyncTelemetryReporter>(handle, 2);
    ASSERT_TRUE(reporter->isOpen());
    reporter.reset();
    const auto record = only();
    EXPECT_TRUE(record.discarded);
    EXPECT_EQ(record.fields.at("phase"), "2");
    EXPECT_EQ(record.fields.at("initial_sync"), "true");
    EXPECT_EQ(record.fields.at("seconds_since_last_sync"), "0");
}

} // namespace
