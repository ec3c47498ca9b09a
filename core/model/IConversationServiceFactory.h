// What the conversation managers of the lower layers take from the factory
// that creates and wires the conversation managers (a higher layer).
#pragma once

#include "core/runtime/Handle.h"

class IConversationAdapter;
class IConversationChangeNotifier;
class IConversationEncryptionManager;
class IConversationMessageManager;
class IConversationService;
class IConversationsManager;
class IRoomSettingsManager;
class ISharedContentManager;

namespace model {
class IConversationModel;
}

class IConversationServiceFactory {
public:
    virtual ~IConversationServiceFactory() = default;
    virtual teliq::handle<IConversationService> getConversationService() = 0;
    virtual teliq::handle<IConversationChangeNotifier> getConversationChangeNotifier() = 0;
    virtual teliq::handle<IConversationAdapter> getConversationAdapter() = 0;
    virtual teliq::handle<model::IConversationModel> getConversationModel() = 0;
    virtual teliq::handle<IRoomSettingsManager> getRoomSettingsManager() = 0;
    virtual teliq::handle<IConversationsManager> getConversationsManager() = 0;
    // Managers of higher layers; empty until the factory holds them.
    virtual teliq::handle<IConversationEncryptionManager> getConversationEncryptionManager() { return {}; }
    virtual teliq::handle<IConversationMessageManager> getConversationMessageManager() { return {}; }
    virtual teliq::handle<ISharedContentManager> getSharedContentManager() { return {}; }
};
