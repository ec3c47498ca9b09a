// The message record, as far as the core utilities read it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

enum MessageType : int32_t {
    // Records the creation of the room: history before it cannot exist.
    RoomCreated = 13,
};

struct SharedContentAction {
    enum Kind : int32_t { Other = 0, Edit = 1 };
    enum MimeKind : int32_t { OtherMime = 0, Whiteboard = 1, AnnotatedImage = 2 };

    int32_t actionKind = Other;
    int32_t mimeKind = OtherMime;
    std::string link;
};

struct SharedContent {
    std::vector<SharedContentAction> actions;
};

struct Message {
    MessageType messageType{};
    teliq::guid messageId;
    // Milliseconds since 1970.
    int64_t publishedTime = 0;
    // Composed by this client and not yet confirmed by the server.
    bool isStaged = false;
    // Absent or empty when the message carries no files or boards.
    std::optional<std::vector<SharedContent>> sharedContents;
};

} // namespace model
