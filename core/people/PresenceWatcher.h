// The watch handle handed to callers: ends its watch at the presence service
// when destroyed, while that service still exists.
#pragma once

#include "core/people/IPresenceWatcher.h"

#include <cstdint>
#include <memory>

class PresenceService;

class PresenceWatcher : public IPresenceWatcher {
public:
    PresenceWatcher(std::weak_ptr<PresenceService> service, uint64_t watchId);
    ~PresenceWatcher() override;
    uint64_t watchId() const { return mWatchId; }

private:
    std::weak_ptr<PresenceService> mService;
    uint64_t mWatchId;
};
