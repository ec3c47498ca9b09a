// The telemetry record of one user action on a team or team room
// ("team_space_action_record"): opened before the request, filled with the
// request's outcome and submitted by its completion.
#pragma once

#include "core/model/Result.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class ICoreFramework;

namespace model {
class Conversation;
class Team;
} // namespace model

namespace RoomActionsTelemetryHelper {

// The team's general room stands for the room.
teliq::guid initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& coreFramework,
    const std::string& action, const std::shared_ptr<model::Team>& team);
teliq::guid initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& coreFramework,
    const std::string& action, const std::shared_ptr<model::Team>& team,
    const std::shared_ptr<model::Conversation>& room);
void updateAndSubmitTeamSpaceActionTelemetryRecord(
    const teliq::handle<ICoreFramework>& coreFramework, const teliq::guid& recordId, const teliq::Result& result);

} // namespace RoomActionsTelemetryHelper
