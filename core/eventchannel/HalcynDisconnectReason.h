// Why an event-channel connection was lost; crosses the IPC channel as four
// bytes in this order.
#pragma once

namespace network {

struct HalcynDisconnectReason {
    bool noReconnect = false; // the loss is final: no reconnection timer
    bool maintenance = false; // the server went away (close status 1001)
    bool authError = false; // policy violation (1008): refresh the token before reconnecting
    bool goltryError = false; // logged only
};

static_assert(sizeof(HalcynDisconnectReason) == 4);

} // namespace network
