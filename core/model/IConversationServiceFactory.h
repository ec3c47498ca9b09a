// What the conversation managers of the lower layers take from the factory
// that creates and wires the conversation managers (a higher layer).
#pragma once

#include "core/runtime/Handle.h"

class IConversationAdapter;
class IConversationChangeNotifier;
class IConversationService;
class IConversationsManager;
class IRoomSettingsManager;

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
};
