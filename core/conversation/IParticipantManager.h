// The people of each room: participants made from server records, the sender
// or subject of an activity added when first met, membership and moderator
// activities applied, read receipts, and the user's own changes to a room's
// people and moderators.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/AdapterActivity.h"
#include "core/model/AdapterParticipant.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
class Participant;
} // namespace model

class IParticipantManager : public IConversationServiceManager {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using ParticipantPtr = std::shared_ptr<model::Participant>;
    // Succeeded, and the person's id. Called exactly once when given.
    using Completion = std::function<void(bool, const teliq::guid&)>;

    ~IParticipantManager() override = default;
    // The room's participant with the record's id, added (and announced) when new.
    virtual ParticipantPtr getOrCreateParticipant(
        const RoomPtr& conversation, const transport::AdapterParticipant& participant)
        = 0;
    virtual bool canAddOrRemoveParticipant(const teliq::guid& conversationId) = 0;
    virtual void addParticipant(
        const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion)
        = 0;
    // An e-mail address or the text form of an id.
    virtual void addParticipant(
        const teliq::guid& conversationId, const std::string& participantIdOrEmail, Completion completion)
        = 0;
    // Removing the signed-in user leaves the room.
    virtual void removeParticipant(
        const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion)
        = 0;
    virtual void assignModerator(const teliq::guid& conversationId, const std::string& participantIdOrEmail) = 0;
    virtual void removeModerator(const teliq::guid& conversationId, const teliq::guid& participantId) = 0;
    // Participant records of a room as the server sent them; the model is not touched.
    virtual std::vector<ParticipantPtr> populateParticipants(
        const RoomPtr& conversation, const std::vector<transport::AdapterParticipant>& participants)
        = 0;
    virtual void makeParticipantReader(
        const RoomPtr& conversation, const ParticipantPtr& participant, int64_t lastAckTime, bool notify)
        = 0;
    virtual bool isRoomModerationEnabled() const = 0;
    // LEAVE, ADD, ASSIGNMODERATOR and UNASSIGNMODERATOR activities.
    virtual void onParticipantActivityArrived(const RoomPtr& conversation, const transport::AdapterActivity& activity)
        = 0;
};
