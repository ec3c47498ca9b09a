// Vector clocks to JSON and back, including the clock's text form.
// GoogleTest first: cpprestsdk's U() macro would break its templates.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "core/model/VectorClock.h"
#include "core/store/DataWarehouseSerializers.h"

namespace {

VectorClock::Clock clockOf(std::string source, std::vector<VectorClock::Value> counters)
{
    VectorClock::Clock clock;
    clock.sourceClockName = std::move(source);
    clock.counters = std::move(counters);
    return clock;
}

std::string describe(const VectorClock::Clock& clock)
{
    std::string text = "[" + clock.sourceClockName + "]";
    for (const auto& counter : clock.counters)
        text += " " + counter.name + "=" + std::to_string(counter.value);
    return text;
}

} // namespace

TEST(DataWarehouseSerializersTest, ClocksSurviveTheRoundTrip)
{
    for (const auto& clock :
        {clockOf("", {}), clockOf("A", {{"x", 3}, {"y", 7}}), clockOf("dc", {{"big", UINT64_MAX}, {"", 0}})}) {
        const auto json = DataWarehouseSerializers::toJson(clock);
        EXPECT_TRUE(json.at("sourceClockName").is_string());
        EXPECT_TRUE(json.at("counters").is_array());
        EXPECT_EQ(describe(DataWarehouseSerializers::toVectorClock(json)), describe(clock));
    }
    EXPECT_EQ(DataWarehouseSerializers::toJson(clockOf("", {})).serialize(), R"({"counters":[],"sourceClockName":""})");
}

TEST(DataWarehouseSerializersTest, ReadingToleratesMalformedInput)
{
    storetest::AssertRecorder asserts;
    struct Case {
        std::string json;
        std::string expected;
        size_t assertions;
    };
    const std::vector<Case> cases = {
        {"null", "[]", 0},
        {"{}", "[]", 0},
        {R"({"sourceClockName": 5, "counters": "x"})", "[]", 0},
        {R"({"counters": [{"name": "a", "value": -5}, {"name": "b", "value": 2.5}, {"name": "c", "value": "7"},
           {"value": 4}]})",
            "[] a=0 b=0 c=0 =4", 0},
        {R"({"counters": [{"name": "a", "value": 1}, {"name": "b", "value": 2}, {"name": "a", "value": 9}]})",
            "[] a=9 b=2", 0},
        {R"({"sourceClockName": "A x:3 y:7"})", "[A] x=3 y=7", 0},
        {R"({"sourceClockName": "A x:3 y:7", "counters": [{"name": "x", "value": 5}]})", "[A] x=5 y=7", 0},
        {R"({"sourceClockName": "dc:1"})", "[] dc=1", 0},
        {R"({"sourceClockName": "  A   x:  "})", "[A] x=0", 0},
        {R"({"sourceClockName": "A x:1:2 lone"})", "[A] x=1", 2},
        {R"({"sourceClockName": "A x:12ab y:zz"})", "[A] x=12 y=0", 2},
    };
    size_t expectedAssertions = 0;
    for (const auto& c : cases) {
        const auto clock = DataWarehouseSerializers::toVectorClock(web::json::value::parse(c.json));
        EXPECT_EQ(describe(clock), c.expected) << c.json;
        expectedAssertions += c.assertions;
        EXPECT_EQ(asserts.expressions().size(), expectedAssertions) << c.json;
    }
}
