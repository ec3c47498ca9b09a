// One gap in a room's message history that the back-fill still has to fetch.
// The local store keeps the room and the two ends; the rest lives in memory.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>

namespace Sync {

struct BackFillEntry {
    teliq::guid conversationId;
    // Milliseconds since 1970: lower end of the gap, fixed for the entry.
    int64_t from = 0;
    // Upper end of the gap, lowered after every fetched page.
    int64_t to = 0;
    bool isActive = false;
    int32_t retryCount = 0;
    int64_t nextRetryTime = 0;
};

} // namespace Sync
