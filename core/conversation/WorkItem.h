// One image wanted from the server, held by value in the image scheduler's
// queues; a copy carries the requester's callback with it.
#pragma once

#include "core/conversation/ImageModel.h"
#include "core/model/Image.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace model {
struct Message;
}

struct WorkItem {
    using Callback = std::function<void(const std::shared_ptr<model::Image>&)>;

    // Avatar: the user id; thumbnail: the shared content's id.
    teliq::guid id;
    // Set for a thumbnail only.
    std::shared_ptr<model::Message> message;
    teliq::guid conversationId;
    uint32_t contentIndex = 0;
    // The requester already got an image from memory.
    bool isAlreadyReturned = false;
    bool forceUpdateFromServer = false;
    model::ImageSize size = model::ImageSize::Small;
    ImageType type = ImageType::AVATAR;
    Callback func;
    // Milliseconds since 1970 (UTC).
    int64_t creationTime = 0;
    // 0 until the item is registered in a request under way.
    int64_t serverFlowTime = 0;

    // A duration as hours:minutes:seconds.milliseconds; empty below 1 ms.
    std::string formattedTime(int64_t ms) const;
};
