// The unsent message a user left in a room's message box, kept in the room
// in the form of an outgoing message, with the box's tokens.
#pragma once

#include "core/model/Message.h"
#include "core/richtext/MessageUtils.h"

#include <memory>

namespace model {

struct DraftMessage {
    std::shared_ptr<Message> message;
    MessageUtils::TokenizedMessageText text;
};

} // namespace model
