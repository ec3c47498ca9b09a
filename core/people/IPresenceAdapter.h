// The presence service's client side: fetches, subscriptions, one's own
// status, and pushed presence updates for its listeners.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/people/AdapterPresence.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <vector>

class IPresenceAdapterCallback {
public:
    virtual ~IPresenceAdapterCallback() = default;
    virtual void onPresenceUpdateArrived(const transport::AdapterPresence& presence) = 0;
};

namespace transport {

class IPresenceAdapter : public network::INetworkManagerCallback, public NotificationHelper<IPresenceAdapterCallback> {
public:
    // The replies, and whether the request failed.
    using PresencesCallback = std::function<void(const std::vector<AdapterPresence>&, bool)>;

    ~IPresenceAdapter() override = default;
    virtual void getPresences(const std::vector<teliq::guid>& contactIds, PresencesCallback completion) = 0;
    virtual void subscribe(const std::vector<teliq::guid>& contactIds, PresencesCallback completion) = 0;
    // `ttl` in seconds; a `startTime` of 0 is not sent.
    virtual void setPresence(const teliq::guid& contactId, PresenceState state, uint64_t ttl, int64_t startTime,
        std::function<void(bool)> completion)
        = 0;
};

} // namespace transport
