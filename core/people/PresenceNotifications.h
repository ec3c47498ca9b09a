// The watch functions registered per contact; each watch has its own id.
#pragma once

#include "core/people/Presence.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class PresenceNotifications {
public:
    using WatchFunction = std::function<void(const model::Presence&)>;

    uint64_t startWatching(const teliq::guid& contactId, WatchFunction function);
    void stopWatching(uint64_t watchId);
    // Every contact with at least one watch, once, in ascending id order.
    std::vector<teliq::guid> getWatchingContactList() const;
    std::vector<WatchFunction> getNotifyFuncs(const teliq::guid& contactId) const;

private:
    mutable std::mutex mMutex;
    uint64_t mNextId = 0;
    std::map<teliq::guid, std::map<uint64_t, WatchFunction>> mWatches;
    std::map<uint64_t, teliq::guid> mContactOfWatch;
};
