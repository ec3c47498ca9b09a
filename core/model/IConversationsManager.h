// What the lower layers call on the rooms manager, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/model/AdapterConversation.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace model {
class Conversation;
}

class IConversationsManager {
public:
    virtual ~IConversationsManager() = default;
    // Has the model store the rooms.
    virtual void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>& rooms) = 0;
    // Fetches one room from the server into the model.
    virtual void syncIndividualConversation(const teliq::guid& conversationId, bool flag) = 0;
    // Applies server room records to the model.
    virtual std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int32_t number)
        = 0;
};
