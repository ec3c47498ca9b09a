#include "core/notes/VoicemailAdapter.h"

#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

#include <exception>

VoicemailAdapter::VoicemailAdapter(teliq::handle<network::INetworkManager> networkManager)
    : mNetworkManager(std::move(networkManager))
{
}

void VoicemailAdapter::init()
{
    mNetworkManager.get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(shared_from_this()), {"voicemail"});
}

void VoicemailAdapter::retrieveVoicemails(std::function<void(const transport::AdapterVoicemailInfo&)> callback)
{
    std::weak_ptr<VoicemailAdapter> weak = shared_from_this();
    network::RestRequest request(network::GET, network::Voicemail, "vmInfo/", web::json::value::null(), {}, {});
    mNetworkManager.get_shared()->httpRestRequest(
        request, [weak, callback = std::move(callback)](const network::RestResponse& response) {
            if (!weak.lock())
                return;
            if (response.errorHappened() || response.dataType() != network::RestResponse::DataType::json) {
                TELIQ_LOG(Error, "Error in http request for vmInfo: " + response.trackingId());
                return;
            }
            TELIQ_LOG(Debug, "vmInfo: " + response.json().serialize());
            transport::AdapterVoicemailInfo info;
            if (parseResponse(response.json(), info) && callback)
                callback(info);
        });
}

bool VoicemailAdapter::parseResponse(const web::json::value& json, transport::AdapterVoicemailInfo& info)
{
    if (!json.is_object() || !json.has_field("vmInfo") || json.at("vmInfo").is_null())
        return false;
    const auto& vmInfo = json.at("vmInfo");
    AdapterExtractUtilities::extract(vmInfo, "userId", info.userId);
    if (vmInfo.is_object() && vmInfo.has_field("mwiStatus") && vmInfo.at("mwiStatus").is_boolean())
        info.mwiStatus = vmInfo.at("mwiStatus").as_bool();
    int count = 0;
    if (AdapterExtractUtilities::extract(vmInfo, "countRead", count))
        info.countRead = count;
    if (AdapterExtractUtilities::extract(vmInfo, "countUnread", count))
        info.countUnread = count;
    AdapterExtractUtilities::extract(vmInfo, "voicemailPilot", info.voicemailPilot);
    info.enabled = info.mwiStatus || !info.voicemailPilot.empty();
    TELIQ_LOG(Debug, std::string("Voicemial enabled = ") + (info.enabled ? "1" : "0"));
    return true;
}

void VoicemailAdapter::onHalcynEventArrived(const web::json::value& event)
{
    try {
        TELIQ_LOG(Debug, "Halcyn Event: " + event.serialize());
        if (!event.is_object() || !event.has_field("data"))
            return;
        const auto& data = event.at("data");
        if (!data.is_object() || !data.has_field("eventType") || !data.at("eventType").is_string()
            || data.at("eventType").as_string() != "voicemail.info" || !data.has_field("vmInfo"))
            return;
        TELIQ_LOG(Debug, "vmInfo: " + data.at("vmInfo").serialize());
        transport::AdapterVoicemailInfo info;
        if (!parseResponse(data, info))
            return;
        fireNotification([&info](const std::shared_ptr<IVoicemailAdapterCallback>& listener) {
            listener->onVoicemailChangedEvent(info);
        });
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}
