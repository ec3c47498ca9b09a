// The ping client as its users hold it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace network {

// The outcome of one ping.
struct PingResult {
    // No HTTP reply was obtained.
    bool error = false;
    // The reply's status shows that the service itself answered.
    bool reachable = false;
    // The HTTP status, or a failure code: -1 no client, 65534 a standard
    // exception while sending, 65533 anything else, else the library's error code.
    int32_t statusCode = 0;
};

class IHttpPingRequestManager {
public:
    virtual ~IHttpPingRequestManager() = default;
    // Pings the service of the address (through the proxy when one is given),
    // trying again while retryCheck allows; the handler is called at most once.
    virtual void httpPingRestRequest(const std::string& url, const std::string& proxy, std::function<bool()> retryCheck,
        std::function<void(const PingResult&)> resultHandler, const bool& useAddressAsIs)
        = 0;
    virtual void overridePingTimeout(const int32_t& seconds) = 0;
};

} // namespace network
