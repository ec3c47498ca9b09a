// The user's flags on messages: the flags held in the room model, the user's
// flag toggle (shown at once, undone when the server refuses), flag changes
// made elsewhere and the full resynchronisation with the server's list.
//
// Every operation beyond the room removal has an empty default, so that
// stand-ins of the manager in tests implement only what they use.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/AdapterFlag.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace model {
class MessageFlag;
}

class IMessageFlagsManager : public IConversationServiceManager {
public:
    using FlagPtr = std::shared_ptr<model::MessageFlag>;

    // Drops the flags of rooms the user no longer has.
    virtual void handleConversationsRemoval(const std::vector<teliq::guid>& conversationIds) = 0;

    virtual std::vector<FlagPtr> getMessageFlags() { return {}; }
    // The flag of that message (matched on the message id alone), or null.
    virtual FlagPtr getMessageFlag(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/)
    {
        return nullptr;
    }
    virtual FlagPtr getMessageFlag(const teliq::guid& /*flagId*/) { return nullptr; }
    // Flags an unflagged message, unflags a flagged one.
    virtual void toggleMessageFlag(const teliq::guid& /*conversationId*/, const teliq::guid& /*messageId*/) { }
    // The setting "desktop-flags".
    virtual bool isFlagsAvailable() { return false; }
    virtual void addMessageFlags(const std::vector<FlagPtr>& /*flags*/, bool /*persist*/) { }
    // Brings the model's flags in line with the server's list.
    virtual void syncFlags() { }
    // Flags set (added) or removed elsewhere.
    virtual void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& /*flags*/, bool /*added*/) { }
};
