// The paging window of a room: the first view, paging up and down in blocks
// that never cross a gap in the loaded history, the next-block test, the
// last-message test, read marking by focus, and the manager's contexts.
#include "core/conversation/view/NewMessageBanner.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

struct ConvContextPaging : ::testing::Test {
    ViewWorld world;

    std::shared_ptr<ConvContext> context(int roomNumber)
    {
        auto context = world.manager->getConvContext(guidOf(roomNumber));
        if (context) {
            context->allMessageIds = world.idsOf(world.core->rooms->rooms.at(guidOf(roomNumber)));
        }
        return context;
    }

    // Message positions (id minus the base) of a block.
    static std::vector<int> positions(const ConvContext::Messages& messages, int base = 1000)
    {
        std::vector<int> out;
        for (const auto& message : messages) {
            const auto text = message->messageId.toTeliqString();
            out.push_back(std::stoi(text.substr(24)) - base);
        }
        return out;
    }
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> out;
        for (int i = from; i < to; ++i) {
            out.push_back(i);
        }
        return out;
    }
};

} // namespace

TEST_F(ConvContextPaging, AFirstViewOfTheLatestTwentyGrowsUpwardsBlockByBlock)
{
    world.addRoom(10, 50);
    auto c = context(10);
    ASSERT_TRUE(c);
    EXPECT_EQ(positions(c->getNextView(true)), range(30, 50));
    EXPECT_EQ(c->inView, (Utils::Range<unsigned long>{30, 50}));
    EXPECT_TRUE(c->nextBlockAvailable(true)) << "30 older ids: 21 asked for and found";
    EXPECT_EQ(positions(c->getNextView(true)), range(10, 30));
    EXPECT_EQ(c->inView, (Utils::Range<unsigned long>{10, 50}));
    EXPECT_FALSE(c->nextBlockAvailable(true)) << "only 10 older ids";
    EXPECT_EQ(positions(c->getNextView(true)), range(0, 10));
    EXPECT_TRUE(c->getNextView(true).empty());
    EXPECT_EQ(c->inView, (Utils::Range<unsigned long>{0, 50}));
    EXPECT_TRUE(c->isLastMessageInView());
    EXPECT_EQ(positions(c->getMessagesInView()), range(0, 50));
}

TEST_F(ConvContextPaging, SmallRoomsGapsAndScrollAnchorsShapeTheFirstView)
{
    world.addRoom(11, 15);
    auto small = context(11);
    EXPECT_EQ(positions(small->getNextView(true)), range(0, 15));
    EXPECT_FALSE(small->nextBlockAvailable(true));
    EXPECT_FALSE(small->nextBlockAvailable(false));

    world.addRoom(12, 50, 1000, 1699990000000, 40);
    auto gap = context(12);
    EXPECT_EQ(positions(gap->getNextView(true)), range(40, 50)) << "the block stops at the gap";
    EXPECT_FALSE(gap->nextBlockAvailable(true));
    EXPECT_TRUE(gap->getNextView(true).empty()) << "paging never crosses the gap";

    world.addRoom(13, 50);
    auto anchored = context(13);
    anchored->setScrollPosition(guidOf(1005), 12);
    EXPECT_EQ(positions(anchored->getNextView(true)), range(5, 25)) << "the anchor and what follows it";
    EXPECT_EQ(positions(anchored->getNextView(true)), range(0, 5));
    EXPECT_EQ(positions(anchored->getNextView(false)), range(25, 45));
    EXPECT_FALSE(anchored->isLastMessageInView());

    world.addRoom(14, 50);
    auto lost = context(14);
    lost->setScrollPosition(guidOf(4242), 3);
    EXPECT_EQ(positions(lost->getNextView(true)), range(30, 50)) << "an unknown anchor falls back to the latest";
    EXPECT_EQ(lost->scrollAnchorId, guidOf(4242)) << "the stored anchor stays";
}

TEST_F(ConvContextPaging, EmptyListsClosedStretchesAndVanishedMessages)
{
    world.addRoom(15, 0);
    auto empty = context(15);
    EXPECT_TRUE(empty->getNextView(true).empty());
    EXPECT_EQ(empty->inView, (Utils::Range<unsigned long>{0, 0}));
    EXPECT_TRUE(empty->isLastMessageInView());
    EXPECT_FALSE(empty->nextBlockAvailable(true));

    auto room = world.addRoom(16, 30);
    room->setInMemoryIntervals({model::Interval(1699990000000, 1699990000000 + 80 * 60000)});
    auto closed = context(16);
    closed->getNextView(true);
    EXPECT_FALSE(closed->isLastMessageInView()) << "the newest message is shown but history is not open";

    // A message the room no longer holds is left out, never handed on as null.
    auto messages = room->getMessages();
    messages.erase(messages.begin() + 25);
    room->setMessages(messages);
    const auto inView = closed->getMessagesInView();
    EXPECT_EQ(inView.size(), 19u);
    for (const auto& message : inView) {
        EXPECT_TRUE(message);
    }
    EXPECT_EQ(toMessageIds(toMessages(room, {guidOf(1001), guidOf(1025), guidOf(1002)})),
        (std::vector<teliq::guid>{guidOf(1001), guidOf(1002)}));
    EXPECT_NE(closed->toString().find("InView:[10/20 "), std::string::npos) << closed->toString();
}

TEST_F(ConvContextPaging, ReadMarksFollowTheApplicationFocus)
{
    world.addRoom(17, 5);
    auto c = context(17);
    world.manager->setApplicationFocus(false);
    c->markConversationRead(false);
    EXPECT_TRUE(world.core->rooms->readMarks.empty());
    c->setScrollPosition(guidOf(1003), 0);
    c->markConversationRead(true);
    ASSERT_EQ(world.core->rooms->readMarks.size(), 1u);
    EXPECT_EQ(world.core->rooms->readMarks[0], std::make_pair(guidOf(17), guidOf(1003)));
    world.manager->setApplicationFocus(true);
    c->setScrollPosition(teliq::guid(), 0);
    c->markConversationRead(false);
    ASSERT_EQ(world.core->rooms->readMarks.size(), 2u);
    EXPECT_TRUE(world.core->rooms->readMarks[1].second.isNull()) << "at the bottom: the whole room";
}

TEST_F(ConvContextPaging, TheManagerKeepsOneContextPerKnownRoom)
{
    world.addRoom(18, 3);
    ConvContextManager fresh(world.coreHandle(), 20, 20);
    EXPECT_TRUE(fresh.getApplicationFocus());
    auto first = world.manager->getConvContext(guidOf(18));
    ASSERT_TRUE(first);
    EXPECT_EQ(world.manager->getConvContext(guidOf(18)), first);
    EXPECT_EQ(first->selfContactId, world.self->getId());
    EXPECT_EQ(first->initialViewSize, 20u);
    EXPECT_FALSE(world.manager->getConvContext(guidOf(19))) << "a room the service does not know";
    first->allMessageIds = world.idsOf(world.core->rooms->rooms.at(guidOf(18)));
    first->setInView({0, 3});
    world.manager->removeConvContext(guidOf(18));
    auto again = world.manager->getConvContext(guidOf(18));
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->allMessageIds.empty());
    EXPECT_EQ(again->inView, (Utils::Range<unsigned long>{0, 0}));
    EXPECT_EQ(again->getNewMessageBanner(), again->getNewMessageBanner());

    // Without the conversation service no context is made, and nothing throws.
    world.core->rooms.reset();
    EXPECT_FALSE(world.manager->getConvContext(guidOf(18)));
}
