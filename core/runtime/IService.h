// The contract every service of the core framework implements, in this
// order; the framework calls these in its service order. The one definition
// of the class: the framework and the services above it share it.
#pragma once

#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NetworkEvents.h"

#include <functional>
#include <string>

class IService {
public:
    virtual void onDatabaseInitializationComplete(DatabaseInitializationState state) = 0;
    virtual void onLoginComplete() = 0;
    virtual void initService() = 0;
    virtual void deinitService() = 0;
    // True when the service is done at once; false when it calls the function
    // (true on success) once its own asynchronous exit work has ended.
    virtual bool onExit(std::function<void(bool)> completion) = 0;
    virtual void onPowerEventHappened(PowerEvent event) = 0;
    virtual void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) = 0;
    virtual void onApplicationDiagnosticsRequired() = 0;
    // True when this service handled the link.
    virtual bool processProtocolUri(const std::string& uri) = 0;
    virtual ~IService() = default;
};
