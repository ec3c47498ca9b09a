#include "core/model/IntervalUtils.h"
#include "core/model/Conversation.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using model::Interval;
using VectorClock::Clock;
using VectorClock::ClockRange;
using Intervals = std::vector<Interval>;
using Ranges = std::vector<ClockRange>;
using IntervalUtils::MessagePtr;

constexpr int64_t kOpen = Interval::openEnd;

} // namespace

namespace model {
void PrintTo(const Interval& interval, std::ostream* out)
{
    *out << "(" << interval.start << ", " << interval.end << ")";
}
} // namespace model

namespace {

Clock clock(std::vector<VectorClock::Value> counters, std::string source = std::string())
{
    Clock c;
    c.sourceClockName = std::move(source);
    c.counters = std::move(counters);
    return c;
}

// The clock of one activity of source `source` with its own counter `counter`.
Clock activity(const std::string& source, uint64_t counter)
{
    return clock({{source, counter}}, source);
}

MessagePtr message(int64_t time, int index = 0, model::MessageType type = model::MessageType(1), bool staged = false)
{
    auto m = std::make_shared<model::Message>();
    m->publishedTime = time;
    m->messageType = type;
    m->isStaged = staged;
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", index);
    m->messageId = teliq::guid(text);
    return m;
}

// Captures assertion reports for one test.
class Intervals_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = teliq::overrideable::g_teliqAssertFunc;
        teliq::overrideable::g_teliqAssertFunc
            = [this](const std::string&, int32_t, const std::string&, const std::string& expression,
                  const std::string&) { asserted.push_back(expression); };
    }
    void TearDown() override { teliq::overrideable::g_teliqAssertFunc = saved; }

    std::vector<std::string> asserted;
    decltype(teliq::overrideable::g_teliqAssertFunc) saved;
};

TEST(IntervalUtils, AddIntervalMergesOverlappingAndTouching)
{
    struct Case {
        Intervals list;
        Interval added;
        Intervals result;
    } cases[] = {
        {{{200, 300}}, {100, 200}, {{100, 300}}},
        {{{200, 300}}, {100, 199}, {{100, 199}, {200, 300}}},
        {{}, {5, 6}, {{5, 6}}},
        {{{0, 10}, {20, 30}, {40, 50}}, {5, 45}, {{0, 50}}},
        {{{40, 50}, {0, 10}}, {20, 30}, {{0, 10}, {20, 30}, {40, 50}}},
        {{{0, 100}}, {10, 20}, {{0, 100}}},
        {{{0, 10}}, {5, kOpen}, {{0, kOpen}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntervalUtils::addInterval(c.list, c.added), c.result);
}

TEST(IntervalUtils, MergedClocksKeepMinimumStartAndMaximumEnd)
{
    const Interval a(100, 200, clock({{"x", 5}, {"y", 7}}, "x"), clock({{"x", 9}, {"y", 8}}, "x"));
    const Interval b(150, 300, clock({{"z", 1}, {"x", 3}}, "z"), clock({{"x", 20}, {"z", 4}}, "z"));
    const Interval lone(400, 500, clock({{"q", 1}}, "q"), clock({{"q", 2}}, "q"));
    const auto merged = IntervalUtils::addInterval({a, lone}, b);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].start, 100);
    EXPECT_EQ(merged[0].end, 300);
    EXPECT_EQ(merged[0].startClock, clock({{"z", 1}, {"x", 3}, {"y", 7}}));
    EXPECT_EQ(merged[0].endClock, clock({{"x", 20}, {"z", 4}, {"y", 8}}));
    // An interval that merges with nothing keeps its clocks, source name included.
    EXPECT_EQ(merged[1], lone);
}

TEST(IntervalUtils, FindIntervalByTimeAndMessage)
{
    auto room = std::make_shared<model::Conversation>();
    room->setContinuousIntervals({{100, 200}, {300, 400}});
    room->setInMemoryIntervals({{150, 350}});
    struct Case {
        int64_t time;
        bool inMemory;
        Interval found;
    } cases[] = {
        {100, false, {100, 200}},
        {200, false, {100, 200}},
        {300, false, {300, 400}},
        {250, false, {}},
        {250, true, {150, 350}},
        {100, true, {}},
        {401, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntervalUtils::findInterval(room, c.time, c.inMemory), c.found) << c.time;
        EXPECT_EQ(IntervalUtils::findInterval(room, message(c.time), c.inMemory), c.found) << c.time;
    }
    EXPECT_EQ(IntervalUtils::findInterval(room, MessagePtr(), false), Interval());
}

TEST_F(Intervals_, SameInterval)
{
    const Intervals list{{100, 200}, {300, 400}};
    struct Case {
        int64_t t1;
        int64_t t2;
        bool same;
    } cases[] = {
        {100, 200, true},
        {150, 350, false},
        {250, 500, true},
        {300, 400, true},
        {200, 300, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntervalUtils::sameInterval(list, message(c.t1), message(c.t2)), c.same) << c.t1 << " " << c.t2;
    EXPECT_TRUE(asserted.empty());

    EXPECT_FALSE(IntervalUtils::sameInterval(list, MessagePtr(), message(100)));
    EXPECT_FALSE(IntervalUtils::sameInterval(list, MessagePtr(), MessagePtr()));
    EXPECT_EQ(asserted, (std::vector<std::string>{"message1", "message1", "message2"}));

    auto room = std::make_shared<model::Conversation>();
    room->setInMemoryIntervals(list);
    const auto m1 = message(120, 1);
    const auto m2 = message(180, 2);
    const auto m3 = message(320, 3);
    room->setMessages({m1, m2, m3});
    EXPECT_TRUE(IntervalUtils::sameInterval(room, m1, m2, true));
    EXPECT_FALSE(IntervalUtils::sameInterval(room, m1, m3, false));
    EXPECT_TRUE(IntervalUtils::sameInterval(room, m1->messageId, m2->messageId, false));
    asserted.clear();
    EXPECT_FALSE(IntervalUtils::sameInterval(room, m1->messageId, teliq::guid(), false));
    EXPECT_EQ(asserted, std::vector<std::string>{"message2"});
}

TEST_F(Intervals_, FirstAndLastMessageInInterval)
{
    auto room = std::make_shared<model::Conversation>();
    room->setInMemoryIntervals({{100, 200}, {300, 400}});
    std::vector<MessagePtr> messages;
    const int64_t times[] = {50, 60, 100, 150, 200, 250, 300, 400};
    for (int i = 0; i < 8; ++i)
        messages.push_back(message(times[i], i + 1));
    room->setMessages(messages);

    struct Case {
        int index;
        int first;
        int last;
    } cases[] = {
        {3, 2, 4},
        {2, 2, 4},
        {4, 2, 4},
        {0, 0, 1},
        {1, 0, 1},
        {5, 5, 5},
        {6, 6, 7},
        {7, 6, 7},
    };
    for (const auto& c : cases) {
        const auto [first, last] = IntervalUtils::getFirstAndLastMessageInInterval(room, messages[c.index]->messageId);
        EXPECT_EQ(first, messages[c.first]) << c.index;
        EXPECT_EQ(last, messages[c.last]) << c.index;
    }
    const auto [first, last]
        = IntervalUtils::getFirstAndLastMessageInInterval(room, teliq::guid("00000000-0000-0000-0000-000000009999"));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    EXPECT_TRUE(asserted.empty());
}

TEST(IntervalUtils, RetentionTrim)
{
    teliq::test::RegisteredSink log;
    const auto saved = TimeUtils::overrideable::g_getNowFunc;
    TimeUtils::overrideable::g_getNowFunc = [] { return 777777L; };
    const Interval clocked(1450, 2000, activity("s", 1), activity("s", 9));
    struct Case {
        MessagePtr message;
        Intervals list;
        Intervals result;
    } cases[] = {
        {message(1600), {{500, 1400}, clocked}, {{1600, 2000, activity("s", 1), activity("s", 9)}}},
        {nullptr, {{500, 1400}, clocked}, {{777777, 2000, activity("s", 1), activity("s", 9)}}},
        {message(1600), {{1600, 1700}, {1800, 1900}}, {{1600, 1700}, {1800, 1900}}},
        {message(1600), {{1500, 1600}}, {{1500, 1600}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntervalUtils::getUpdatedIntervals(c.message, c.list, 1500), c.result);
    TimeUtils::overrideable::g_getNowFunc = saved;
    ASSERT_TRUE(log.drain());
    const auto lines = log.sink->linesWith("Upper time of interval lower than retention time. removing");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("<Debug>"), std::string::npos);
}

TEST(IntervalUtils, ToString)
{
    EXPECT_EQ(IntervalUtils::toString({}), "");
    EXPECT_EQ(IntervalUtils::toString({{1000, 2000}, {3000, kOpen}}), "1000...2000, 3000...9223372036854775807, ");
}

IntervalUtils::IntervalDetails details(Intervals intervals, Intervals inMemory, Ranges missing)
{
    return {std::move(intervals), std::move(inMemory), std::move(missing)};
}

TEST_F(Intervals_, UpdateWithEmptyBatchOnlyTakesOtherClocks)
{
    const auto before = details({{100, 200}}, {{100, 200}}, {{"s", 1, 5}});
    const auto after = IntervalUtils::updateIntervals(before, {}, true, {activity("s", 2)}, {activity("s", 3)}, true);
    EXPECT_EQ(after.intervals, before.intervals);
    EXPECT_EQ(after.inMemoryIntervals, before.inMemoryIntervals);
    EXPECT_EQ(after.missingClocks, (Ranges{{"s", 1, 3}, {"s", 4, 5}}));
}

TEST_F(Intervals_, UpdateRecordsGapsBetweenReceivedCounters)
{
    const auto after = IntervalUtils::updateIntervals(details({}, {}, {}), {message(10), message(30), message(20)},
        false, {activity("s", 3), activity("s", 7), activity("s", 4)}, {}, false);
    EXPECT_EQ(after.missingClocks, (Ranges{{"s", 5, 7}}));
    ASSERT_EQ(after.intervals.size(), 1u);
    EXPECT_EQ(after.intervals[0], Interval(10, 30, clock({{"s", 3}}), clock({{"s", 7}})));
    EXPECT_EQ(after.inMemoryIntervals, (Intervals{{10, 30}}));
    EXPECT_TRUE(asserted.empty());
}

TEST_F(Intervals_, UpdateWidensTheBaseInterval)
{
    // The base covers counters 10 to 20 of s; the batch brings 21 and 25 just after it.
    const Interval base(100, 200, clock({{"s", 10}}, "s"), clock({{"s", 20}}, "s"));
    const auto after = IntervalUtils::updateIntervals(details({base, {500, 600}}, {}, {}), {message(200), message(260)},
        false, {activity("s", 21), activity("s", 25)}, {}, false);
    EXPECT_EQ(after.missingClocks, (Ranges{{"s", 22, 25}}));
    ASSERT_EQ(after.intervals.size(), 2u);
    EXPECT_EQ(after.intervals[0].start, 100);
    EXPECT_EQ(after.intervals[0].end, 260);
    EXPECT_EQ(after.intervals[0].startClock.getCounter("s"), 10u);
    EXPECT_EQ(after.intervals[0].endClock.getCounter("s"), 25u);
    EXPECT_EQ(after.intervals[1], Interval(500, 600));

    // Counters inside the base's own range leave no gap.
    const auto inside = IntervalUtils::updateIntervals(
        details({base}, {}, {}), {message(150)}, false, {activity("s", 12), activity("s", 15)}, {}, false);
    EXPECT_TRUE(inside.missingClocks.empty());
    EXPECT_EQ(inside.intervals, (Intervals{{100, 200, clock({{"s", 10}}), clock({{"s", 20}})}}));
}

TEST_F(Intervals_, UpdateRecordsGapsAroundTheBaseClocks)
{
    // The base covers counters 10 to 20 of s; one message lies in it, one just before it.
    const Interval base(100, 200, clock({{"s", 10}}, "s"), clock({{"s", 20}}, "s"));
    struct Case {
        const char* name;
        std::vector<uint64_t> counters;
        Ranges missingBefore;
        Ranges missing;
        uint64_t startCounter;
        uint64_t endCounter;
    } cases[] = {
        {"below the start", {5, 7}, {}, {{"s", 6, 7}, {"s", 8, 10}}, 5, 20},
        {"on both sides", {5, 25}, {}, {{"s", 6, 10}, {"s", 21, 25}}, 5, 25},
        {"right next to both ends", {9, 21}, {}, {}, 9, 21},
        {"received counters leave the known gaps", {12, 15}, {{"s", 11, 17}},
            {{"s", 11, 12}, {"s", 13, 15}, {"s", 16, 17}}, 10, 20},
        {"another source", {3}, {}, {}, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Clock> clocks;
        for (auto counter : c.counters)
            clocks.push_back(activity(c.counters.size() == 1 ? "t" : "s", counter));
        const auto after = IntervalUtils::updateIntervals(
            details({base}, {}, c.missingBefore), {message(90), message(150)}, false, clocks, {}, false);
        EXPECT_EQ(after.missingClocks, c.missing);
        ASSERT_EQ(after.intervals.size(), 1u);
        EXPECT_EQ(after.intervals[0].start, 90);
        EXPECT_EQ(after.intervals[0].end, 200);
        EXPECT_EQ(after.intervals[0].startClock.getCounter("s"), c.startCounter);
        EXPECT_EQ(after.intervals[0].endClock.getCounter("s"), c.endCounter);
    }
    EXPECT_TRUE(asserted.empty());
}

TEST_F(Intervals_, UpdateWithLatestMessagesOpensTheEnd)
{
    struct Case {
        Intervals intervals;
        int64_t newest;
        Intervals result;
        Intervals inMemory;
    } cases[] = {
        {{}, 50, {{10, kOpen}}, {{10, kOpen}}},
        {{{5, 20}, {40, 45}}, 50, {{5, kOpen}}, {{10, kOpen}}},
        {{{30, 35}, {40, 45}}, 50, {{10, kOpen}}, {{10, kOpen}}},
        {{{5, 20}, {60, 70}}, 50, {{5, 50}, {60, 70}}, {{10, 50}}},
        // At the start of the last interval: open.
        {{{5, 20}, {50, 70}}, 50, {{5, kOpen}}, {{10, kOpen}}},
    };
    for (const auto& c : cases) {
        const auto after = IntervalUtils::updateIntervals(
            details(c.intervals, {}, {}), {message(10), message(c.newest)}, true, {}, {}, false);
        EXPECT_EQ(after.intervals, c.result);
        EXPECT_EQ(after.inMemoryIntervals, c.inMemory);
    }
}

TEST_F(Intervals_, RoomCreatedCompletesTheHistory)
{
    struct Case {
        bool check;
        bool staged;
        bool whole;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        const auto before = details({{5, 8}, {100, 200}}, {{100, 200}}, {{"s", 1, 3}});
        const auto created = message(50, 1, model::RoomCreated, c.staged);
        const auto after
            = IntervalUtils::updateIntervals(before, {message(60), created}, false, {}, {activity("s", 2)}, c.check);
        if (c.whole) {
            EXPECT_EQ(after.intervals, (Intervals{{50, kOpen}}));
            EXPECT_EQ(after.inMemoryIntervals, (Intervals{{50, kOpen}}));
        } else {
            EXPECT_EQ(after.intervals, (Intervals{{5, 8}, {50, 60}, {100, 200}}));
        }
        EXPECT_EQ(after.missingClocks, (Ranges{{"s", 1, 2}}));
    }
}

TEST_F(Intervals_, MissingRangesCoalesce)
{
    struct Case {
        Ranges missing;
        Ranges result;
    } cases[] = {
        {{{"s", 1, 3}, {"s", 3, 5}}, {{"s", 1, 5}}},
        {{{"s", 5, 7}, {"s", 1, 3}, {"s", 2, 6}}, {{"s", 1, 7}}},
        {{{"s", 1, 3}, {"t", 3, 5}}, {{"s", 1, 3}, {"t", 3, 5}}},
        {{{"s", 1, 3}, {"s", 4, 5}}, {{"s", 1, 3}, {"s", 4, 5}}},
        {{{"s", 4, 9}, {"s", 5, 6}}, {{"s", 4, 9}}},
        {{{"s", 2, 2}, {"s", 1, 3}}, {{"s", 1, 3}}},
        {{{"s", 1, 3}}, {{"s", 1, 3}}},
    };
    for (const auto& c : cases) {
        // A message without clocks makes the update coalesce the existing ranges.
        const auto after
            = IntervalUtils::updateIntervals(details({}, {}, c.missing), {message(1)}, false, {}, {}, false);
        EXPECT_EQ(after.missingClocks, c.result);
    }
}

} // namespace
