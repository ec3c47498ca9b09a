// Vector clocks of a room's activities: one counter per source, plus the name
// of the clock's own source. Ranges of counters known to be missing are kept
// per source as half-open [lower, upper) runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VectorClock {

struct Value {
    std::string name;
    uint64_t value = 0;

    bool operator==(const Value& other) const = default;
};

struct Clock {
    std::string sourceClockName;
    std::vector<Value> counters;

    // The first counter of that name; 0 when there is none.
    uint64_t getCounter(const std::string& name) const;
    // Sets the first counter of that name, or appends one at the end.
    void setClock(const std::string& name, uint64_t value);

    // Same source name and the same counters in the same order.
    bool operator==(const Clock& other) const = default;

    // For logs: "source name:value name:value" (the source and its blank
    // only when set); empty for a default clock.
    std::string toString() const;
};

// The counters c with lower <= c < upper of source `clockName` are missing.
struct ClockRange {
    std::string clockName;
    uint64_t lower = 0;
    uint64_t upper = 0;

    bool empty() const { return lower == upper; }
    bool operator==(const ClockRange& other) const = default;
    // "name lower:upper".
    std::string toString() const;
};

// Takes each clock's own counter out of the ranges of its source, splitting a
// range around it and dropping empty parts; other ranges pass unchanged.
std::vector<ClockRange> addClocks(const std::vector<ClockRange>& ranges, const std::vector<Clock>& clocks);

} // namespace VectorClock
