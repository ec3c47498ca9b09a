// Listener of the image service. Events are fired synchronously on whatever
// thread completes the work behind them, never only on the main thread.
#pragma once

#include "core/model/Image.h"
#include "core/runtime/Guid.h"

#include <memory>

class IImageServiceCallback {
public:
    // The person's avatar changed; read it back with getAvatar.
    virtual void onAvatarChanged(teliq::guid userId) = 0;
    virtual void onThumbnailChanged(teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex) = 0;
    virtual void onThumbnailDownloadFailed(teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex)
        = 0;
    // The room's avatar changed or vanished; read it back with getRoomAvatar.
    virtual void onRoomAvatarChanged(teliq::guid roomId) = 0;
    // One preview page; the image is empty when success is false.
    virtual void onThumbnailPreviewChanged(teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex,
        unsigned page, std::shared_ptr<model::Image> image, bool success)
        = 0;
    virtual ~IImageServiceCallback() = default;
};
