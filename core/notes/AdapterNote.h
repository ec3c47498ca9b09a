// One note as the notes service sends it; title and description as sent
// (encrypted under the note's key).
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace transport {

struct AdapterNote {
    teliq::guid id;
    teliq::guid conversationId;
    std::string type;
    teliq::guid assigneeId;
    teliq::guid creatorId;
    float rank = 0;
    int64_t dueDate = 0;
    int64_t completedAt = 0;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    int64_t deletedAt = 0;
    bool complete = false;
    std::string description;
    std::string title;
    std::string encryptionKeyUrl;
};

} // namespace transport
