// One event-channel connection: the helper link in the main program, the
// websocket itself in the helper. Every operation returns at once; outcomes
// come back through IHalcynManagerCallback.
#pragma once

#include <string>

namespace network {

class IHalcynNetworkConnection {
public:
    virtual int initialise() = 0;
    virtual void connectToHalcyn(const std::string& url, const std::string& token, const std::string& proxyAddress,
        const std::string& clientVersion, bool integrationTest)
        = 0;
    virtual void pingHalcyn() = 0;
    virtual void disconnect() = 0;
    virtual void terminate() = 0;
    virtual void sendMessage(const std::string& message) = 0;

protected:
    ~IHalcynNetworkConnection() = default;
};

} // namespace network
