// One participant of a finished call's summary.
#pragma once

#include "core/model/AdapterParticipant.h"

#include <cstdint>
#include <string>

namespace transport {

struct AdapterVantorParticipant {
    // "state": 1 "IDLE", 2 "NOTIFIED", 3 "LEFT", 4 "DECLINED", 0 any other.
    enum State : int32_t { OTHER = 0, IDLE = 1, NOTIFIED = 2, LEFT = 3, DECLINED = 4 };

    AdapterParticipant participant;
    bool isInitiator = false;
    int32_t duration = 0;
    std::string type;
    int32_t state = OTHER;
};

} // namespace transport
