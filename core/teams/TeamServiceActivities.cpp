// The team side of the activities pushed on the event channel: temporary
// ids replaced once the server's copy of a creation comes back, rooms added
// to and removed from teams, joins, leaves, moderator rights, team and room
// updates, archiving and unarchiving. The conversation service handles the
// same activities for rooms and messages; anything else is ignored here.
#include "core/teams/TeamService.h"

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

using transport::ActivityType;
using transport::ObjectType;

void TeamService::onActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_LOG(Info,
        "Incoming team activity with ID " + activity.activityId.toTeliqString()
            + " and type: " + std::to_string(static_cast<int32_t>(activity.type)));
    switch (activity.type) {
    case ActivityType::CREATE:
        onCreateActivityArrived(activity);
        return;
    case ActivityType::LEAVE:
        onLeaveActivityArrived(activity);
        return;
    case ActivityType::ADD:
        if (activity.objectType == ObjectType::PERSON) {
            onJoinRoomActivityArrived(activity);
        } else if (activity.objectType == ObjectType::CONVERSATION) {
            if (activity.actor.id == selfId() && activity.targetObjectType != ObjectType::TEAM) {
                TELIQ_LOG(Info, "Ignoring ADD activity " + activity.activityId.toTeliqString() + ", from our self.");
                return;
            }
            onNewTeamRoomAddedActivityArrived(activity);
        }
        return;
    case ActivityType::ASSIGNMODERATOR:
    case ActivityType::UNASSIGNMODERATOR:
        if (getTeam(activity.conversationId))
            onParticipantActivityArrived(activity);
        return;
    case ActivityType::UPDATE:
        if (activity.objectType == ObjectType::CONVERSATION || activity.objectType == ObjectType::TEAM) {
            onUpdateActivityArrived(activity);
        } else if (activity.objectType == ObjectType::TEAM_ROOM_STATUS && activity.eventActivity) {
            const transport::AdapterActivity nested = *activity.eventActivity;
            if (teamModel->getTeamRoom(nested.conversationId))
                onActivityArrived(nested);
        }
        return;
    case ActivityType::REMOVE:
        if (activity.objectType != ObjectType::CONVERSATION && activity.objectType != ObjectType::TEAM)
            return;
        if (!getTeam(activity.conversationId)) {
            TELIQ_LOG(Info,
                "Skip, Incoming activity with ID " + activity.activityId.toTeliqString() + " no matching team found");
            return;
        }
        onRemoveRoomFromTeamActivityArrived(activity);
        return;
    case ActivityType::ARCHIVE:
        if (activity.objectType == ObjectType::CONVERSATION)
            onArchiveRoomActivityArrived(activity);
        else if (activity.objectType == ObjectType::TEAM)
            onArchiveTeam(activity.objectId);
        return;
    case ActivityType::UNARCHIVE:
        onUnarchiveActivityArrived(activity);
        return;
    default:
        return;
    }
}

void TeamService::onCreateActivityArrived(const transport::AdapterActivity& activity)
{
    const teliq::guid temporaryId = activity.temporaryId;
    if (temporaryId.isNull() || activity.actor.id != selfId())
        return;
    const teliq::guid serverId = activity.conversation.conversationId;
    if (serverId.isNull())
        return;
    if (teamModel->getTeam(temporaryId)) {
        const auto swap = swapTeamId(temporaryId, serverId);
        notifySwap(swap, temporaryId, serverId);
        return;
    }
    if (!teamModel->getTeamRoom(temporaryId))
        return;
    const auto swap = swapRoomId(temporaryId, serverId);
    if (swap.room && !swap.room->getTeam())
        TELIQ_ASSERT(swap.room->getTeam());
    notifyRoomSwap(swap, temporaryId, serverId);
}

void TeamService::onLeaveActivityArrived(const transport::AdapterActivity& activity)
{
    if (activity.participant.id != selfId())
        return;
    auto room = teamModel->getTeamRoom(activity.conversationId);
    auto team = room ? room->getTeam() : nullptr;
    if (!team)
        return;
    TELIQ_LOG(Info, "LEAVE team / team room activity arrived for room ID: " + activity.conversationId.toTeliqString());
    const teliq::guid teamId = team->getId();
    const teliq::guid roomId = room->getConversationId();
    auto conversations = conversationService.get_shared();
    if (roomId != teamId) {
        if (!room->isJoined.exchange(false))
            return;
        teamModel->updateTeamRoomsProperties(teamId, {room});
        notifyOnTeamRoomsChanged(teamId, Rooms{room});
        conversations->removeConversations({roomId}, false);
        return;
    }
    const auto roomIds = teamModel->getTeamRoomIds(teamId);
    teamModel->removeTeam(teamId);
    notifyOnTeamsRemoved({teamId});
    conversations->removeConversations(roomIds, false);
}

void TeamService::onJoinRoomActivityArrived(const transport::AdapterActivity& activity)
{
    auto room = teamModel->getTeamRoom(activity.conversationId);
    auto team = room ? room->getTeam() : nullptr;
    if (!team)
        return;
    // Only the signed-in user's own join makes the room joined here; others
    // joining change its members, which the conversation service keeps.
    if (activity.participant.id != selfId())
        return;
    room->isJoined = true;
    const teliq::guid teamId = team->getId();
    teamModel->updateTeamRoomsProperties(teamId, {room});
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
}

void TeamService::onNewTeamRoomAddedActivityArrived(const transport::AdapterActivity& activity)
{
    const teliq::guid teamId = activity.conversationId;
    const teliq::guid roomId = activity.objectId;
    auto team = teamModel->getTeam(teamId);
    if (!team) {
        syncIndividualTeam(teamId);
        return;
    }
    if (teamModel->isTeamRoom(teamId, roomId))
        return;
    auto conversations = conversationService.get_shared();
    auto room = conversations->getConversation(roomId);
    bool joined = true;
    if (room) {
        TELIQ_LOG(Debug, "Team with ID: " + teamId.toTeliqString() + ", has been successfully fetched.");
    } else {
        TELIQ_LOG(Debug, "Room (" + roomId.toTeliqString() + ") not found in conversation service, creating.");
        joined = activity.actor.id == selfId();
        room = conversations->createBaseConversation(roomId, activity.displayName);
        if (!room) {
            room = std::make_shared<model::Conversation>(roomId);
            room->setTitle(activity.displayName);
        }
    }
    room->setTeam(team);
    room->isJoined = joined;
    room->isTitleDecrypted = false;
    room->setTitleEncryptionKeyUrl(activity.encryptionUrlForActivity);
    teamModel->addRoomsToTeam(team, {room}, true);
    notifyOnTeamRoomsAdded(teamId, {roomId});
    decryptTeamRoom(team, room, activity.encryptionUrlForActivity, activity.displayName, true);
}

void TeamService::onParticipantActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_LOG(Info, "Participant moderator activity arrived for team: " + activity.conversationId.toTeliqString());
    if (activity.participant.id != selfId())
        return;
    auto team = getTeam(activity.conversationId);
    if (!team)
        return;
    const bool moderator = activity.type == ActivityType::ASSIGNMODERATOR;
    if (team->isSelfModerator.exchange(moderator) == moderator)
        return;
    teamModel->updateTeamProperties({team});
    notifyOnTeamsChanged({team});
}

void TeamService::onUpdateActivityArrived(const transport::AdapterActivity& activity)
{
    const teliq::guid targetId = activity.conversationId;
    if (!getTeamRoom(targetId)) {
        TELIQ_LOG(Info,
            "Skip, Incoming activity with ID " + activity.activityId.toTeliqString() + " not a team or team room");
        return;
    }
    if (!getTeam(targetId)) {
        onUpdateTeamRoomActivityArrived(activity);
        return;
    }
    auto team = teamModel->getTeam(targetId);
    if (!team) {
        syncIndividualTeam(targetId);
        return;
    }
    if (!activity.teamColor.empty()) {
        team->setColor(activity.teamColor);
        teamModel->updateTeamProperties({team});
        notifyOnTeamsChanged({team});
        notifyOnTeamRoomsChanged(targetId, teamModel->getTeamRoomIds(targetId));
        return;
    }
    decryptTeam(team, activity.encryptionUrlForActivity, activity.displayName, activity.content, true);
}

void TeamService::onUpdateTeamRoomActivityArrived(const transport::AdapterActivity& activity)
{
    auto room = teamModel->getTeamRoom(activity.conversationId);
    if (!room)
        return;
    auto team = room->getTeam();
    if (!team) {
        TELIQ_ASSERT(team != nullptr);
        return;
    }
    if (conversationService.get_shared()->getConversation(activity.conversationId))
        return;
    decryptTeamRoom(team, room, activity.encryptionUrlForActivity, activity.displayName, true);
}

void TeamService::onRemoveRoomFromTeamActivityArrived(const transport::AdapterActivity& activity)
{
    TELIQ_ASSERT(activity.objectType == ObjectType::CONVERSATION);
    const teliq::guid teamId = activity.conversationId;
    const teliq::guid roomId = activity.objectId;
    if (!teamModel->getTeam(teamId) || !teamModel->isTeamRoom(teamId, roomId))
        return;
    teamModel->removeTeamRoom(teamId, roomId, true);
    notifyOnTeamRoomsRemoved(teamId, {roomId});
}

void TeamService::onArchiveRoomActivityArrived(const transport::AdapterActivity& activity)
{
    auto room = teamModel->getTeamRoom(activity.objectId);
    auto team = room ? room->getTeam() : nullptr;
    if (!team || room->isArchived)
        return;
    const teliq::guid teamId = team->getId();
    if (teamId == activity.objectId) {
        onArchiveTeam(teamId);
        return;
    }
    room->isArchived = true;
    room->isRead = true;
    teamModel->updateTeamRoomsProperties(teamId, {room});
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
    conversationService.get_shared()->removeConversations({activity.objectId}, false);
    resetTeamRoomsInMemory({activity.objectId});
}

void TeamService::onUnarchiveActivityArrived(const transport::AdapterActivity& activity)
{
    const teliq::guid id = activity.objectId;
    auto team = teamModel->getTeam(id);
    auto room = teamModel->getTeamRoom(id);
    auto conversations = conversationService.get_shared();
    if (!room) {
        conversations->addConversations({id});
        return;
    }
    if (team) {
        if (!team->isArchived)
            return;
        conversations->addConversations({id});
        team->isArchived = false;
        teamModel->updateTeamProperties({team});
        notifyOnTeamsChanged({team});
        const auto rooms = team->getRooms();
        Ids joined;
        for (const auto& teamRoom : rooms) {
            if (!teamRoom)
                continue;
            teamRoom->isArchived = false;
            if (teamRoom->isJoined)
                joined.push_back(teamRoom->getConversationId());
        }
        teamModel->updateTeamRoomsProperties(id, rooms);
        if (!joined.empty())
            conversations->addConversations(joined);
        notifyOnTeamRoomsChanged(id, rooms);
        return;
    }
    auto owner = room->getTeam();
    if (!owner || !room->isArchived)
        return;
    room->isArchived = false;
    const teliq::guid teamId = owner->getId();
    teamModel->updateTeamRoomsProperties(teamId, {room});
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
    if (room->isJoined)
        conversations->addConversations({id});
}
