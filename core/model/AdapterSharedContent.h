// A file, image or location link carried by a post or share activity, with
// what the file services need to download and decrypt it later.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

// One preview page rendered by the server.
struct AdapterTranscodedItem {
    std::string displayName;
    int64_t fileSize = 0;
    std::string mimeType;
    std::string url;
    std::string scr;
};

// One action on a file ("edit" of a board or an annotated image).
struct AdapterSharedContentAction {
    std::string type;
    std::string mimeType;
    std::string url;
};

struct AdapterSharedContent {
    // 1 file, 2 image, 3 location link, 4 file with an editing action.
    int32_t contentKind = 0;
    std::string displayName;
    int64_t fileSize = 0;
    teliq::guid contentId;
    std::string mimeType;
    std::string url;
    std::string scr;
    std::string thumbnailUrl;
    std::string thumbnailScr;
    int32_t thumbnailWidth = 0;
    int32_t thumbnailHeight = 0;
    std::vector<AdapterTranscodedItem> transcodedItems;
    std::vector<AdapterSharedContentAction> actions;
};

} // namespace transport
