// An organisation that holds custody of a room's data.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace model {

struct CustodianOrg {
    teliq::guid orgId;
    std::string orgName;
    std::string retentionUrl;
    int32_t role = 0;
    int32_t deleteAccess = 0;
    int32_t readAccess = 0;

    bool operator==(const CustodianOrg&) const = default;
};

} // namespace model
