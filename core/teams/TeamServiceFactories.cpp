#include "core/teams/TeamServiceFactories.h"

#include "core/framework/ServiceFactories.h"
#include "core/teams/TeamService.h"

namespace teams {

void addTeamServiceFactory(ServiceFactories& factories)
{
    factories.team = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<TeamService>(core);
        return CreatedService<ITeamService>{service, service};
    };
}

} // namespace teams
