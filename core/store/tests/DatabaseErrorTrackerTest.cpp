// The error tracker groups failures by operation and distinct code, and sends
// them when its report timer fires.
#include "core/store/DatabaseErrorTracker.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Timers fire only when the test says so.
class ManualTimers : public ITimerManager, public std::enable_shared_from_this<ManualTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t, const std::function<void()>&) override
    {
        return nullptr;
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t, std::function<void()>&&) override { return nullptr; }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, callback), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, callback), weak_from_this());
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override
    {
        delays.emplace_back(delayMs, periodMs);
        timers[++lastId] = callback;
        return lastId;
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        return create(delayMs, periodMs, static_cast<const std::function<void()>&>(callback));
    }
    bool destroy(uint64_t id) override { return timers.erase(id) > 0; }
    bool exists(uint64_t id) override { return timers.count(id) > 0; }

    void fireAll()
    {
        auto copy = timers;
        for (auto& [id, callback] : copy)
            callback();
    }

    std::map<uint64_t, std::function<void()>> timers;
    std::vector<std::pair<uint64_t, uint64_t>> delays;
    uint64_t lastId = 0;
};

struct SentEvent {
    std::vector<model::TelemetryEventNode::Field> fields;
    std::string eventType;
    int category;
    bool flags[4];
};

class RecordingTelemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category, bool sendNow, bool persistent, bool success, bool userFailed) override
    {
        sent.push_back({node->fields(), eventType, category, {sendNow, persistent, success, userFailed}});
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }

    std::vector<SentEvent> sent;
};

class FakeFramework : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }

    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

using Value = model::TelemetryEventNode::Value;

TEST(DatabaseErrorTrackerTest, GroupsByOperationAndSendsEachCodeOncePerRun)
{
    auto framework = std::make_shared<FakeFramework>();
    auto tracker = std::make_unique<DatabaseErrorTracker>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(framework)));

    for (int code : {0, 100, 101})
        tracker->addError("insert", code, "T", 1, 2);
    EXPECT_TRUE(framework->timers->timers.empty());

    for (int i = 0; i < 5; ++i)
        tracker->addError("insert", 19, "KeyValue", 4096, -1);
    tracker->addError("insert", 11, "Other", 1, 1);
    tracker->addError("create", 1, "A", 10, 20);
    tracker->addError("create", 1, "B", 30, 40);
    ASSERT_EQ(framework->timers->timers.size(), 1u);
    EXPECT_EQ(framework->timers->delays[0], (std::pair<uint64_t, uint64_t>{36000000, 36000000}));

    framework->timers->fireAll();
    auto& sent = framework->telemetry->sent;
    ASSERT_EQ(sent.size(), 3u);
    const std::vector<model::TelemetryEventNode::Field> first = {
        {"error_name", Value(std::string("sqlite_error"))},
        {"execption_type", Value(std::string("insert"))},
        {"error_code", Value(19)},
        {"table_name", Value(std::string("KeyValue"))},
        {"db_size_bytes", Value(4096.0)},
        {"journal_size_bytes", Value(-1.0)},
        {"exception_message", Value(std::string("constraint failed"))},
    };
    EXPECT_EQ(sent[0].fields, first);
    EXPECT_EQ(sent[0].eventType, "Failures");
    EXPECT_EQ(sent[0].category, 0);
    EXPECT_TRUE(sent[0].flags[0] && sent[0].flags[1] && sent[0].flags[2] && !sent[0].flags[3]);
    EXPECT_EQ(sent[1].fields[2].second, Value(11));
    EXPECT_EQ(sent[1].fields[3].second, Value(std::string("KeyValue")));
    EXPECT_EQ(sent[2].fields[1].second, Value(std::string("create")));
    EXPECT_EQ(sent[2].fields[3].second, Value(std::string("A")));

    // Everything went out once; the same timer carries the next failures.
    framework->timers->fireAll();
    EXPECT_EQ(sent.size(), 3u);
    tracker->addError("select", 5, "T", 0, 0);
    EXPECT_EQ(framework->timers->timers.size(), 1u);
    framework->timers->fireAll();
    EXPECT_EQ(sent.size(), 4u);

    // Without a telemetry service a run drops its reports.
    tracker->addError("select", 6, "T", 0, 0);
    framework->telemetry.reset();
    framework->timers->fireAll();
    tracker.reset();
    EXPECT_TRUE(framework->timers->timers.empty());
}

TEST(DatabaseErrorTrackerTest, NeedsALiveFramework)
{
    std::weak_ptr<ICoreFramework> gone;
    {
        auto framework = std::make_shared<FakeFramework>();
        gone = framework;
    }
    EXPECT_THROW(DatabaseErrorTracker(teliq::handle<ICoreFramework>(gone)), teliq::expired_reference_exception);
}

} // namespace
