// The image service as other services and the bridge see it: avatars of
// people and rooms, thumbnails and preview pages of shared files, the own
// avatar upload and the co-branding logo. Kept free of the conversation
// area so that the framework can hold it.
#pragma once

#include "core/model/IImageServiceCallback.h"
#include "core/model/Image.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ICoreFramework;

enum class UploadStatus : int32_t {
    InProgress = 0,
    // Reported with 100.
    Succeeded = 1,
    // Reported with 0.
    Failed = 2,
};

// Which logo of the device registration's co-branding.
enum class CoBrandingType : int32_t {
    Customer = 0,
    Partner = 1,
    SupportProvider = 2,
    None = 3,
};

class IImageService {
public:
    // Defined with the image service (core_conversation).
    static std::shared_ptr<IImageService> CreateInstance(teliq::handle<ICoreFramework> coreFramework);

    virtual ~IImageService() = default;

    virtual void registerCallback(const std::shared_ptr<IImageServiceCallback>& callback) = 0;

    // The person's Small avatar in memory has expired; false when there is none.
    virtual bool isAvatarExpired(const teliq::guid& userId) = 0;
    // What memory holds now (maybe empty or stale); improvements follow as onAvatarChanged.
    virtual std::shared_ptr<model::Image> getAvatar(const teliq::guid& userId, model::ImageSize size, bool forceRefresh)
        = 0;
    virtual std::shared_ptr<model::Image> getRoomAvatar(const teliq::guid& roomId, bool forceRefresh) = 0;
    virtual void uploadRoomAvatar(
        const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, std::function<void(bool)> callback)
        = 0;
    virtual void removeRoomAvatar(const teliq::guid& roomId) = 0;
    virtual void expireRoomAvatar(const teliq::guid& roomId) = 0;
    virtual std::shared_ptr<model::Image> getContentThumbnail(
        const teliq::guid& conversationId, const teliq::guid& messageId, unsigned contentIndex)
        = 0;
    // The page arrives through onThumbnailPreviewChanged.
    virtual void getContentPreview(
        teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex, unsigned page)
        = 0;
    virtual void removeImagesAssociatedWithMessage(const teliq::guid& contentId, const teliq::guid& messageId) = 0;
    virtual void uploadSelfAvatar(const std::vector<uint8_t>& image, std::function<void(int, UploadStatus)> progress)
        = 0;
    // (image, 0) on success; (null, error code) on failure; (null, 1) without a logo address.
    virtual void downloadCoBrandingImage(
        CoBrandingType type, std::function<void(std::shared_ptr<model::Image>, int)> callback)
        = 0;
    // Edge in pixels asked of the avatar service: 240 for Large, else 80.
    virtual unsigned getAvatarSize(model::ImageSize size) const = 0;
    virtual unsigned getRoomAvatarMaximumSizeInBytes() const = 0;
};
