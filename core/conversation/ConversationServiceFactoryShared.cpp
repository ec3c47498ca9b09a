// The shared-files manager of the factory: it reaches the service and the
// other managers through the factory, and holds the service only weakly.
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/SharedContentManager.h"

std::shared_ptr<ISharedContentManager> ConversationServiceFactory::createSharedContentManager()
{
    auto service = std::weak_ptr<ConversationServiceBase>(getConversationServiceBase()).lock();
    if (!service)
        return nullptr;
    return std::make_shared<SharedContentManager>(getCoreFramework(),
        std::static_pointer_cast<IConversationService>(service),
        teliq::handle<IConversationServiceFactory>(
            std::static_pointer_cast<IConversationServiceFactory>(shared_from_this())));
}
