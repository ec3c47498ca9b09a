// Server state applied to the teams: the full sync with its high-water mark,
// single-team fetches, team records merged into the model, team rooms built
// from their records, temporary ids swapped for the server's, and the room
// changes the conversation side reports.
#include "core/teams/TeamService.h"

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <map>

namespace {

// Clears the syncing flag under its lock when the completion ends, however it ends.
class SyncEnd {
public:
    SyncEnd(std::mutex& lock, bool& flag)
        : mLock(lock)
        , mFlag(flag)
    {
    }
    ~SyncEnd()
    {
        std::lock_guard guard(mLock);
        mFlag = false;
    }
    SyncEnd(const SyncEnd&) = delete;
    SyncEnd& operator=(const SyncEnd&) = delete;

private:
    std::mutex& mLock;
    bool& mFlag;
};

} // namespace

void TeamService::syncTeams()
{
    {
        std::lock_guard lock(syncLock);
        if (isSyncing) {
            TELIQ_LOG(Info, "Already syncing teams, ignore subsequent syncing request.");
            return;
        }
        isSyncing = true;
    }
    std::weak_ptr<TeamService> weak = shared_from_this();
    try {
        const int64_t mark = teamModel->getTeamsHighWaterMark();
        TELIQ_LOG(Info, "Kicking off team syncing with a sinceDate of: " + std::to_string(mark));
        teamAdapter->getTeams(
            std::to_string(mark), [weak](const std::vector<transport::AdapterTeam>& records, bool failed) {
                auto self = weak.lock();
                if (!self)
                    return;
                SyncEnd end(self->syncLock, self->isSyncing);
                try {
                    if (failed) {
                        TELIQ_LOG(Error, "Failed to Sync teams with the server!");
                    } else {
                        self->onTeamsArrived(records);
                        self->teamModel->setTeamsHighWaterMark(self->now() - self->highWaterMarkMarginMs);
                    }
                    self->decryptAll();
                } catch (const std::exception& e) {
                    TELIQ_LOG(Error, std::string("Team sync ended early: ") + e.what());
                }
            });
    } catch (...) {
        // Nothing was sent: a later sync must not be refused.
        std::lock_guard lock(syncLock);
        isSyncing = false;
        throw;
    }
}

void TeamService::decryptAll()
{
    for (const auto& team : teamModel->getTeams()) {
        if (team->isArchived)
            continue;
        decryptTeam(team, team->getEncryptionKeyUrl(), team->getTitle(), team->getSummary(), false);
        for (const auto& room : team->getRooms()) {
            if (room)
                decryptTeamRoom(team, room, room->getTitleEncryptionKeyUrl(), room->getTitle(), false);
        }
    }
}

void TeamService::syncIndividualTeam(const teliq::guid& teamId)
{
    TELIQ_LOG(Info, "Trying to sync one team with ID " + teamId.toTeliqString() + ", fetching team.");
    if (!teamRequestsLimiter.testIfRequestAllowed(teamId))
        return;
    std::weak_ptr<TeamService> weak = shared_from_this();
    teamAdapter->getTeam(teamId, std::string(), [weak, teamId](const transport::AdapterTeam& record, bool failed) {
        auto self = weak.lock();
        if (!self)
            return;
        self->teamRequestsLimiter.releasePendingState(teamId);
        if (failed) {
            TELIQ_LOG(Warn, "Failed to fetch information about unseen team: " + teamId.toTeliqString());
            return;
        }
        TELIQ_LOG(Info, "Team with ID: " + teamId.toTeliqString() + ", has been successfully fetched.");
        self->onTeamsArrived({record});
    });
}

void TeamService::onTeamsArrived(const std::vector<transport::AdapterTeam>& records)
{
    Teams applied;
    applied.reserve(records.size());
    for (const auto& record : records) {
        // A record that cannot be applied costs that team only.
        try {
            if (auto team = updateStateFromIncomingTeam(record))
                applied.push_back(std::move(team));
        } catch (const teliq::expired_reference_exception&) {
            throw;
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, "Skipping team " + record.id.toTeliqString() + ": " + e.what());
        }
    }
    notifyOnTeamsArrived(applied);
}

bool TeamService::selfModerator(const transport::AdapterTeam& record)
{
    for (const auto& room : record.conversations) {
        if (room.conversationId == record.id)
            return room.moderator;
    }
    return false;
}

TeamService::TeamPtr TeamService::createNewTeam(const transport::AdapterTeam& record)
{
    return std::make_shared<model::Team>(record.id, record.generalConversationId, record.title, record.summary,
        record.encryptionKey, false, record.teamColor, record.kmsResourceObjectUrl, record.archived,
        selfModerator(record));
}

TeamService::IdSwap TeamService::swapTeamId(const teliq::guid& temporaryId, const teliq::guid& serverId)
{
    IdSwap swap;
    std::lock_guard lock(provisionalLock);
    auto known = teamModel->getTeam(serverId);
    auto provisional = temporaryId.isNull() ? nullptr : teamModel->getTeam(temporaryId);
    if (known) {
        swap.team = known;
        // Both known: the server's copy arrived first, the temporary one goes.
        if (provisional && provisional != known) {
            teamModel->removeTeam(temporaryId);
            swap.dropped = provisional;
        }
    } else if (provisional) {
        TELIQ_LOG(Debug,
            "Notifying UI that temp team id has changed from: " + temporaryId.toTeliqString()
                + " to: " + serverId.toTeliqString());
        teamModel->replaceTeamId(provisional, serverId);
        swap.team = provisional;
        swap.swapped = true;
    }
    return swap;
}

void TeamService::notifySwap(const IdSwap& swap, const teliq::guid& temporaryId, const teliq::guid& serverId)
{
    if (swap.swapped)
        notifyOnTeamIdChanged(serverId, temporaryId);
    if (swap.dropped)
        notifyOnTeamsRemoved({temporaryId});
}

TeamService::TeamPtr TeamService::updateStateFromIncomingTeam(const transport::AdapterTeam& record)
{
    TeamPtr team;
    bool existed = false;
    if (record.temporaryId.isNull()) {
        team = teamModel->getTeam(record.id);
        existed = team != nullptr;
        if (team) {
            team->isArchived = record.archived;
            team->setColor(record.teamColor);
            team->setKmsResourceObjectUrl(record.kmsResourceObjectUrl);
            team->setEncryptionKeyUrl(record.encryptionKey);
            team->isSelfModerator = selfModerator(record);
        } else {
            team = createNewTeam(record);
        }
    } else {
        const auto swap = swapTeamId(record.temporaryId, record.id);
        notifySwap(swap, record.temporaryId, record.id);
        team = swap.team;
        if (!team) {
            TELIQ_ASSERT(team != nullptr);
            return nullptr;
        }
        team->setGeneralConversationId(record.generalConversationId);
        team->setColor(record.teamColor);
        team->setKmsResourceObjectUrl(record.kmsResourceObjectUrl);
        team->isArchived = record.archived;
        team->setEncryptionKeyUrl(record.encryptionKey);
        team->isSelfModerator = selfModerator(record);
        teamModel->updateTeamProperties({team});
        existed = true;
    }
    const auto rooms = populateTeamRooms(team, record.conversations);
    teamModel->addRoomsToTeam(team, rooms, false);
    teamModel->addTeams({team});
    decryptTeam(team, record.encryptionKey, record.title, record.summary, existed);
    return team;
}

ITeamService::Rooms TeamService::populateTeamRooms(
    const TeamPtr& team, const std::vector<transport::AdapterConversation>& records)
{
    Rooms rooms;
    rooms.reserve(records.size());
    auto conversations = conversationService.get_shared();
    const teliq::guid teamId = team->getId();
    for (const auto& record : records) {
        bool existed = true;
        RoomPtr room = conversations->getConversation(record.conversationId);
        if (!room)
            room = getTeamRoom(teamId, record.conversationId);
        if (!room) {
            existed = false;
            room = conversations->createBaseConversation(record.conversationId, record.displayName);
            if (!room) {
                room = std::make_shared<model::Conversation>(record.conversationId);
                room->setTitle(record.displayName);
            }
        }
        updateTeamRoomPropertiesFromAdapter(team, room, record, existed);
        rooms.push_back(std::move(room));
    }
    return rooms;
}

void TeamService::updateTeamRoomPropertiesFromAdapter(
    const TeamPtr& team, const RoomPtr& room, const transport::AdapterConversation& record, bool existed)
{
    room->setTeam(team);
    room->isJoined = record.joined;
    room->isArchived = record.archived;
    if (record.archived)
        room->isRead = true;
    room->setDefaultEncryptionKeyUrl(record.defaultActivityEncryptionKeyUrl);
    if (!record.encryptionKeyForDisplayName.empty())
        room->setTitleEncryptionKeyUrl(record.encryptionKeyForDisplayName);
    else if (room->getTitleEncryptionKeyUrl().empty())
        room->setTitleEncryptionKeyUrl(record.defaultActivityEncryptionKeyUrl);
    const std::string keyUrl = room->getTitleEncryptionKeyUrl();
    if (!room->isTitleDecrypted && (keyUrl.empty() || room->getTitle().empty()))
        room->isTitleDecrypted = true;
    decryptTeamRoom(team, room, keyUrl, record.displayName, existed);
}

void TeamService::onNewTeamRoomCreated(const transport::AdapterConversation& record)
{
    const teliq::guid teamId = record.teamGeneralConversationId;
    auto team = teamModel->getTeam(teamId);
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    if (record.temporaryId.isNull()) {
        TELIQ_ASSERT(!record.temporaryId.isNull());
        return;
    }
    const auto swap = swapRoomId(record.temporaryId, record.conversationId);
    if (!swap.room) {
        TELIQ_ASSERT(swap.room);
        return;
    }
    notifyRoomSwap(swap, record.temporaryId, record.conversationId);
    const auto& room = swap.room;
    updateTeamRoomPropertiesFromAdapter(team, room, record, true);
    teamModel->addRoomsToTeam(team, {room}, true);
    conversationService.get_shared()->addExistingConversation(room, record);
    TELIQ_LOG(Debug, "Notifying UI notifyOnTeamRoomsAdded for new team room: " + record.conversationId.toTeliqString());
    notifyOnTeamRoomsChanged(teamId, Rooms{room});
}

TeamService::RoomSwap TeamService::swapRoomId(const teliq::guid& temporaryId, const teliq::guid& serverId)
{
    RoomSwap swap;
    std::lock_guard lock(provisionalLock);
    auto known = teamModel->getTeamRoom(serverId);
    auto provisional = temporaryId.isNull() ? nullptr : teamModel->getTeamRoom(temporaryId);
    if (known) {
        swap.room = known;
        // The server's copy came first (a pushed "add" of the new room): the
        // provisional one goes rather than stay beside it for good.
        if (provisional && provisional != known) {
            if (auto team = provisional->getTeam()) {
                teamModel->removeTeamRoom(team->getId(), temporaryId, false);
                swap.droppedFrom = team;
            }
        }
    } else if (provisional) {
        TELIQ_ASSERT(provisional->isProvisional);
        swap.swapped = teamModel->replaceRoomId(provisional, serverId) == serverId;
        provisional->isProvisional = false;
        swap.room = provisional;
    }
    return swap;
}

void TeamService::notifyRoomSwap(const RoomSwap& swap, const teliq::guid& temporaryId, const teliq::guid& serverId)
{
    // Listeners and the conversation service are told with no lock held.
    if (swap.swapped) {
        auto team = swap.room->getTeam();
        const teliq::guid teamId = team ? team->getId() : teliq::guid();
        TELIQ_LOG(Debug,
            "Notifying UI notifyOnTeamRoomIdChanged from: " + temporaryId.toTeliqString()
                + ", to: " + serverId.toTeliqString() + ", Within team: " + teamId.toTeliqString());
        notifyOnTeamRoomIdChanged(teamId, serverId, temporaryId);
        conversationService.get_shared()->updateProvisionalConversationId(temporaryId, serverId);
    }
    if (swap.droppedFrom)
        notifyOnTeamRoomsRemoved(swap.droppedFrom->getId(), {temporaryId});
}

void TeamService::resetTeamRoomsInMemory(Ids roomIds)
{
    auto conversations = conversationService.get_shared();
    for (const auto& id : roomIds) {
        auto room = getTeamRoom(id);
        auto team = room ? room->getTeam() : nullptr;
        if (!room || !team) {
            TELIQ_LOG(Error, "Failed Reload team room in memory: " + id.toTeliqString());
            continue;
        }
        const teliq::guid roomId = room->getConversationId();
        TELIQ_LOG(Debug, "Reload team room in memory: " + roomId.toTeliqString());
        auto fresh = conversations->createBaseConversation(roomId, room->getTitle());
        if (!fresh) {
            fresh = std::make_shared<model::Conversation>(roomId);
            fresh->setTitle(room->getTitle());
        }
        fresh->setTeam(team);
        fresh->isJoined = room->isJoined.load();
        fresh->isArchived = room->isArchived.load();
        fresh->isTitleDecrypted = room->isTitleDecrypted.load();
        fresh->setTitleEncryptionKeyUrl(room->getTitleEncryptionKeyUrl());
        fresh->isRead = true;
        const teliq::guid teamId = team->getId();
        teamModel->removeTeamRoom(teamId, roomId, false);
        if (teamModel->getTeamRoom(teamId, roomId)) {
            TELIQ_ASSERT(!"checkRoom");
            TELIQ_LOG(Error, "Failed Reload team room in memory: " + id.toTeliqString());
            continue;
        }
        teamModel->addOrModifyRoomsInTeamInMemory(team, {fresh});
    }
}

void TeamService::onArchiveTeam(const teliq::guid& teamId)
{
    auto team = teamModel->getTeam(teamId);
    if (!team || team->isArchived)
        return;
    TELIQ_LOG(Info, "Archive team activity arrived for Team ID: " + teamId.toTeliqString());
    team->isArchived = true;
    teamModel->updateTeamProperties({team});
    notifyOnTeamsChanged({team});
    const auto ids = teamModel->getTeamRoomIds(teamId);
    conversationService.get_shared()->removeConversations(ids, false);
    resetTeamRoomsInMemory(ids);
}

void TeamService::removeTeams(const Ids& ids)
{
    Ids removed;
    Ids others;
    for (const auto& id : ids) {
        if (teamModel->getTeam(id)) {
            TELIQ_LOG(Debug, "Remove team from teams model: " + id.toTeliqString());
            teamModel->removeTeam(id);
            removed.push_back(id);
        } else {
            others.push_back(id);
        }
    }
    notifyOnTeamsRemoved(removed);
    for (const auto& id : others) {
        auto room = getTeamRoom(id);
        if (!room || !room->isJoined)
            continue;
        auto team = room->getTeam();
        if (!team)
            continue;
        TELIQ_LOG(Debug, "Team room: " + id.toTeliqString() + " join state change from true to false.");
        room->isJoined = false;
        const teliq::guid teamId = team->getId();
        teamModel->updateTeamRoomsProperties(teamId, {room});
        notifyOnTeamRoomsChanged(teamId, Rooms{room});
    }
}

void TeamService::updateTeamRoomArchived(const Ids& roomIds)
{
    for (const auto& id : roomIds) {
        auto room = getTeamRoom(id);
        if (!room || room->isArchived)
            continue;
        auto team = room->getTeam();
        if (!team)
            continue;
        const teliq::guid teamId = team->getId();
        if (teamId == room->getConversationId())
            continue;
        TELIQ_LOG(Debug, "team room: " + id.toTeliqString() + " archive state change from false to true.");
        room->isArchived = true;
        teamModel->updateTeamRoomsProperties(teamId, {room});
        notifyOnTeamRoomsChanged(teamId, Rooms{room});
    }
}

void TeamService::updateTeamRooms(const Ids& roomIds)
{
    // Ascending team id, rooms in the order given within a team.
    std::map<teliq::guid, std::pair<TeamPtr, Rooms>> byTeam;
    for (const auto& id : roomIds) {
        auto room = getTeamRoom(id);
        auto team = room ? room->getTeam() : nullptr;
        if (!team)
            continue;
        auto& entry = byTeam[team->getId()];
        entry.first = team;
        entry.second.push_back(room);
    }
    for (const auto& [teamId, entry] : byTeam) {
        teamModel->updateTeamRoomsProperties(teamId, entry.second);
        auto held = teamModel->getTeam(teamId);
        if (held && !held->isArchived && !held->isBeingRemoved)
            notifyOnTeamRoomsChanged(teamId, entry.second);
    }
}
