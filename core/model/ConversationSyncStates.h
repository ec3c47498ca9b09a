// What merging server room records did, filled record by record by the rooms
// manager and summed up at the end of the list.
#pragma once

#include "core/model/ParticipantModificationInfo.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

struct ConversationSyncStates {
    using RoomPtr = std::shared_ptr<model::Conversation>;

    // Rooms already in the model (and one-to-one rooms whose title was repaired).
    std::vector<RoomPtr> changedConversations;
    // Rooms new to the model.
    std::vector<RoomPtr> addedConversations;
    // Every merged room, in the order of the records.
    std::vector<RoomPtr> processedConversations;
    // Milliseconds since 1970: the newest readable date or activity seen.
    int64_t latestActivityTime = 0;
    // The messages each merged room gained; one entry per processed room.
    std::vector<std::pair<teliq::guid, std::vector<std::shared_ptr<model::Message>>>> newMessages;
    std::vector<std::pair<teliq::guid, model::ParticipantModificationInfo>> participantChanges;
    // Each merged room with the title its record carried.
    std::vector<std::pair<RoomPtr, std::string>> titlesToDecrypt;
};

// The summary of one merge of room records.
struct ConversationsArrivedResult {
    int64_t latestActivityTime = 0;
    std::vector<std::shared_ptr<model::Conversation>> newConversations;
    int32_t messagesAdded = 0;
    int32_t missedMessagesAdded = 0;
};
