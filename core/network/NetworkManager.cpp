#include "core/network/NetworkManager.h"

#include "core/network/IAuthenticationManager.h"
#include "core/runtime/RestRequest.h"

#include "core/network/AuthenticationManager.h"
#include "core/network/HttpPingRequestManager.h"
#include "core/network/HttpRequestManager.h"
#include "core/network/MicroServices.h"
#include "core/network/NetworkHosts.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/ProxyManager.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

namespace network {

const std::string INetworkManager::mDevicesKey = "Devices";
std::string NetworkManager::DefaultGoltryUrl = TELIQ_SERVICE_URL("goltry-a", "/goltry/api/v1");
std::string NetworkManager::RegionDiscoveryUrl = TELIQ_SERVICE_URL("region", "/v1/region");

namespace {
std::string networkEventName(NetworkEvent event)
{
    switch (event) {
    case NetworkLost:
        return "NetworkLost";
    case NetworkRestored:
        return "NetworkRestored";
    case NetworkProxySettingsChanged:
        return "NetworkProxySettingsChanged";
    case NetworkSettingsChanged:
        return "NetworkSettingsChanged";
    case HalcynConnectionLost:
        return "HalcynConnectionLost";
    case HalcynCertsRejected:
        return "HalcynCertsRejected";
    case HalcynConnectionRestored:
        return "HalcynConnectionRestored";
    case HalcynConnecting:
        return "HalcynConnecting";
    }
    return "UnknowNetworkEvent";
}
} // namespace

NetworkManager::NetworkManager(const teliq::handle<ICoreFramework>& core,
    std::function<std::string(const std::string&)> proxyLookup, std::string goltryUrl,
    const std::shared_ptr<IHttpRequestManager>& httpRequestManager,
    const std::shared_ptr<IAuthenticationManager>& authenticationManager)
    : mGoltryUrl(goltryUrl.empty() ? DefaultGoltryUrl : goltryUrl)
    , mCoreFramework(core)
{
    auto framework = core.get_shared();
    const std::string version = framework->getApplicationVersion();
    mDataWarehouse = framework->getDataWarehouse();
    mProxyManager = std::make_shared<ProxyManager>(core, std::move(proxyLookup), nullptr);
    mNetworkTelemetry = std::make_shared<NetworkTelemetry>(core);
    // Filled once the request manager exists (below); the authentication
    // manager may outlive this object, so it holds no pointer to it.
    auto requestManagerSlot = std::make_shared<std::weak_ptr<IHttpRequestManager>>();
    if (authenticationManager) {
        mAuthenticationManager = authenticationManager;
    } else {
        auto tokensChanged = [requestManagerSlot] {
            if (auto requestManager = requestManagerSlot->lock())
                requestManager->clearSharedHTTPClients();
        };
        mAuthenticationManager
            = std::make_shared<AuthenticationManager>(core, mProxyManager, mNetworkTelemetry, tokensChanged);
    }
    mMicroServices = std::make_shared<MicroServices>(goltryUrl);
    auto timerManager = framework->getTimerManager();
    mPingManager = std::make_shared<HttpPingRequestManager>(mMicroServices, version, timerManager);
    TELIQ_ASSERT(timerManager);
    if (httpRequestManager)
        mHttpRequestManager = httpRequestManager;
    else
        mHttpRequestManager = std::make_shared<HttpRequestManager>(mMicroServices, mProxyManager,
            mAuthenticationManager, mNetworkTelemetry, timerManager, framework->isDeveloperVersion(), version);
    *requestManagerSlot = mHttpRequestManager;
}

NetworkManager::~NetworkManager() = default;

std::string NetworkManager::getAuthorizationUrl(const std::string& email)
{
    return mAuthenticationManager ? mAuthenticationManager->getAuthorizationUrl(email) : std::string();
}

void NetworkManager::obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> callback)
{
    if (mAuthenticationManager)
        mAuthenticationManager->obtainClientCredentialsToken(std::move(callback));
}

void NetworkManager::httpRestRequest(
    const RestRequest& request, const std::function<void(const RestResponse&)>& callback)
{
    mHttpRequestManager->httpRestRequest(request, callback);
}

std::string NetworkManager::getEndpointUrl(MicroService service)
{
    return mMicroServices->getEndpointUrl(service, false);
}

std::string NetworkManager::getDeviceUrl()
{
    return mHttpRequestManager->getDeviceUrl();
}

std::string NetworkManager::getDeviceType()
{
    return "MAC";
}

std::string NetworkManager::getCountryCode()
{
    std::lock_guard lock(mDevicesMutex);
    return mCountryCode;
}

std::string NetworkManager::getRegionCode()
{
    std::lock_guard lock(mDevicesMutex);
    return mRegionCode;
}

teliq::guid NetworkManager::getSelfUserId()
{
    std::lock_guard lock(mDevicesMutex);
    return mSelfUserId;
}

std::string NetworkManager::getKMSOAuthAccessToken()
{
    return mAuthenticationManager ? mAuthenticationManager->getKmsAccessToken() : std::string();
}

std::string NetworkManager::getCloudAppsOAuthAccessToken()
{
    return mAuthenticationManager ? mAuthenticationManager->getCloudAppsAccessToken() : std::string();
}

std::string NetworkManager::getGoltryUrl()
{
    return mGoltryUrl;
}

std::vector<MicroService> NetworkManager::getAvailableServices()
{
    return mMicroServices->getAvailableServices();
}

std::string NetworkManager::getServiceName(MicroService service) const
{
    return mMicroServices->getServiceName(service);
}

std::shared_ptr<GoltryCoBrandingInfo> NetworkManager::getGoltryCoBrandingInformation()
{
    std::lock_guard lock(mDevicesMutex);
    return mGoltryCoBrandingInfo;
}

std::string NetworkManager::generateTrackingId()
{
    return network::generateTrackingId(mCoreFramework.get_shared()->isDeveloperVersion());
}

void NetworkManager::setClientSecrets(const std::string& clientId, const std::string& clientSecret)
{
    if (mAuthenticationManager)
        mAuthenticationManager->setClientSecrets(clientId, clientSecret);
}

void NetworkManager::setOAuthURLS(
    const std::string& authorizationUrl, const std::string& tokenUrl, const std::string& clientCredentialsTokenUrl)
{
    if (mAuthenticationManager)
        mAuthenticationManager->setOAuthURLS(authorizationUrl, tokenUrl, clientCredentialsTokenUrl);
}

void NetworkManager::setRefreshTokens(const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken)
{
    if (mAuthenticationManager)
        mAuthenticationManager->setRefreshTokens(cloudAppsRefreshToken, kmsRefreshToken);
}

std::shared_ptr<IHttpPingRequestManager> NetworkManager::getNetworkPingManager()
{
    return mPingManager;
}

std::shared_ptr<IAuthenticationManager> NetworkManager::getAuthenticationManager()
{
    return mAuthenticationManager;
}

void NetworkManager::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args)
{
    TELIQ_LOG(Debug, "Network event happend: " + networkEventName(event));
    switch (event) {
    case NetworkLost:
        mHttpRequestManager->clearSharedHTTPClients();
        break;
    case NetworkRestored:
    case NetworkSettingsChanged:
        mProxyManager->refresh();
        mHttpRequestManager->clearSharedHTTPClients();
        break;
    case NetworkProxySettingsChanged:
        mProxyManager->clearCache("");
        mHttpRequestManager->clearSharedHTTPClients();
        break;
    default:
        break;
    }
    if (auto manager = mainConnectionManager())
        manager->onNetworkEvent(event, args);
    mHttpRequestManager->onNetworkEventHappened(event);
}

void NetworkManager::onPowerEventHappened(PowerEvent event)
{
    if (auto manager = mainConnectionManager())
        manager->onPowerEvent(event);
}

void NetworkManager::uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback)
{
    mHttpRequestManager->uploadContentFromMemory(request, std::move(callback));
}

void NetworkManager::uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback)
{
    mHttpRequestManager->uploadContentFromFile(request, std::move(callback));
}

void NetworkManager::downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback)
{
    mHttpRequestManager->downloadContentToFile(request, std::move(callback));
}

void NetworkManager::downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback)
{
    mHttpRequestManager->downloadContentToMemory(request, std::move(callback));
}

void NetworkManager::overrideMicroServices(const std::map<MicroService, std::string>& urls)
{
    if (mCoreFramework.get_shared()->isDeveloperVersion()) {
        mMicroServices->overrideMicroServices(urls);
        return;
    }
    TELIQ_LOG(Error, "Overriding of the micro services not allowed.");
    TELIQ_ASSERT_MSG(false, "Attempted overriding of micro services");
}

void NetworkManager::onApplicationDiagnosticsRequired() const
{
    TELIQ_LOG(Debug, "Dumping MicroServices");
    TELIQ_LOG(Debug, "MicroServices: " + mMicroServices->dump());
}

} // namespace network
