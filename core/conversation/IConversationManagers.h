// The conversation managers built by later parts of the conversation
// service, as far as the managers here and the factory use them. Each grows
// with the manager that implements it.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/conversation/ISharedContentManager.h"
#include "core/conversation/ISyncManager.h"
#include "core/model/AdapterActivity.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

// The message pipeline of the rooms.
class IConversationMessageManager : public IConversationServiceManager {
public:
    // Turns fetched activities into the room's messages; returns the messages added.
    virtual std::vector<std::shared_ptr<model::Message>> addFetchedActivities(
        const std::shared_ptr<model::Conversation>& room, const std::vector<transport::AdapterActivity>& activities,
        bool notify)
        = 0;
};

// The user's flags on messages.
class IMessageFlagsManager : public IConversationServiceManager {
public:
    // Drops the flags of rooms the user no longer has.
    virtual void handleConversationsRemoval(const std::vector<teliq::guid>& conversationIds) = 0;
};

class IScheduledEventManager : public IConversationServiceManager { };


