// What the lower layers call on the presence service, which lives in a
// higher layer and implements this interface.
#pragma once

#include "core/model/Presence.h"
#include "core/runtime/Guid.h"

class IPresenceService {
public:
    virtual ~IPresenceService() = default;

    // True when presence is shown on avatars.
    virtual bool isVisualisationEnabled() = 0;
    // The cached presence of the person, without asking the server.
    virtual model::Presence getCachedPresence(const teliq::guid& contactId) = 0;
};
