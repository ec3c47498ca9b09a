// What the lower layers call on the in-memory model of rooms and messages,
// which lives in a higher layer and implements this interface.
#pragma once

#include "core/runtime/Guid.h"

#include <functional>
#include <memory>
#include <vector>

namespace model {

class Conversation;
struct Message;

class IConversationModel {
public:
    using MessageUpdate = std::function<void(const std::shared_ptr<Message>&)>;

    virtual ~IConversationModel() = default;
    // The room, or null when the model does not hold it.
    virtual std::shared_ptr<Conversation> getConversation(const teliq::guid& conversationId) = 0;
    // For each given message held in the room: a copy, changed by `update`,
    // takes the message's place. Returns the changed copies.
    virtual std::vector<std::shared_ptr<Message>> cloneAndUpdateMessages(const std::shared_ptr<Conversation>& room,
        const std::vector<std::shared_ptr<Message>>& messages, const MessageUpdate& update)
        = 0;
};

} // namespace model
