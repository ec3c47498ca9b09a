// How the local store turns a telemetry event tree into the JSON text it
// queues. The telemetry service owns the upload form and installs its own
// conversion when it starts; the default covers the tree's plain values.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace model {
class TelemetryEventNode;
}

namespace overrideable {
extern std::function<std::string(const std::shared_ptr<model::TelemetryEventNode>&)> gTelemetryTreeToJsonText;
}

// A JSON object with one member per entry of the node, or "null" for an
// empty or missing node.
std::string defaultTelemetryTreeToJsonText(const std::shared_ptr<model::TelemetryEventNode>& node);
