// Presence requests to the catalogue service "oltrin" and the pushed
// "oltrin.subscription_update" events. Holds no state between requests; a
// completion whose adapter is gone does nothing.
#pragma once

#include "core/people/IPresenceAdapter.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"

#include <memory>

namespace transport {

class PresenceAdapter : public IPresenceAdapter, public std::enable_shared_from_this<PresenceAdapter> {
public:
    explicit PresenceAdapter(teliq::handle<ICoreFramework> framework);

    void onHalcynEventArrived(const web::json::value& event) override;
    void getPresences(const std::vector<teliq::guid>& contactIds, PresencesCallback completion) override;
    void subscribe(const std::vector<teliq::guid>& contactIds, PresencesCallback completion) override;
    void setPresence(const teliq::guid& contactId, PresenceState state, uint64_t ttl, int64_t startTime,
        std::function<void(bool)> completion) override;

    // A "statusList" or "responses" answer; anything else leaves `out` empty.
    static void parseResponse(const web::json::value& body, std::vector<AdapterPresence>& out);
    // One presence object: a "statusList" element or a pushed event's "data".
    static void parsePresenceResponse(const web::json::value& object, AdapterPresence& record);

private:
    void sendList(const std::string& path, const std::string& label, const std::vector<teliq::guid>& contactIds,
        bool subscription, PresencesCallback completion);

    teliq::handle<ICoreFramework> framework;
    teliq::handle<network::INetworkManager> networkManager;
};

} // namespace transport
