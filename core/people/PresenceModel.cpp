#include "core/people/PresenceModel.h"

#include "core/runtime/TimeUtils.h"

namespace model {

std::string toString(PresenceState state)
{
    switch (state) {
    case Pending:
        return "Pending";
    case Active:
        return "Active";
    case Inactive:
        return "Inactive";
    case DoNotDisturb:
        return "Do Not Disturb";
    case OutOfOffice:
        return "Out Of Office";
    case Unknown:
        break;
    }
    return "Unknown";
}

PresenceModel::PresenceModel(std::function<teliq::guid()> selfId, std::shared_ptr<PresenceNotifications> notifications,
    std::function<void()> changed)
    : mSelfId(std::move(selfId))
    , mNotifications(std::move(notifications))
    , mChanged(std::move(changed))
{
}

Presence PresenceModel::getPresence(const teliq::guid& contactId)
{
    const teliq::guid self = mSelfId ? mSelfId() : teliq::guid();
    std::lock_guard lock(mMutex);
    auto found = mCache.find(contactId);
    if (found != mCache.end()) {
        if (contactId == self || found->second.cacheExpiry > TimeUtils::getNowUTC())
            return *found->second.presence;
        mCache.erase(found);
    }
    Presence none;
    none.contactId = contactId;
    return none;
}

std::vector<Presence> PresenceModel::getPresences(const std::vector<teliq::guid>& contactIds)
{
    const teliq::guid self = mSelfId ? mSelfId() : teliq::guid();
    const int64_t now = TimeUtils::getNowUTC();
    std::vector<Presence> presences;
    presences.reserve(contactIds.size());
    std::lock_guard lock(mMutex);
    for (const auto& id : contactIds) {
        auto found = mCache.find(id);
        if (found != mCache.end()) {
            if (id == self || found->second.cacheExpiry > now) {
                presences.push_back(*found->second.presence);
                continue;
            }
            mCache.erase(found);
        }
        presences.emplace_back();
        presences.back().contactId = id;
    }
    return presences;
}

void PresenceModel::notifyPresences(const std::vector<teliq::guid>& contactIds)
{
    std::vector<std::pair<std::vector<PresenceNotifications::WatchFunction>, Presence>> calls;
    {
        std::lock_guard lock(mMutex);
        for (const auto& id : contactIds) {
            Presence presence;
            presence.contactId = id;
            auto found = mCache.find(id);
            if (found != mCache.end())
                presence = *found->second.presence;
            calls.emplace_back(mNotifications->getNotifyFuncs(id), presence);
        }
    }
    for (const auto& [functions, presence] : calls) {
        for (const auto& function : functions)
            function(presence);
    }
}

void PresenceModel::updatePresences(const std::vector<std::shared_ptr<Presence>>& presences)
{
    std::vector<teliq::guid> ids;
    {
        const int64_t now = TimeUtils::getNowUTC();
        std::lock_guard lock(mMutex);
        for (const auto& presence : presences) {
            auto& entry = mCache[presence->contactId];
            entry.presence = presence;
            entry.cacheExpiry = now + kCacheLifetimeMs;
            entry.refreshTime = now + kRefreshAfterMs;
            ids.push_back(presence->contactId);
        }
    }
    notifyPresences(ids);
    if (mChanged)
        mChanged();
}

void PresenceModel::createSubscriptionTimeouts(const std::vector<teliq::guid>& contactIds)
{
    const int64_t now = TimeUtils::getNowUTC();
    std::lock_guard lock(mMutex);
    for (const auto& id : contactIds) {
        if (mCache.count(id))
            continue;
        auto presence = std::make_shared<Presence>();
        presence->contactId = id;
        mCache[id] = PresenceCacheData{presence, 0, 0, now + kFirstSubscriptionMs};
    }
}

int64_t PresenceModel::getSubscriptionExpiryTime(const teliq::guid& contactId) const
{
    std::lock_guard lock(mMutex);
    auto found = mCache.find(contactId);
    return found == mCache.end() ? 0 : found->second.subscriptionExpiry;
}

int64_t PresenceModel::getRefreshTime(const teliq::guid& contactId) const
{
    std::lock_guard lock(mMutex);
    auto found = mCache.find(contactId);
    return found == mCache.end() ? 0 : found->second.refreshTime;
}

bool PresenceModel::setSubscriptionExpiryTime(const teliq::guid& contactId, int64_t expiry)
{
    std::lock_guard lock(mMutex);
    auto found = mCache.find(contactId);
    if (found == mCache.end())
        return false;
    found->second.subscriptionExpiry = expiry;
    return true;
}

void PresenceModel::setUnknownPresenceOnError(const std::vector<teliq::guid>& contactIds)
{
    {
        const int64_t now = TimeUtils::getNowUTC();
        std::lock_guard lock(mMutex);
        for (const auto& id : contactIds) {
            auto presence = std::make_shared<Presence>();
            presence->contactId = id;
            mCache[id] = PresenceCacheData{presence, now + kCacheLifetimeMs, now + kRefreshAfterMs, 0};
        }
    }
    notifyPresences(contactIds);
    if (mChanged)
        mChanged();
}

void PresenceModel::clear()
{
    std::vector<teliq::guid> ids;
    {
        std::lock_guard lock(mMutex);
        for (const auto& [id, entry] : mCache)
            ids.push_back(id);
        mCache.clear();
    }
    notifyPresences(ids);
}

bool PresenceModel::replaceInactivePresence(const teliq::guid& contactId, const std::function<void(Presence&)>& change)
{
    std::lock_guard lock(mMutex);
    auto found = mCache.find(contactId);
    if (found == mCache.end() || !found->second.presence || found->second.presence->state != Inactive)
        return false;
    auto copy = std::make_shared<Presence>(*found->second.presence);
    change(*copy);
    found->second.presence = std::move(copy);
    return true;
}

} // namespace model
