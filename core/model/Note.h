// A note (task) of a room. The local store accepts notes and keeps none.
#pragma once

#include "core/runtime/Guid.h"

namespace model {

struct Note {
    teliq::guid noteId;
    teliq::guid conversationId;
};

} // namespace model
