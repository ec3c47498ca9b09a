// One address of a service in the catalogue's own (legacy) mode.
#pragma once

#include <cstdint>
#include <string>

namespace network {

struct ServiceUrlInfo {
    std::string url;
    // getBaseFromUrl(url).
    std::string baseUrl;
    int32_t priority = 0;
    // Set by fail-over marking; cleared when every address has failed.
    bool failed = false;
};

} // namespace network
