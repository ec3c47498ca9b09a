// What a caller asks of a new HTTP client.
#pragma once

#include <cstdint>
#include <string>

namespace network {

struct HttpRequestConfig {
    // Base address (scheme, host, port); also the key of the shared-client table.
    std::string address;
    // Install the certificate-chain check of the pinning policy.
    bool verifyCertificate = true;
    // Seconds.
    int64_t timeout = 240;
};

} // namespace network
