// A person's last known presence, as the presence service caches it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>

namespace model {

enum PresenceState : int32_t {
    PresenceUnknown = 0,
    PresencePending = 1,
    PresenceActive = 2,
    PresenceInactive = 3,
    PresenceDoNotDisturb = 4,
    PresenceOutOfOffice = 5,
    // The same values under the presence service's own names.
    Unknown = PresenceUnknown,
    Pending = PresencePending,
    Active = PresenceActive,
    Inactive = PresenceInactive,
    DoNotDisturb = PresenceDoNotDisturb,
    OutOfOffice = PresenceOutOfOffice,
};

struct Presence {
    teliq::guid contactId;
    PresenceState state = PresenceUnknown;
    // Milliseconds since 1970; 0 when not set.
    int64_t lastActiveTime = 0;
    int64_t statusTime = 0;
    // End of do-not-disturb or out-of-office.
    int64_t expiresTime = 0;
    // Whole units elapsed since lastActiveTime when the record was stored.
    int32_t daysSinceLastActive = 0;
    int64_t hoursSinceLastActive = 0;
    int64_t minutesSinceLastActive = 0;
};

} // namespace model
