#include "core/model/IntervalUtils.h"

#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>

namespace IntervalUtils {

using model::Interval;
using VectorClock::Clock;
using VectorClock::ClockRange;

namespace {

const VectorClock::Value* findCounter(const Clock& clock, const std::string& name)
{
    for (const auto& counter : clock.counters) {
        if (counter.name == name)
            return &counter;
    }
    return nullptr;
}

// The merged clock: `next`'s counters in order, each replaced by `last`'s
// counter of that name when `keepLast` prefers it, then `last`'s other counters.
template <class KeepLast> Clock mergeClocks(const Clock& next, const Clock& last, KeepLast keepLast)
{
    Clock merged;
    for (const auto& counter : next.counters) {
        const auto* other = findCounter(last, counter.name);
        merged.counters.push_back(
            {counter.name, other && keepLast(other->value, counter.value) ? other->value : counter.value});
    }
    for (const auto& counter : last.counters) {
        if (!findCounter(next, counter.name))
            merged.counters.push_back(counter);
    }
    return merged;
}

Interval firstHolding(const std::vector<Interval>& intervals, int64_t time)
{
    for (const auto& interval : intervals) {
        if (interval.contains(time))
            return interval;
    }
    return Interval();
}

const Interval* firstHoldingPtr(const std::vector<Interval>& intervals, int64_t time)
{
    for (const auto& interval : intervals) {
        if (interval.contains(time))
            return &interval;
    }
    return nullptr;
}

struct ClockSequence {
    std::string name;
    std::vector<uint64_t> counters;
};

// Joins overlapping or touching ranges of one source, in first-appearance order.
std::vector<ClockRange> coalesce(std::vector<ClockRange> ranges)
{
    std::vector<ClockRange> out;
    if (ranges.empty())
        return out;
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
        ClockRange current = ranges[i];
        if (current.empty())
            continue;
        std::size_t j = i + 1;
        while (j < ranges.size()) {
            ClockRange& other = ranges[j];
            if (!other.empty() && other.clockName == current.clockName) {
                const bool otherFirst = other.lower < current.lower;
                const ClockRange& first = otherFirst ? other : current;
                const ClockRange& second = otherFirst ? current : other;
                if (second.lower <= first.upper) {
                    current = {current.clockName, first.lower, std::max(first.upper, second.upper)};
                    other.lower = other.upper;
                    // The grown range may now reach ranges passed over before.
                    j = i + 1;
                    continue;
                }
            }
            ++j;
        }
        out.push_back(current);
    }
    if (!ranges.back().empty())
        out.push_back(ranges.back());
    return out;
}

} // namespace

std::vector<Interval> addInterval(const std::vector<Interval>& intervals, const Interval& interval)
{
    std::vector<Interval> sorted = intervals;
    sorted.push_back(interval);
    std::sort(sorted.begin(), sorted.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });

    std::vector<Interval> result;
    result.reserve(sorted.size());
    for (const auto& next : sorted) {
        if (result.empty() || next.start > result.back().end) {
            result.push_back(next);
            continue;
        }
        Interval& last = result.back();
        last.end = std::max(last.end, next.end);
        last.startClock = mergeClocks(next.startClock, last.startClock, [](uint64_t l, uint64_t n) { return l < n; });
        last.endClock = mergeClocks(next.endClock, last.endClock, [](uint64_t l, uint64_t n) { return l > n; });
    }
    return result;
}

Interval findInterval(const ConversationPtr& conversation, int64_t time, bool inMemory)
{
    if (!conversation)
        return Interval();
    return firstHolding(inMemory ? conversation->getInMemoryIntervals() : conversation->getContinuousIntervals(), time);
}

Interval findInterval(const ConversationPtr& conversation, const MessagePtr& message, bool inMemory)
{
    if (!message)
        return Interval();
    return findInterval(conversation, message->publishedTime, inMemory);
}

bool sameInterval(const std::vector<Interval>& intervals, const MessagePtr& message1, const MessagePtr& message2)
{
    TELIQ_ASSERT(message1);
    TELIQ_ASSERT(message2);
    if (!message1 || !message2)
        return false;
    const Interval* first = firstHoldingPtr(intervals, message1->publishedTime);
    const Interval* second = firstHoldingPtr(intervals, message2->publishedTime);
    if (first == second)
        return true;
    const Interval empty;
    return (first ? *first : empty) == (second ? *second : empty);
}

bool sameInterval(
    const ConversationPtr& conversation, const MessagePtr& message1, const MessagePtr& message2, bool /*flag*/)
{
    TELIQ_ASSERT(message1);
    TELIQ_ASSERT(message2);
    if (!message1 || !message2 || !conversation)
        return false;
    const Interval first = firstHolding(conversation->getInMemoryIntervals(), message1->publishedTime);
    const Interval second = firstHolding(conversation->getInMemoryIntervals(), message2->publishedTime);
    return first == second;
}

bool sameInterval(const ConversationPtr& conversation, const teliq::guid& id1, const teliq::guid& id2, bool flag)
{
    if (!conversation)
        return false;
    return sameInterval(conversation, conversation->getMessage(id1), conversation->getMessage(id2), flag);
}

std::pair<MessagePtr, MessagePtr> getFirstAndLastMessageInInterval(
    const ConversationPtr& conversation, const teliq::guid& id)
{
    if (!conversation)
        return {nullptr, nullptr};
    const auto intervals = conversation->getInMemoryIntervals();
    const auto messages = conversation->getMessages();
    const auto found = std::find_if(
        messages.begin(), messages.end(), [&id](const MessagePtr& m) { return m && m->messageId == id; });
    if (found == messages.end())
        return {nullptr, nullptr};

    auto first = found;
    while (first != messages.begin() && sameInterval(intervals, *(first - 1), *found))
        --first;
    auto last = found;
    while (last + 1 != messages.end() && sameInterval(intervals, *(last + 1), *found))
        ++last;
    return {*first, *last};
}

std::vector<Interval> getUpdatedIntervals(
    const MessagePtr& message, const std::vector<Interval>& intervals, int64_t retentionTime)
{
    std::vector<Interval> result;
    result.reserve(intervals.size());
    for (const auto& interval : intervals) {
        if (interval.end < retentionTime) {
            TELIQ_LOG(Debug, "Upper time of interval lower than retention time. removing");
            continue;
        }
        Interval copy = interval;
        if (copy.start < retentionTime)
            copy.start = message ? message->publishedTime : TimeUtils::getNowUTC();
        result.push_back(std::move(copy));
    }
    return result;
}

std::string toString(const std::vector<Interval>& intervals)
{
    std::string text;
    for (const auto& interval : intervals)
        text += std::to_string(interval.start) + "..." + std::to_string(interval.end) + ", ";
    return text;
}

IntervalDetails updateIntervals(const IntervalDetails& details, const std::vector<MessagePtr>& messages,
    bool latestMessages, const std::vector<Clock>& messageClocks, const std::vector<Clock>& otherClocks,
    bool checkRoomCreated)
{
    IntervalDetails result = details;

    std::vector<MessagePtr> batch;
    batch.reserve(messages.size());
    for (const auto& message : messages) {
        if (message)
            batch.push_back(message);
    }

    if (!batch.empty()) {
        int64_t minTime = batch.front()->publishedTime;
        int64_t maxTime = minTime;
        for (const auto& message : batch) {
            minTime = std::min(minTime, message->publishedTime);
            maxTime = std::max(maxTime, message->publishedTime);
        }

        const Interval* found = firstHoldingPtr(result.intervals, minTime);
        if (!found)
            found = firstHoldingPtr(result.intervals, maxTime);
        Interval base = found ? *found : Interval();

        if (latestMessages && (result.intervals.empty() || maxTime >= result.intervals.back().start))
            maxTime = Interval::openEnd;

        // The received counters, per source, in first-appearance order.
        std::vector<ClockSequence> sequences;
        for (const auto& clock : messageClocks) {
            if (clock.counters.empty())
                continue;
            const uint64_t own = clock.getCounter(clock.sourceClockName);
            auto it = std::find_if(sequences.begin(), sequences.end(),
                [&clock](const ClockSequence& s) { return s.name == clock.sourceClockName; });
            if (it == sequences.end())
                sequences.push_back({clock.sourceClockName, {own}});
            else
                it->counters.push_back(own);
        }
        for (auto& clockSequence : sequences) {
            TELIQ_ASSERT(!clockSequence.counters.empty());
            if (clockSequence.counters.empty())
                continue;
            const auto [lo, hi] = std::minmax_element(clockSequence.counters.begin(), clockSequence.counters.end());
            const uint64_t low = *lo;
            const uint64_t high = *hi;
            const uint64_t s = base.startClock.getCounter(clockSequence.name);
            const uint64_t e = base.endClock.getCounter(clockSequence.name);
            if (e != 0 && e < high)
                clockSequence.counters.push_back(e);
            if (low != 0 && s > low)
                clockSequence.counters.push_back(s);
            std::sort(clockSequence.counters.begin(), clockSequence.counters.end());
        }

        // Gaps between the received counters that the base does not cover.
        Clock newStart = base.startClock;
        Clock newEnd = base.endClock;
        std::vector<ClockRange> gaps;
        for (const auto& clockSequence : sequences) {
            if (clockSequence.counters.empty())
                continue;
            const auto& c = clockSequence.counters;
            const uint64_t s = base.startClock.getCounter(clockSequence.name);
            const uint64_t e = base.endClock.getCounter(clockSequence.name);
            for (std::size_t k = 0; k + 1 < c.size(); ++k) {
                const uint64_t a = c[k];
                const uint64_t b = c[k + 1];
                if (a >= s && b <= e)
                    continue;
                const uint64_t upper = a < s ? std::min(b, s) : b;
                const uint64_t lower = (a < e && e < upper) ? e : a;
                if (upper - lower != 1)
                    gaps.push_back({clockSequence.name, lower + 1, std::max(upper, lower + 1)});
            }
            if (s == 0 || s > c.front())
                newStart.setClock(clockSequence.name, c.front());
            if (e == 0 || c.back() > e)
                newEnd.setClock(clockSequence.name, c.back());
        }

        base.startClock = std::move(newStart);
        base.endClock = std::move(newEnd);
        base.start = base.start <= 0 ? minTime : std::min(base.start, minTime);
        base.end = std::max(base.end, maxTime);
        result.intervals = addInterval(result.intervals, base);

        auto missing = VectorClock::addClocks(result.missingClocks, messageClocks);
        missing.insert(missing.end(), gaps.begin(), gaps.end());
        result.missingClocks = coalesce(std::move(missing));

        result.inMemoryIntervals = addInterval(result.inMemoryIntervals, Interval(minTime, maxTime));
    }

    result.missingClocks = VectorClock::addClocks(result.missingClocks, otherClocks);

    if (checkRoomCreated) {
        const auto created = std::find_if(batch.begin(), batch.end(),
            [](const MessagePtr& m) { return m->messageType == model::RoomCreated && !m->isStaged; });
        if (created != batch.end()) {
            // Nothing can precede the room's creation: the history from it on is complete.
            const Interval whole((*created)->publishedTime, Interval::openEnd);
            result.intervals = {whole};
            result.inMemoryIntervals = {whole};
        }
    }
    return result;
}

} // namespace IntervalUtils
