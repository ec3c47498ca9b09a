// The conversation view's message order, and one-line dumps of groups and
// id lists for its debug log lines.
#pragma once

#include "core/conversation/view/MessageGroup.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

// Confirmed messages by published time, then the provisional ones by
// published time; stable. Missing entries go last.
std::vector<std::shared_ptr<model::Message>> sort(const std::vector<std::shared_ptr<model::Message>>& messages);
// The same order over the room's messages of those ids; ids the room does
// not hold go last, ordered by id.
std::vector<teliq::guid> sort(const std::shared_ptr<model::Conversation>& room, const std::vector<teliq::guid>& ids);

std::string toString(const std::vector<MessageGroup>& groups);
std::string toString(const MessageGroup& group);
std::string toString(const std::vector<teliq::guid>& ids);
