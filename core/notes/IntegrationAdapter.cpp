#include "core/notes/IntegrationAdapter.h"

#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <cpprest/uri.h>

namespace {

transport::AdapterIntegrationData parseEntry(const web::json::value& element)
{
    transport::AdapterIntegrationData data;
    if (!element.is_object())
        return data;
    AdapterExtractUtilities::extract(element, "id", data.id);
    AdapterExtractUtilities::extract(element, "roomId", data.roomId);
    AdapterExtractUtilities::extract(element, "creatorId", data.creatorId);
    AdapterExtractUtilities::extract(element, "avatarUrl", data.avatarUrl);
    AdapterExtractUtilities::extract(element, "displayName", data.displayName);
    AdapterExtractUtilities::extract(element, "webhookUrl", data.webhookUrl);
    return data;
}

// One path segment: a type or id can never add a segment or a query.
std::string segment(const std::string& text)
{
    return web::uri::encode_data_string(text);
}

} // namespace

IntegrationAdapter::IntegrationAdapter(teliq::handle<network::INetworkManager> networkManager, std::string serviceUrl)
    : mNetworkManager(std::move(networkManager))
    , mServiceUrl(std::move(serviceUrl))
{
}

std::string IntegrationAdapter::baseUrl() const
{
    if (mServiceUrl.empty()) {
        TELIQ_LOG(Error, "No address is set for the integrations service");
        return {};
    }
    if (mServiceUrl.compare(0, 8, "https://") != 0) {
        TELIQ_LOG(Error, "The integrations service address is not https; no request is sent");
        return {};
    }
    return mServiceUrl.back() == '/' ? mServiceUrl : mServiceUrl + "/";
}

std::vector<transport::AdapterIntegration> IntegrationAdapter::parseIntegrations(const web::json::value& body)
{
    std::vector<transport::AdapterIntegration> list;
    if (!body.is_object()) {
        TELIQ_LOG(Error, "Received invalid json response for integrations" + body.serialize());
        return list;
    }
    for (const auto& [name, value] : body.as_object()) {
        if (!value.is_array()) {
            TELIQ_LOG(Error, "Got a non-array value for integration: " + name);
            continue;
        }
        transport::AdapterIntegration integration{name, {}};
        for (const auto& element : value.as_array())
            integration.data.push_back(parseEntry(element));
        if (!integration.data.empty())
            list.push_back(std::move(integration));
    }
    return list;
}

void IntegrationAdapter::getIntegrationsForRoom(const teliq::guid& roomId, ListCallback callback)
{
    if (roomId.isNull()) {
        TELIQ_ASSERT(!roomId.isNull());
        if (callback)
            callback({}, true);
        return;
    }
    {
        std::lock_guard lock(mMutex);
        auto pending = mPendingRooms.find(roomId);
        if (pending != mPendingRooms.end()) {
            TELIQ_LOG(Debug,
                "Request to get integrations for conversation " + roomId.toTeliqString() + " is already pending");
            pending->second.push_back(std::move(callback));
            return;
        }
        mPendingRooms[roomId].push_back(std::move(callback));
    }
    const std::string base = baseUrl();
    if (base.empty()) {
        completeRoom(roomId, {}, true);
        return;
    }
    std::weak_ptr<IntegrationAdapter> weak = shared_from_this();
    network::RestRequest request(
        network::GET, base, "integrations/rooms/" + segment(roomId.toTeliqString()), web::json::value::null(), {}, {});
    try {
        mNetworkManager.get_shared()->httpRestRequest(request, [weak, roomId](const network::RestResponse& response) {
            auto self = weak.lock();
            if (!self)
                return;
            if (response.errorHappened() || response.dataType() != network::RestResponse::DataType::json) {
                self->completeRoom(roomId, {}, true);
                return;
            }
            const auto list = parseIntegrations(response.json());
            TELIQ_LOG(Debug, "Adapter integration conversation completed, notifying caller");
            self->completeRoom(roomId, list, false);
        });
    } catch (...) {
        completeRoom(roomId, {}, true);
        throw;
    }
}

void IntegrationAdapter::completeRoom(
    const teliq::guid& roomId, const std::vector<transport::AdapterIntegration>& list, bool failed)
{
    std::vector<ListCallback> waiting;
    {
        std::lock_guard lock(mMutex);
        auto pending = mPendingRooms.find(roomId);
        if (pending == mPendingRooms.end())
            return;
        waiting = std::move(pending->second);
        mPendingRooms.erase(pending);
    }
    for (const auto& callback : waiting) {
        if (callback)
            callback(list, failed);
    }
}

void IntegrationAdapter::removeIntegration(
    const teliq::guid& integrationId, const std::string& integrationType, RemoveCallback callback)
{
    TELIQ_LOG(Debug, "Trying to remove integration " + integrationId.toTeliqString());
    const std::string base = baseUrl();
    if (base.empty()) {
        if (callback)
            callback(true);
        return;
    }
    std::weak_ptr<IntegrationAdapter> weak = shared_from_this();
    network::RestRequest request(network::DELETE, base,
        "integrations/" + segment(integrationType) + "/" + segment(integrationId.toTeliqString()),
        web::json::value::null(), {}, {});
    mNetworkManager.get_shared()->httpRestRequest(
        request, [weak, callback = std::move(callback)](const network::RestResponse& response) {
            if (!weak.lock())
                return;
            if (callback)
                callback(response.errorHappened());
        });
}
