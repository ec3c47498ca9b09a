// A message that mentions the signed-in user.
#pragma once

#include "core/runtime/Guid.h"

namespace model {

struct Mention {
    Mention(const teliq::guid& messageId_, const teliq::guid& conversationId_)
        : messageId(messageId_)
        , conversationId(conversationId_)
    {
    }

    teliq::guid messageId;
    teliq::guid conversationId;
};

} // namespace model
