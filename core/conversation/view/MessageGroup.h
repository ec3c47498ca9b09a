// A run of messages shown under one header on the conversation page.
#pragma once

#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace model {
struct Message;
}

struct MessageGroup {
    // In display order; every group a grouping produces holds at least one.
    std::vector<std::shared_ptr<model::Message>> messages;
    // The id of the first message.
    teliq::guid groupId;
    // Neighbours in the same grouping; null at either end.
    teliq::guid previousGroupId;
    teliq::guid nextGroupId;
    // Only in the groups that adding messages touched: the added messages
    // that fall into this group are exactly its messages.
    bool isNewGroup = false;
    // Begins at the new-message banner and is not the first group.
    bool startsAtBanner = false;
};
