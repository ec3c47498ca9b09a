// What a search looks for, and the callback through which its hits arrive.
#pragma once

#include "core/model/SearchResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class SearchType : int32_t {
    // People, without robots and bots and without the signed-in user.
    Contact = 0,
    // Group rooms.
    Room = 1,
    // Group rooms and one-to-one rooms.
    OneToOneAndRoom = 2,
    // Messages.
    Content = 3,
    // Messages and shared files.
    ContentWithFiles = 4,
    // Paired room devices.
    Device = 5,
    CallHistory = 6,
    // Robots and bots.
    Robot = 7,
    // People including robots and bots.
    ContactWithRobots = 8,
    // People including robots, bots and the signed-in user; with "in:"
    // modifiers the members of those rooms.
    ContactWithRobotsAndSelf = 9,
    // Nothing: a search of this type is ignored.
    Unknown = 10,
};

// The hits of one search: the search id (empty for the people searches inside
// given rooms), the hits in delivery order, whether no further callback
// follows for this request, and whether searchMore can return more.
using SearchResultCallback = std::function<void(
    std::string searchId, std::vector<SearchResult> results, bool isFinishedSearching, bool isMoreResults)>;
