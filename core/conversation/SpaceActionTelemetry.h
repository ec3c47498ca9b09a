// Telemetry of what the user does to rooms: a space-action record (or a
// team-space-action record for rooms of teams) is opened before the request
// and submitted with the request's result.
#pragma once

#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class ICoreFramework;
namespace model {
class Conversation;
class Team;
} // namespace model

class SpaceActionTelemetry {
public:
    // Opens the record and returns its id; empty when there is no telemetry service.
    static std::string initiateSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& core,
        const std::string& action, const std::shared_ptr<model::Conversation>& room);
    static void updateAndSubmitSpaceActionTelemetryRecord(
        const teliq::handle<ICoreFramework>& core, const std::string& recordId, const teliq::Result& result);
    static std::string initiateTeamSpaceActionTelemetryRecord(const teliq::handle<ICoreFramework>& core,
        const std::string& action, const std::shared_ptr<model::Team>& team,
        const std::shared_ptr<model::Conversation>& room);
    static void updateAndSubmitTeamSpaceActionTelemetryRecord(
        const teliq::handle<ICoreFramework>& core, const std::string& recordId, const teliq::Result& result);
};
