// The core's single network front. Services reach the network through it:
// REST requests and transfers, the signed-in user's identity and region, the
// device registration and its feature toggles, the event channel and the
// listeners of pushed events. It owns the HTTP client, the authentication
// manager, the service catalogue, the ping client, the proxy manager and the
// network telemetry. It has no thread of its own: its steps run on the
// threads on which its parts report, each holding a weak reference to it.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;
class IDataWarehouse;

namespace network {

class HttpPingRequestManager;
class MicroServices;
class NetworkTelemetry;
class ProxyManager;
class NetworkManager;

// A user's logical handle on an event-channel connection; releasing the last
// reference releases the handle.
class HalcynConnectionHandle : public IHalcynConnectionHandle {
public:
    // The main connection's handle is held by the network front itself and so
    // holds it only weakly; every other handle keeps the network front alive.
    HalcynConnectionHandle(const std::shared_ptr<NetworkManager>& networkManager, bool ownedByNetworkManager,
        const teliq::guid& proxyId, const teliq::guid& handleId);
    ~HalcynConnectionHandle() override;

    void connectToHalcyn() override;
    void sendMessage(const std::string& text) override;
    teliq::guid getProxyId() override;
    // The connection's manager; empty when it is gone.
    std::shared_ptr<IHalcynConnectionManager> getHalcynConnectionManager();

private:
    std::shared_ptr<NetworkManager> mNetworkManager;
    std::weak_ptr<NetworkManager> mWeakNetworkManager;
    teliq::guid mProxyId;
    teliq::guid mHandleId;
};

class NetworkManager : public INetworkManager,
                       public IHalcynNetwork,
                       public std::enable_shared_from_this<NetworkManager> {
public:
    // Built-in base address of the device-registration service (path "/goltry/api/v1").
    static std::string DefaultGoltryUrl;
    // The region-discovery endpoint (path "/v1/region").
    static std::string RegionDiscoveryUrl;

    // Empty managers are made here; goltryUrl may be empty.
    NetworkManager(const teliq::handle<ICoreFramework>& core,
        std::function<std::string(const std::string&)> proxyLookup, std::string goltryUrl,
        const std::shared_ptr<IHttpRequestManager>& httpRequestManager,
        const std::shared_ptr<IAuthenticationManager>& authenticationManager);
    ~NetworkManager() override;

    void initNetworkManager() override;
    std::string getAuthorizationUrl(const std::string& email) override;
    void obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> callback) override;
    void login(const std::string& credential, LoginMethod method, std::function<void(int)> callback) override;
    void signout() override;
    void httpRestRequest(const RestRequest& request, const std::function<void(const RestResponse&)>& callback) override;
    std::string getEndpointUrl(MicroService service) override;
    std::string getDeviceUrl() override;
    std::string getDeviceType() override;
    std::string getCountryCode() override;
    std::string getRegionCode() override;
    teliq::guid getSelfUserId() override;
    std::string getKMSOAuthAccessToken() override;
    std::string getCloudAppsOAuthAccessToken() override;
    void onPowerEventHappened(PowerEvent event) override;
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    std::string getGoltryUrl() override;
    void forceHalcynConnect() override;
    void getGOLTRYUserSetting(
        const std::string& key, std::function<void(const std::string& value, int status)> callback) override;
    void saveGOLTRYUserSetting(
        const std::string& key, const std::string& value, std::function<void(int)> callback) override;
    void saveGOLTRYUserSettings(
        const std::vector<std::pair<std::string, std::string>>& settings, std::function<void(int)> callback) override;
    void saveGOLTRYDevSetting(
        const std::string& key, const std::string& value, std::function<void(int)> callback) override;
    void deleteGOLTRYUserSetting(const std::string& key, std::function<void(int)> callback) override;
    std::vector<MicroService> getAvailableServices() override;
    void uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback) override;
    void uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback) override;
    void downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback) override;
    void downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback) override;
    std::shared_ptr<GoltryCoBrandingInfo> getGoltryCoBrandingInformation() override;
    std::string generateTrackingId() override;
    void setClientSecrets(const std::string& clientId, const std::string& clientSecret) override;
    void overrideMicroServices(const std::map<MicroService, std::string>& urls) override;
    void setOAuthURLS(const std::string& authorizationUrl, const std::string& tokenUrl,
        const std::string& clientCredentialsTokenUrl) override;
    void setRefreshTokens(const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken) override;
    std::string getServiceName(MicroService service) const override;
    std::shared_ptr<IHalcynConnectionHandle> createHalcynConnectionManager(const std::string& url,
        HalcynConnectionEventFunction connectionEventFunction, HalcynEventArrivedFunction eventFunction) override;
    void sendMessage(const std::string& text, const teliq::guid& proxyId) override;
    void onApplicationDiagnosticsRequired() const override;
    std::shared_ptr<IHttpPingRequestManager> getNetworkPingManager() override;
    std::shared_ptr<IAuthenticationManager> getAuthenticationManager() override;
    void reRegisterGoltry(std::function<void(int)> callback) override;

    // Region lookup: continuation(status 0 or 1, countryCode, regionCode).
    void fetchRegionInfo(std::function<void(int, const std::string&, const std::string&)> continuation);
    // The body of a first device registration.
    web::json::value generateGoltryInitialRegistrationPayload(
        const std::string& countryCode, const std::string& regionCode);

    // The device record of a registration answer; false when it was refused
    // (nothing stored).
    bool persistDevices(const web::json::value& response);
    void setDevicesJson(const web::json::value& record);
    void parseDeviceJson(const web::json::value& record);
    void parseFeatureFlagsJson(const web::json::value& response);
    void addFeatureFlagsToDatawarehouse(const web::json::array& toggles);

    void relinquishHandle(const teliq::guid& handleId);
    std::shared_ptr<IHalcynConnectionManager> findConnectionManager(const teliq::guid& proxyId);

    std::shared_ptr<MicroServices> getMicroServices() const { return mMicroServices; }
    std::shared_ptr<ProxyManager> getProxyManager() const { return mProxyManager; }
    std::shared_ptr<NetworkTelemetry> getNetworkTelemetry() const { return mNetworkTelemetry; }

private:
    void fetchCatalogAndInitWebSocket(std::function<void(int)> callback);
    void doInitialGoltryRegistration(const web::json::value& body, std::function<void(int)> callback);
    void initiateHalcynConnect();
    void reRegisterGoltryWithServer(const web::json::value& record, std::function<void(int)> callback);
    void saveGOLTRYSetting(const std::string& key, const std::string& value, const std::string& type,
        const std::string& kind, std::function<void(int)> callback);
    std::shared_ptr<HalcynConnectionHandle> createHalcynConnection(bool isMain, const std::string& url,
        HalcynConnectionEventFunction connectionEventFunction, HalcynEventArrivedFunction eventFunction);
    void processHalcynEvent(const web::json::value& event);
    // The stored device record, parsed under the lock; null when there is none.
    web::json::value devicesRecord();
    std::shared_ptr<IHalcynConnectionManager> mainConnectionManager();

    const std::string mGoltryUrl;
    teliq::guid mSelfUserId;
    std::shared_ptr<GoltryCoBrandingInfo> mGoltryCoBrandingInfo;
    // Written on the HTTP client's threads, read anywhere: guarded by mDevicesMutex.
    std::string mCountryCode;
    std::string mRegionCode;
    std::shared_ptr<HttpPingRequestManager> mPingManager;
    std::shared_ptr<ProxyManager> mProxyManager;
    teliq::handle<IDataWarehouse> mDataWarehouse;
    teliq::handle<ICoreFramework> mCoreFramework;
    std::shared_ptr<HalcynConnectionHandle> mMainHalcynConnectionHandle;
    std::map<teliq::guid, std::shared_ptr<IHalcynConnectionManager>> mHalcynConnectionManagers;
    std::map<teliq::guid, std::vector<LogicalConnectionHandle>> mLogicalConnectionHandles;
    std::shared_ptr<IAuthenticationManager> mAuthenticationManager;
    std::shared_ptr<IHttpRequestManager> mHttpRequestManager;
    mutable std::mutex mDevicesMutex;
    std::string mDevicesJson;
    std::shared_ptr<NetworkTelemetry> mNetworkTelemetry;
    std::shared_ptr<MicroServices> mMicroServices;
    // Set while the one retry with a fresh payload is outstanding; answers
    // arrive on the HTTP client's threads.
    std::atomic<bool> mGoltryRetryPending{false};
    std::atomic<int64_t> mLastGoltryRefreshTime{0};
    const int64_t mGoltryRefreshInterval = 3600000;
};

} // namespace network
