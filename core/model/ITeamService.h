// The team service as the rest of the core and the bridge see it. It lives
// in a higher layer; the operations beyond the store's two have bodies that
// stand for a service holding no teams, so that the least form of the
// service keeps compiling.
#pragma once

#include "core/model/AdapterConversation.h"
#include "core/model/ITeamServiceCallback.h"
#include "core/runtime/Guid.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
class Team;
} // namespace model

class ITeamService : public NotificationHelper<ITeamServiceCallback> {
public:
    using Teams = std::vector<std::shared_ptr<model::Team>>;
    using Rooms = std::vector<std::shared_ptr<model::Conversation>>;
    using Ids = std::vector<teliq::guid>;

    ~ITeamService() override = default;

    virtual Teams getTeams() { return {}; }
    virtual std::shared_ptr<model::Conversation> getTeamRoom(
        const teliq::guid& /*teamId*/, const teliq::guid& /*roomId*/)
    {
        return nullptr;
    }
    virtual std::shared_ptr<model::Conversation> getTeamRoom(const teliq::guid& /*roomId*/) { return nullptr; }
    virtual std::shared_ptr<model::Team> getTeam(const teliq::guid& /*teamId*/) { return nullptr; }
    // Over all teams: the rooms not joined (unjoined) and the archived ones (archived).
    virtual Rooms getUnjoinedTeamRooms(bool /*unjoined*/, bool /*archived*/) { return {}; }
    // The new team, under a temporary id until the server's answer.
    virtual std::shared_ptr<model::Team> createTeam(const std::string& /*title*/, const std::string& /*summary*/)
    {
        return nullptr;
    }
    // The room record's team, or null when no such team is held.
    virtual std::shared_ptr<model::Team> getOrCreateTeam(const transport::AdapterConversation& /*room*/)
    {
        return nullptr;
    }
    // The completion gets true when the join failed.
    virtual void joinTeamRoom(const teliq::guid& /*roomId*/, std::function<void(bool)> /*completion*/) { }
    virtual void createTeamRoom(const teliq::guid& /*teamId*/, const std::string& /*title*/) { }
    virtual void syncTeams() { }
    // Rooms the user no longer belongs to: teams are removed, team rooms unjoined.
    virtual void removeTeams(const Ids& /*ids*/) { }
    virtual void updateTeamRoomArchived(const Ids& /*roomIds*/) { }
    virtual void leaveTeam(const teliq::guid& /*teamId*/) { }
    virtual void leaveTeamRoom(const teliq::guid& /*teamId*/, const teliq::guid& /*roomId*/) { }
    virtual void archiveTeam(const teliq::guid& /*teamId*/) { }
    virtual void archiveTeamRoom(const teliq::guid& /*roomId*/) { }
    virtual void unarchiveTeam(const teliq::guid& /*teamId*/) { }
    virtual void unarchiveTeamRoom(const teliq::guid& /*roomId*/) { }
    virtual void setTeamInformation(
        const teliq::guid& /*teamId*/, const std::string& /*title*/, const std::string& /*summary*/)
    {
    }
    virtual bool isTeamsEnabled() { return false; }
    // The completion gets true when the room is now in the team on the server.
    virtual void moveRoomToTeam(
        const teliq::guid& /*roomId*/, const teliq::guid& /*teamId*/, std::function<void(bool)> completion)
    {
        if (completion)
            completion(false);
    }
    // The completion gets true when the room is out of its team on the server.
    virtual void removeRoomFromTeam(const teliq::guid& /*roomId*/, std::function<void(bool)> completion)
    {
        if (completion)
            completion(false);
    }
    virtual void syncIndividualTeam(const teliq::guid& /*teamId*/) { }
    virtual void updateTeamRooms(const Ids& /*roomIds*/) { }
    // What the local store hands over at start-up.
    virtual void addTeamsToMemory(const Teams& teams) = 0;
    virtual void addRoomsToTeam(const std::shared_ptr<model::Team>& team, const Rooms& rooms, bool persist) = 0;
};
