// What the lower layers call on the team service, which lives in a higher
// layer and implements this interface.
#pragma once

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
};
