// What the telemetry service asks of the listeners that registered for a
// record name: the defaults of a record it creates.
#pragma once

#include "core/model/TelemetryEventContext.h"

#include <memory>
#include <string>

class ITelemetryServiceCallback {
public:
    virtual void onCreateEvent(
        std::string recordType, std::string recordId, std::shared_ptr<model::TelemetryEventContext> context)
        = 0;
    virtual void onNotSubmittableEventReconstituted(std::string recordType, std::string recordId) = 0;
    virtual ~ITelemetryServiceCallback() { }
};
