// Messages in the model's rooms: batches, history records, the last
// floating message and clone-and-update, written through to a real store.
#include "ConversationModelTestSupport.h"

#include "core/model/ScheduledEvent.h"

#include <stdexcept>

namespace modeltest {
namespace {

using model::IConversationModel;

VectorClock::Clock clockOf(const std::string& source, uint64_t counter)
{
    VectorClock::Clock clock;
    clock.sourceClockName = source;
    clock.setClock(source, counter);
    return clock;
}

size_t rowsOf(ModelTest& t, const teliq::guid& messageId)
{
    return t.count("Message", "MESSAGE_ID = '" + messageId.toTeliqString() + "'");
}

TEST_F(ModelTest, BatchesEnterOnceInTimeOrder)
{
    auto conversation = addRoom(1);
    auto m1 = message(1, 100);
    auto m2 = message(2, 200);
    auto m3 = message(3, 300);
    auto placeholder = message(4, 150, model::Empty);
    auto again = message(1, 100, model::NormalMessage, "second copy");

    roomtest::RegisteredLog log;
    const auto added = model->addMessagesToConversation(
        conversation, {m3, m1, nullptr, placeholder, m2, again}, true, true, {}, {}, false);
    auto entry = [](const char* action, int n, int time) {
        return std::string("{\"Action\":\"") + action + "\",\"Id\":\"" + id(n, 2).toTeliqString()
            + "\",\"Time\":" + std::to_string(time) + "}";
    };
    // Nulls and placeholders leave no trace in the record of the batch.
    EXPECT_EQ(log.log->count("{\"id\":\"Add Messages to Conversation\",\"ConversationId\":\"" + id(1, 1).toTeliqString()
                  + "\",\"Msgs\":[" + entry("Add", 3, 300) + "," + entry("Add", 1, 100) + "," + entry("Add", 2, 200)
                  + "," + entry("Dup", 1, 100) + "]}"),
        1u);
    EXPECT_EQ(log.log->count("{\"id\":\"Adding messages to conversation\",\"conversationId\":\""
                  + id(1, 1).toTeliqString() + "\",\"numberOfMessages\":6,\"latestMessages\":true,\"persist\":true"),
        1u);
    EXPECT_EQ(added, (std::vector<MessagePtr>{m3, m1, m2}));
    EXPECT_EQ(conversation->getMessages(), (std::vector<MessagePtr>{m1, m2, m3}));
    EXPECT_EQ(conversation->getMessage(id(1, 2)), m1);
    EXPECT_EQ(conversation->getMessage(id(4, 2)), nullptr);
    EXPECT_EQ(count("Message"), 3u);

    // A message held already is neither replaced, returned nor written again.
    auto m2again = message(2, 200, model::NormalMessage, "changed");
    auto m4 = message(5, 400);
    EXPECT_EQ(model->addMessagesToConversation(conversation, {m2again, m4}, true, true, {}, {}, false),
        std::vector<MessagePtr>{m4});
    EXPECT_EQ(conversation->getMessage(id(2, 2)), m2);
    EXPECT_EQ(count("Message"), 4u);

    // Without persist nothing reaches the store; an empty batch adds nothing.
    EXPECT_EQ(model->addMessagesToConversation(conversation, {message(6, 500)}, true, false, {}, {}, false).size(), 1u);
    EXPECT_TRUE(model->addMessagesToConversation(conversation, {}, true, true, {}, {}, false).empty());
    EXPECT_EQ(conversation->getMessages().size(), 5u);
    EXPECT_EQ(count("Message"), 4u);
}

TEST_F(ModelTest, EqualTimesKeepTheOrderTheyCameIn)
{
    auto conversation = addRoom(1);
    std::vector<MessagePtr> batch;
    for (int i = 0; i < 40; ++i)
        batch.push_back(message(i + 1, 500));
    model->addMessagesToConversation(conversation, batch, true, false, {}, {}, false);
    auto later = message(50, 500);
    model->addMessagesToConversation(conversation, {later, message(51, 499)}, true, false, {}, {}, false);
    batch.insert(batch.begin(), conversation->getMessage(id(51, 2)));
    batch.push_back(later);
    EXPECT_EQ(idsOf(conversation->getMessages()), idsOf(batch));

    // A replaced copy takes its message's place among its equals.
    const auto copies = model->cloneAndUpdateMessages(
        conversation, {batch[10]}, [](const MessagePtr& copy) { copy->isSendFailed = true; });
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(conversation->getMessages()[10], copies[0]);
    EXPECT_EQ(idsOf(conversation->getMessages()), idsOf(batch));
}

TEST_F(ModelTest, HistoryRecordsFollowEachBatch)
{
    const std::vector<VectorClock::Clock> clocks{clockOf("dc1", 1), clockOf("dc1", 5)};
    struct Case {
        bool vectorClocks;
        bool persist;
        std::vector<VectorClock::ClockRange> missing;
        size_t stored;
    } cases[] = {
        {true, true, {{"dc1", 2, 5}}, 1},
        {false, true, {}, 1},
        {true, false, {{"dc1", 2, 5}}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        core->rooms->vectorClocks = c.vectorClocks;
        auto conversation = addRoom(++n);
        model->addMessagesToConversation(
            conversation, {message(10 * n, 1000), message(10 * n + 1, 2000)}, true, c.persist, clocks, {}, false);
        EXPECT_EQ(conversation->getMissingClocks(), c.missing);
        ASSERT_EQ(conversation->getContinuousIntervals().size(), 1u);
        EXPECT_EQ(conversation->getContinuousIntervals()[0].start, 1000);
        EXPECT_EQ(conversation->getContinuousIntervals()[0].end, model::Interval::openEnd);
        EXPECT_EQ(conversation->getFloatsToTopMessage()->messageId, id(10 * n + 1, 2));
        EXPECT_EQ(count("Conversation", "CONVERSATION_ID = '" + id(n, 1).toTeliqString() + "'"), c.stored);
    }

    // A placeholder's clock closes its gap without becoming a message.
    core->rooms->vectorClocks = true;
    auto conversation = model->getConversation(id(1, 1));
    model->updateConversationVectorClock(
        conversation, {message(99, 1500, model::Empty)}, false, false, {}, {clockOf("dc1", 3)}, false);
    EXPECT_EQ(conversation->getMissingClocks(), (std::vector<VectorClock::ClockRange>{{"dc1", 2, 3}, {"dc1", 4, 5}}));
    EXPECT_EQ(conversation->getMessage(id(99, 2)), nullptr);
}

TEST_F(ModelTest, LastFloatingMessageStandsForRealActivity)
{
    auto self = core->people->add(1, "Me");
    core->people->self = self;
    auto other = core->people->add(2, "Other");
    auto annotated = roomtest::file(
        1, "a.png", {{model::SharedContentAction::Edit, model::SharedContentAction::AnnotatedImage, "x"}});
    auto board
        = roomtest::file(2, "b", {{model::SharedContentAction::Edit, model::SharedContentAction::Whiteboard, "y"}});

    auto with = [](MessagePtr m, std::shared_ptr<model::IMessageObject> object) {
        m->object = std::move(object);
        return m;
    };
    struct Case {
        const char* name;
        MessagePtr newest;
        bool chosen;
    } cases[] = {
        {"title change", message(2, 200, model::ConversationTitleUpdatedMessage), false},
        {"other person added", with(message(2, 200, model::ParticipantAddedMessage), other), false},
        {"self added", with(message(2, 200, model::ParticipantAddedMessage), self), true},
        {"event update starting with 1", message(2, 200, model::EventUpdated, "1 changed"), true},
        {"event update starting otherwise", message(2, 200, model::EventUpdated, "2 changed"), false},
        {"empty event update", message(2, 200, model::EventUpdated, ""), false},
        {"annotated document", roomtest::message(id(2, 2), 200, "a", model::NormalMessage, true, {annotated}), false},
        {"whiteboard", roomtest::message(id(2, 2), 200, "b", model::NormalMessage, true, {board}), true},
        {"unknown", message(2, 200, model::UnknownMessage), false},
        {"tombstone", message(2, 200, model::TombStone), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conversation = addRoom(++n);
        model->addMessagesToConversation(conversation, {message(1, 100), c.newest}, true, false, {}, {}, false);
        EXPECT_EQ(conversation->getFloatsToTopMessage()->messageId, c.chosen ? id(2, 2) : id(1, 2));
    }

    // No eligible message: the room keeps what it had and writes nothing.
    auto conversation = addRoom(++n);
    model->addMessagesToConversation(conversation, {message(1, 100)}, true, true, {}, {}, false);
    const auto key = "CONVERSATION_ID = '" + id(n, 1).toTeliqString() + "'";
    EXPECT_EQ(count("Conversation", key), 1u);
    model->removeConversations({id(n, 1)});
    model->addConversationToMemory(conversation);
    model->addMessagesToConversation(conversation, {message(3, 100, model::TombStone)}, false, true, {}, {}, false);
    EXPECT_EQ(conversation->getFloatsToTopMessage()->messageId, id(1, 2));
    EXPECT_EQ(count("Conversation", key), 0u);
}

TEST_F(ModelTest, CloneAndUpdateSwapsCopiesIn)
{
    roomtest::AssertRecorder asserts;
    auto conversation = addRoom(1);
    auto m1 = message(1, 100);
    auto m2 = message(2, 200);
    auto m3 = message(3, 300);
    model->addMessagesToConversation(conversation, {m1, m2, m3}, true, false, {}, {}, false);

    // A copy takes the old object's place; the caller's object is unchanged.
    auto failed
        = model->cloneAndUpdateMessages(conversation, {m2}, [](const MessagePtr& copy) { copy->text = "edited"; });
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0], m2);
    EXPECT_EQ(failed[0]->text, "edited");
    EXPECT_EQ(m2->text, "hello");
    EXPECT_EQ(conversation->getMessages(), (std::vector<MessagePtr>{m1, failed[0], m3}));
    EXPECT_EQ(rowsOf(*this, id(2, 2)), 1u);

    // A temporary id swapped for the server's: found under the new id only.
    const auto swapped = model->cloneAndUpdateMessages(
        conversation, {m1}, [](const MessagePtr& copy) { copy->messageId = id(10, 2); });
    EXPECT_TRUE(swapped.empty());
    const auto copy = conversation->getMessage(id(10, 2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(conversation->getMessage(id(1, 2)), nullptr);
    EXPECT_EQ(conversation->getMessages(), (std::vector<MessagePtr>{copy, failed[0], m3}));
    EXPECT_EQ(rowsOf(*this, id(10, 2)), 1u);

    // An id change for a message the room lacks changes and writes nothing.
    auto stranger = message(4, 250);
    EXPECT_TRUE(
        model->cloneAndUpdateMessages(conversation, {stranger}, [](const MessagePtr& c) { c->messageId = id(11, 2); })
            .empty());
    EXPECT_EQ(conversation->getMessages().size(), 3u);
    EXPECT_EQ(conversation->getMessage(id(11, 2)), nullptr);
    EXPECT_EQ(rowsOf(*this, id(11, 2)), 0u);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"false"});

    // One that keeps its id joins the room as new.
    const auto joined = model->cloneAndUpdateMessages(conversation, {stranger}, [](const MessagePtr&) {});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(conversation->getMessage(id(4, 2)), joined[0]);

    // An updater that throws leaves the room as it was.
    const auto before = conversation->getMessages();
    int calls = 0;
    EXPECT_THROW(model->cloneAndUpdateMessages(conversation, {copy, m3},
                     [&calls](const MessagePtr& c) {
                         c->messageId = id(12, 2);
                         if (++calls == 2)
                             throw std::runtime_error("update failed");
                     }),
        std::runtime_error);
    EXPECT_EQ(conversation->getMessages(), before);
    EXPECT_EQ(conversation->getMessage(id(12, 2)), nullptr);

    // Making the newest message a title change moves the last floating
    // message back, and the room's properties are written.
    EXPECT_EQ(count("Conversation"), 0u);
    model->cloneAndUpdateMessages(
        conversation, {m3}, [](const MessagePtr& c) { c->messageType = model::ConversationTitleUpdatedMessage; });
    EXPECT_EQ(conversation->getFloatsToTopMessage()->messageId, id(4, 2));
    EXPECT_EQ(count("Conversation"), 1u);
    EXPECT_TRUE(model->cloneAndUpdateMessages(conversation, {}, nullptr).empty());
}

TEST_F(ModelTest, ScheduledEventsAreKeptByEventId)
{
    auto conversation = addRoom(1);
    auto event = [](const std::string& name) {
        return std::make_shared<model::ScheduledEvent>(
            id(1, 3), "event-1", name, 0, 0, false, nullptr, "", 0, false, true, "");
    };
    auto first = event("first");
    auto second = event("second");
    model->addOrUpdateScheduledEventToConversation(conversation, first);
    model->addOrUpdateScheduledEventToConversation(conversation, second);
    EXPECT_EQ(conversation->getScheduledEvent("event-1"), second);
}

} // namespace
} // namespace modeltest
