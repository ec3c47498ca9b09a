// The HTTP methods and the services of the service catalogue by which
// requests name where they go. Value 0 of MicroService marks a request sent
// to an explicit address.
#pragma once

#include <cstdint>

namespace network {

enum HttpMethod : int32_t {
    GET = 0,
    POST = 1,
    HEAD = 2,
    PUT = 3,
    DELETE = 4,
    PATCH = 5,
};

enum MicroService : int32_t {
    Unknown = 0,
    Notifications = 1,
    Flags = 2,
    Conversation = 3,
    Encryption = 4,
    Avatar = 5,
    Admin = 6,
    Calendar = 7,
    Files = 8,
    IdentityLookup = 9,
    Mirolt = 10,
    CallLogging = 11,
    TeliqCalls = 12,
    Integrations = 13,
    Metrics = 14,
    Proximity = 15,
    Corrum = 16,
    Room = 17,
    BrenlowFiles = 18,
    Istrel = 19,
    ClientUpgrade = 20,
    DeviceRegistration = 21,
    Search = 22,
    TeliqCalling = 23,
    Presence = 24,
    Whiteboard = 25,
    Tessil = 26,
    Feature = 27,
    Voicemail = 28,
    Pravel = 29,
    AclRead = 30,
    AclWrite = 31,
    Retention = 32,
    DeviceManagement = 33,
};

} // namespace network
