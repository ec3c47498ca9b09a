// The messages built from a batch of activities, each with the vector clock
// of its activity, in the order the activities were handled.
#pragma once

#include "core/model/VectorClock.h"

#include <memory>
#include <utility>
#include <vector>

namespace model {
struct Message;
}

class MessagesWithClocks {
public:
    void add(std::shared_ptr<model::Message> message, VectorClock::Clock clock)
    {
        mEntries.emplace_back(std::move(message), std::move(clock));
    }
    // The messages, placeholders left out.
    std::vector<std::shared_ptr<model::Message>> getMessages() const;
    // The clocks the returned messages cover (empty clocks left out).
    std::vector<VectorClock::Clock> getClocks() const;
    // The clocks of activities that gave no visible message.
    std::vector<VectorClock::Clock> getUnusedClocks() const;

    const std::vector<std::pair<std::shared_ptr<model::Message>, VectorClock::Clock>>& entries() const
    {
        return mEntries;
    }

private:
    std::vector<std::pair<std::shared_ptr<model::Message>, VectorClock::Clock>> mEntries;
};
