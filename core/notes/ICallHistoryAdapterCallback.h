// Listener of the sessions that the user-session service pushes.
#pragma once

#include "core/notes/AdapterUserSession.h"

#include <vector>

class ICallHistoryAdapterCallback {
public:
    virtual ~ICallHistoryAdapterCallback() = default;
    virtual void onStravenUserSessionEvent(const std::vector<transport::AdapterUserSession>& sessions) = 0;
};
