// Three numbers the conversation service shares with its managers, fixed
// when the core framework creates the service.
#pragma once

#include <cstdint>

struct ConversationServiceConfig {
    // Message capacity of new rooms and the activities of a one-to-one lookup or creation.
    int32_t roomActivitiesLimit = 20;
    // Page size of older messages fetched by the message manager.
    int32_t messagesPageSize = 100;
    // Batch limit of the message flags manager.
    uint64_t flagsBatchLimit = 200;
};
