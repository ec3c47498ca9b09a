// Creating teams and team rooms under temporary ids, joining team rooms,
// attaching a room record to its team, and the answers to each.
#include "core/teams/TeamService.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/teams/RoomActionsTelemetryHelper.h"

std::string TeamService::createTelemetryEvent(std::string conversationType)
{
    const std::string eventId = teliq::guid::generateGuid().toTeliqString();
    try {
        auto telemetry = coreFramework.get_shared()->getTelemetryService().get_shared();
        auto node = telemetry->createEmptyNode();
        node->attachString(metrics::ConversationCreate::roomType, conversationType);
        telemetry->introduceEvent(metrics::ConversationCreate::recordName, eventId, node,
            metrics::ConversationCreate::eventType, model::TelemetryMetricCategory::OPERATIONAL);
    } catch (const teliq::expired_reference_exception&) {
    }
    return eventId;
}

void TeamService::submitTelemeteryEvent(std::string eventId, bool failed)
{
    try {
        coreFramework.get_shared()->getTelemetryService().get_shared()->markEventSubmittable(
            metrics::ConversationCreate::recordName, eventId, false, !failed, false);
    } catch (const teliq::expired_reference_exception&) {
    }
}

TeamService::TeamPtr TeamService::createTeam(const std::string& title, const std::string& summary)
{
    TELIQ_LOG(Info, "Requesting to create an new team.");
    const std::string eventId = createTelemetryEvent(metrics::ConversationCreate::team);
    transport::AdapterTeam record;
    record.id = teliq::guid::generateGuid();
    record.title = title;
    record.summary = summary;
    auto team = createNewTeam(record);
    team->isArchived = false;
    team->setColor(kNewTeamColor);
    team->isDecrypted = true;
    addTeamsToMemory({team});

    const std::string self = selfId().toTeliqString();
    std::weak_ptr<IEncryptionService> keys = encryptionService;
    auto encrypter = [keys](const std::string& text) -> transport::AdapterTeam::TextEncrypter {
        if (text.empty())
            return {};
        return [keys, text](const std::shared_ptr<model::EncryptionKey>& key) {
            auto service = keys.lock();
            return service ? service->encryptString(text, key) : std::string();
        };
    };
    record.encryptTitle = encrypter(title);
    record.encryptSummary = encrypter(summary);
    record.createTeamResource = [keys, self](const transport::AdapterTeam::ResourceReady& ready) {
        auto service = keys.lock();
        if (!service) {
            ready(std::string(), nullptr, teliq::Result::FailedResult(1, "no key service", std::string()));
            return;
        }
        service->createResource({self}, ready);
    };
    std::weak_ptr<TeamService> weak = shared_from_this();
    const teliq::guid temporaryId = record.id;
    teamAdapter->createTeam(record, [weak, temporaryId, eventId](const transport::AdapterTeam& created, bool failed) {
        auto service = weak.lock();
        if (!service)
            return;
        service->submitTelemeteryEvent(eventId, failed);
        if (failed) {
            TELIQ_LOG(Error, "Failed to create new team with the tempId of " + temporaryId.toTeliqString());
            service->onNewTeamCreationFail(temporaryId);
            return;
        }
        TELIQ_LOG(Info, "New team was successfully created, team tempId is: " + temporaryId.toTeliqString());
        service->onNewTeamCreated(created);
    });
    return team;
}

void TeamService::onNewTeamCreationFail(const teliq::guid& temporaryId)
{
    if (temporaryId.isNull())
        return;
    if (teamModel->getTeam(temporaryId)) {
        teamModel->removeTeam(temporaryId);
    } else {
        TELIQ_LOG(Debug,
            "onNewTeamCreationFail: Temp team with temp ID: " + temporaryId.toTeliqString()
                + " was not found in the model");
    }
    notifyOnTeamsRemoved({temporaryId});
}

void TeamService::onNewTeamCreated(const transport::AdapterTeam& record)
{
    auto team = updateStateFromIncomingTeam(record);
    if (!team)
        return;
    TELIQ_LOG(Debug, "Notifying UI notifyOnTeamsArrived for new team: " + record.id.toTeliqString());
    notifyOnTeamsArrived({team});
}

void TeamService::createTeamRoom(const teliq::guid& teamId, const std::string& title)
{
    const std::string eventId = createTelemetryEvent(metrics::ConversationCreate::teamSpace);
    auto team = getTeam(teamId);
    if (!team) {
        TELIQ_ASSERT_MSG(team != nullptr, "Could not find team with guid " + teamId.toTeliqString());
        return;
    }
    const teliq::guid temporaryId = teliq::guid::generateGuid();
    TELIQ_LOG(Info,
        "Requesting to create an new team room with a temp id of: " + temporaryId.toTeliqString()
            + ", for the team: " + teamId.toTeliqString());
    transport::AdapterConversation record;
    record.conversationId = temporaryId;
    record.displayName = title;
    record.teamGeneralConversationId = teamId;

    // The provisional room: joined, read and readable until the server's copy replaces it.
    auto room = conversationService.get_shared()->createBaseConversation(temporaryId, title);
    if (!room) {
        room = std::make_shared<model::Conversation>(temporaryId, true);
        room->setTitle(title);
    }
    room->setTeam(team);
    room->isJoined = true;
    room->isTitleDecrypted = true;
    room->isRead = true;
    room->isProvisional = true;
    teamModel->addOrModifyRoomsInTeamInMemory(team, {room});
    notifyOnTeamRoomCreated(teamId, temporaryId);

    const std::string self = selfId().toTeliqString();
    const std::string resource = team->getKmsResourceObjectUrl();
    std::weak_ptr<IEncryptionService> keys = encryptionService;
    if (!title.empty()) {
        record.titleEncrypter = [keys, title](const std::shared_ptr<model::EncryptionKey>& key) {
            auto service = keys.lock();
            return service ? service->encryptString(title, key) : std::string();
        };
    }
    record.kmsMessageGenerator = [keys, self, resource](transport::KmsMessageReady ready) {
        auto service = keys.lock();
        if (!service) {
            ready(std::string(), nullptr, teliq::Result::FailedResult(1, "no key service", std::string()));
            return;
        }
        service->createResource({self, resource}, ready);
    };
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->createTeamRoom(
        record, [weak, teamId, temporaryId, eventId](const transport::AdapterConversation& created, bool failed) {
            auto service = weak.lock();
            if (!service)
                return;
            service->submitTelemeteryEvent(eventId, failed);
            if (failed) {
                TELIQ_LOG(Error, "Failed to create new team room with the tempId of " + temporaryId.toTeliqString());
                service->teamModel->removeTeamRoom(teamId, temporaryId, false);
                service->notifyOnTeamRoomsRemoved(teamId, {temporaryId});
                return;
            }
            TELIQ_LOG(
                Info, "New team room was successfully created, team room tempId is: " + temporaryId.toTeliqString());
            service->onNewTeamRoomCreated(created);
        });
}

void TeamService::joinTeamRoom(const teliq::guid& roomId, std::function<void(bool)> completion)
{
    auto room = getTeamRoom(roomId);
    if (!room) {
        TELIQ_ASSERT(room);
        return;
    }
    auto team = room->getTeam();
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    room->isJoining = true;
    room->isBeingRemoved = false;
    const teliq::guid teamId = team->getId();
    TELIQ_LOG(Info,
        "Requesting to join team room: " + roomId.toTeliqString() + ", within the team: " + teamId.toTeliqString());
    const teliq::guid recordId = RoomActionsTelemetryHelper::initiateTeamSpaceActionTelemetryRecord(
        coreFramework, metrics::TeamSpaceActions::joinTeamRoomAction, team, room);
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->joinTeamRoom(teamId, roomId,
        [weak, completion, recordId](
            const teliq::guid& teamId, const teliq::guid& roomId, const teliq::Result& result) {
            auto service = weak.lock();
            if (!service)
                return;
            if (result.errorHappened()) {
                TELIQ_LOG(Error,
                    "Failed to join team room: " + roomId.toTeliqString()
                        + ", within the team: " + teamId.toTeliqString());
                service->onJoinTeamRoomFail(teamId, roomId);
            } else {
                TELIQ_LOG(Info,
                    "Successfully joined the team room:" + roomId.toTeliqString()
                        + ", within the team: " + teamId.toTeliqString());
                service->onJoinTeamRoom(teamId, roomId);
            }
            RoomActionsTelemetryHelper::updateAndSubmitTeamSpaceActionTelemetryRecord(
                service->coreFramework, recordId, result);
            if (completion)
                completion(result.errorHappened());
        });
}

void TeamService::onJoinTeamRoomFail(const teliq::guid& teamId, const teliq::guid& roomId)
{
    auto room = getTeamRoom(teamId, roomId);
    if (!room) {
        TELIQ_ASSERT(!"joinedTeam");
        return;
    }
    room->isJoining = false;
}

void TeamService::onJoinTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId)
{
    auto room = getTeamRoom(teamId, roomId);
    if (!room) {
        TELIQ_ASSERT(!"joinedTeam");
        return;
    }
    room->isJoined = true;
    room->isJoining = false;
    teamModel->updateTeamRoomsProperties(teamId, {room});
    conversationService.get_shared()->addConversations({roomId});
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
}

TeamService::TeamPtr TeamService::getOrCreateTeam(const transport::AdapterConversation& record)
{
    const teliq::guid teamId = record.team.id;
    auto team = getTeam(teamId);
    auto room = getTeamRoom(record.conversationId);
    if (record.teamRoom && !team)
        syncIndividualTeam(teamId);
    if (!room) {
        if (!team)
            return nullptr;
        const auto rooms = populateTeamRooms(team, {record});
        teamModel->addRoomsToTeam(team, rooms, false);
        notifyOnTeamRoomCreated(teamId, record.conversationId);
        return team;
    }
    if (!team)
        return nullptr;
    if (room->isJoined != record.joined || room->isArchived != record.archived) {
        room->isJoined = record.joined;
        room->isArchived = record.archived;
        teamModel->updateTeamRoomsProperties(teamId, {room});
        notifyOnTeamRoomsChanged(teamId, Rooms{room});
    }
    return team;
}
