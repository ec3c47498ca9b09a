// Network events that the core framework forwards to the network layer.
#pragma once

#include <cstdint>

enum NetworkEvent : int32_t {
    NetworkLost = 0,
    NetworkRestored = 1,
    NetworkProxySettingsChanged = 2,
    NetworkSettingsChanged = 3,
    HalcynConnectionLost = 4,
    HalcynCertsRejected = 5,
    HalcynConnectionRestored = 6,
    HalcynConnecting = 7,
};
