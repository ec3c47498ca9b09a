// What the core runtime needs of the core framework, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/runtime/Handle.h"

#include <memory>

class ITelemetryService;
class ITimerManager;

class ICoreFramework {
public:
    virtual ~ICoreFramework() = default;
    virtual teliq::handle<ITelemetryService> getTelemetryService() = 0;
    // The core's timers; a framework always supplies one.
    virtual std::shared_ptr<ITimerManager> getTimerManager() { return nullptr; }
};
