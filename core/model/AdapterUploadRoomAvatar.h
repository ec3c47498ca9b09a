// A room picture: the file of an assign activity, or one to assign.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/KmsMessageGenerator.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

namespace transport {

struct AdapterUploadRoomAvatar {
    teliq::guid conversationId;
    AdapterParticipant actor;
    std::string displayName;
    std::string mimeType;
    // The download address.
    std::string url;
    std::string scr;
    std::string encryptionKeyUrl;
    // Position of the last item of the avatar's file list, in decimal.
    std::string itemIndex;
    uint64_t fileSize = 0;
    KmsMessageGenerator kmsMessageGenerator;
};

} // namespace transport
