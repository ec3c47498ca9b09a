// The room record that the conversation transport fills from the service's
// room JSON, and that the room lifecycle fills for a room to create.
#pragma once

#include "core/model/AdapterOrganizationPolicy.h"
#include "core/model/AdapterParticipant.h"
#include "core/model/AdapterTeam.h"
#include "core/model/KmsMessageGenerator.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class EncryptionKey;
}

namespace transport {

struct AdapterActivity;

struct AdapterConversation {
    // Given the new room key, the title encrypted with it.
    using TitleEncrypter = std::function<std::string(const std::shared_ptr<model::EncryptionKey>&)>;

    teliq::guid conversationId;
    // On the answer to a team-room creation, the temporary id the request carried.
    teliq::guid temporaryId;
    teliq::guid teamGeneralConversationId;
    // The title; encrypted rooms carry it encrypted.
    std::string displayName;
    std::string vantorUrl;
    std::string defaultActivityEncryptionKeyUrl;
    // "encryptionKeyUrl": the key of the title.
    std::string encryptionKeyForDisplayName;
    std::string aclUrl;
    std::string kmsResourceObjectUrl;
    // Also the "kmsMessage" of an error answer to a room creation.
    std::string kmsMessage;
    std::string avatarUrl;
    std::string avatarScr;
    std::string avatarEncryptionKeyUrl;
    int64_t lastImportantActivityTime = 0;
    int64_t lastImportantActivityTtl = 0;
    int64_t lastReadableActivityDate = 0;
    int64_t lastSeenActivityDate = 0;
    int64_t published = 0;
    AdapterTeam team;
    std::vector<AdapterOrganizationPolicy> organizationPolicies;
    bool muted = false;
    bool hidden = false;
    bool one_to_one = false;
    bool favorite = false;
    bool locked = false;
    bool teamRoom = false;
    bool joined = false;
    bool archived = false;
    bool moderator = false;
    bool teamGuestMember = false;
    // Fetched in the reduced ("shell") form of the room list.
    bool shell = false;
    // -1 unset, 0 off, 1 on.
    int32_t messageNotifications = -1;
    int32_t mentionNotifications = -1;
    std::vector<AdapterActivity> activities;
    std::vector<AdapterParticipant> participants;
    // Activities asked for by a one-to-one lookup after a creation conflict.
    int32_t activitiesLimit = 0;
    TitleEncrypter titleEncrypter;
    KmsMessageGenerator kmsMessageGenerator;
};

} // namespace transport

// The activity record completes this one.
#include "core/model/AdapterActivity.h"
