// Telemetry records as the telemetry model keeps them and the local store
// queues them until they are uploaded.
#pragma once

#include "core/runtime/ITelemetryService.h"

#include <memory>
#include <string>

namespace model {

// Identifies one telemetry record.
struct ContextIdentifier {
    std::string recordType;
    std::string recordId;
};

struct TelemetryEventContext {
    // Empty on records read back from the store.
    std::shared_ptr<TelemetryEventNode> eventTree;
    std::string eventType;
    bool submittable = false;
    std::string clientTimestamp;
    std::string clientVersion;
    // The event as JSON text, as stored; set on records read back from the store.
    std::string serializedEvent;
};

struct TelemetryEventContextWithKey {
    std::string recordType;
    std::string recordId;
    std::shared_ptr<TelemetryEventContext> context;
};

} // namespace model
