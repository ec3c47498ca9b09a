// The teams in memory, written through to the local store. Look-ups by team
// id and by room id go through indexes kept beside the list, so no look-up
// walks every team; the indexes follow every change made through the model,
// including the swap of a temporary id for the server's (replaceTeamId,
// replaceRoomId). Lock order: the model's lock, then a team's mutex, then a
// room's lock. Store calls only queue work on the database thread.
#pragma once

#include "core/teams/ITeamModel.h"

#include "core/runtime/Handle.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

class ICoreFramework;
class IDataWarehouse;

namespace model {

class TeamModel : public ITeamModel {
public:
    static const std::string kHighWaterMarkKey;

    explicit TeamModel(teliq::handle<ICoreFramework> coreFramework);
    ~TeamModel() override = default;

    Teams getTeams() override;
    TeamPtr getTeam(const teliq::guid& teamId) override;
    RoomPtr getTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) override;
    Rooms getUnjoinedTeamRooms(bool unjoined, bool archived) override;
    RoomPtr getTeamRoom(const teliq::guid& roomId) override;
    Ids getTeamRoomIds(const teliq::guid& teamId) override;
    void addTeams(const Teams& teams) override;
    void addRoomsToTeam(const TeamPtr& team, const Rooms& rooms, bool persist) override;
    void removeTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, bool persist) override;
    void addOrModifyRoomsInTeamInMemory(const TeamPtr& team, const Rooms& rooms) override;
    void updateTeamRoomsProperties(const teliq::guid& teamId, const Rooms& rooms) override;
    void updateTeamProperties(const Teams& teams) override;
    void removeTeam(const teliq::guid& teamId) override;
    bool isTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) override;
    void setTeamsHighWaterMark(int64_t mark) override;
    int64_t getTeamsHighWaterMark() override;

    // Adds the teams whose id is not held yet; memory only.
    void addTeamsToMemory(const Teams& teams);
    // Gives a held or new team another id and keeps the index right.
    void replaceTeamId(const TeamPtr& team, const teliq::guid& newId);
    // Gives a provisional room its server id (the room refuses otherwise)
    // and keeps the index right; returns the room's id afterwards.
    teliq::guid replaceRoomId(const RoomPtr& room, const teliq::guid& newId);

private:
    struct RoomEntry {
        Team* team;
        RoomPtr room;
    };

    TeamPtr findTeamLocked(const teliq::guid& teamId) const;
    bool holdsLocked(const Team* team) const;
    void indexRoomLocked(Team* team, const RoomPtr& room);
    void unindexTeamLocked(const Team* team);
    std::shared_ptr<IDataWarehouse> store();

    teliq::handle<IDataWarehouse> mStore;
    std::atomic<int64_t> mHighWaterMark{0};
    std::mutex mMutex;
    Teams mTeams;
    std::unordered_map<teliq::guid, TeamPtr> mTeamsById;
    std::unordered_map<teliq::guid, std::vector<RoomEntry>> mRoomsById;
};

} // namespace model
