// The room record, as far as the interval utilities read it: its messages
// (oldest first, with an index by id), its continuous and in-memory
// intervals and its missing clock ranges, all guarded by the room's lock.
// Getters copy under the lock.
#pragma once

#include "core/model/Interval.h"
#include "core/model/Message.h"
#include "core/model/VectorClock.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace model {

class Conversation {
public:
    using MessagePtr = std::shared_ptr<Message>;

    std::vector<Interval> getContinuousIntervals() const;
    std::vector<Interval> getInMemoryIntervals() const;
    std::vector<VectorClock::ClockRange> getMissingClocks() const;
    // The in-memory message with that id, or null.
    MessagePtr getMessage(const teliq::guid& id) const;
    // The ordered message list, oldest first.
    std::vector<MessagePtr> getMessages() const;

    void setContinuousIntervals(std::vector<Interval> intervals);
    void setInMemoryIntervals(std::vector<Interval> intervals);
    void setMissingClocks(std::vector<VectorClock::ClockRange> ranges);
    // Replaces the message list (kept in the given order) and its index.
    void setMessages(std::vector<MessagePtr> messages);

private:
    mutable std::mutex m_lock;
    std::vector<MessagePtr> m_messages;
    std::map<teliq::guid, MessagePtr> m_messageIndex;
    std::vector<Interval> m_continuousIntervals;
    std::vector<Interval> m_inMemoryIntervals;
    std::vector<VectorClock::ClockRange> m_missingClocks;
};

} // namespace model
