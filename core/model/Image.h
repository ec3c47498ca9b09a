// Image bytes kept for avatars, thumbnails and preview pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

// Avatar size classes; stored and compared by value.
enum ImageSize : int32_t {
    ImageSizeSmall = 0,
    ImageSizeMedium = 1,
    ImageSizeLarge = 2,
    ImageSizeExtraLarge = 3,
};

struct Image {
    std::vector<unsigned char> data;
    // Expiry of an avatar, in the image service's clock.
    int64_t expirationTime = 0;
    // Source address of an avatar.
    std::string url;
    // The avatar is a default image, not one the person chose.
    bool isDefault = false;
};

} // namespace model
