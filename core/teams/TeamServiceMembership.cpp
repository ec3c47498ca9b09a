// Leaving, archiving, unarchiving and renaming teams and team rooms, and
// moving rooms into and out of teams. Each changes the local state first and
// tells the listeners, then sends one request; its completion confirms the
// change (model, store, room list) or puts the earlier state back.
#include "core/teams/TeamService.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/teams/RoomActionsTelemetryHelper.h"

namespace actions = metrics::TeamSpaceActions;
using RoomActionsTelemetryHelper::initiateTeamSpaceActionTelemetryRecord;
using RoomActionsTelemetryHelper::updateAndSubmitTeamSpaceActionTelemetryRecord;

void TeamService::leaveTeam(const teliq::guid& teamId)
{
    auto team = getTeam(teamId);
    if (!team)
        return;
    TELIQ_LOG(Info, "Requesting to leave team: " + teamId.toTeliqString());
    team->isBeingRemoved = true;
    notifyOnTeamsChanged({team});
    const auto roomIds = teamModel->getTeamRoomIds(teamId);
    auto conversations = conversationService.get_shared();
    conversations->setConversationsRemoveState(roomIds, true);
    const auto recordId = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::leaveTeamAction, team);
    std::weak_ptr<TeamService> weak = shared_from_this();
    conversations->leaveRoom(teamId, [weak, team, roomIds, recordId](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        auto conversations = service->conversationService.get_shared();
        const teliq::guid id = team->getId();
        if (result.errorHappened()) {
            team->isBeingRemoved = false;
            conversations->setConversationsRemoveState(roomIds, false);
            service->notifyOnTeamsChanged({team});
            TELIQ_LOG(Warn, "Failed to leave team with team ID: " + id.toTeliqString());
        } else {
            conversations->setConversationsRemoveState(roomIds, false);
            service->teamModel->removeTeam(id);
            service->notifyOnTeamsRemoved({id});
            conversations->removeConversations(roomIds, false);
            TELIQ_LOG(Info, "Request to leave team: " + id.toTeliqString() + ", was successful");
        }
        updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
    });
}

void TeamService::leaveTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId)
{
    TELIQ_LOG(
        Info, "Requesting to leave team room: " + roomId.toTeliqString() + ", within team: " + teamId.toTeliqString());
    auto room = getTeamRoom(teamId, roomId);
    if (!room) {
        TELIQ_ASSERT(room);
        return;
    }
    auto team = room->getTeam();
    if (!team)
        return;
    room->isJoined = false;
    notifyOnTeamRoomsChanged(teamId, Ids{roomId});
    const auto recordId
        = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::leaveTeamRoomAction, team, room);
    std::weak_ptr<TeamService> weak = shared_from_this();
    conversationService.get_shared()->leaveRoom(
        roomId, [weak, teamId, roomId, room, recordId](const teliq::Result& result) {
            auto service = weak.lock();
            if (!service)
                return;
            if (result.errorHappened()) {
                room->isJoined = true;
                service->notifyOnTeamRoomsChanged(teamId, Ids{room->getConversationId()});
                TELIQ_LOG(Error,
                    "Failed to leave team room: " + roomId.toTeliqString()
                        + ", within team: " + teamId.toTeliqString());
            } else {
                service->teamModel->updateTeamRoomsProperties(teamId, {room});
                service->resetTeamRoomsInMemory({roomId});
                TELIQ_LOG(Info,
                    "Request to leave team room: " + roomId.toTeliqString() + ", within team: " + teamId.toTeliqString()
                        + ", was successful");
            }
            updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
        });
}

void TeamService::archiveTeam(const teliq::guid& teamId)
{
    auto team = getTeam(teamId);
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    TELIQ_LOG(Info, "Requesting to archive team: " + teamId.toTeliqString());
    team->isArchived = true;
    notifyOnTeamsChanged({team});
    const auto roomIds = teamModel->getTeamRoomIds(teamId);
    conversationService.get_shared()->setConversationsRemoveState(roomIds, true);
    transport::AdapterActivity activity;
    activity.objectId = teamId;
    activity.actor.id = selfId();
    const auto recordId = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::archiveTeamAction, team);
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->archiveTeam(activity, [weak, team, roomIds, recordId](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        auto conversations = service->conversationService.get_shared();
        const teliq::guid id = team->getId();
        if (result.errorHappened()) {
            team->isArchived = false;
            service->notifyOnTeamsChanged({team});
            conversations->setConversationsRemoveState(roomIds, false);
            TELIQ_LOG(Warn, "Failed to archive team with team ID: " + id.toTeliqString());
        } else {
            service->teamModel->updateTeamProperties({team});
            conversations->setConversationsRemoveState(roomIds, false);
            conversations->removeConversations(roomIds, true);
            service->resetTeamRoomsInMemory(roomIds);
            TELIQ_LOG(Info, "Request to archive team: " + id.toTeliqString() + ", was successful");
        }
        updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
    });
}

void TeamService::archiveTeamRoom(const teliq::guid& roomId)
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
    const teliq::guid teamId = team->getId();
    TELIQ_LOG(Info,
        "Requesting to archive team room: " + roomId.toTeliqString() + ", within team: " + teamId.toTeliqString());
    room->isArchived = true;
    conversationService.get_shared()->setConversationsRemoveState({roomId}, true);
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
    transport::AdapterActivity activity;
    activity.objectId = roomId;
    activity.actor.id = selfId();
    const auto recordId
        = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::archiveTeamRoomAction, team, room);
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->archiveTeamRoom(activity, [weak, teamId, room, roomId, recordId](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        auto conversations = service->conversationService.get_shared();
        if (result.errorHappened()) {
            room->isArchived = false;
            conversations->setConversationsRemoveState({roomId}, false);
            service->notifyOnTeamRoomsChanged(teamId, Rooms{room});
            TELIQ_LOG(Warn, "Failed to archive team room with room ID: " + roomId.toTeliqString());
        } else {
            service->teamModel->updateTeamRoomsProperties(teamId, {room});
            conversations->setConversationsRemoveState({roomId}, false);
            conversations->removeConversations({roomId}, true);
            service->resetTeamRoomsInMemory({roomId});
            TELIQ_LOG(Info, "Request to archive team room: " + roomId.toTeliqString() + ", was successful");
        }
        updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
    });
}

void TeamService::unarchiveTeam(const teliq::guid& teamId)
{
    auto team = getTeam(teamId);
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    TELIQ_LOG(Info, "Requesting to unarchive team: " + teamId.toTeliqString());
    team->isArchived = false;
    notifyOnTeamsChanged({team});
    transport::AdapterActivity activity;
    activity.objectId = teamId;
    activity.actor.id = selfId();
    const auto recordId = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::unarchiveTeamAction, team);
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->unarchiveTeam(activity, [weak, team, recordId](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        const teliq::guid id = team->getId();
        if (result.errorHappened()) {
            TELIQ_LOG(Warn, "Failed to unarchive team with team ID: " + id.toTeliqString());
            team->isArchived = true;
            service->notifyOnTeamsChanged({team});
        } else {
            TELIQ_LOG(Debug, "Successfully unarchive team with team ID: " + id.toTeliqString());
            const auto rooms = team->getRooms();
            Ids joined;
            for (const auto& room : rooms) {
                if (!room)
                    continue;
                room->isArchived = false;
                if (room->isJoined)
                    joined.push_back(room->getConversationId());
            }
            service->teamModel->updateTeamProperties({team});
            service->teamModel->updateTeamRoomsProperties(id, rooms);
            if (!joined.empty())
                service->conversationService.get_shared()->addConversations(joined);
            service->notifyOnTeamRoomsChanged(id, rooms);
        }
        updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
    });
}

void TeamService::unarchiveTeamRoom(const teliq::guid& roomId)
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
    const teliq::guid teamId = team->getId();
    TELIQ_LOG(Info,
        "Requesting to unarchive team room: " + roomId.toTeliqString() + ", within team: " + teamId.toTeliqString());
    room->isArchived = false;
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
    transport::AdapterActivity activity;
    activity.objectId = roomId;
    activity.actor.id = selfId();
    const auto recordId
        = initiateTeamSpaceActionTelemetryRecord(coreFramework, actions::unarchiveTeamRoomAction, team, room);
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->unarchiveTeamRoom(activity, [weak, teamId, room, recordId](const teliq::Result& result) {
        auto service = weak.lock();
        if (!service)
            return;
        const teliq::guid id = room->getConversationId();
        if (result.errorHappened()) {
            room->isArchived = true;
            service->notifyOnTeamRoomsChanged(teamId, Rooms{room});
            TELIQ_LOG(Warn, "Failed to unarchive team room with room ID: " + id.toTeliqString());
        } else {
            service->teamModel->updateTeamRoomsProperties(teamId, {room});
            service->conversationService.get_shared()->addConversations({id});
            TELIQ_LOG(Info,
                "Request to unarchive team room: " + id.toTeliqString() + ", within team: " + teamId.toTeliqString()
                    + ", was successful");
        }
        updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
    });
}

void TeamService::setTeamInformation(const teliq::guid& teamId, const std::string& title, const std::string& summary)
{
    auto team = getTeam(teamId);
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    const std::string keyUrl = team->getEncryptionKeyUrl();
    if (keyUrl.empty()) {
        TELIQ_ASSERT_MSG(false, "Encryption key for team was empty");
        return;
    }
    auto keys = coreFramework.get_shared()->getEncryptionService();
    std::weak_ptr<TeamService> weak = shared_from_this();
    keys.get_shared()->getEncryptionToken(
        keyUrl,
        [weak, keys, team, title, summary](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& keyResult) {
            auto service = weak.lock();
            if (!service)
                return;
            if (keyResult.errorHappened() || keyResult.errorCode != 0 || !key) {
                TELIQ_LOG(Error,
                    "Failed to update team summary. Unable to access encryption key: " + team->getEncryptionKeyUrl()
                        + " errorCode=" + encryption::error_codes::toString(keyResult.errorCode));
                return;
            }
            auto cipher = keys.get_shared();
            transport::AdapterActivity activity;
            if (!summary.empty())
                activity.content = cipher->encryptString(summary, key);
            activity.displayName = cipher->encryptString(title, key);
            activity.conversationId = team->getId();
            activity.encryptionUrlForActivity = team->getEncryptionKeyUrl();
            // The signed-in user renames the team, as for archiving.
            activity.actor.id = service->selfId();
            const auto recordId
                = initiateTeamSpaceActionTelemetryRecord(service->coreFramework, actions::setTeamInfoAction, team);
            std::weak_ptr<TeamService> again = service;
            service->teamAdapter->setTeamTitleAndSummary(
                activity, [again, team, title, summary, recordId](const teliq::Result& result) {
                    auto service = again.lock();
                    if (!service)
                        return;
                    if (!result.errorHappened() && (team->getTitle() != title || team->getSummary() != summary)) {
                        team->setTitle(title);
                        team->setSummary(summary);
                        service->teamModel->updateTeamProperties({team});
                    }
                    service->notifyOnTeamsChanged({team});
                    updateAndSubmitTeamSpaceActionTelemetryRecord(service->coreFramework, recordId, result);
                });
        },
        std::string());
}

void TeamService::moveRoomToTeam(
    const teliq::guid& roomId, const teliq::guid& teamId, std::function<void(bool)> completion)
{
    auto team = getTeam(teamId);
    auto conversations = conversationService.get_shared();
    auto room = conversations->getConversation(roomId);
    if (!team || !room || room->getTeam()) {
        if (completion)
            completion(false);
        return;
    }
    TELIQ_LOG(
        Info, "Requesting to move room (" + roomId.toTeliqString() + ") to team (" + teamId.toTeliqString() + ")");
    room->setTeam(team);
    room->isJoined = true;
    teamModel->addRoomsToTeam(team, {room}, false);
    notifyOnTeamRoomsAdded(teamId, {roomId});
    std::weak_ptr<TeamService> weak = shared_from_this();
    conversations->moveRoomToTeam(roomId, teamId, [weak, team, room, completion](bool moved) {
        auto service = weak.lock();
        if (!service)
            return;
        if (moved) {
            TELIQ_LOG(Info, "Adding room to team");
            service->teamModel->addRoomsToTeam(team, {room}, true);
        } else {
            TELIQ_LOG(Info, "Failed to add room to team");
            room->setTeam(nullptr);
            room->isJoined = false;
            const teliq::guid teamId = team->getId();
            const teliq::guid roomId = room->getConversationId();
            service->teamModel->removeTeamRoom(teamId, roomId, false);
            service->notifyOnTeamRoomsRemoved(teamId, {roomId});
        }
        if (completion)
            completion(moved);
    });
}

void TeamService::removeRoomFromTeam(const teliq::guid& roomId, std::function<void(bool)> completion)
{
    auto conversations = conversationService.get_shared();
    auto room = conversations->getConversation(roomId);
    auto team = room ? room->getTeam() : nullptr;
    if (!room || !team) {
        if (completion)
            completion(false);
        return;
    }
    const teliq::guid teamId = team->getId();
    TELIQ_LOG(
        Info, "Requesting to remove room (" + roomId.toTeliqString() + ") from team (" + teamId.toTeliqString() + ")");
    const bool wasJoined = room->isJoined.load();
    room->setTeam(nullptr);
    room->isJoined = false;
    teamModel->removeTeamRoom(teamId, roomId, false);
    notifyOnTeamRoomsRemoved(teamId, {roomId});
    std::weak_ptr<TeamService> weak = shared_from_this();
    conversations->removeRoomFromTeam(roomId, teamId, [weak, team, room, wasJoined, completion](bool removed) {
        auto service = weak.lock();
        if (!service)
            return;
        const teliq::guid teamId = team->getId();
        const teliq::guid roomId = room->getConversationId();
        if (removed) {
            TELIQ_LOG(Info, "Removing room from team");
            // The store still held the room in the team until now.
            service->teamModel->removeTeamRoom(teamId, roomId, true);
        } else {
            TELIQ_LOG(Info, "Failed to remove room from team");
            room->setTeam(team);
            room->isJoined = wasJoined;
            service->teamModel->addRoomsToTeam(team, {room}, true);
            service->notifyOnTeamRoomsAdded(teamId, {roomId});
        }
        if (completion)
            completion(removed);
    });
}
