// A retention policy of an organisation taking part in a room.
#pragma once

#include "core/runtime/Guid.h"

#include <string>

namespace transport {

struct AdapterOrganizationPolicy {
    teliq::guid id;
    std::string displayName;
    std::string retentionUrl;
    std::string role;
    std::string accessDelete;
    std::string accessRead;
};

} // namespace transport
