#include "core/network/TeliqStatusUtils.h"

#include "core/network/INetworkManager.h"
#include "core/network/NetworkHosts.h"
#include "core/network/RestResponse.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

#include <set>

#ifndef TELIQ_STATUS_COMPONENT_IDS
// The status page's identifiers of the seven known components (a build setting).
#define TELIQ_STATUS_COMPONENT_IDS                                                                                     \
    "mz4kq2v7xb1c", "p9rj3h6tw0nd", "c5ye8s2lfa7u", "g1vb7m4qk3zo", "t6xw0n9dr2hp", "k8hs5c1jm4ey", "w3fa6u8pz5gl"
#endif

std::vector<std::string> TeliqStatusUtils::componentIds = {TELIQ_STATUS_COMPONENT_IDS};

std::string statusUri = "https://" TELIQ_STATUS_PAGE_HOST "/index.json";
std::string incidentsUrl = "https://" TELIQ_STATUS_PAGE_HOST "/incidents";

namespace {
// Each element's own field, or empty: never the previous element's value.
std::string text(const web::json::value& object, const char* name)
{
    if (!object.is_object() || !object.has_field(name) || !object.at(name).is_string())
        return {};
    return object.at(name).as_string();
}

int32_t stateOf(const std::string& status)
{
    if (status == "operational")
        return 0;
    if (status == "partial_outage" || status == "degraded_performance")
        return 1;
    return 2;
}
} // namespace

TeliqStatusUtils::TeliqStatusUtils(
    const teliq::handle<network::INetworkManager>& networkManager, const teliq::handle<ICoreFramework>& core)
    : mNetworkManager(networkManager)
    , mCore(core)
{
}

TeliqCloudComponent TeliqStatusUtils::convertIdToComponent(const std::string& id)
{
    for (size_t i = 0; i < componentIds.size() && i < CloudComponentOther; ++i) {
        if (componentIds[i] == id)
            return static_cast<TeliqCloudComponent>(i);
    }
    return CloudComponentOther;
}

bool TeliqStatusUtils::shouldIgnoreComponent(TeliqCloudComponent component)
{
    static const std::set<TeliqCloudComponent> componentsToIgnore = {CloudComponent3, CloudComponent5};
    return componentsToIgnore.count(component) > 0;
}

void TeliqStatusUtils::fetchTeliqStatus(Callback callback)
{
    TELIQ_LOG(Info, "Fetching Teliq status");
    network::RestRequest request(network::GET, statusUri, "", web::json::value(), {}, {});
    request.useSharedClient = false;
    request.timeout = 20;
    std::weak_ptr<TeliqStatusUtils> weak = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(request, [weak, callback](const network::RestResponse& response) {
        if (!weak.lock())
            return;
        TELIQ_LOG(Info, "Teliq Cloud status retreived");
        if (response.dataType() != network::RestResponse::DataType::json || response.status() != 200) {
            TELIQ_LOG(Info, "Status page lookup failed with code: " + std::to_string(response.effectiveStatusCode()));
            callback({}, {}, false);
            return;
        }
        const auto& document = response.json();
        std::vector<TeliqStatus> statuses;
        std::vector<TeliqCloudIncident> incidents;
        std::string report = "\n ***** Teliq Status Page Report ***** \n";
        if (document.is_object() && document.has_field("status")) {
            const auto& status = document.at("status");
            if (status.is_object() && status.has_field("description") && status.at("description").is_string())
                report += "Overall Health: " + status.at("description").as_string() + " \n";
        }
        if (document.is_object() && document.has_field("components") && document.at("components").is_array()) {
            for (const auto& element : document.at("components").as_array()) {
                const std::string name = text(element, "name");
                const std::string status = text(element, "status");
                report += "Teliq Service: " + name + "- status: " + status + "\n";
                const auto component = convertIdToComponent(text(element, "id"));
                if (!shouldIgnoreComponent(component))
                    statuses.push_back(TeliqStatus{name, stateOf(status), text(element, "description"), component});
            }
        }
        report += "***** End of Teliq Status Page report ***** \n";
        TELIQ_LOG(Info, report);
        if (document.is_object() && document.has_field("incidents") && document.at("incidents").is_array()) {
            for (const auto& element : document.at("incidents").as_array()) {
                if (!element.is_object() || !element.has_field("status") || !element.at("status").is_string())
                    continue;
                const std::string& status = element.at("status").as_string();
                if (status == "resolved" || status == "completed")
                    continue;
                const std::string id = text(element, "id");
                incidents.push_back(TeliqCloudIncident{
                    text(element, "name"), id.empty() ? std::string() : incidentsUrl + "/" + id + "/"});
            }
        }
        callback(statuses, incidents, true);
    });
}
