#include "core/teams/RoomActionsTelemetryHelper.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"

namespace {

namespace names = metrics::TeamSpaceActions;

std::string roomType(const std::shared_ptr<model::Conversation>& room)
{
    if (!room)
        return "Unknown";
    const auto team = room->getTeam();
    if (team)
        return team->getId() == room->getConversationId() ? "Team" : "TeamSpace";
    return room->isOneOnOne ? "One2One" : "Group";
}

std::string actorRole(
    const teliq::handle<ICoreFramework>& coreFramework, const std::shared_ptr<model::Conversation>& room)
{
    if (!room)
        return "Unknown";
    const teliq::guid self = coreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
    const auto participant = room->getParticipant(self);
    if (!participant)
        return "Unknown";
    if (participant->isModerator)
        return "Moderator";
    return room->isTeamGuest ? "Guest" : "Member";
}

teliq::guid initiate(const teliq::handle<ICoreFramework>& coreFramework, const std::string& action,
    const std::shared_ptr<model::Team>& team, const std::shared_ptr<model::Conversation>& room,
    const std::string& spaceId)
{
    const teliq::guid recordId = teliq::guid::generateGuid();
    try {
        auto telemetry = coreFramework.get_shared()->getTelemetryService().get_shared();
        auto node = telemetry->createEmptyNode();
        node->attachString(names::actionType, action);
        node->attachString(names::conversationType, roomType(room));
        node->attachString(names::actorRole, actorRole(coreFramework, room));
        node->attachString(names::teamId, team ? team->getId().toTeliqString() : std::string());
        node->attachString(names::spaceId, spaceId);
        node->attachInteger("http_status", 0);
        node->attachInteger("error_code", 0);
        node->attachString("error_description", std::string());
        telemetry->introduceEvent(names::recordName, recordId.toTeliqString(), node, names::eventType,
            model::TelemetryMetricCategory::OPERATIONAL);
    } catch (const teliq::expired_reference_exception&) {
        // Without the telemetry or people service the action goes on unrecorded.
    }
    return recordId;
}

} // namespace

namespace RoomActionsTelemetryHelper {

teliq::guid initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& coreFramework,
    const std::string& action, const std::shared_ptr<model::Team>& team)
{
    std::shared_ptr<model::Conversation> general;
    const teliq::guid teamId = team ? team->getId() : teliq::guid();
    try {
        if (team)
            general = coreFramework.get_shared()->getConversationService().get_shared()->getConversation(teamId);
    } catch (const teliq::expired_reference_exception&) {
    }
    return initiate(coreFramework, action, team, general, team ? teamId.toTeliqString() : std::string());
}

teliq::guid initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& coreFramework,
    const std::string& action, const std::shared_ptr<model::Team>& team,
    const std::shared_ptr<model::Conversation>& room)
{
    return initiate(
        coreFramework, action, team, room, room ? room->getConversationId().toTeliqString() : std::string());
}

void updateAndSubmitTeamSpaceActionTelemetryRecord(
    const teliq::handle<ICoreFramework>& coreFramework, const teliq::guid& recordId, const teliq::Result& result)
{
    try {
        auto telemetry = coreFramework.get_shared()->getTelemetryService().get_shared();
        const std::string id = recordId.toTeliqString();
        telemetry->updateInteger(names::recordName, id, "http_status", result.httpStatusCode, false);
        telemetry->updateInteger(names::recordName, id, "error_code", result.errorCode, false);
        telemetry->updateString(names::recordName, id, "error_description", result.message, false);
        telemetry->markEventSubmittable(names::recordName, id, false, !result.errorHappened(), false);
    } catch (const teliq::expired_reference_exception&) {
    }
}

} // namespace RoomActionsTelemetryHelper
