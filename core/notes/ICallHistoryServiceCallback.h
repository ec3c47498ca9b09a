// Listener of the call-history service: the session ids of each batch taken in.
#pragma once

#include <string>
#include <vector>

class ICallHistoryServiceCallback {
public:
    virtual ~ICallHistoryServiceCallback() = default;
    virtual void onCallHistoryEvent(std::vector<std::string> sessionIds) = 0;
};
