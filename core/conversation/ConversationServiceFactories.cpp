#include "core/conversation/ConversationServiceFactories.h"

#include "core/conversation/ConversationService.h"
#include "core/framework/ServiceFactories.h"

namespace conversation {

void addConversationServiceFactory(ServiceFactories& factories)
{
    factories.conversation = [](const teliq::handle<ICoreFramework>& core) {
        // Activities per room for creation and single fetches, per page of
        // older messages, and flags per request of the flag sync.
        ConversationServiceConfig config;
        config.roomActivitiesLimit = 20;
        config.messagesPageSize = 100;
        config.flagsBatchLimit = 200;
        auto service = std::make_shared<ConversationService>(core, config);
        return CreatedService<IConversationService>{service, service};
    };
}

} // namespace conversation
