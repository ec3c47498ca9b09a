// The verbs of the conversation service's activities and their log names.
#pragma once

#include <cstdint>
#include <string>

namespace transport {

enum class ActivityType : int32_t {
    UNKNOWN = 0,
    POST = 1,
    CREATE = 2,
    SHARE = 3,
    ACKNOWLEDGE = 4,
    LEAVE = 5,
    ADD = 6,
    ASSIGNMODERATOR = 7,
    UNASSIGNMODERATOR = 8,
    UPDATE = 9,
    REMOVE = 10,
    TOMBSTONE = 11,
    MUTE = 12,
    UNMUTE = 13,
    UPDATE_KEY = 14,
    FAVORITE = 15,
    UNFAVORITE = 16,
    LOCK = 17,
    UNLOCK = 18,
    ARCHIVE = 19,
    UNARCHIVE = 20,
    HIDE = 21,
    SCHEDULE = 22,
    ASSIGN = 23,
    UNASSIGN = 24,
    TAG = 25,
    UNTAG = 26,
    NOOPS = 27,
    // 28 is never produced.
    _DELETE = 29,
};

// "UNKNOWN" for 0, 28 and values outside the enumeration.
inline std::string toString(ActivityType type)
{
    static const char* const names[] = {"UNKNOWN", "POST", "CREATE", "SHARE", "ACKNOWLEDGE", "LEAVE", "ADD",
        "ASSIGNMODERATOR", "UNASSIGNMODERATOR", "UPDATE", "REMOVE", "TOMBSTONE", "MUTE", "UNMUTE", "UPDATE_KEY",
        "FAVORITE", "UNFAVORITE", "LOCK", "UNLOCK", "ARCHIVE", "UNARCHIVE", "HIDE", "SCHEDULE", "ASSIGN", "UNASSIGN",
        "TAG", "UNTAG", "NOOPS", "UNKNOWN", "DELETE"};
    const auto value = static_cast<int32_t>(type);
    if (value < 0 || value > 29)
        return "UNKNOWN";
    return names[value];
}

} // namespace transport
