// The team service's in-memory list of teams, the only road by which teams,
// team rooms and the teams high-water mark reach the local store.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace model {

class Conversation;
class Team;

class ITeamModel {
public:
    using TeamPtr = std::shared_ptr<Team>;
    using RoomPtr = std::shared_ptr<Conversation>;
    using Teams = std::vector<TeamPtr>;
    using Rooms = std::vector<RoomPtr>;
    using Ids = std::vector<teliq::guid>;

    virtual ~ITeamModel() = default;
    virtual Teams getTeams() = 0;
    virtual TeamPtr getTeam(const teliq::guid& teamId) = 0;
    virtual RoomPtr getTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) = 0;
    // (true, false) the rooms not joined, (true, true) those and the archived
    // ones, (false, true) the archived ones alone.
    virtual Rooms getUnjoinedTeamRooms(bool unjoined, bool archived) = 0;
    // The room in any team.
    virtual RoomPtr getTeamRoom(const teliq::guid& roomId) = 0;
    // Empty when the team is not held.
    virtual Ids getTeamRoomIds(const teliq::guid& teamId) = 0;
    // Adds the teams not held yet and stores every given team with its rooms.
    virtual void addTeams(const Teams& teams) = 0;
    virtual void addRoomsToTeam(const TeamPtr& team, const Rooms& rooms, bool persist) = 0;
    virtual void removeTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, bool persist) = 0;
    // Rooms already in the team are updated in place; new ones are appended.
    virtual void addOrModifyRoomsInTeamInMemory(const TeamPtr& team, const Rooms& rooms) = 0;
    // Store writes only.
    virtual void updateTeamRoomsProperties(const teliq::guid& teamId, const Rooms& rooms) = 0;
    virtual void updateTeamProperties(const Teams& teams) = 0;
    // From memory and the store.
    virtual void removeTeam(const teliq::guid& teamId) = 0;
    virtual bool isTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) = 0;
    // Milliseconds since 1970; the mark only ever rises.
    virtual void setTeamsHighWaterMark(int64_t mark) = 0;
    virtual int64_t getTeamsHighWaterMark() = 0;
};

} // namespace model
