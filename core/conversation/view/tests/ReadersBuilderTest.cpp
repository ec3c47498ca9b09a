// Who the reader row lists and in which order.
#include "core/conversation/view/ReadersBuilder.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"
#include "core/model/Participant.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

struct Person {
    int id;
    bool reader;
    int64_t readerSince;
    bool typing;
    int64_t typingTime;
};

std::vector<int> readersOf(const std::vector<Person>& people, int lastSender)
{
    auto room = std::make_shared<model::Conversation>(guidOf(30));
    std::vector<std::shared_ptr<model::Participant>> participants;
    for (const auto& person : people) {
        auto participant = std::make_shared<model::Participant>(makeContact(person.id, "P"), false, person.reader);
        participant->lastAckActivityTime = person.readerSince;
        participant->isTyping = person.typing;
        participant->lastTypingTime = person.typingTime;
        participants.push_back(participant);
    }
    room->setParticipants(participants);
    if (lastSender > 0) {
        room->setMessages({makeMessage(model::NormalMessage, 500, "hi", makeContact(lastSender, "S"), 100)});
    }
    std::vector<int> ids;
    for (const auto& reader : ReadersBuilder::getReadersFromConversation(room)) {
        ids.push_back(std::stoi(reader->contact->getId().toTeliqString().substr(24)));
    }
    return ids;
}

} // namespace

TEST(ReadersBuilder, ReadersAndTypersNewestFirstWithoutTheLastMessagesSender)
{
    struct Case {
        const char* what;
        std::vector<Person> people;
        int lastSender;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"the last sender is no reader of it, but is listed while typing",
            {{1, true, 10, false, 0}, {2, true, 20, false, 0}}, 2, {1}},
        {"the last sender typing", {{1, true, 10, false, 0}, {2, true, 20, true, 30}}, 2, {2, 1}},
        {"a room without messages lists every reader", {{1, true, 10, false, 0}, {2, true, 20, false, 0}}, 0, {2, 1}},
        {"typing without the reader flag, by typing time", {{1, false, 0, true, 5}, {2, false, 0, true, 9}}, 3, {2, 1}},
        {"neither reader nor typing", {{1, false, 50, false, 60}}, 3, {}},
        {"a reader newer than another's typing comes first", {{1, false, 0, true, 40}, {2, true, 70, false, 0}}, 3,
            {2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readersOf(c.people, c.lastSender), c.expected) << c.what;
    }
    EXPECT_TRUE(ReadersBuilder::getReadersFromConversation(nullptr).empty());
}
