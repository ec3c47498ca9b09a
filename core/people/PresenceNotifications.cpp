#include "core/people/PresenceNotifications.h"

uint64_t PresenceNotifications::startWatching(const teliq::guid& contactId, WatchFunction function)
{
    std::lock_guard lock(mMutex);
    const uint64_t id = ++mNextId;
    mWatches[contactId].emplace(id, std::move(function));
    mContactOfWatch.emplace(id, contactId);
    return id;
}

void PresenceNotifications::stopWatching(uint64_t watchId)
{
    std::lock_guard lock(mMutex);
    const auto found = mContactOfWatch.find(watchId);
    if (found == mContactOfWatch.end())
        return;
    auto watches = mWatches.find(found->second);
    if (watches != mWatches.end()) {
        watches->second.erase(watchId);
        if (watches->second.empty())
            mWatches.erase(watches);
    }
    mContactOfWatch.erase(found);
}

std::vector<teliq::guid> PresenceNotifications::getWatchingContactList() const
{
    std::lock_guard lock(mMutex);
    std::vector<teliq::guid> ids;
    ids.reserve(mWatches.size());
    for (const auto& [id, watches] : mWatches)
        ids.push_back(id);
    return ids;
}

std::vector<PresenceNotifications::WatchFunction> PresenceNotifications::getNotifyFuncs(
    const teliq::guid& contactId) const
{
    std::lock_guard lock(mMutex);
    std::vector<WatchFunction> functions;
    const auto found = mWatches.find(contactId);
    if (found != mWatches.end()) {
        for (const auto& [id, function] : found->second)
            functions.push_back(function);
    }
    return functions;
}
