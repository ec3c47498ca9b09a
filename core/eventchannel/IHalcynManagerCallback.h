// Receiver of what happens on an event-channel connection: the connection
// manager in the main program, the helper's application in the helper.
#pragma once

#include "core/eventchannel/HalcynDisconnectReason.h"
#include "core/eventchannel/HalcynResponse.h"

#include <string>

namespace network {

class IHalcynManagerCallback {
public:
    virtual void onHalcynConnectionLost(const HalcynDisconnectReason& reason) = 0;
    virtual void onHalcynConnected() = 0;
    virtual void onFailedToCreateConnection(const HalcynResponse& response) = 0;
    virtual void onHalcynEventArrived(const std::string& message) = 0;

protected:
    ~IHalcynManagerCallback() = default;
};

} // namespace network
