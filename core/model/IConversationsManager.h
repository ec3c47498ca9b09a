// What the lower layers call on the rooms manager, which lives in a higher
// layer and implements this interface.
#pragma once

#include "core/model/AdapterConversation.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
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
    // (failed, the id under which the room is now known, error code).
    using ProvisionalCallback = std::function<void(bool, const teliq::guid&, int32_t)>;
    // Has a provisional room created on the server; the callback is called once.
    virtual void turnProvisionalConversationToReal(
        const std::shared_ptr<model::Conversation>& /*room*/, ProvisionalCallback callback)
    {
        if (callback)
            callback(true, teliq::guid(), 0);
    }
};
