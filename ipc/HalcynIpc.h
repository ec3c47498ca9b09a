// The records the main program and the event-channel helper exchange: one
// command packet per operation on the connection, one event packet per report
// back. Layout is fixed (see the static_asserts); texts end with a NUL and
// every byte after it is zero.
#pragma once

#include "ipc/Channel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace halcynipc {

template <class T> struct packet {
    char id[37]; // target identifier, at most 36 characters
    char padding[3];
    T payload;
};

enum CommandType : int32_t {
    AckHeartBeat = 0,
    Terminate = 1,
    Connect = 2,
    Ping = 3,
    Disconnect = 4,
    Send = 5,
};

enum EventType : int32_t {
    HeartBeat = 0,
    HalcynConnectionLost = 1,
    CertsRejected = 2,
    HalcynConnected = 3,
    FailedToCreateConnection = 4,
    HalcynEvent = 5,
    PayloadTooLarge = 6,
};

constexpr int32_t kLastCommandType = Send;
constexpr int32_t kLastEventType = PayloadTooLarge;

struct Command {
    int32_t type;
    char reserved[38];
    char url[8192];
    char token[8192];
    char proxyAddress[8192];
    char clientVersion[128];
    char integrationTest;
    char message[131070];
};

struct Event {
    int32_t type;
    char reason[4]; // noReconnect, maintenance, authError, goltryError
    int32_t code;
    char text[131070];
};

static_assert(offsetof(Command, url) == 42 && offsetof(Command, token) == 8234
    && offsetof(Command, proxyAddress) == 16426 && offsetof(Command, clientVersion) == 24618
    && offsetof(Command, integrationTest) == 24746 && offsetof(Command, message) == 24747 && sizeof(Command) == 155820);
static_assert(offsetof(Event, reason) == 4 && offsetof(Event, code) == 8 && offsetof(Event, text) == 12
    && sizeof(Event) == 131084);
static_assert(offsetof(packet<Command>, payload) == 40 && sizeof(packet<Command>) == 155860);
static_assert(sizeof(packet<Event>) == 131124);

// Switch of the helper naming a certificate authority its websocket trusts
// besides the system store (the local stand-in's test CA).
const std::string caFileArgumentName = "/caFile";

constexpr int kCommandSlots = 50;
constexpr int kEventSlots = 200;

using CommandChannel = ipc::channel<packet<Command>, kCommandSlots>;
using EventChannel = ipc::channel<packet<Event>, kEventSlots>;

static_assert(CommandChannel::kSegmentSize == 7793616 && EventChannel::kSegmentSize == 26227216);

// Channel names from the channel identifier of one launch.
std::string commandChannelName(const std::string& ipcId);
std::string eventChannelName(const std::string& ipcId);

} // namespace halcynipc
