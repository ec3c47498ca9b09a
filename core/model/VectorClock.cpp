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

std::string Clock::toString() const
{
    std::string text;
    if (!sourceClockName.empty())
        text = sourceClockName + " ";
    for (size_t i = 0; i < counters.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += counters[i].name + ":" + std::to_string(counters[i].value);
    }
    return text;
}

std::string ClockRange::toString() const
{
    return clockName + " " + std::to_string(lower) + ":" + std::to_string(upper);
}

std::vector<ClockRange> addClocks(const std::vector<ClockRange>& ranges, const std::vector<Clock>& clocks)
{
    std::vector<ClockRange> current = ranges;
    for (const auto& clock : clocks) {
        const uint64_t c = clock.getCounter(clock.sourceClockName);
        std::vector<ClockRange> next;
        next.reserve(current.size() + 1);
        for (const auto& range : current) {
            if (range.clockName != clock.sourceClockName || c < range.lower || c >= range.upper) {
                next.push_back(range);
                continue;
            }
            if (range.lower < c)
                next.push_back({range.clockName, range.lower, c});
            if (c + 1 < range.upper)
                next.push_back({range.clockName, c + 1, range.upper});
        }
        current = std::move(next);
    }
    return current;
}

} // namespace VectorClock
