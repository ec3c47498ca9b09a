#include "core/people/PresenceWatcher.h"

#include "core/people/PresenceService.h"

PresenceWatcher::PresenceWatcher(std::weak_ptr<PresenceService> service, uint64_t watchId)
    : mService(std::move(service))
    , mWatchId(watchId)
{
}

PresenceWatcher::~PresenceWatcher()
{
    auto service = mService.lock();
    if (!service)
        return;
    if (const auto& registry = service->presenceNotifications())
        registry->stopWatching(mWatchId);
}
