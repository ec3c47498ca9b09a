// The room record that the conversation transport fills from server JSON,
// as far as the lower layers read it.
#pragma once

#include "core/runtime/Guid.h"

#include <string>

namespace transport {

struct AdapterConversation {
    teliq::guid id;
    // "encryptionKeyUrl": the key of the title.
    std::string encryptionKeyUrl;
    // "defaultActivityEncryptionKeyUrl": the key of new messages.
    std::string defaultActivityEncryptionKeyUrl;
    // "kmsResourceObjectUrl": the room's key-service resource.
    std::string kmsResourceObjectUrl;
};

} // namespace transport
