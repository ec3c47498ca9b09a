// Listener of the conversation adapter: what the event channel pushes.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterFlag.h"
#include "core/model/AdapterIsTyping.h"

#include <vector>

class IConversationAdapterCallback {
public:
    virtual void onActivityArrived(const transport::AdapterActivity& activity) = 0;
    virtual void onIsTypingArrived(const transport::AdapterIsTyping& typing) = 0;
    // flagged: true when the flags were set, false when they were removed.
    virtual void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged) = 0;
    virtual ~IConversationAdapterCallback() = default;
};
