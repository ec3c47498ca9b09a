// The image service's REST and transfer adapter: avatar addresses, the own
// avatar's upload session, downloads and the avatar upload.
#pragma once

#include "core/network/IHttpRequestManager.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace transport {

// One avatar asked for or answered by the avatar service.
struct AvatarWithSize {
    teliq::guid uuid;
    // Edge in pixels: 80 or 240.
    uint32_t size = 0;
    // Empty in requests.
    std::string url;
    bool defaultAvatar = false;
};

class IImageAdapter {
public:
    using Bytes = std::vector<uint8_t>;
    using Transform = std::function<Bytes(const Bytes&)>;
    using AvatarUrlsCallback = std::function<void(int status, const std::vector<AvatarWithSize>& found)>;
    using SessionCallback = std::function<void(const std::string& url, const std::string& id, int status)>;
    using StatusCallback = std::function<void(int status)>;

    virtual ~IImageAdapter() = default;
    virtual void init() = 0;
    // status 0 with the parsed entries, or 1 with none.
    virtual void getAvatarUrls(const std::vector<AvatarWithSize>& wanted, AvatarUrlsCallback callback) = 0;
    virtual void downloadContentToMemory(const std::string& url, const teliq::guid& contentId,
        const Transform& transform, network::DownloadCallback callback)
        = 0;
    virtual void startAvatarUploadSession(SessionCallback callback) = 0;
    virtual void uploadSelfAvatar(const std::string& url, const Bytes& bytes, network::UploadCallback callback) = 0;
    virtual void updateAvatarUploadSession(const std::string& url, const std::string& id, StatusCallback callback) = 0;
};

} // namespace transport
