// The public status page: fetches the summary document, writes a readable
// report of it to the log, and hands the caller the states of the components
// the client cares about and the unresolved incidents.
#pragma once

#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICoreFramework;

namespace network {
class INetworkManager;
}

// The summary document and the base of the incident pages.
extern std::string statusUri;
extern std::string incidentsUrl;

// The seven components of the status page the client knows; 7 for any other.
enum TeliqCloudComponent : int32_t {
    CloudComponent0 = 0,
    CloudComponent1 = 1,
    CloudComponent2 = 2,
    CloudComponent3 = 3,
    CloudComponent4 = 4,
    CloudComponent5 = 5,
    CloudComponent6 = 6,
    CloudComponentOther = 7,
};

struct TeliqStatus {
    std::string name;
    // 0 operational, 1 degraded or partial outage, 2 anything else.
    int32_t state = 2;
    std::string description;
    TeliqCloudComponent component = CloudComponentOther;
};

struct TeliqCloudIncident {
    std::string name;
    std::string url;
};

class TeliqStatusUtils : public std::enable_shared_from_this<TeliqStatusUtils> {
public:
    using Callback = std::function<void(const std::vector<TeliqStatus>&, const std::vector<TeliqCloudIncident>&, bool)>;

    TeliqStatusUtils(
        const teliq::handle<network::INetworkManager>& networkManager, const teliq::handle<ICoreFramework>& core);

    // Called once, on the HTTP client's thread, unless this object is gone by then.
    void fetchTeliqStatus(Callback callback);

    // The status page's identifiers of the seven known components, in
    // component order; a build setting, set once at start.
    static std::vector<std::string> componentIds;

    static TeliqCloudComponent convertIdToComponent(const std::string& id);
    static bool shouldIgnoreComponent(TeliqCloudComponent component);

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCore;
};
