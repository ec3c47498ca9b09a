#include "core/model/VectorClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using VectorClock::Clock;
using VectorClock::ClockRange;
using Ranges = std::vector<ClockRange>;

Clock own(const char* source, uint64_t counter)
{
    Clock clock;
    clock.sourceClockName = source;
    clock.setClock(source, counter);
    return clock;
}

TEST(VectorClock, CountersByName)
{
    Clock clock;
    EXPECT_EQ(clock.getCounter("a"), 0u);
    clock.setClock("a", 3);
    clock.setClock("b", 4);
    clock.setClock("a", 5);
    EXPECT_EQ(clock.getCounter("a"), 5u);
    EXPECT_EQ(clock.getCounter("b"), 4u);
    ASSERT_EQ(clock.counters.size(), 2u);
    EXPECT_EQ(clock.counters[0].name, "a");

    Clock reordered;
    reordered.setClock("b", 4);
    reordered.setClock("a", 5);
    EXPECT_FALSE(clock == reordered);
    Clock same = clock;
    EXPECT_TRUE(clock == same);
    same.sourceClockName = "x";
    EXPECT_FALSE(clock == same);
}

TEST(VectorClock, AddClocksTakesReceivedCountersOut)
{
    struct Case {
        Ranges ranges;
        std::vector<Clock> clocks;
        Ranges result;
    } cases[] = {
        {{{"s", 1, 5}}, {own("s", 3)}, {{"s", 1, 3}, {"s", 4, 5}}},
        {{{"s", 1, 5}}, {own("s", 1)}, {{"s", 2, 5}}},
        {{{"s", 1, 5}}, {own("s", 4)}, {{"s", 1, 4}}},
        {{{"s", 1, 5}}, {own("s", 5)}, {{"s", 1, 5}}},
        {{{"s", 3, 4}}, {own("s", 3)}, {}},
        {{{"s", 1, 5}}, {own("t", 3)}, {{"s", 1, 5}}},
        {{{"s", 1, 5}, {"t", 1, 5}}, {own("t", 2), own("s", 4)}, {{"s", 1, 4}, {"t", 1, 2}, {"t", 3, 5}}},
        {{{"s", 1, 5}}, {own("s", 2), own("s", 3)}, {{"s", 1, 2}, {"s", 4, 5}}},
        {{}, {own("s", 2)}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VectorClock::addClocks(c.ranges, c.clocks), c.result);
}

} // namespace

namespace {

TEST(VectorClock, TextForms)
{
    Clock named;
    named.sourceClockName = "dc1";
    named.setClock("dc1", 5);
    named.setClock("dc2", 7);
    Clock unnamed = named;
    unnamed.sourceClockName.clear();
    Clock bare;
    bare.sourceClockName = "dc1";
    struct Case {
        Clock clock;
        std::string text;
    } cases[] = {{named, "dc1 dc1:5 dc2:7"}, {unnamed, "dc1:5 dc2:7"}, {bare, "dc1 "}, {Clock(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.clock.toString(), c.text);
    EXPECT_EQ((ClockRange{"dc1", 10, 15}).toString(), "dc1 10:15");
}

} // namespace
