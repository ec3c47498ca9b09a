// The participant record that the transport adapters fill from server JSON,
// as far as contact classification reads it.
#pragma once

#include "core/runtime/Guid.h"

#include <string>

namespace transport {

struct AdapterParticipant {
    std::string objectType; // "objectType"
    std::string type; // "type"
    std::string callParticipantType; // the call-state service's participant type; empty outside calls
    teliq::guid id; // "id" or "entryUUID"
};

} // namespace transport
