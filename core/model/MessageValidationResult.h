// What sending a text or a content message answers at once. The bridge turns
// every value above MentionedUserNotFound into Failed.
#pragma once

#include <cstdint>

enum class MessageValidationResult : uint32_t {
    Valid = 0,
    // Passed the checks, but no message could be placed in the room.
    Failed = 1,
    EmptyMessage = 2,
    MessageTooLong = 3,
    NoFileData = 5,
    MentionedUserNotFound = 6,
};
