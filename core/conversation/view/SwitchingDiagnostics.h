// What the page measured while drawing a room after a switch.
#pragma once

#include <cstdint>

struct SwitchingDiagnostics {
    int32_t loadTime = 0; // milliseconds
    int32_t messageCount = 0;
    int32_t sharedContentCount = 0;
    int32_t messageAreaHeight = 0; // page pixels
    int32_t clientHeight = 0; // page pixels
};
