#include "core/conversation/ImageAdapter.h"

#include "core/network/RestResponse.h"
#include "core/network/ThrottledNetworkManager.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"

#include <chrono>

namespace transport {

namespace {

const std::vector<std::chrono::seconds> kThrottleWaits{std::chrono::seconds(0), std::chrono::seconds(0),
    std::chrono::seconds(60), std::chrono::seconds(180), std::chrono::seconds(420), std::chrono::seconds(3600),
    std::chrono::seconds(10800), std::chrono::seconds(25200), std::chrono::seconds(86400)};

constexpr int64_t kTransferTimeoutSeconds = 240;

// The network front was already gone when the adapter was made.
const teliq::Result kNoNetwork = teliq::Result::FailedResultClientError(network::kThrottledErrorCode);

const web::json::value* bodyOf(const network::RestResponse& response)
{
    if (response.dataType() != network::RestResponse::DataType::json)
        return nullptr;
    return &response.json();
}

} // namespace

ImageAdapter::ImageAdapter(teliq::handle<network::INetworkManager> networkManager)
    : mNetworkManager(std::move(networkManager))
    , mThrottledNetworkManager(network::ThrottledNetworkManager::createInstance(kThrottleWaits, mNetworkManager))
{
}

ImageAdapter::~ImageAdapter() = default;

void ImageAdapter::init()
{
    // No event-channel event is routed here.
    mNetworkManager.get_shared()->registerCallback(shared_from_this(), {});
}

void ImageAdapter::onHalcynEventArrived(const web::json::value&)
{
}

web::json::value ImageAdapter::avatarUrlsBody(const std::vector<AvatarWithSize>& wanted)
{
    auto body = web::json::value::array(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        web::json::value entry = web::json::value::object();
        entry["uuid"] = web::json::value::string(wanted[i].uuid.toTeliqString());
        auto sizes = web::json::value::array(1);
        sizes[0] = web::json::value::string(std::to_string(wanted[i].size));
        entry["sizes"] = sizes;
        body[i] = entry;
    }
    return body;
}

std::vector<AvatarWithSize> ImageAdapter::parseAvatarUrls(const web::json::value& answer)
{
    std::vector<AvatarWithSize> found;
    if (!answer.is_object())
        return found;
    const auto& users = answer.as_object();
    found.reserve(users.size());
    for (const auto& [user, sizes] : users) {
        if (!sizes.is_object())
            continue;
        for (const auto& [sizeText, entry] : sizes.as_object()) {
            int32_t size = 0;
            if (!StringUtils::toInteger(sizeText, size))
                continue;
            if (!entry.is_object() || !entry.has_field("url") || !entry.at("url").is_string())
                continue;
            const bool isDefault = entry.has_field("defaultAvatar") && entry.at("defaultAvatar").is_boolean()
                && entry.at("defaultAvatar").as_bool();
            found.push_back({teliq::guid(user), static_cast<uint32_t>(size), entry.at("url").as_string(), isDefault});
        }
    }
    return found;
}

void ImageAdapter::getAvatarUrls(const std::vector<AvatarWithSize>& wanted, AvatarUrlsCallback callback)
{
    if (!mThrottledNetworkManager) {
        callback(1, {});
        return;
    }
    network::RestRequest request(network::HttpMethod::POST, network::Avatar, "profiles/urls", avatarUrlsBody(wanted),
        std::map<std::string, std::string>(), std::vector<uint16_t>());
    mThrottledNetworkManager->httpRestRequest(request, [callback](const network::RestResponse& response) {
        if (response.errorHappened()) {
            callback(1, {});
            return;
        }
        const auto* body = bodyOf(response);
        callback(0, body ? parseAvatarUrls(*body) : std::vector<AvatarWithSize>());
    });
}

void ImageAdapter::downloadContentToMemory(const std::string& url, const teliq::guid& contentId,
    const Transform& transform, network::DownloadCallback callback)
{
    if (!mThrottledNetworkManager) {
        callback(0, teliq::NamedBool<teliq::FinishedBoolTag>(true), {}, {}, kNoNetwork);
        return;
    }
    network::DataTransferRequest request(
        url, transform, network::DataTransferTelemetry{contentId, "", ""}, kTransferTimeoutSeconds);
    mThrottledNetworkManager->downloadContentToMemory(request, std::move(callback));
}

void ImageAdapter::startAvatarUploadSession(SessionCallback callback)
{
    if (!mThrottledNetworkManager) {
        TELIQ_LOG(Error, "Failed to start avatar uploading session.");
        callback("", "", 1);
        return;
    }
    network::RestRequest request(network::HttpMethod::POST, network::Avatar, "profile", web::json::value::null(),
        std::map<std::string, std::string>(), std::vector<uint16_t>());
    mThrottledNetworkManager->httpRestRequest(request, [callback](const network::RestResponse& response) {
        if (response.errorHappened()) {
            TELIQ_LOG(Error, "Failed to start avatar uploading session.");
            callback("", "", 1);
            return;
        }
        const auto* body = bodyOf(response);
        if (!body || !body->is_object() || !body->has_field("url") || !body->at("url").is_string()) {
            TELIQ_LOG(Error, "Expected a url response.");
            callback("", "", 1);
            return;
        }
        if (!body->has_field("id") || !body->at("id").is_string()) {
            TELIQ_LOG(Error, "Expected a id response.");
            callback("", "", 1);
            return;
        }
        callback(body->at("url").as_string(), body->at("id").as_string(), 0);
    });
}

void ImageAdapter::uploadSelfAvatar(const std::string& url, const Bytes& bytes, network::UploadCallback callback)
{
    if (!mThrottledNetworkManager) {
        callback(0, true, kNoNetwork);
        return;
    }
    network::DataTransferRequest request(url, bytes, Transform(),
        network::DataTransferTelemetry{teliq::guid(), "ImageService", "Upload"}, kTransferTimeoutSeconds);
    mThrottledNetworkManager->uploadContentFromMemory(request, std::move(callback));
}

void ImageAdapter::updateAvatarUploadSession(const std::string& url, const std::string& id, StatusCallback callback)
{
    if (!mThrottledNetworkManager) {
        TELIQ_LOG(Error, "Failed to close avatar uploading session.");
        callback(1);
        return;
    }
    web::json::value body = web::json::value::object();
    body["url"] = web::json::value::string(url);
    network::RestRequest request(network::HttpMethod::PUT, network::Avatar, "profile/" + id, body,
        std::map<std::string, std::string>(), std::vector<uint16_t>());
    mThrottledNetworkManager->httpRestRequest(request, [callback](const network::RestResponse& response) {
        if (response.errorHappened()) {
            TELIQ_LOG(Error, "Failed to close avatar uploading session.");
            callback(1);
            return;
        }
        callback(0);
    });
}

} // namespace transport
