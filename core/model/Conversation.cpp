#include "core/model/Conversation.h"

namespace model {

std::vector<Interval> Conversation::getContinuousIntervals() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_continuousIntervals;
}

std::vector<Interval> Conversation::getInMemoryIntervals() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inMemoryIntervals;
}

std::vector<VectorClock::ClockRange> Conversation::getMissingClocks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_missingClocks;
}

Conversation::MessagePtr Conversation::getMessage(const teliq::guid& id) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_messageIndex.find(id);
    return it == m_messageIndex.end() ? nullptr : it->second;
}

std::vector<Conversation::MessagePtr> Conversation::getMessages() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

void Conversation::setContinuousIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_continuousIntervals = std::move(intervals);
}

void Conversation::setInMemoryIntervals(std::vector<Interval> intervals)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_inMemoryIntervals = std::move(intervals);
}

void Conversation::setMissingClocks(std::vector<VectorClock::ClockRange> ranges)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_missingClocks = std::move(ranges);
}

void Conversation::setMessages(std::vector<MessagePtr> messages)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_messages = std::move(messages);
    m_messageIndex.clear();
    for (const auto& message : m_messages) {
        if (message)
            m_messageIndex.emplace(message->messageId, message);
    }
}

} // namespace model
