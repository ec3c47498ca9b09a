// The new-message banner: where the first unread message of somebody else
// stands, on which side of what the user sees the pill goes, one history
// request at most while the banner waits for its message, and a rebuilt
// page's banner taking over the previous one's state.
#include "core/conversation/view/NewMessageBanner.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

constexpr int64_t kStart = 1699990000000;

int64_t timeOf(int position)
{
    return kStart + static_cast<int64_t>(position) * ViewWorld::kStep;
}

struct NewMessageBannerFlow : ::testing::Test {
    ViewWorld world;

    std::shared_ptr<ConvContext> context(int roomNumber)
    {
        auto context = world.manager->getConvContext(guidOf(roomNumber));
        context->allMessageIds = world.idsOf(world.core->rooms->rooms.at(guidOf(roomNumber)));
        return context;
    }
    teliq::handle<IConversationService> service() { return std::shared_ptr<IConversationService>(world.core->rooms); }
    std::vector<std::string> shown(const std::shared_ptr<NewMessageBanner>& banner, int64_t time)
    {
        const size_t before = world.adapter->batches.size();
        banner->show(world.browser, time);
        world.browser->serviceRenderQueue();
        return world.adapter->batches.size() == before ? std::vector<std::string>()
                                                       : callsOf(world.adapter->batches.back());
    }
};

} // namespace

TEST_F(NewMessageBannerFlow, NothingUnreadGivesNoBanner)
{
    auto room = world.addRoom(20, 10);
    room->lastSeenDate = timeOf(9);
    const auto banner = context(20)->getNewMessageBanner();
    EXPECT_EQ(banner->bannerTime(), 0);
    EXPECT_TRUE(banner->bannerId().isNull());

    room->lastSeenDate = 0;
    banner->recalculate(false);
    EXPECT_TRUE(banner->bannerId().isNull());
    EXPECT_TRUE(world.core->rooms->fetches.empty());
}

TEST_F(NewMessageBannerFlow, ThePillMarksTheFirstUnreadMessageOfSomebodyElseAboveOrBelowTheView)
{
    auto room = world.addRoom(21, 20);
    auto messages = room->getMessages();
    messages[11]->sender = world.self; // the user's own message is never the banner
    room->lastSeenDate = timeOf(10);
    auto c = context(21);
    const auto banner = c->getNewMessageBanner();
    EXPECT_EQ(banner->bannerTime(), timeOf(10));
    EXPECT_EQ(banner->bannerId(), guidOf(1012));

    const auto first = shown(banner, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], "messageManager.handleNewMessagesOnTop('" + guidOf(1012).toTeliqString() + "');");
    EXPECT_TRUE(banner->isShown());
    const auto later = shown(banner, timeOf(30));
    EXPECT_EQ(later, std::vector<std::string>{"messageManager.showNewConversationActivity();"});

    auto other = world.addRoom(22, 20);
    other->lastSeenDate = timeOf(10);
    auto scrolled = context(22);
    scrolled->setScrollPosition(guidOf(1005), 0);
    const auto below = shown(scrolled->getNewMessageBanner(), 0);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0], "messageManager.handleNewMessagesOnBottom('" + guidOf(1011).toTeliqString() + "');");
}

TEST_F(NewMessageBannerFlow, WaitingForItsMessageTheBannerAsksTheServerOnceAndARebuiltBannerCarriesOn)
{
    // The last-seen time falls in a gap: the banner message is not loaded.
    auto room = world.addRoom(23, 20, 1000, kStart, 10);
    room->lastSeenDate = timeOf(9) + 30000;
    auto c = context(23);
    const auto banner = c->getNewMessageBanner();
    EXPECT_EQ(banner->bannerTime(), timeOf(9) + 30000);
    EXPECT_TRUE(banner->bannerId().isNull());
    EXPECT_TRUE(world.core->rooms->fetches.empty()) << "the first, initial look asks nothing";

    for (int i = 0; i < 3; ++i) {
        banner->recalculate(false); // a run of arriving messages
    }
    ASSERT_EQ(world.core->rooms->fetches.size(), 1u);
    EXPECT_EQ(world.core->rooms->fetches[0].time, timeOf(9) + 30000);
    EXPECT_FALSE(world.core->rooms->fetches[0].backward);
    const auto rebuilt = std::make_shared<NewMessageBanner>(service(), c, banner);
    rebuilt->recalculate(false);
    EXPECT_EQ(world.core->rooms->fetches.size(), 1u) << "the rebuilt page's banner still waits for the same answer";

    // The answer closes the gap; the next arrival finds the banner.
    room->setInMemoryIntervals({model::Interval(kStart, model::Interval::openEnd)});
    rebuilt->recalculate(false);
    EXPECT_EQ(rebuilt->bannerId(), guidOf(1010));
    EXPECT_EQ(shown(rebuilt, 0).size(), 1u);
    const auto carried = std::make_shared<NewMessageBanner>(service(), c, rebuilt);
    EXPECT_TRUE(carried->isShown());
    EXPECT_EQ(carried->bannerId(), guidOf(1010));
    EXPECT_TRUE(shown(carried, 0).empty()) << "a banner already placed is not placed again";
}
