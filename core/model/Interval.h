// A stretch of a room's message history: a range of published times (both
// ends inclusive) and the vector clocks at its two ends.
#pragma once

#include "core/model/VectorClock.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace model {

struct Interval {
    // The end of an interval open towards the future.
    static constexpr int64_t openEnd = std::numeric_limits<int64_t>::max();

    // The empty interval: start 0, end 0, empty clocks.
    Interval() = default;
    Interval(int64_t start_, int64_t end_)
        : start(start_)
        , end(end_)
    {
    }
    Interval(int64_t start_, int64_t end_, VectorClock::Clock startClock_, VectorClock::Clock endClock_)
        : start(start_)
        , end(end_)
        , startClock(std::move(startClock_))
        , endClock(std::move(endClock_))
    {
    }

    bool contains(int64_t time) const { return start <= time && time <= end; }
    bool operator==(const Interval& other) const = default;

    int64_t start = 0;
    int64_t end = 0;
    VectorClock::Clock startClock;
    VectorClock::Clock endClock;
};

} // namespace model
