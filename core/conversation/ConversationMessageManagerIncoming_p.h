// State of the message manager's incoming side, shared by its source files.
#pragma once

#include "core/conversation/ConversationMessageManager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ConversationMessageManager::IncomingState {
    // Callers of a fetch equal to one under way, by that fetch's entry;
    // guarded by mPendingFetchMoreRequestsMutex.
    std::map<FetchKey, std::vector<std::function<void(bool)>>> fetchWaiters;
    // The published time of the newest update seen of each file, by its
    // address: an older update never replaces a newer one.
    std::mutex contentUpdatesMutex;
    std::map<std::string, int64_t> newestContentUpdates;
};
