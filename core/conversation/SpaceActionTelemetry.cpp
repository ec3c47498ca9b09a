#include "core/conversation/SpaceActionTelemetry.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"

namespace {

std::shared_ptr<ITelemetryService> telemetryOf(const teliq::handle<ICoreFramework>& core)
{
    auto framework = std::weak_ptr<ICoreFramework>(core).lock();
    if (!framework)
        return nullptr;
    return std::weak_ptr<ITelemetryService>(framework->getTelemetryService()).lock();
}

std::string roomType(const std::shared_ptr<model::Conversation>& room)
{
    if (room && room->isOneOnOne)
        return metrics::ConversationCreate::one2One;
    if (room && room->getTeam())
        return metrics::ConversationCreate::teamSpace;
    return metrics::ConversationCreate::group;
}

// The user's role in the room and whether anyone moderates it.
std::pair<std::string, bool> roleOf(
    const teliq::handle<ICoreFramework>& core, const std::shared_ptr<model::Conversation>& room)
{
    if (!room)
        return {"Participant", false};
    teliq::guid self;
    if (auto framework = std::weak_ptr<ICoreFramework>(core).lock()) {
        if (auto contacts = std::weak_ptr<IContactService>(framework->getContactService()).lock())
            self = contacts->getSelfContactId();
    }
    bool moderated = false;
    bool selfModerator = false;
    for (const auto& participant : room->getParticipants()) {
        if (!participant || !participant->isModerator)
            continue;
        moderated = true;
        if (participant->contact && participant->contact->getId() == self)
            selfModerator = true;
    }
    return {selfModerator ? "Moderator" : "Participant", moderated};
}

std::string open(const teliq::handle<ICoreFramework>& core, const std::string& recordName, const std::string& eventType,
    const std::shared_ptr<model::TelemetryEventNode>& node, const std::shared_ptr<ITelemetryService>& telemetry)
{
    node->attachInteger("http_status", 0);
    node->attachInteger("error_code", 0);
    node->attachString("error_description", std::string());
    const std::string id = teliq::guid::generateGuidString();
    telemetry->introduceEvent(recordName, id, node, eventType, model::OPERATIONAL);
    (void)core;
    return id;
}

void submit(const teliq::handle<ICoreFramework>& core, const std::string& recordName, const std::string& recordId,
    const teliq::Result& result)
{
    auto telemetry = telemetryOf(core);
    if (!telemetry || recordId.empty())
        return;
    telemetry->updateInteger(recordName, recordId, "http_status", result.httpStatusCode, false);
    telemetry->updateInteger(recordName, recordId, "error_code", result.errorCode, false);
    telemetry->updateString(recordName, recordId, "error_description", result.message, false);
    telemetry->markEventSubmittable(recordName, recordId, false, !result.errorHappened(), false);
}

} // namespace

std::string SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& core,
    const std::string& action, const std::shared_ptr<model::Conversation>& room)
{
    auto telemetry = telemetryOf(core);
    if (!telemetry)
        return {};
    auto node = telemetry->createEmptyNode();
    if (!node)
        return {};
    const auto [role, moderated] = roleOf(core, room);
    node->attachString(metrics::SpaceActions::actionType, action);
    node->attachString(metrics::SpaceActions::conversationType, roomType(room));
    node->attachString(metrics::SpaceActions::actorRole, role);
    node->attachBoolean(metrics::SpaceActions::isModeratedSpace, moderated);
    return open(core, metrics::SpaceActions::recordName, metrics::SpaceActions::eventType, node, telemetry);
}

void SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(
    const teliq::handle<ICoreFramework>& core, const std::string& recordId, const teliq::Result& result)
{
    submit(core, metrics::SpaceActions::recordName, recordId, result);
}

std::string SpaceActionTelemetry::initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& core,
    const std::string& action, const std::shared_ptr<model::Team>& team,
    const std::shared_ptr<model::Conversation>& room)
{
    auto telemetry = telemetryOf(core);
    if (!telemetry)
        return {};
    auto node = telemetry->createEmptyNode();
    if (!node)
        return {};
    node->attachString(metrics::TeamSpaceActions::actionType, action);
    node->attachString(metrics::TeamSpaceActions::conversationType, roomType(room));
    node->attachString(metrics::TeamSpaceActions::actorRole, roleOf(core, room).first);
    node->attachString(metrics::TeamSpaceActions::teamId, team ? team->getId().toTeliqString() : std::string());
    node->attachString(
        metrics::TeamSpaceActions::spaceId, room ? room->getConversationId().toTeliqString() : std::string());
    return open(core, metrics::TeamSpaceActions::recordName, metrics::TeamSpaceActions::eventType, node, telemetry);
}

void SpaceActionTelemetry::updateAndSubmitTeamSpaceActionTelemetryRecord(
    const teliq::handle<ICoreFramework>& core, const std::string& recordId, const teliq::Result& result)
{
    submit(core, metrics::TeamSpaceActions::recordName, recordId, result);
}
