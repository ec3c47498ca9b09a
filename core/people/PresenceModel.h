// The presence cache of contacts: a presence with its cache expiry, refresh
// time and subscription expiry per contact, under one lock. Watchers and the
// change function are called after the lock is released.
#pragma once

#include "core/people/Presence.h"
#include "core/people/PresenceNotifications.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace model {

class PresenceModel {
public:
    static constexpr int64_t kCacheLifetimeMs = 600000;
    static constexpr int64_t kRefreshAfterMs = 60000;
    static constexpr int64_t kFirstSubscriptionMs = 28000;

    struct PresenceCacheData {
        std::shared_ptr<Presence> presence;
        int64_t cacheExpiry = 0;
        int64_t refreshTime = 0;
        int64_t subscriptionExpiry = 0;
    };

    // `selfId` gives the signed-in user, whose presence never expires from the cache.
    PresenceModel(std::function<teliq::guid()> selfId, std::shared_ptr<PresenceNotifications> notifications,
        std::function<void()> changed);

    Presence getPresence(const teliq::guid& contactId);
    // getPresence of each id, in order, under one lock.
    std::vector<Presence> getPresences(const std::vector<teliq::guid>& contactIds);
    void notifyPresences(const std::vector<teliq::guid>& contactIds);
    void updatePresences(const std::vector<std::shared_ptr<Presence>>& presences);
    void createSubscriptionTimeouts(const std::vector<teliq::guid>& contactIds);
    int64_t getSubscriptionExpiryTime(const teliq::guid& contactId) const;
    int64_t getRefreshTime(const teliq::guid& contactId) const;
    // Only an existing entry changes; false when the contact has none.
    bool setSubscriptionExpiryTime(const teliq::guid& contactId, int64_t expiry);
    // Under the lock: when the contact's entry is still Inactive, replaces its
    // presence by a copy that `change` edits, keeping the entry's three times.
    // False when nothing was replaced. Tells nobody.
    bool replaceInactivePresence(const teliq::guid& contactId, const std::function<void(Presence&)>& change);
    void setUnknownPresenceOnError(const std::vector<teliq::guid>& contactIds);
    void clear();

private:
    std::function<teliq::guid()> mSelfId;
    std::shared_ptr<PresenceNotifications> mNotifications;
    std::function<void()> mChanged;
    mutable std::mutex mMutex;
    std::map<teliq::guid, PresenceCacheData> mCache;
};

} // namespace model
