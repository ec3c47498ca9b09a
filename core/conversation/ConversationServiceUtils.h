// Small pure functions about messages and rooms, shared by the conversation
// service, its managers and the bridge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace model {
struct Message;

// Who may see the messages of a room under an organisation's retention policy.
enum RetentionAccess : int32_t {
    RetentionAccessAll = 0,
    RetentionAccessSelf = 1,
    RetentionAccessNone = 2,
    RetentionAccessUnknown = 3,
};
} // namespace model

namespace ConversationServiceUtils {

// True when a file of the message opens as an annotated image.
bool isAnnotation(const std::shared_ptr<model::Message>& message);
// "all", "self" or "none" in any letter case; anything else is unknown.
model::RetentionAccess stringToRetentionAccess(const std::string& text);

} // namespace ConversationServiceUtils
