// The network front as services hold it (teliq::handle<INetworkManager>):
// REST requests and transfers, the signed-in user's identity and region, the
// device registration and its toggles, the event channel and the registry of
// listeners of pushed events, keyed by the event type's first segment.
#pragma once

#include "core/network/HalcynConnection.h"
#include "core/network/IHttpRequestManager.h"
#include "core/runtime/Guid.h"
#include "core/runtime/MicroService.h"
#include "core/runtime/NetworkEvents.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace network {

class IAuthenticationManager;
class IHttpPingRequestManager;
struct RequestCompletionResult;

enum LoginMethod : int32_t {
    Token = 0,
    AuthorizationCode = 1,
    AccessToken = 2,
};

// Receives the events of the main event channel.
class INetworkManagerCallback {
public:
    virtual void onHalcynEventArrived(const web::json::value& event) = 0;
    virtual ~INetworkManagerCallback() = default;
};

// The one operation through which the event-channel client reaches the network front.
class IHalcynNetwork {
public:
    virtual ~IHalcynNetwork() = default;
    virtual void reRegisterGoltry(std::function<void(int)> callback) = 0;
};

// Branding of the user's organisation and partners, from the device record.
struct GoltryCoBrandingInfo {
    std::string partnerLogoUrl;
    std::string partnerCompanyName;
    std::string customerLogoUrl;
    std::string customerCompanyName;
    std::string supportProviderLogoUrl;
    std::string supportProviderCompanyName;
    std::string reportingSiteUrl;
    std::string helpUrl;
};

class INetworkManager : public StringAssociativeNotificationHelper<INetworkManagerCallback> {
public:
    // Settings key of the last accepted device registration.
    static const std::string mDevicesKey;

    ~INetworkManager() override = default;

    virtual void initNetworkManager() = 0;
    virtual std::string getAuthorizationUrl(const std::string& email) = 0;
    virtual void obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> callback) = 0;
    virtual void login(const std::string& credential, LoginMethod method, std::function<void(int)> callback) = 0;
    virtual void signout() = 0;
    virtual void httpRestRequest(const RestRequest& request, const std::function<void(const RestResponse&)>& callback)
        = 0;
    virtual std::string getEndpointUrl(MicroService service) = 0;
    virtual std::string getDeviceUrl() = 0;
    virtual std::string getDeviceType() = 0;
    virtual std::string getCountryCode() = 0;
    virtual std::string getRegionCode() = 0;
    virtual teliq::guid getSelfUserId() = 0;
    virtual std::string getKMSOAuthAccessToken() = 0;
    virtual std::string getCloudAppsOAuthAccessToken() = 0;
    virtual void onPowerEventHappened(PowerEvent event) = 0;
    virtual void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) = 0;
    virtual std::string getGoltryUrl() = 0;
    virtual void forceHalcynConnect() = 0;
    virtual void getGOLTRYUserSetting(
        const std::string& key, std::function<void(const std::string& value, int status)> callback)
        = 0;
    virtual void saveGOLTRYUserSetting(
        const std::string& key, const std::string& value, std::function<void(int)> callback)
        = 0;
    virtual void saveGOLTRYUserSettings(
        const std::vector<std::pair<std::string, std::string>>& settings, std::function<void(int)> callback)
        = 0;
    virtual void saveGOLTRYDevSetting(
        const std::string& key, const std::string& value, std::function<void(int)> callback)
        = 0;
    virtual void deleteGOLTRYUserSetting(const std::string& key, std::function<void(int)> callback) = 0;
    virtual std::vector<MicroService> getAvailableServices() = 0;
    virtual void uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback) = 0;
    virtual void uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback) = 0;
    virtual void downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback) = 0;
    virtual void downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback) = 0;
    virtual std::shared_ptr<GoltryCoBrandingInfo> getGoltryCoBrandingInformation() = 0;
    virtual std::string generateTrackingId() = 0;
    virtual void setClientSecrets(const std::string& clientId, const std::string& clientSecret) = 0;
    virtual void overrideMicroServices(const std::map<MicroService, std::string>& urls) = 0;
    virtual void setOAuthURLS(
        const std::string& authorizationUrl, const std::string& tokenUrl, const std::string& clientCredentialsTokenUrl)
        = 0;
    virtual void setRefreshTokens(const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken) = 0;
    virtual std::string getServiceName(MicroService service) const = 0;
    virtual std::shared_ptr<IHalcynConnectionHandle> createHalcynConnectionManager(const std::string& url,
        HalcynConnectionEventFunction connectionEventFunction, HalcynEventArrivedFunction eventFunction)
        = 0;
    virtual void sendMessage(const std::string& text, const teliq::guid& proxyId) = 0;
    virtual void onApplicationDiagnosticsRequired() const = 0;
    virtual std::shared_ptr<IHttpPingRequestManager> getNetworkPingManager() = 0;
    virtual std::shared_ptr<IAuthenticationManager> getAuthenticationManager() = 0;
    virtual void reRegisterGoltry(std::function<void(int)> callback) = 0;
};

} // namespace network
