// The telemetry record of a failed assertion: its event type and keys. The
// reporter sends at most one such record per assertion site and run.
#pragma once

#include <string>

namespace AssertTelemetryRecord {
const std::string eventType = "TeliqAssert";
const std::string expression = "expression";
const std::string message = "message";
const std::string codeId = "code_id";
} // namespace AssertTelemetryRecord
