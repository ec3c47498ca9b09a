// Cuts a room's messages into the groups of the conversation page: a run of
// one person's plain messages, each at most a minute after the one before
// and on the same local day, shares one header; every other message stands
// alone. The grouper only reads the messages.
#pragma once

#include "core/conversation/view/MessageGroup.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

class MessageGrouper {
public:
    // Keeps a copy of the messages in the view's order; `bannerId` is the
    // first unseen message (null for no banner split).
    MessageGrouper(const std::vector<std::shared_ptr<model::Message>>& messages, const teliq::guid& bannerId);

    // Groups the list as given (it is not sorted).
    std::vector<MessageGroup> getGroups(const std::vector<std::shared_ptr<model::Message>>& messages) const;
    // The group of that id in the grouper's list, or an empty group.
    MessageGroup getGroup(const teliq::guid& groupId) const;
    // The groups of the grouper's list that the added messages (already in
    // that list) fall into, each once and in full, followed by the group
    // after the last of them when it begins at the banner.
    std::vector<MessageGroup> addMessages(const std::vector<std::shared_ptr<model::Message>>& addedMessages) const;

private:
    std::vector<std::shared_ptr<model::Message>> mMessages;
    teliq::guid mBannerId;
};
