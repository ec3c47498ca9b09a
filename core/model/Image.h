// The record in which the core passes a picture around: avatars, thumbnails,
// preview pages, logos. It carries the encoded bytes as received; the core
// never decodes them.
#pragma once

#include "core/runtime/TeliqAssert.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace model {

// Size class of a picture; stored by value in the avatar table.
enum class ImageSize : int32_t {
    Small = 0,
    Large = 1,
};

// "Small", "Large"; any other value gives an empty text.
inline std::string toString(ImageSize size)
{
    switch (size) {
    case ImageSize::Small:
        return "Small";
    case ImageSize::Large:
        return "Large";
    }
    return {};
}

struct Image {
    // Never expires.
    static constexpr int64_t kNeverExpires = std::numeric_limits<int64_t>::max();

    Image() = default;

    // A thumbnail, preview page or logo; counts as expired at once.
    explicit Image(const std::vector<uint8_t>& rawImageData)
        : rawImageData(rawImageData)
    {
        TELIQ_ASSERT(!rawImageData.empty());
    }

    // An avatar from the avatar service.
    Image(const std::vector<uint8_t>& rawImageData, int64_t expirationTime, const std::string& url, bool isDefault)
        : rawImageData(rawImageData)
        , expirationTime(expirationTime)
        , url(url)
        , isDefault(isDefault)
    {
    }

    Image(const std::vector<uint8_t>& rawImageData, int64_t expirationTime, ImageSize size, int32_t width,
        int32_t height, const std::string& mimeType)
        : rawImageData(rawImageData)
        , expirationTime(expirationTime)
        , width(width)
        , height(height)
        , mimeType(mimeType)
        , size(size)
    {
    }

    std::vector<uint8_t> rawImageData;
    // Milliseconds since 1970 (UTC); stale once the clock is past it. 0: expired.
    int64_t expirationTime = 0;
    int32_t width = -1;
    int32_t height = -1;
    std::string mimeType;
    ImageSize size = ImageSize::Small;
    // Avatars: the address the bytes came from.
    std::string url;
    // Avatars: the service's default picture, not one the person chose.
    bool isDefault = false;
};

} // namespace model
