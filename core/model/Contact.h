// The contact kinds of the contact model.
#pragma once

#include <cstdint>
#include <string>

namespace model {

class Contact {
public:
    enum ContactType : int32_t {
        USER = 0,
        ORRANDEL_DEVICE = 1,
        ROBOT = 2,
        BOT = 3,
        PROVIDER = 4,
        MEETING_BRIDGE = 5,
    };
};

// "User", "OrrandelDevice", "Robot", "Bot", "Provider", "MeetingBridge"; "Unknown" otherwise.
std::string toString(Contact::ContactType type);

} // namespace model
