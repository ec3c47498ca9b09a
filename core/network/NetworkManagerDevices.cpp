// The device record of every registration answer, its feature toggles, and
// the user's toggles on the feature service.
#include "core/network/NetworkManager.h"

#include "core/network/IAuthenticationManager.h"
#include "core/runtime/RestRequest.h"

#include "core/network/DeviceRecord.h"
#include "core/network/MicroServices.h"
#include "core/network/RestResponse.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

namespace network {

namespace {
std::string stringOrEmpty(const web::json::value& object, const char* name)
{
    if (!object.is_object() || !object.has_field(name))
        return {};
    const auto& value = object.at(name);
    return value.is_string() ? value.as_string() : std::string();
}

bool succeeded(const RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == RestResponse::DataType::json;
}

web::json::value toggle(const std::string& type, const std::string& key, const std::string& value)
{
    auto object = web::json::value::object(true);
    object["type"] = web::json::value::string(type);
    object["mutable"] = web::json::value::boolean(true);
    object["key"] = web::json::value::string(key);
    object["val"] = web::json::value::string(value);
    return object;
}
} // namespace

bool NetworkManager::persistDevices(const web::json::value& response)
{
    std::string reason;
    if (!validateDeviceRecord(response, reason)) {
        TELIQ_LOG(Warn, "Device record refused: " + reason);
        TELIQ_ASSERT_MSG(false, "GOLTRY info received from the server is invalid.");
        return false;
    }
    const std::string text = response.serialize();
    setDevicesJson(response);
    mDataWarehouse.get_shared()->setValue(mDevicesKey, text, true, nullptr, true);
    parseDeviceJson(devicesRecord());
    return true;
}

void NetworkManager::setDevicesJson(const web::json::value& record)
{
    web::json::value copy = record;
    if (copy.is_object() && copy.has_field("features"))
        copy.erase("features");
    std::lock_guard lock(mDevicesMutex);
    mDevicesJson = copy.serialize();
}

void NetworkManager::parseDeviceJson(const web::json::value& record)
{
    std::lock_guard lock(mDevicesMutex);
    auto info = std::make_shared<GoltryCoBrandingInfo>();
    info->partnerLogoUrl = stringOrEmpty(record, "partnerLogoUrl");
    info->partnerCompanyName = stringOrEmpty(record, "partnerCompanyName");
    info->customerLogoUrl = stringOrEmpty(record, "customerLogoUrl");
    info->customerCompanyName = stringOrEmpty(record, "customerCompanyName");
    info->supportProviderLogoUrl = stringOrEmpty(record, "supportProviderLogoUrl");
    info->supportProviderCompanyName = stringOrEmpty(record, "supportProviderCompanyName");
    info->reportingSiteUrl = stringOrEmpty(record, "reportingSiteUrl");
    info->helpUrl = stringOrEmpty(record, "helpUrl");
    mGoltryCoBrandingInfo = info;

    const bool isObject = record.is_object();
    if (isObject && record.has_field("url") && record.at("url").is_string())
        mHttpRequestManager->setDeviceUrl(record.at("url").as_string());
    if (isObject && record.has_field("userId") && record.at("userId").is_string())
        mSelfUserId = teliq::guid(record.at("userId").as_string());
    else
        TELIQ_ASSERT_MSG(!mSelfUserId.isNull(), "Self user id was not set from GOLTRY response");
    TELIQ_LOG(Debug, "After parse: mSelfUserId:" + mSelfUserId.toTeliqString());
    mMicroServices->updateServiceUrls(record);
}

void NetworkManager::parseFeatureFlagsJson(const web::json::value& response)
{
    if (!response.is_object() || !response.has_field("features"))
        return;
    const auto& features = response.at("features");
    for (const char* category : {"user", "developer", "entitlement"}) {
        if (features.is_object() && features.has_field(category) && features.at(category).is_array())
            addFeatureFlagsToDatawarehouse(features.at(category).as_array());
    }
    mCoreFramework.get_shared()->onApplicationEventHappened(FeatureFlagsUpdated);
}

void NetworkManager::addFeatureFlagsToDatawarehouse(const web::json::array& toggles)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& element : toggles) {
        if (!element.is_object() || !element.has_field("key") || !element.has_field("val"))
            continue;
        const auto& key = element.at("key");
        const auto& value = element.at("val");
        if (key.is_string() && value.is_string())
            pairs.emplace_back(key.as_string(), value.as_string());
    }
    mCoreFramework.get_shared()->setValues(pairs, false, LocalSetting, nullptr);
}

void NetworkManager::getGOLTRYUserSetting(
    const std::string& key, std::function<void(const std::string& value, int status)> callback)
{
    std::map<std::string, std::string> headers;
    if (key == "mention-notifications" || key == "group-message-notifications")
        headers["Cache-Control"] = "no-cache";
    RestRequest request(GET, Feature, "/features/users/" + getSelfUserId().toTeliqString() + "/user/" + key,
        web::json::value::null(), headers, {});
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    httpRestRequest(request, [weak, callback](const RestResponse& response) {
        if (!weak.lock())
            return;
        if (!succeeded(response)) {
            TELIQ_LOG(Debug,
                "response error trying to get GOLTRY user setting. Response Code:"
                    + std::to_string(response.effectiveStatusCode()));
            callback("", 1);
            return;
        }
        const auto& body = response.json();
        if (body.is_object() && body.has_field("val") && body.at("val").is_string()) {
            callback(body.at("val").as_string(), 0);
            return;
        }
        // No stored value of the expected type: the caller still hears once.
        TELIQ_LOG(Debug, "GOLTRY user setting answer carries no text value");
        callback("", 1);
    });
}

void NetworkManager::saveGOLTRYSetting(const std::string& key, const std::string& value, const std::string& type,
    const std::string& kind, std::function<void(int)> callback)
{
    RestRequest request(POST, Feature, "/features/users/" + getSelfUserId().toTeliqString() + "/" + kind,
        toggle(type, key, value), {}, {});
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    httpRestRequest(request, [weak, callback](const RestResponse& response) {
        if (!weak.lock())
            return;
        if (!succeeded(response)) {
            if (callback)
                callback(1);
            TELIQ_LOG(Debug,
                "response error trying to save GOLTRY user setting. Response Code:"
                    + std::to_string(response.effectiveStatusCode()));
            return;
        }
        if (callback)
            callback(0);
    });
}

void NetworkManager::saveGOLTRYUserSetting(
    const std::string& key, const std::string& value, std::function<void(int)> callback)
{
    saveGOLTRYSetting(key, value, "USER", "user", std::move(callback));
}

void NetworkManager::saveGOLTRYDevSetting(
    const std::string& key, const std::string& value, std::function<void(int)> callback)
{
    saveGOLTRYSetting(key, value, "DEV", "developer", std::move(callback));
}

void NetworkManager::saveGOLTRYUserSettings(
    const std::vector<std::pair<std::string, std::string>>& settings, std::function<void(int)> callback)
{
    auto body = web::json::value::array();
    size_t index = 0;
    for (const auto& [key, value] : settings)
        body[index++] = toggle("USER", key, value);
    RestRequest request(POST, Feature, "/features/users/" + getSelfUserId().toTeliqString() + "/toggles", body, {}, {});
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    httpRestRequest(request, [weak, callback](const RestResponse& response) {
        if (!weak.lock())
            return;
        if (!succeeded(response)) {
            if (callback)
                callback(1);
            TELIQ_LOG(Debug,
                "response error trying to save GOLTRY user setting. Response Code:"
                    + std::to_string(response.effectiveStatusCode()));
            return;
        }
        if (callback)
            callback(0);
    });
}

void NetworkManager::deleteGOLTRYUserSetting(const std::string& key, std::function<void(int)> callback)
{
    RestRequest request(DELETE, Feature, "/features/users/" + getSelfUserId().toTeliqString() + "/user/" + key,
        web::json::value::null(), {}, {});
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    httpRestRequest(request, [weak, callback](const RestResponse& response) {
        if (!weak.lock())
            return;
        if (!succeeded(response)) {
            TELIQ_LOG(Debug,
                "response error trying to delete GOLTRY user setting. Response Code:"
                    + std::to_string(response.effectiveStatusCode()));
            if (callback)
                callback(1);
            return;
        }
        if (callback)
            callback(0);
    });
}

} // namespace network
