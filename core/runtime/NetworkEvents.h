// Network, event-channel and power events that the platform and the event
// channel report to the core, and that the core hands to every service.
#pragma once

#include <cstdint>

// Defined with the network layer (core/network/NetworkEvent.h); the lower
// layers only pass it on.
enum NetworkEvent : int32_t;

// Flags the event channel attaches to a state change; passed on unchanged.
using NetworkEventArgs = int32_t;

enum PowerEvent : int32_t {
    PowerWillSleep = 0,
    PowerDidWake = 1,
};

// Where a setting is kept: locally only, or also on the server as a user or a
// developer toggle.
enum SettingType : int32_t {
    LocalSetting = 0,
    UserToggle = 1,
    DeveloperToggle = 2,
};
