// How the lower layers tell the conversation service's listeners that rooms
// or messages changed; the conversation service implements it.
#pragma once

#include <memory>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

class IConversationChangeNotifier {
public:
    virtual ~IConversationChangeNotifier() = default;
    // With onlyArrived true, messages whose arrival was not announced yet are left out.
    virtual void notifyOnMessagesChanged(const std::shared_ptr<model::Conversation>& room,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool onlyArrived)
        = 0;
    virtual void notifyOnConversationsChanged(const std::vector<std::shared_ptr<model::Conversation>>& rooms) = 0;
};
