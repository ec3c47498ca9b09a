// Query parameters that the conversation adapter appends to its room queries,
// selecting how the participants of each room are reported.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline const std::vector<std::pair<std::string, std::string>> ConversationParticipantFilter = {
    {"ackFilter", "noack"},
    {"personRefresh", "true"},
    {"uuidEntryFormat", "true"},
    {"isActive", "true"},
    {"participantAckFilter", "all"},
};
