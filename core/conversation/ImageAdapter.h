// The image adapter over the avatar service of the catalogue. Every request
// goes through its own throttling decorator, which also answers a request it
// refuses, so every call hears back once.
#pragma once

#include "core/conversation/IImageAdapter.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/Handle.h"

#include <memory>

namespace network {
class ThrottledNetworkManager;
}

namespace transport {

class ImageAdapter : public IImageAdapter,
                     public network::INetworkManagerCallback,
                     public std::enable_shared_from_this<ImageAdapter> {
public:
    explicit ImageAdapter(teliq::handle<network::INetworkManager> networkManager);
    ~ImageAdapter() override;

    void init() override;
    void getAvatarUrls(const std::vector<AvatarWithSize>& wanted, AvatarUrlsCallback callback) override;
    void downloadContentToMemory(const std::string& url, const teliq::guid& contentId, const Transform& transform,
        network::DownloadCallback callback) override;
    void startAvatarUploadSession(SessionCallback callback) override;
    void uploadSelfAvatar(const std::string& url, const Bytes& bytes, network::UploadCallback callback) override;
    void updateAvatarUploadSession(const std::string& url, const std::string& id, StatusCallback callback) override;

    void onHalcynEventArrived(const web::json::value& event) override;

    // The body of an avatar-address request, and the entries of its answer.
    static web::json::value avatarUrlsBody(const std::vector<AvatarWithSize>& wanted);
    static std::vector<AvatarWithSize> parseAvatarUrls(const web::json::value& answer);

protected:
    teliq::handle<network::INetworkManager> mNetworkManager;
    std::shared_ptr<network::ThrottledNetworkManager> mThrottledNetworkManager;
};

} // namespace transport
