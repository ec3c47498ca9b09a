// A typing indicator of one person in one room.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/runtime/Guid.h"

#include <cstdint>

namespace transport {

struct AdapterIsTyping {
    teliq::guid conversationId;
    AdapterParticipant actor;
    bool isTyping = false;
    int64_t timestamp = 0;
};

} // namespace transport
