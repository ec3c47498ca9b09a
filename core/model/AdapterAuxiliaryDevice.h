// One paired device as the device-registration service describes it.
#pragma once

#include "core/runtime/Guid.h"

#include <string>

namespace transport {

struct AdapterAuxiliaryDevice {
    teliq::guid id;
    teliq::guid orgId;
    // "room" or "uc-cloud".
    std::string deviceClass;
    std::string userAssignedName;
    std::string roomName;
    std::string machineType;
    std::string description;
    std::string email;
    bool selectable = false;
    bool alwaysUltrasoundPair = false;
    // The user-assigned name is plain text and is shown unchanged.
    bool userAssignedNameIsPlain = false;
};

} // namespace transport
