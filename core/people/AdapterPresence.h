// The presence record of the presence adapter, as the presence service
// sends and pushes it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace transport {

enum PresenceState : int32_t {
    Unknown = 0,
    Pending = 1,
    Active = 2,
    Inactive = 3,
    DoNotDisturb = 4,
    OutOfOffice = 5,
};

// "Unknown", "Pending", "Active", "Inactive", "Do Not Disturb", "Out Of Office".
std::string toString(PresenceState state);
// "unknown", "pending", "active", "inactive", "dnd", "ooo"; "inactive" for anything to send that is not 1 to 5.
std::string toWireText(PresenceState state);

struct AdapterPresence {
    teliq::guid contactId;
    PresenceState state = Unknown;
    // Milliseconds since 1970.
    int64_t statusTime = 0;
    int64_t lastActiveTime = 0;
    // Milliseconds; subscription replies only.
    int64_t subscriptionTtl = 0;
    // Milliseconds since 1970.
    int64_t expiresTime = 0;
};

} // namespace transport
