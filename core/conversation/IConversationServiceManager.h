// The common base of the conversation service's managers. The factory makes
// all of them first and then calls init() on each in its fixed order, so a
// manager may ask the factory for any other manager from init().
#pragma once

class IConversationServiceManager {
public:
    virtual void init() = 0;
    virtual ~IConversationServiceManager() = default;
};
