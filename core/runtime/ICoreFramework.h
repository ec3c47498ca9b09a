// What the core runtime needs of the core framework, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/runtime/Handle.h"

class ITelemetryService;

class ICoreFramework {
public:
    virtual ~ICoreFramework() = default;
    virtual teliq::handle<ITelemetryService> getTelemetryService() = 0;
};
