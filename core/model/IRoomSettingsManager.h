// What the lower layers call on the room settings manager, which lives in a
// higher layer and implements this interface.
#pragma once

#include <memory>
#include <string>

namespace model {
class Conversation;
}

class IRoomSettingsManager {
public:
    virtual ~IRoomSettingsManager() = default;
    // Sets, stores and announces the room's title.
    virtual void setNewConversationTitle(const std::shared_ptr<model::Conversation>& room, const std::string& title)
        = 0;
};
