// What the lower layers call on the team service, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace model {
class Conversation;
class Team;
} // namespace model

class ITeamService {
public:
    virtual ~ITeamService() = default;

    // Attaches the rooms to the team in the team model.
    virtual void addRoomsToTeam(const std::shared_ptr<model::Team>& team,
        const std::vector<std::shared_ptr<model::Conversation>>& conversations, bool notify)
        = 0;
    virtual void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>& teams) = 0;
    // Rooms of the user's teams: with includeUnjoined every room the user has
    // not joined, plus, with includeArchived, the archived rooms.
    virtual std::vector<std::shared_ptr<model::Conversation>> getUnjoinedTeamRooms(
        bool /*includeUnjoined*/, bool /*includeArchived*/)
    {
        return {};
    }
    // The team room with that id, also one the user has not joined; else null.
    virtual std::shared_ptr<model::Conversation> getTeamRoom(const teliq::guid& /*conversationId*/) { return nullptr; }
};
