#include "core/model/VectorClock.h"

namespace VectorClock {

uint64_t Clock::getCounter(const std::string& name) const
{
    for (const auto& counter : counters) {
        if (counter.name == name)
            return counter.value;
    }
    return 0;
}

void Clock::setClock(const std::string& name, uint64_t value)
{
    for (auto& counter : counters) {
        if (counter.name == name) {
            counter.value = value;
            return;
        }
    }
    counters.push_back({name, value});
}

std::vector<ClockRange> addClocks(const std::vector<ClockRange>& ranges, const std::vector<Clock>& clocks)
{
    std::vector<ClockRange> current = ranges;
    for (const auto& clock : clocks) {
        const uint64_t c = clock.getCounter(clock.sourceClockName);
        std::vector<ClockRange> next;
        next.reserve(current.size() + 1);
        for (const auto& range : current) {
            if (range.name != clock.sourceClockName || c < range.lower || c >= range.upper) {
                next.push_back(range);
                continue;
            }
            if (range.lower < c)
                next.push_back({range.name, range.lower, c});
            if (c + 1 < range.upper)
                next.push_back({range.name, c + 1, range.upper});
        }
        current = std::move(next);
    }
    return current;
}

} // namespace VectorClock
