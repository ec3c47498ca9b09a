// The factory through which the framework creates the team service.
#pragma once

struct ServiceFactories;

namespace teams {

void addTeamServiceFactory(ServiceFactories& factories);

} // namespace teams
