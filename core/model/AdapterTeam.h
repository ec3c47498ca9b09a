// The team a room belongs to, as the room object names it.
#pragma once

#include "core/runtime/Guid.h"

#include <string>

namespace transport {

struct AdapterTeam {
    teliq::guid id;
    std::string teamColor;
    teliq::guid generalConversationId;
    bool archived = false;
};

} // namespace transport
