// Pieces of the login telemetry that need no framework: the crash file
// names and the display configuration's summary.
#pragma once

#include <string>

namespace logintelemetry {

// True when the name is the prefix followed by a 36-character identifier
// (hex digits, hyphens at 8, 13, 18 and 23).
bool isCrashGuidFile(const std::string& name, const std::string& prefix);

// Two letters, "-", then the configuration text: "1;1" gives "AB-1;1".
std::string displayConfigValue(const std::string& displayConfiguration);

} // namespace logintelemetry
