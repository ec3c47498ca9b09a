// What one server search measured, reported by the search service as the
// "client_search_directory" and "client_search_content" events.
#pragma once

#include <cstdint>

namespace SearchServiceTelemetry {

struct DirectorySearchTelemetryData {
    // The server answered with a usable response.
    bool success = false;
    int64_t perceivedDurationInMillis = 0;
    bool isLocalSearch = false;
    // Bytes.
    int32_t searchStringLength = 0;
    // The limit value sent.
    int32_t requestedLimit = 0;
    int32_t numberOfMatches = 0;
    bool includesPeople = false;
    bool includesRobots = false;
    bool includesAuxDevices = false;
    bool includesSpaces = false;
};

struct ContentSearchTelemetryData {
    bool success = false;
    int64_t perceivedDurationInMillis = 0;
    bool isLocalSearch = false;
    int32_t searchStringLength = 0;
    int32_t requestedLimit = 0;
    int32_t numberOfMatches = 0;
    int32_t numberOfModifiers = 0;
    // The search was restricted to files.
    bool includesFiles = false;
};

} // namespace SearchServiceTelemetry
