#include "core/runtime/Cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// A clock the test moves by hand, so every access has its own time.
struct StepClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<StepClock>;
    static constexpr bool is_steady = true;
    static inline rep ticks = 0;
    static time_point now() { return time_point(duration(++ticks)); }
};

using IntCache = Utils::Cache<int, std::string, StepClock>;

bool has(IntCache& cache, int key)
{
    return !cache.get(key).notFound;
}

TEST(Cache, StoresReplacesAndMisses)
{
    IntCache cache;
    cache.reserve(10);
    cache.insert(1, "one");
    auto hit = cache.get(1);
    EXPECT_FALSE(hit.notFound);
    EXPECT_EQ(hit.value, "one");
    EXPECT_EQ(hit.key, 1);

    cache.insert(1, "uno");
    EXPECT_EQ(cache.get(1).value, "uno");
    EXPECT_EQ(cache.size(), 1u);

    const auto before = StepClock::ticks;
    auto miss = cache.get(2);
    EXPECT_TRUE(miss.notFound);
    EXPECT_EQ(miss.value, "");
    EXPECT_EQ(miss.key, 0);
    EXPECT_EQ(miss.lastAccess.time_since_epoch().count(), 0);
    EXPECT_EQ(StepClock::ticks, before);
}

TEST(Cache, EvictsLeastRecentlyUsedTenth)
{
    struct Case {
        std::size_t capacity;
        std::size_t afterOverflow;
    } cases[] = {{10, 10}, {50, 46}, {1000, 901}, {1, 1}, {15, 14}};
    for (const auto& c : cases) {
        IntCache cache;
        cache.reserve(c.capacity);
        for (int k = 0; k < static_cast<int>(c.capacity); ++k)
            cache.insert(k, "v");
        EXPECT_EQ(cache.size(), c.capacity);
        cache.insert(-1, "new");
        EXPECT_EQ(cache.size(), c.afterOverflow) << c.capacity;
        EXPECT_TRUE(has(cache, -1));
        // The oldest store went first.
        EXPECT_FALSE(has(cache, 0)) << c.capacity;
    }
}

TEST(Cache, LookupProtectsAnItem)
{
    IntCache cache;
    cache.reserve(2);
    cache.insert(1, "older");
    cache.insert(2, "newer");
    cache.get(1);
    cache.insert(3, "third");
    EXPECT_TRUE(has(cache, 1));
    EXPECT_FALSE(has(cache, 2));
    EXPECT_TRUE(has(cache, 3));
}

TEST(Cache, ReplacingInAFullCacheEvictsNothing)
{
    IntCache cache;
    cache.reserve(3);
    for (int k = 0; k < 3; ++k)
        cache.insert(k, "v");
    cache.insert(0, "again");
    EXPECT_EQ(cache.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(has(cache, k));
    EXPECT_EQ(cache.get(0).value, "again");
}

TEST(Cache, ReserveKeepsFirstItemsInListOrder)
{
    IntCache cache;
    cache.reserve(5);
    for (int k = 0; k < 5; ++k)
        cache.insert(k, "v");
    cache.get(4); // the most recent, yet past the new capacity
    cache.reserve(2);
    EXPECT_EQ(cache.capacity(), 2u);
    EXPECT_TRUE(has(cache, 0));
    EXPECT_TRUE(has(cache, 1));
    EXPECT_FALSE(has(cache, 4));

    cache.reserve(0);
    EXPECT_EQ(cache.capacity(), 1u);
    EXPECT_EQ(cache.size(), 1u);
    cache.insert(7, "x");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(has(cache, 7));
}

} // namespace
