#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ITelemetryService.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using FileTransferUtils::Samples;

// Records every call of the telemetry operations the transfer utilities use.
class RecordingTelemetry : public ITelemetryService {
public:
    struct Update {
        std::string recordId;
        std::string key;
        double value;
        bool isDouble;
    };

    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string&,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
    }
    void introduceEvent(const std::string& recordName, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category) override
    {
        EXPECT_EQ(recordName, "file_transfer_record");
        introduced.push_back({recordId, eventType, node, category});
    }
    void updateInteger(const std::string& recordName, const std::string& recordId, const std::string& key, int value,
        bool flag) override
    {
        EXPECT_EQ(recordName, "file_transfer_record");
        EXPECT_FALSE(flag);
        updates.push_back({recordId, key, double(value), false});
    }
    void updateDouble(const std::string& recordName, const std::string& recordId, const std::string& key, double value,
        bool flag) override
    {
        EXPECT_EQ(recordName, "file_transfer_record");
        EXPECT_FALSE(flag);
        updates.push_back({recordId, key, value, true});
    }
    void markEventSubmittable(
        const std::string& recordName, const std::string& recordId, bool a, bool b, bool c) override
    {
        EXPECT_EQ(recordName, "file_transfer_record");
        submitted.push_back({recordId, {a, b, c}});
    }

    struct Introduced {
        std::string recordId;
        std::string eventType;
        std::shared_ptr<model::TelemetryEventNode> node;
        model::TelemetryMetricCategory category;
    };
    std::vector<Introduced> introduced;
    std::vector<Update> updates;
    std::vector<std::pair<std::string, std::vector<bool>>> submitted;
};

class FileTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = TimeUtils::overrideable::g_getNowFunc;
        TimeUtils::overrideable::g_getNowFunc = [this] { return now; };
    }
    void TearDown() override { TimeUtils::overrideable::g_getNowFunc = saved; }

    long now = 1000000;
    decltype(TimeUtils::overrideable::g_getNowFunc) saved;
    std::shared_ptr<RecordingTelemetry> service = std::make_shared<RecordingTelemetry>();
    teliq::handle<ITelemetryService> telemetry{std::shared_ptr<ITelemetryService>(service)};
};

TEST_F(FileTransfer, OpensRecordWithNeutralValues)
{
    const auto first = FileTransferUtils::initiateTelemetryRecord(telemetry, "file", "client_file_upload");
    const auto second = FileTransferUtils::initiateTelemetryRecord(telemetry, "thumbnail", "client_file_download");
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(first, second);
    ASSERT_EQ(service->introduced.size(), 2u);
    const auto& record = service->introduced[0];
    EXPECT_EQ(record.recordId, first.toTeliqString());
    EXPECT_EQ(record.eventType, "client_file_upload");
    EXPECT_EQ(record.category, model::OPERATIONAL);

    using Value = model::TelemetryEventNode::Value;
    const std::vector<std::pair<std::string, Value>> expected{
        {"data_type", std::string("file")},
        {"server_interaction_duration", 0},
        {"cdn_duration_from_first_record_to_end", 0},
        {"cdn_duration_to_first_record", 0},
        {"estimated_transfer_speed_kbps", 0},
        {"content_size_bytes", 0},
        {"storage_tracking_id", std::string("unknown")},
        {"http_status", 0},
        {"error_code", 0},
        {"error_description", std::string()},
    };
    EXPECT_EQ(record.node->fields(), expected);
}

TEST_F(FileTransfer, MonitorTimeStampsReportsAndSharesSamples)
{
    std::vector<Samples> seen;
    std::vector<std::string> texts;
    auto monitor = FileTransferUtils::make_monitor(
        [&](int progress, bool finished, const std::string& text, const Samples& samples) {
            seen.push_back(samples);
            texts.push_back(std::to_string(progress) + (finished ? "+" : "-") + text);
        });
    auto copy = monitor;
    std::function<void(int, bool, const std::string&)> asTransferCallback = copy;

    now += 200;
    monitor(10, false, std::string("a"));
    now += 1000;
    asTransferCallback(100, true, "b");

    EXPECT_EQ(texts, (std::vector<std::string>{"10-a", "100+b"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Samples{{0, 1000000}, {10, 1000200}}));
    EXPECT_EQ(seen[1], (Samples{{0, 1000000}, {10, 1000200}, {100, 1001200}}));
    EXPECT_EQ(*monitor.samples, seen[1]);
}

TEST_F(FileTransfer, ReportsDurationsAndSpeed)
{
    struct Case {
        Samples samples;
        uint64_t fileSize;
        int32_t failed;
        bool timed;
        int d1;
        int d2;
        double speed;
    } cases[] = {
        {{{0, 0}, {10, 200}, {100, 1200}}, 1000000, 0, true, 200, 1000, 900.0},
        {{{0, 0}, {100, 500}}, 50000, 0, true, 500, 0, 100.0},
        {{{0, 0}, {30, 100}, {60, 100}}, 1000, 0, true, 100, 0, 0.3 * 1000 / 100},
        {{{0, 0}}, 1234, 1, false, 0, 0, 0},
        // No time passed at all: no rate rather than an infinite one.
        {{{0, 7}, {100, 7}}, 5000, 0, true, 0, 0, 0.0},
        // Larger than the record's 32-bit field: capped, never negative.
        {{{0, 0}, {100, 1000}}, 5000000000ULL, 0, true, 1000, 0, 5000000.0},
    };
    for (const auto& c : cases) {
        service->updates.clear();
        service->submitted.clear();
        FileTransferUtils::DataTransferStats stats;
        stats.failed = c.failed;
        stats.fileSize = c.fileSize;
        stats.recordId = teliq::guid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
        stats.samples = c.samples;
        FileTransferUtils::reportDataTransferTelemetry(telemetry, stats);

        std::vector<std::string> keys;
        for (const auto& u : service->updates) {
            EXPECT_EQ(u.recordId, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
            keys.push_back(u.key);
        }
        if (c.timed) {
            ASSERT_EQ(keys,
                (std::vector<std::string>{"cdn_duration_to_first_record", "cdn_duration_from_first_record_to_end",
                    "estimated_transfer_speed_kbps", "content_size_bytes"}));
            EXPECT_EQ(service->updates[0].value, c.d1);
            EXPECT_EQ(service->updates[1].value, c.d2);
            EXPECT_TRUE(service->updates[2].isDouble);
            EXPECT_DOUBLE_EQ(service->updates[2].value, c.speed);
        } else {
            ASSERT_EQ(keys, std::vector<std::string>{"content_size_bytes"});
        }
        const double size = service->updates.back().value;
        EXPECT_EQ(size, c.fileSize > 2147483647u ? 2147483647.0 : double(c.fileSize));
        ASSERT_EQ(service->submitted.size(), 1u);
        EXPECT_EQ(service->submitted[0].second, (std::vector<bool>{false, c.failed == 0, false}));
    }
}

TEST_F(FileTransfer, ExpiredServiceThrows)
{
    teliq::handle<ITelemetryService> gone;
    {
        auto temporary = std::make_shared<RecordingTelemetry>();
        gone = std::shared_ptr<ITelemetryService>(temporary);
    }
    EXPECT_THROW(FileTransferUtils::initiateTelemetryRecord(gone, "file", "client_file_upload"),
        teliq::expired_reference_exception);
}

} // namespace
