// The report of a failed connect attempt of the event channel.
#pragma once

#include <cstdint>
#include <string>

namespace network {

struct HalcynResponse {
    int32_t errorCode = 0;
    std::string explanation;
    std::string certificateDetails; // with certsRejected only: the certificate check as JSON
    std::string halcynUrl;
    bool certsRejected = false;
};

} // namespace network
