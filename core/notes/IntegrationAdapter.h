// REST client of the integrations service. Its address is a setting (the
// catalogue names no such service); without an https address no request is
// sent, so the user's token never travels in the clear.
#pragma once

#include "core/notes/IIntegrationAdapter.h"
#include "core/runtime/Handle.h"

#include <map>
#include <memory>
#include <mutex>

namespace web::json {
class value;
}

namespace network {
class INetworkManager;
class RestResponse;
} // namespace network

class IntegrationAdapter : public IIntegrationAdapter, public std::enable_shared_from_this<IntegrationAdapter> {
public:
    IntegrationAdapter(teliq::handle<network::INetworkManager> networkManager, std::string serviceUrl);
    ~IntegrationAdapter() override = default;

    // Every call is answered exactly once while the adapter lives: a call for a
    // room whose request is in flight shares that request's answer.
    void getIntegrationsForRoom(const teliq::guid& roomId, ListCallback callback) override;
    void removeIntegration(
        const teliq::guid& integrationId, const std::string& integrationType, RemoveCallback callback) override;

    static std::vector<transport::AdapterIntegration> parseIntegrations(const web::json::value& body);

private:
    // The address with its trailing "/"; empty when requests may not be sent.
    std::string baseUrl() const;
    void completeRoom(const teliq::guid& roomId, const std::vector<transport::AdapterIntegration>& list, bool failed);

    teliq::handle<network::INetworkManager> mNetworkManager;
    const std::string mServiceUrl;
    std::mutex mMutex;
    // Rooms whose request is in flight, with every caller waiting for it.
    std::map<teliq::guid, std::vector<ListCallback>> mPendingRooms;
};
