// A person's membership of one room.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace model {

class Contact;

class Participant {
public:
    Participant(std::shared_ptr<Contact> contact_, bool isModerator_, bool isReader_)
        : contact(std::move(contact_))
        , isModerator(isModerator_)
        , isReader(isReader_)
    {
    }

    const std::shared_ptr<Contact> contact;
    std::atomic<bool> isModerator;
    std::atomic<bool> isReader;
    std::atomic<bool> isTyping{false};
    // Milliseconds since 1970 of the last start-typing event, while typing.
    std::atomic<int64_t> lastTypingTime{0};
    // Set by the first expiry sweep that sees the person typing; cleared by
    // every typing event. The next sweep that finds it set ends the typing.
    std::atomic<bool> typingStale{false};
    // Milliseconds since 1970 of the last activity the person acknowledged.
    std::atomic<int64_t> lastAckActivityTime{0};
};

} // namespace model
