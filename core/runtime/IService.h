// The contract every service of the core framework implements; the framework
// calls these in its service order.
#pragma once

#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NetworkEvents.h"

#include <functional>
#include <string>

class IService {
public:
    virtual ~IService() = default;
    virtual void onDatabaseInitializationComplete(DatabaseInitializationState state) = 0;
    virtual void onLoginComplete() = 0;
    virtual void initService() = 0;
    virtual void deinitService() = 0;
    // True when there is nothing to wait for; false makes the caller wait for the callback.
    virtual bool onExit(std::function<void(bool)> callback) = 0;
    virtual void onPowerEventHappened(PowerEvent event) = 0;
    virtual void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) = 0;
    virtual void onApplicationDiagnosticsRequired() = 0;
    // True when the link was handled.
    virtual bool processProtocolUri(const std::string& uri) = 0;
};
