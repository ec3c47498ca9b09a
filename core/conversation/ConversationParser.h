// Readers of the conversation service's room and activity JSON into the
// transport records. Stateless: they fill the caller's records in place and
// may run on several threads at once. A structurally broken value (a room
// without a text "objectType", an update without "object", ...) leaves by the
// JSON library's exception; the fields read so far stay written, and every
// caller treats it as a failed parse.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/AdapterScheduledEvent.h"
#include "core/model/AdapterUploadRoomAvatar.h"
#include "core/runtime/ObjectType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace web::json {
class value;
}

namespace transport {

class ConversationParser {
public:
    // One record per element of "items", appended in order; nothing without an "items" array.
    static void parseConversations(const web::json::value& value, std::vector<AdapterConversation>& conversations);
    static void parseSingleConversation(const web::json::value& value, AdapterConversation& conversation);
    static void parseScheduledEvent(
        const web::json::value& value, AdapterScheduledEvent& event, int64_t published, bool deleted);

    // False only when the activity has no text "published"; an unknown verb or
    // a missing or wrong object gives a usable record of type UNKNOWN.
    static bool convertActivityItem(
        const web::json::value& activity, AdapterActivity& adapterActivity, const web::json::value& headers);
    // Assign and unassign: false only without "object".
    static bool parseAssignActivity(const web::json::value& activity, AdapterActivity& adapterActivity);
    // Post and share (and an edited message): false only without "object".
    static bool parsePostOrShare(const web::json::value& activity, AdapterActivity& adapterActivity);
    static bool parseUpdateActivity(const web::json::value& activity, AdapterActivity& adapterActivity);

    // A "gapCounters" range wider than this is dropped rather than expanded.
    static constexpr uint64_t kMaxGapCounters = 10000;
};

// Log text of an object type: "conversation", "person", "content", "comment",
// "event", else "none".
std::string objectTypeToString(ObjectType type);

} // namespace transport
