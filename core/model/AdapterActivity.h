// The activity record: what the conversation service's activities are read
// into, and what an outgoing activity is built from.
#pragma once

#include "core/model/ActivityType.h"
#include "core/model/AdapterConversation.h"
#include "core/model/AdapterParticipant.h"
#include "core/model/AdapterScheduledEvent.h"
#include "core/model/AdapterSharedContent.h"
#include "core/model/AdapterUploadRoomAvatar.h"
#include "core/model/AdapterVantorParticipant.h"
#include "core/model/AlertType.h"
#include "core/model/KmsMessageGenerator.h"
#include "core/model/VectorClock.h"
#include "core/runtime/Guid.h"
#include "core/runtime/ObjectType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transport {

struct AdapterActivity {
    teliq::guid activityId;
    // "clientTempId": the id the sender gave the activity before the service knew it.
    teliq::guid temporaryId;
    // "target"."id": the room; for a move into or out of a team, the team.
    teliq::guid conversationId;
    teliq::guid objectId;
    // "encryptionKeyUrl".
    std::string encryptionUrlForActivity;
    std::string displayName;
    std::string content;
    std::string teamColor;
    std::string kmsResourceObjectUrl;
    // The address of a flagged activity, set only from a flag.
    std::string activityUrl;
    int64_t published = 0;
    ActivityType type = ActivityType::POST;
    model::AlertType alertType = model::AlertType::None;
    ObjectType objectType = NONE;
    ObjectType targetObjectType = NONE;
    std::vector<std::string> tags;
    AdapterConversation conversation;
    AdapterParticipant actor;
    AdapterParticipant participant;
    AdapterParticipant provider;
    std::vector<AdapterParticipant> mentions;
    std::vector<AdapterSharedContent> sharedContents;
    bool isGroupCall = false;
    int32_t duration = 0;
    std::vector<AdapterVantorParticipant> callParticipants;
    AdapterScheduledEvent scheduledEvent;
    AdapterUploadRoomAvatar roomAvatar;
    // The activity a team-room status update wraps; shared by copies.
    std::shared_ptr<AdapterActivity> eventActivity;
    VectorClock::Clock vectorClock;
    KmsMessageGenerator kmsMessageGenerator;
};

} // namespace transport
