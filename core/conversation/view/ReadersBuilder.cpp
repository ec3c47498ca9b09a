#include "core/conversation/view/ReadersBuilder.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"

#include <algorithm>

std::vector<std::shared_ptr<model::Participant>> ReadersBuilder::getReadersFromConversation(
    const std::shared_ptr<model::Conversation>& conversation)
{
    if (!conversation) {
        return {};
    }
    const auto participants = conversation->getParticipants();
    const auto last = conversation->getLastMessage();
    const auto sentLast = [&last](const model::Participant& participant) {
        if (!last || !last->sender || !participant.contact) {
            return false;
        }
        return last->sender->getId() == participant.contact->getId();
    };

    std::vector<ReaderSortStruct> taken;
    for (const auto& participant : participants) {
        if (!participant) {
            continue;
        }
        const bool typing = participant->isTyping.load();
        const bool reader = participant->isReader.load();
        if (typing || (reader && !sentLast(*participant))) {
            // The reader-since time is the time of the activity the person
            // acknowledged last.
            const int64_t readerSince = participant->lastAckActivityTime.load();
            const int64_t typingTime = participant->lastTypingTime.load();
            taken.push_back({participant, std::max(readerSince, typingTime)});
        }
    }
    std::stable_sort(
        taken.begin(), taken.end(), [](const ReaderSortStruct& a, const ReaderSortStruct& b) { return a.key > b.key; });
    std::vector<std::shared_ptr<model::Participant>> readers;
    readers.reserve(taken.size());
    for (auto& entry : taken) {
        readers.push_back(std::move(entry.participant));
    }
    return readers;
}
