// Arithmetic of the stretches of a room's message history known to be
// complete. Pure functions: they take copies or read the room through its
// locked getters, and return new values for the caller to store.
#pragma once

#include "core/model/Interval.h"
#include "core/model/VectorClock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace teliq {
class guid;
}

namespace model {
class Conversation;
struct Message;
} // namespace model

namespace IntervalUtils {

using MessagePtr = std::shared_ptr<model::Message>;
using ConversationPtr = std::shared_ptr<model::Conversation>;

// The three lists of one room.
struct IntervalDetails {
    std::vector<model::Interval> intervals; // continuous, with clocks
    std::vector<model::Interval> inMemoryIntervals; // clocks empty
    std::vector<VectorClock::ClockRange> missingClocks;
};

// The union, sorted by start; overlapping or touching intervals merge, their
// clocks keeping the per-name minimum (start) and maximum (end) counters.
std::vector<model::Interval> addInterval(
    const std::vector<model::Interval>& intervals, const model::Interval& interval);

// A copy of the first interval (in-memory or continuous) holding the time,
// or the empty interval. A null message gives the empty interval.
model::Interval findInterval(const ConversationPtr& conversation, const MessagePtr& message, bool inMemory);
model::Interval findInterval(const ConversationPtr& conversation, int64_t time, bool inMemory);

// Whether the two messages lie in one interval of the list (two messages in
// none count as the same). A null message is an assertion failure and false.
bool sameInterval(
    const std::vector<model::Interval>& intervals, const MessagePtr& message1, const MessagePtr& message2);
// The same against the room's in-memory intervals; `flag` changes nothing.
bool sameInterval(
    const ConversationPtr& conversation, const MessagePtr& message1, const MessagePtr& message2, bool flag);
bool sameInterval(const ConversationPtr& conversation, const teliq::guid& id1, const teliq::guid& id2, bool flag);

// The outermost messages of the room's list that share the in-memory
// interval of the message with that id; two nulls when the room lacks it.
std::pair<MessagePtr, MessagePtr> getFirstAndLastMessageInInterval(
    const ConversationPtr& conversation, const teliq::guid& id);

// The retention trim: drops intervals ending before `retentionTime` and
// starts the ones reaching over it at the message's time (now without one).
std::vector<model::Interval> getUpdatedIntervals(
    const MessagePtr& message, const std::vector<model::Interval>& intervals, int64_t retentionTime);

// "start...end, " per interval.
std::string toString(const std::vector<model::Interval>& intervals);

// The room's lists after a batch of messages arrived. `messageClocks` are the
// clocks of the activities that became the batch's messages, `otherClocks`
// those of the batch's other activities.
IntervalDetails updateIntervals(const IntervalDetails& details, const std::vector<MessagePtr>& messages,
    bool latestMessages, const std::vector<VectorClock::Clock>& messageClocks,
    const std::vector<VectorClock::Clock>& otherClocks, bool checkRoomCreated);

} // namespace IntervalUtils
