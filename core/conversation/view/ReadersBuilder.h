// Chooses and orders the people of a room's reader row: those who have read
// up to the latest message (unless they wrote it) and those who are typing,
// most recent activity first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace model {
class Conversation;
class Participant;
} // namespace model

class ReadersBuilder {
public:
    struct ReaderSortStruct {
        std::shared_ptr<model::Participant> participant;
        int64_t key = 0; // the later of reader-since and typing time
    };

    static std::vector<std::shared_ptr<model::Participant>> getReadersFromConversation(
        const std::shared_ptr<model::Conversation>& conversation);
};
