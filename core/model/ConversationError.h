// The error of a room or message operation that the conversation service
// reports to its listeners (with the room id and a second id, a person or a
// message, or the null id). The interface uses the same numbering.
#pragma once

#include <cstdint>

enum class ConversationError : int32_t {
    None = 0,
    AssignModeratorFailed = 3,
    RemoveModeratorFailed = 4,
    // Leaving or hiding a room failed; the second id is null.
    LeaveRoomFailed = 5,
    // The service refused to flag a message (HTTP 400: the flag limit is reached).
    FlagLimitReached = 6,
    // Flagging or unflagging failed otherwise.
    FlagFailed = 7,
    RemoveRoomAvatarFailed = 8,
    MuteFailed = 9,
    // A provisional room could not be created on the server.
    CreateRoomFailed = 10,
};
