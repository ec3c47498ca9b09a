// The event-channel connections as the network front sees them: the
// connection manager's operations, the handles its users hold, and the
// factory that makes connection managers (installed by the event-channel
// client; tests install their own).
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/NetworkEvents.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICoreFramework;

namespace network {

class IHalcynNetwork;
class IAuthenticationManager;
class ProxyManager;
class MicroServices;

enum HalcynConnectionEvent : int32_t {
    Connecting = 0,
    ConnectionRestored = 1,
    ConnectionLost = 2,
    CertsRejected = 3,
};

using HalcynConnectionEventFunction
    = std::function<void(const teliq::guid& proxyId, const HalcynConnectionEvent&, const NetworkEventArgs&)>;
using HalcynEventArrivedFunction = std::function<void(const teliq::guid& proxyId, const web::json::value& event)>;

// One event-channel connection.
class IHalcynConnectionManager {
public:
    virtual ~IHalcynConnectionManager() = default;
    virtual teliq::guid getProxyId() const = 0;
    virtual void connectToHalcyn(const std::string& bearerToken) = 0;
    virtual void forceHalcynConnect(bool force) = 0;
    virtual void sendMessage(const std::string& text) = 0;
    // Disconnects, waiting a bounded time on the calling thread; may throw.
    virtual void signout() = 0;
    virtual void onNetworkEvent(NetworkEvent event, NetworkEventArgs args) = 0;
    virtual void onPowerEvent(PowerEvent event) = 0;
};

struct HalcynConnectionManagerParameters {
    std::weak_ptr<ICoreFramework> core;
    std::shared_ptr<IHalcynNetwork> network;
    std::shared_ptr<IAuthenticationManager> authenticationManager;
    std::shared_ptr<ProxyManager> proxyManager;
    std::shared_ptr<MicroServices> microServices;
    bool isMain = false;
    HalcynConnectionEventFunction connectionEventFunction;
    HalcynEventArrivedFunction eventFunction;
    std::string url;
    // Base delays in seconds, one per reconnection phase.
    std::vector<int32_t> reconnectionDelays;
};

namespace overrideable {
// Makes a connection manager (not yet connected); empty until the event-channel
// client installs its own.
extern std::function<std::shared_ptr<IHalcynConnectionManager>(const HalcynConnectionManagerParameters&)>
    gCreateHalcynConnectionManager;
} // namespace overrideable

// A logical handle on a connection, as its user holds it.
class IHalcynConnectionHandle {
public:
    virtual ~IHalcynConnectionHandle() = default;
    virtual void connectToHalcyn() = 0;
    virtual void sendMessage(const std::string& text) = 0;
    virtual teliq::guid getProxyId() = 0;
};

struct LogicalConnectionHandle {
    teliq::guid handleId;
    HalcynConnectionEventFunction connectionEventFunction;
    HalcynEventArrivedFunction eventFunction;
};

} // namespace network
