#include "core/teams/TeamModel.h"

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <unordered_set>

namespace model {

const std::string TeamModel::kHighWaterMarkKey = "TeamsHighWaterMark";

TeamModel::TeamModel(teliq::handle<ICoreFramework> coreFramework)
    : mStore(coreFramework.get_shared()->getDataWarehouse())
{
}

std::shared_ptr<IDataWarehouse> TeamModel::store()
{
    return std::weak_ptr<IDataWarehouse>(mStore).lock();
}

ITeamModel::TeamPtr TeamModel::findTeamLocked(const teliq::guid& teamId) const
{
    auto found = mTeamsById.find(teamId);
    return found == mTeamsById.end() ? nullptr : found->second;
}

bool TeamModel::holdsLocked(const Team* team) const
{
    if (team == nullptr)
        return false;
    auto found = mTeamsById.find(team->getId());
    return found != mTeamsById.end() && found->second.get() == team;
}

void TeamModel::indexRoomLocked(Team* team, const RoomPtr& room)
{
    mRoomsById[room->getConversationId()].push_back({team, room});
}

void TeamModel::unindexTeamLocked(const Team* team)
{
    for (const auto& room : team->getRooms()) {
        if (!room)
            continue;
        auto found = mRoomsById.find(room->getConversationId());
        if (found == mRoomsById.end())
            continue;
        std::erase_if(found->second, [team](const RoomEntry& entry) { return entry.team == team; });
        if (found->second.empty())
            mRoomsById.erase(found);
    }
}

ITeamModel::Teams TeamModel::getTeams()
{
    std::lock_guard lock(mMutex);
    return mTeams;
}

ITeamModel::TeamPtr TeamModel::getTeam(const teliq::guid& teamId)
{
    std::lock_guard lock(mMutex);
    return findTeamLocked(teamId);
}

ITeamModel::RoomPtr TeamModel::getTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId)
{
    std::lock_guard lock(mMutex);
    auto team = findTeamLocked(teamId);
    if (!team)
        return nullptr;
    auto found = mRoomsById.find(roomId);
    if (found == mRoomsById.end())
        return nullptr;
    for (const auto& entry : found->second) {
        if (entry.team == team.get())
            return entry.room;
    }
    return nullptr;
}

ITeamModel::RoomPtr TeamModel::getTeamRoom(const teliq::guid& roomId)
{
    std::lock_guard lock(mMutex);
    auto found = mRoomsById.find(roomId);
    if (found == mRoomsById.end() || found->second.empty())
        return nullptr;
    const auto& entries = found->second;
    if (entries.size() == 1)
        return entries.front().room;
    // Held by several teams: the one that comes last in the list.
    for (auto team = mTeams.rbegin(); team != mTeams.rend(); ++team) {
        for (const auto& entry : entries) {
            if (entry.team == team->get())
                return entry.room;
        }
    }
    return entries.back().room;
}

ITeamModel::Ids TeamModel::getTeamRoomIds(const teliq::guid& teamId)
{
    std::lock_guard lock(mMutex);
    Ids ids;
    auto team = findTeamLocked(teamId);
    if (!team)
        return ids;
    const auto rooms = team->getRooms();
    ids.reserve(rooms.size());
    for (const auto& room : rooms) {
        if (room)
            ids.push_back(room->getConversationId());
    }
    return ids;
}

bool TeamModel::isTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId)
{
    return getTeamRoom(teamId, roomId) != nullptr;
}

ITeamModel::Rooms TeamModel::getUnjoinedTeamRooms(bool unjoined, bool archived)
{
    const auto teams = getTeams();
    Rooms result;
    result.reserve(teams.size() * 5);
    for (const auto& team : teams) {
        for (const auto& room : team->getRooms()) {
            if (!room)
                continue;
            const bool isArchived = room->isArchived.load();
            if ((unjoined && !room->isJoined.load()) || (archived && isArchived))
                result.push_back(room);
        }
    }
    return result;
}

void TeamModel::addTeamsToMemory(const Teams& teams)
{
    std::lock_guard lock(mMutex);
    for (const auto& team : teams) {
        if (!team) {
            TELIQ_ASSERT(team);
            continue;
        }
        const teliq::guid id = team->getId();
        const auto rooms = team->getRooms();
        if (mTeamsById.count(id)) {
            TELIQ_LOG(Debug,
                "Team " + id.toTeliqString() + " with " + std::to_string(rooms.size())
                    + " rooms, is already in the model.");
            continue;
        }
        TELIQ_LOG(Debug,
            "Team " + id.toTeliqString() + " with " + std::to_string(rooms.size())
                + " rooms, is not in the model, adding it.");
        mTeams.push_back(team);
        mTeamsById.emplace(id, team);
        for (const auto& room : rooms) {
            if (room)
                indexRoomLocked(team.get(), room);
        }
    }
}

void TeamModel::addTeams(const Teams& teams)
{
    addTeamsToMemory(teams);
    if (auto warehouse = store())
        warehouse->storeTeamsAsync(teams);
}

void TeamModel::addOrModifyRoomsInTeamInMemory(const TeamPtr& team, const Rooms& rooms)
{
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    std::lock_guard lock(mMutex);
    // The team's rooms before this call, by id: one pass instead of a search per room.
    std::unordered_map<teliq::guid, RoomPtr> existing;
    for (const auto& room : team->getRooms()) {
        if (room)
            existing.emplace(room->getConversationId(), room);
    }
    Rooms added;
    for (const auto& room : rooms) {
        if (!room) {
            TELIQ_ASSERT(room);
            continue;
        }
        auto found = existing.find(room->getConversationId());
        if (found == existing.end()) {
            added.push_back(room);
            continue;
        }
        const auto& kept = found->second;
        if (kept == room) {
            kept->setTeam(team);
            continue;
        }
        kept->setTitleEncryptionKeyUrl(room->getTitleEncryptionKeyUrl());
        kept->setTitle(room->getTitle());
        kept->setTeam(team);
        kept->isJoined = room->isJoined.load();
        kept->isTitleDecrypted = room->isTitleDecrypted.load();
    }
    if (added.empty())
        return;
    team->appendRooms(added);
    if (holdsLocked(team.get())) {
        for (const auto& room : added)
            indexRoomLocked(team.get(), room);
    }
}

void TeamModel::addRoomsToTeam(const TeamPtr& team, const Rooms& rooms, bool persist)
{
    if (!team) {
        TELIQ_ASSERT(team);
        return;
    }
    const teliq::guid teamId = team->getId();
    TELIQ_LOG(Debug,
        "Adding " + std::to_string(rooms.size()) + " conversations to team " + teamId.toTeliqString()
            + " persists: " + (persist ? "1" : "0"));
    addOrModifyRoomsInTeamInMemory(team, rooms);
    if (persist)
        updateTeamRoomsProperties(teamId, rooms);
}

void TeamModel::removeTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, bool persist)
{
    std::lock_guard lock(mMutex);
    auto team = findTeamLocked(teamId);
    if (!team)
        return;
    team->removeRooms([&roomId](const RoomPtr& room) { return room && room->getConversationId() == roomId; });
    auto found = mRoomsById.find(roomId);
    if (found != mRoomsById.end()) {
        std::erase_if(found->second, [&team](const RoomEntry& entry) { return entry.team == team.get(); });
        if (found->second.empty())
            mRoomsById.erase(found);
    }
    if (persist) {
        if (auto warehouse = store())
            warehouse->removeTeamRoomsAsync({roomId});
    }
}

void TeamModel::updateTeamRoomsProperties(const teliq::guid& teamId, const Rooms& rooms)
{
    if (auto warehouse = store())
        warehouse->storeTeamRoomsAsync(teamId, rooms);
}

void TeamModel::updateTeamProperties(const Teams& teams)
{
    if (auto warehouse = store())
        warehouse->storeTeamsAsync(teams);
}

void TeamModel::removeTeam(const teliq::guid& teamId)
{
    std::lock_guard lock(mMutex);
    TELIQ_LOG(Debug, "Removing team: " + teamId.toTeliqString());
    auto found = mTeamsById.find(teamId);
    if (found != mTeamsById.end()) {
        const Team* team = found->second.get();
        unindexTeamLocked(team);
        std::erase_if(mTeams, [team](const TeamPtr& held) { return held.get() == team; });
        mTeamsById.erase(found);
    }
    if (auto warehouse = store())
        warehouse->removeTeamsAsync({teamId});
}

void TeamModel::replaceTeamId(const TeamPtr& team, const teliq::guid& newId)
{
    if (!team)
        return;
    std::lock_guard lock(mMutex);
    const teliq::guid oldId = team->getId();
    const bool held = holdsLocked(team.get());
    team->setId(newId);
    if (!held || oldId == newId)
        return;
    mTeamsById.erase(oldId);
    mTeamsById[newId] = team;
}

teliq::guid TeamModel::replaceRoomId(const RoomPtr& room, const teliq::guid& newId)
{
    if (!room)
        return {};
    std::lock_guard lock(mMutex);
    const teliq::guid oldId = room->getConversationId();
    // Only a room that exists on this client alone may change its id.
    if (!room->isProvisional) {
        TELIQ_ASSERT_MSG(false, "Should never call setConversationId on a non-provisional conversation.");
        return oldId;
    }
    room->setConversationId(newId);
    const teliq::guid now = room->getConversationId();
    if (now == oldId)
        return now;
    auto found = mRoomsById.find(oldId);
    if (found == mRoomsById.end())
        return now;
    std::vector<RoomEntry> moved;
    std::erase_if(found->second, [&](const RoomEntry& entry) {
        if (entry.room != room)
            return false;
        moved.push_back(entry);
        return true;
    });
    if (found->second.empty())
        mRoomsById.erase(found);
    auto& target = mRoomsById[now];
    target.insert(target.end(), moved.begin(), moved.end());
    return now;
}

void TeamModel::setTeamsHighWaterMark(int64_t mark)
{
    const int64_t current = mHighWaterMark.load();
    if (mark == current)
        return;
    if (mark < current) {
        TELIQ_LOG(Warn, "Attempting to set the teams high watermark to a lower value than before, something is wrong.");
        return;
    }
    TELIQ_LOG(Warn,
        "Updating teams high watermark for key: " + kHighWaterMarkKey
            + " with current value: " + std::to_string(current) + " to " + std::to_string(mark));
    mHighWaterMark = mark;
    mStore.get_shared()->setValue(kHighWaterMarkKey, std::to_string(mark), false, nullptr, false);
}

int64_t TeamModel::getTeamsHighWaterMark()
{
    const int64_t cached = mHighWaterMark.load();
    if (cached != 0)
        return cached;
    int64_t mark = 0;
    if (!StringUtils::toMsTime(mStore.get_shared()->getValue(kHighWaterMarkKey), mark))
        mark = 0;
    // A concurrent setter may have raised it meanwhile; keep the higher.
    int64_t expected = 0;
    if (!mHighWaterMark.compare_exchange_strong(expected, mark))
        return expected;
    return mark;
}

} // namespace model
