// The kinds of object that an activity carries, by its "objectType" text.
#pragma once

namespace transport {

enum ObjectType {
    NONE = 0,
    CONVERSATION = 1,
    ACTIVITY = 2,
    PERSON = 3,
    CONTENT = 4,
    COMMENT = 5,
    VANTOR_SESSION_SUMMARY = 6,
    TEAM = 7,
    IMAGE_URI = 8,
    EVENT = 9,
    TEAM_ROOM_STATUS = 10,
};

} // namespace transport
