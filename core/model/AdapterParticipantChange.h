// One person's addition to or removal from a room.
#pragma once

#include "core/model/KmsMessageGenerator.h"
#include "core/runtime/Guid.h"

namespace transport {

struct AdapterParticipantChange {
    teliq::guid conversationId;
    teliq::guid participantId;
    teliq::guid actorId;
    KmsMessageGenerator kmsMessageGenerator;
};

} // namespace transport
