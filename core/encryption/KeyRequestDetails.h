// One key-service "retrieve" request as the key pipeline tracks it.
#pragma once

#include <string>

namespace encryption {

struct KeyRequestDetails {
    std::string keyUri;
    std::string requestId;
    // Empty for key retrievals; reported unchanged.
    std::string extra;
};

} // namespace encryption
