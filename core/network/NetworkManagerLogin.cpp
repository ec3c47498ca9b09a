// Preparation for sign-in, the sign-in road (authentication, region lookup and
// first registration, or re-registration), sign-out.
#include "core/network/NetworkManager.h"

#include "core/network/IAuthenticationManager.h"
#include "core/runtime/RestRequest.h"

#include "core/network/DeviceRecord.h"
#include "core/network/RestResponse.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

namespace network {

namespace {
bool succeeded(const RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == RestResponse::DataType::json;
}

std::string stringOrEmpty(const web::json::value& object, const char* name)
{
    if (!object.is_object() || !object.has_field(name))
        return {};
    const auto& value = object.at(name);
    return value.is_string() ? value.as_string() : std::string();
}
} // namespace

web::json::value NetworkManager::devicesRecord()
{
    std::lock_guard lock(mDevicesMutex);
    return mDevicesJson.empty() ? web::json::value::null() : web::json::value::parse(mDevicesJson);
}

void NetworkManager::initNetworkManager()
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    auto connectionEvent
        = [weak](const teliq::guid&, const HalcynConnectionEvent& event, const NetworkEventArgs& args) {
              auto self = weak.lock();
              if (!self)
                  return;
              NetworkEvent mapped;
              switch (event) {
              case Connecting:
                  mapped = HalcynConnecting;
                  break;
              case ConnectionRestored:
                  mapped = HalcynConnectionRestored;
                  break;
              case ConnectionLost:
                  mapped = HalcynConnectionLost;
                  break;
              case CertsRejected:
                  mapped = HalcynCertsRejected;
                  break;
              default:
                  return;
              }
              self->mCoreFramework.get_shared()->onNetworkEventHappened(mapped, args);
          };
    auto eventArrived = [weak](const teliq::guid&, const web::json::value& event) {
        if (auto self = weak.lock())
            self->processHalcynEvent(event);
    };
    auto handle = createHalcynConnection(true, std::string(), connectionEvent, eventArrived);
    // The previous main handle (if any) is released outside the lock.
    std::swap(mMainHalcynConnectionHandle, handle);
    handle.reset();

    auto store = mDataWarehouse.get_shared();
    const std::string text = store->getValue(mDevicesKey);
    if (text.empty())
        return;
    try {
        const auto record = web::json::value::parse(text);
        std::string reason;
        if (!validateDeviceRecord(record, reason)) {
            // Kept, it would fail every start; the next sign-in registers the device anew.
            TELIQ_LOG(Warn, "Failed to read back device info from the database: " + reason);
            store->setValue(mDevicesKey, std::string(), true, nullptr, true);
            return;
        }
        setDevicesJson(record);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to read back device info from the database: ") + e.what());
        store->setValue(mDevicesKey, std::string(), true, nullptr, true);
        return;
    }
    try {
        parseDeviceJson(devicesRecord());
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to read back device info from the database: ") + e.what());
    }
}

void NetworkManager::login(const std::string& credential, LoginMethod method, std::function<void(int)> callback)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    auto onAuthenticated = [weak, method, callback](int result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (result != 0 && method != Token) {
            callback(result);
            return;
        }
        self->fetchCatalogAndInitWebSocket(callback);
    };
    if (mAuthenticationManager)
        mAuthenticationManager->login(credential, method, onAuthenticated);
    else
        onAuthenticated(1);
}

void NetworkManager::fetchCatalogAndInitWebSocket(std::function<void(int)> callback)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    if (!devicesRecord().is_null()) {
        reRegisterGoltry([weak, callback](int code) {
            auto self = weak.lock();
            if (!self)
                return;
            self->initiateHalcynConnect();
            callback(code);
        });
        return;
    }
    fetchRegionInfo([weak, callback](int code, const std::string& countryCode, const std::string& regionCode) {
        auto self = weak.lock();
        if (!self)
            return;
        if (code != 0)
            TELIQ_LOG(Warn, "Failed to fetch region info, using defaults.");
        self->doInitialGoltryRegistration(
            self->generateGoltryInitialRegistrationPayload(countryCode, regionCode), callback);
    });
}

void NetworkManager::fetchRegionInfo(std::function<void(int, const std::string&, const std::string&)> continuation)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    RestRequest request(GET, RegionDiscoveryUrl, "", web::json::value::null(), {}, {});
    httpRestRequest(request, [weak, continuation](const RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        std::string countryCode;
        std::string regionCode;
        {
            std::lock_guard lock(self->mDevicesMutex);
            if (succeeded(response)) {
                const auto& body = response.json();
                if (body.is_object() && body.has_field("countryCode") && body.at("countryCode").is_string())
                    self->mCountryCode = body.at("countryCode").as_string();
                if (body.is_object() && body.has_field("regionCode") && body.at("regionCode").is_string())
                    self->mRegionCode = body.at("regionCode").as_string();
            }
            countryCode = self->mCountryCode;
            regionCode = self->mRegionCode;
        }
        continuation(response.errorHappened() ? 1 : 0, countryCode, regionCode);
    });
}

web::json::value NetworkManager::generateGoltryInitialRegistrationPayload(
    const std::string& countryCode, const std::string& regionCode)
{
    // The signed-in user's address: the one entered at sign-in, else the stored one.
    std::string userId;
    if (auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock())
        userId = core->getUserEnteredEmail();
    if (userId.empty()) {
        if (auto store = std::weak_ptr<IDataWarehouse>(mDataWarehouse).lock())
            userId = store->getValue("user-email");
    }
    const bool withRegion = !countryCode.empty() && !regionCode.empty();
    auto body = web::json::value::object(true);
    body["deviceType"] = web::json::value::string(getDeviceType());
    body["userid"] = web::json::value::string(userId);
    body["localizedModel"] = web::json::value::string("DESKTOP");
    body["model"] = web::json::value::string("DESKTOP");
    body["name"] = web::json::value::string("DESKTOP");
    body["systemName"] = web::json::value::string("DESKTOP");
    body["systemVersion"] = web::json::value::string("42");
    body["clientAddress"] = web::json::value::string("127.0.0.1");
    body["countryCode"] = withRegion ? web::json::value::string(countryCode) : web::json::value::null();
    body["regionCode"] = withRegion ? web::json::value::string(regionCode) : web::json::value::null();
    auto capabilities = web::json::value::object(true);
    capabilities["sdpSupported"] = web::json::value::boolean(false);
    capabilities["groupCallSupported"] = web::json::value::boolean(false);
    body["capabilities"] = capabilities;
    return body;
}

void NetworkManager::doInitialGoltryRegistration(const web::json::value& body, std::function<void(int)> callback)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    RestRequest request(POST, mGoltryUrl, "devices", body, {}, {});
    httpRestRequest(request, [weak, callback](const RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        if (succeeded(response)) {
            const bool accepted = self->persistDevices(response.json());
            self->parseFeatureFlagsJson(response.json());
            // A refused record is no registration: nothing to connect with.
            if (accepted) {
                self->initiateHalcynConnect();
                callback(0);
                return;
            }
        }
        TELIQ_LOG(Warn, "Failed to register devices and therefore won't attempt to connect to Halcyn.");
        callback(3000);
    });
}

void NetworkManager::initiateHalcynConnect()
{
    auto handle = mMainHalcynConnectionHandle;
    auto manager = handle ? handle->getHalcynConnectionManager() : nullptr;
    if (manager)
        manager->connectToHalcyn(getCloudAppsOAuthAccessToken());
}

void NetworkManager::signout()
{
    mHttpRequestManager->shutdown();
    if (auto manager = mainConnectionManager())
        manager->signout();
    TELIQ_LOG(Info, "Signed out of network layer");
}

void NetworkManager::reRegisterGoltry(std::function<void(int)> callback)
{
    const int64_t last = mLastGoltryRefreshTime.load();
    const int64_t timeSinceLastRefresh = TimeUtils::getNowUTC() - last;
    TELIQ_ASSERT(timeSinceLastRefresh >= 0);
    // A clock set back says nothing about the last refresh's age: refresh.
    if (timeSinceLastRefresh >= 0 && timeSinceLastRefresh < mGoltryRefreshInterval) {
        TELIQ_LOG(Debug, "GOLTRY was refreshed recently, ignoring current requests: " + std::to_string(last));
        callback(0);
        return;
    }
    const auto devicesJValue = devicesRecord();
    if (devicesJValue.is_null()) {
        TELIQ_ASSERT_MSG(!devicesJValue.is_null(), "reRegisterGOLTRY - devicesJson empty");
        callback(1);
        return;
    }
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    fetchRegionInfo([weak, callback](int status, const std::string& countryCode, const std::string& regionCode) {
        auto self = weak.lock();
        if (!self)
            return;
        auto devices = self->devicesRecord();
        if (devices.is_null()) {
            TELIQ_ASSERT_MSG(!devices.is_null(), "reRegisterGOLTRY after fetchRegionInfo - devicesJson empty");
            TELIQ_LOG(Error, "Re-register GOLTRY failed (Devices == NULL)");
            callback(1);
            return;
        }
        devices["deviceType"] = web::json::value::string(self->getDeviceType());
        if (status == 0) {
            const bool withRegion = !countryCode.empty() && !regionCode.empty();
            devices["countryCode"] = withRegion ? web::json::value::string(countryCode) : web::json::value::null();
            devices["regionCode"] = withRegion ? web::json::value::string(regionCode) : web::json::value::null();
        }
        self->reRegisterGoltryWithServer(devices, callback);
    });
}

void NetworkManager::reRegisterGoltryWithServer(const web::json::value& record, std::function<void(int)> callback)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    RestRequest request(PUT, getDeviceUrl(), "", record, {}, {});
    httpRestRequest(request, [weak, record, callback](const RestResponse& response) {
        auto self = weak.lock();
        if (!self)
            return;
        if (succeeded(response)) {
            TELIQ_LOG(Debug, "Received response from GOLTRY");
            const bool accepted = self->persistDevices(response.json());
            self->parseFeatureFlagsJson(response.json());
            self->mGoltryRetryPending = false;
            // A refused record is not a refresh: the stored one stays and the next call tries again.
            if (!accepted) {
                callback(2);
                return;
            }
            self->mLastGoltryRefreshTime.exchange(TimeUtils::getNowUTC());
            callback(0);
            return;
        }
        const uint16_t status = response.status();
        if (response.errorHappened() && (status == 400 || status == 404)) {
            if (self->mGoltryRetryPending.exchange(false)) {
                TELIQ_LOG(Error,
                    "Received error response from GOLTRY, status code = " + std::to_string(status)
                        + ". No more retries");
                callback(2);
                return;
            }
            TELIQ_LOG(Warn,
                "Received error response from GOLTRY, status code = " + std::to_string(status)
                    + ". Will retry only once");
            self->mGoltryRetryPending = true;
            self->reRegisterGoltryWithServer(
                self->generateGoltryInitialRegistrationPayload(
                    stringOrEmpty(record, "countryCode"), stringOrEmpty(record, "regionCode")),
                callback);
            return;
        }
        self->mGoltryRetryPending = false;
        callback(response.errorHappened() ? 2 : 0);
    });
}

} // namespace network
