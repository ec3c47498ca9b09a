// A network front whose REST answers the test gives, one request at a time.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/RestRequest.h"

#include <functional>
#include <vector>

namespace enctest {

class FakeNetworkFront : public network::INetworkManager {
public:
    struct Sent {
        network::RestRequest request;
        std::function<void(const network::RestResponse&)> callback;
    };
    std::vector<Sent> sent;

    // Answers the oldest unanswered request.
    void answer(const network::RestResponse& response)
    {
        auto pending = std::move(sent[mAnswered++].callback);
        pending(response);
    }
    size_t unanswered() const { return sent.size() - mAnswered; }

    void httpRestRequest(
        const network::RestRequest& request, const std::function<void(const network::RestResponse&)>& callback) override
    {
        sent.push_back({request, callback});
    }

    void initNetworkManager() override { }
    std::string getAuthorizationUrl(const std::string&) override { return {}; }
    void obtainClientCredentialsToken(std::function<void(const network::RequestCompletionResult&)>) override { }
    void login(const std::string&, network::LoginMethod, std::function<void(int)>) override { }
    void signout() override { }
    std::string getEndpointUrl(network::MicroService) override { return {}; }
    std::string getDeviceUrl() override { return {}; }
    std::string getDeviceType() override { return {}; }
    std::string getCountryCode() override { return {}; }
    std::string getRegionCode() override { return {}; }
    teliq::guid getSelfUserId() override { return {}; }
    std::string getKMSOAuthAccessToken() override { return {}; }
    std::string getCloudAppsOAuthAccessToken() override { return {}; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    std::string getGoltryUrl() override { return {}; }
    void forceHalcynConnect() override { }
    void getGOLTRYUserSetting(const std::string&, std::function<void(const std::string&, int)>) override { }
    void saveGOLTRYUserSetting(const std::string&, const std::string&, std::function<void(int)>) override { }
    void saveGOLTRYUserSettings(
        const std::vector<std::pair<std::string, std::string>>&, std::function<void(int)>) override
    {
    }
    void saveGOLTRYDevSetting(const std::string&, const std::string&, std::function<void(int)>) override { }
    void deleteGOLTRYUserSetting(const std::string&, std::function<void(int)>) override { }
    std::vector<network::MicroService> getAvailableServices() override { return {}; }
    void uploadContentFromMemory(const network::DataTransferRequest&, network::UploadCallback) override { }
    void uploadContentFromFile(const network::DataTransferRequest&, network::UploadCallback) override { }
    void downloadContentToFile(const network::DataTransferRequest&, network::DownloadCallback) override { }
    void downloadContentToMemory(const network::DataTransferRequest&, network::DownloadCallback) override { }
    std::shared_ptr<network::GoltryCoBrandingInfo> getGoltryCoBrandingInformation() override { return {}; }
    std::string generateTrackingId() override { return {}; }
    void setClientSecrets(const std::string&, const std::string&) override { }
    void overrideMicroServices(const std::map<network::MicroService, std::string>&) override { }
    void setOAuthURLS(const std::string&, const std::string&, const std::string&) override { }
    void setRefreshTokens(const std::string&, const std::string&) override { }
    std::string getServiceName(network::MicroService) const override { return {}; }
    std::shared_ptr<network::IHalcynConnectionHandle> createHalcynConnectionManager(
        const std::string&, network::HalcynConnectionEventFunction, network::HalcynEventArrivedFunction) override
    {
        return {};
    }
    void sendMessage(const std::string&, const teliq::guid&) override { }
    void onApplicationDiagnosticsRequired() const override { }
    std::shared_ptr<network::IHttpPingRequestManager> getNetworkPingManager() override { return {}; }
    std::shared_ptr<network::IAuthenticationManager> getAuthenticationManager() override { return {}; }
    void reRegisterGoltry(std::function<void(int)>) override { }

private:
    size_t mAnswered = 0;
};

inline network::RestResponse jsonResponse(uint16_t status, const char* json)
{
    return network::RestResponse(web::json::value::parse(json), "tracking", status, false);
}

inline network::RestResponse emptyResponse(uint16_t status)
{
    return network::RestResponse(status, "tracking", 0, std::string());
}

} // namespace enctest
