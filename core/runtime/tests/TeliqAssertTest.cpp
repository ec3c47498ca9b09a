#include "core/runtime/TeliqAssert.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using teliq::test::RegisteredSink;

namespace {
struct SentEvent {
    std::vector<model::TelemetryEventNode::Field> fields;
    std::string eventType;
    int category;
    std::vector<bool> flags;
};

class FakeTelemetry : public ITelemetryService {
public:
    std::vector<SentEvent> sent;

    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category, bool a, bool b, bool c, bool d) override
    {
        sent.push_back({node->fields(), eventType, category, {a, b, c, d}});
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
};

class FakeCore : public ICoreFramework {
public:
    std::shared_ptr<FakeTelemetry> telemetry = std::make_shared<FakeTelemetry>();
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
};

std::string field(const SentEvent& event, const std::string& key)
{
    for (const auto& [k, v] : event.fields) {
        if (k == key)
            return std::get<std::string>(v);
    }
    return "<absent>";
}
} // namespace

// One process-wide reporter: the whole life of a run is in this one test.
TEST(TeliqAssert, ReportsEachSiteOncePerRun)
{
    RegisteredSink registered;
    auto helper = TeliqAssertHelper::sharedInstance();
    EXPECT_EQ(helper, TeliqAssertHelper::sharedInstance());

    // Before the core framework is attached: remembered, never sent.
    teliq::reportAssertion("Early.cpp", 3, "early", "x > 0", "");

    auto core = std::make_shared<FakeCore>();
    helper->initializeInstance(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    teliq::reportAssertion("Early.cpp", 3, "early", "x > 0", "");
    EXPECT_TRUE(core->telemetry->sent.empty());

    teliq::reportAssertion("A.cpp", 12, "f", "ready", "");
    teliq::reportAssertion("A.cpp", 12, "f", "ready", "another message"); // same site
    teliq::reportAssertion("A.cpp", 13, "f", "ready", "why it failed"); // other line
    TELIQ_ASSERT_MSG(1 + 1 == 3, "arithmetic");

    const auto& sent = core->telemetry->sent;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].eventType, "TeliqAssert");
    EXPECT_EQ(sent[0].category, 0);
    EXPECT_EQ(sent[0].flags, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(field(sent[0], "expression"), "ready");
    EXPECT_EQ(field(sent[0], "message"), "<absent>");
    EXPECT_EQ(field(sent[0], "code_id"), "A.cpp:f:12");
    ASSERT_EQ(sent[0].fields.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].first, "expression");
    EXPECT_EQ(field(sent[1], "message"), "why it failed");
    EXPECT_EQ(field(sent[1], "code_id"), "A.cpp:f:13");
    EXPECT_EQ(field(sent[2], "expression"), "1 + 1 == 3");

    // The telemetry service gone: one Error line, nothing sent, no retry.
    core->telemetry.reset();
    teliq::reportAssertion("B.cpp", 1, "g", "gone", "");
    // The core framework gone: nothing at all.
    std::weak_ptr<FakeCore> watch = core;
    core.reset();
    teliq::reportAssertion("C.cpp", 1, "h", "later", "");

    ASSERT_TRUE(registered.sink->waitFor("Caught a expired_reference_exception while attempting to send telemetry: "));
    ASSERT_TRUE(registered.drain());
    EXPECT_EQ(registered.sink->linesWith("Caught a expired_reference_exception").size(), 1u);
    const auto logged = registered.sink->linesWith("Assertion failed: ready");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("<Error> ["), std::string::npos);
    EXPECT_NE(logged[0].find("A.cpp:12 f:Assertion failed: ready"), std::string::npos);
    EXPECT_NE(logged[2].find("Assertion failed: ready with message: why it failed"), std::string::npos);
}

TEST(TeliqAssert, HolderOrderIsExpressionLineFileFunction)
{
    const TeliqAssertHolder a{"a", 9, "z", "z"};
    const TeliqAssertHolder b{"b", 1, "a", "a"};
    const TeliqAssertHolder a1{"a", 1, "z", "z"};
    const TeliqAssertHolder prefix{"a", 9, "", "z"};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a1 < a);
    EXPECT_TRUE(prefix < a);
    EXPECT_FALSE(a < a);
}

TEST(Random, DefaultDrawsCoverTheClosedRange)
{
    EXPECT_EQ(teliq::defaultRand(5, 5, true), 5);
    std::map<int, int> counts;
    for (int i = 0; i < 6000; ++i)
        counts[teliq::rand(1, 6, false)]++;
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts.begin()->first, 1);
    EXPECT_EQ(counts.rbegin()->first, 6);
    for (const auto& [value, count] : counts)
        EXPECT_GT(count, 700) << value; // about 1000 each

    bool negative = false, positive = false;
    for (int i = 0; i < 2000; ++i) {
        const int v = teliq::defaultRand(1, 10, true);
        EXPECT_TRUE((v >= 1 && v <= 10) || (v >= -10 && v <= -1)) << v;
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(Random, SignComesFromTheHook)
{
    const auto saved = teliq::overrideable::g_randFunc;
    teliq::overrideable::g_randFunc = [](int32_t, int32_t, bool) { return 2; };
    const int v = teliq::defaultRand(10, 20, true);
    teliq::overrideable::g_randFunc = saved;
    EXPECT_LE(v, -10);
    EXPECT_GE(v, -20);
}
