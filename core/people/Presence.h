// A contact's presence as the presence cache keeps it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace model {

enum PresenceState : int32_t {
    Unknown = 0,
    Pending = 1,
    Active = 2,
    Inactive = 3,
    DoNotDisturb = 4,
    OutOfOffice = 5,
};

std::string toString(PresenceState state);

struct Presence {
    teliq::guid contactId;
    PresenceState state = Unknown;
    // Milliseconds since 1970.
    int64_t lastActiveTime = 0;
    int64_t statusTime = 0;
    int64_t expiresTime = 0;
    int32_t daysSinceLastActive = 0;
    int64_t hoursSinceLastActive = 0;
    int64_t minutesSinceLastActive = 0;
};

} // namespace model
