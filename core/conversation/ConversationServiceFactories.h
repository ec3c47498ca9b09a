// The factory through which the framework creates the conversation service.
#pragma once

struct ServiceFactories;

namespace conversation {

void addConversationServiceFactory(ServiceFactories& factories);

} // namespace conversation
