// The factory through which the framework creates the search service.
#pragma once

struct ServiceFactories;

namespace conversation {

void addSearchServiceFactory(ServiceFactories& factories);

} // namespace conversation
