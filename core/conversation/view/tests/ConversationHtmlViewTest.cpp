// The conversation view's message flow: arriving messages become the room's
// window and reach the page as one batch per bridge call, paging adds blocks
// and asks the server for history at the end of what is known (a failure is
// reported on the main thread), preview images, and an expired service
// ending only the operation that met it.
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

constexpr int64_t kStart = 1699990000000;

struct HtmlViewFlow : ::testing::Test {
    ViewWorld world;

    std::string idText(int n) { return guidOf(n).toTeliqString(); }
    bool mentions(const std::string& call, int n) { return call.find(idText(n)) != std::string::npos; }
};

} // namespace

TEST_F(HtmlViewFlow, FirstArrivalsBecomeTheWindowAndTheLatestTwentyReachThePageInOneBatch)
{
    auto room = world.addRoom(40, 30);
    const auto calls = world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(40), world.idsOf(room)); });
    ASSERT_EQ(world.adapter->batches.size(), 1u) << "one bridge call, one evaluation";
    const auto added = withPrefix(calls, "addMessages(");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].rfind("addMessages('" + idText(40) + "', '", 0), 0u);
    EXPECT_TRUE(mentions(added[0], 1029));
    EXPECT_TRUE(mentions(added[0], 1010));
    EXPECT_FALSE(mentions(added[0], 1009)) << "only the first view of 20";
    EXPECT_NE(added[0].find("', '', true, true);"), std::string::npos) << "appended, newest in view, in focus";
    EXPECT_EQ(countPrefix(calls, "teliqUpdateReaders("), 1);
    const auto context = world.manager->getConvContext(guidOf(40));
    EXPECT_EQ(context->allMessageIds.size(), 30u);
    EXPECT_EQ(context->inView, (Utils::Range<unsigned long>{10, 30}));
    ASSERT_EQ(world.core->rooms->readMarks.size(), 1u);
}

TEST_F(HtmlViewFlow, NewerOlderAndKnownMessagesLoadForwardBackwardOrNothing)
{
    auto room = world.addRoom(41, 30);
    world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(41), world.idsOf(room)); });
    const auto context = world.manager->getConvContext(guidOf(41));

    auto newer = makeMessage(model::NormalMessage, 2000, "newer", world.peer, kStart + 31 * ViewWorld::kStep);
    world.appendMessages(room, {newer});
    auto calls = world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(41), {guidOf(2000)}); });
    auto added = withPrefix(calls, "addMessages(");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(mentions(added[0], 2000));
    EXPECT_NE(added[0].find("', '', true, true);"), std::string::npos) << "appended at the end";
    EXPECT_EQ(context->inView, (Utils::Range<unsigned long>{10, 31}));

    // Between the 6th and 7th message: it lands before the first one shown.
    auto older = makeMessage(model::NormalMessage, 2001, "older", world.peer, kStart + 5 * ViewWorld::kStep + 30000);
    world.appendMessages(room, {older});
    calls = world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(41), {guidOf(2001)}); });
    added = withPrefix(calls, "addMessages(");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(mentions(added[0], 2001));
    EXPECT_TRUE(mentions(added[0], 1000)) << "the block above the view came along";
    EXPECT_EQ(added[0].find("', '', "), std::string::npos) << "inserted before the view, not appended";
    EXPECT_EQ(context->inView.first, 0u);

    calls = world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(41), {guidOf(2000)}); });
    EXPECT_EQ(countPrefix(calls, "addMessages("), 0) << "a known message is not rendered again";
    EXPECT_EQ(countPrefix(calls, "teliqUpdateReaders("), 1) << "but readers are brought up to date";
    EXPECT_EQ(world.core->rooms->readMarks.size(), 4u);
}

TEST_F(HtmlViewFlow, SendingOneMessageLocksThePageToTheBottom)
{
    auto room = world.addRoom(42, 3);
    world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(42), world.idsOf(room)); });
    auto mine = makeMessage(model::NormalMessage, 2100, "mine", world.self, kStart + 10 * ViewWorld::kStep);
    mine->isStaged = true;
    world.appendMessages(room, {mine});
    const auto calls = world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(42), {guidOf(2100)}); });
    EXPECT_EQ(countPrefix(calls, "scrollManager.lockToBottom(true);"), 1);
}

TEST_F(HtmlViewFlow, PagingPastWhatIsKnownAsksTheServerAndAFailureReachesThePageFromTheMainThread)
{
    auto room = world.addRoom(43, 20);
    world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(43), world.idsOf(room)); });
    auto calls = world.call([&](ConversationHtmlView& v) { v.loadMoreMessages(guidOf(43), true, true); });
    EXPECT_EQ(countPrefix(calls, "addMessages("), 0);
    ASSERT_EQ(world.core->rooms->fetches.size(), 1u);
    const auto fetch = world.core->rooms->fetches[0];
    EXPECT_EQ(fetch.anchor, guidOf(1000)) << "from the first message shown";
    EXPECT_TRUE(fetch.backward);

    fetch.completion(true);
    EXPECT_TRUE(world.posted.empty()) << "success: the arriving messages speak for themselves";
    fetch.completion(false);
    ASSERT_EQ(world.posted.size(), 1u) << "the failure is posted, not handled on the service's thread";
    calls = world.runPosted();
    EXPECT_EQ(calls,
        std::vector<std::string>{"messageManager.notifyFetchMoreFailed('" + idText(43)
            + "', true, 'Oops... Something went wrong retrieving messages', 'Retry');"});

    calls = world.call([&](ConversationHtmlView& v) { v.loadMoreMessages(guidOf(43), false, false); });
    EXPECT_EQ(calls, std::vector<std::string>{"setLastMessageLoaded();"}) << "forward at the newest message";
    room->setInMemoryIntervals({model::Interval(kStart, kStart + 40 * ViewWorld::kStep)});
    calls = world.call([&](ConversationHtmlView& v) { v.loadMoreMessages(guidOf(43), false, false); });
    EXPECT_TRUE(calls.empty()) << "history not open towards the present: the newest message is not known";
}

TEST_F(HtmlViewFlow, PreviewsOfGifsAskForTheFullPictureUpToJustUnderFourMebibytes)
{
    auto room = world.addRoom(44, 0);
    auto message = makeMessage(model::NormalMessage, 2200, "files", world.peer, kStart);
    message->sharedContents = std::vector<model::SharedContent>{makeFile(3001, "small.gif", 4194303),
        makeFile(3002, "large.gif", 4194304), makeFile(3003, "photo.png", 10), makeFile(3004, "none.png", 10)};
    world.appendMessages(room, {message});
    for (unsigned i = 0; i < 3; ++i) {
        world.imageUtils->thumbnails[{guidOf(2200), i}] = "data:image/png;base64,T" + std::to_string(i);
    }
    auto calls = world.call([&](ConversationHtmlView& v) {
        for (unsigned i = 0; i < 5; ++i) {
            v.updatePreviewImage(guidOf(44), message, i, nullptr);
        }
    });
    ASSERT_EQ(world.core->images->previews.size(), 1u);
    EXPECT_EQ(world.core->images->previews[0].contentIndex, 0u);
    EXPECT_EQ(world.core->images->previews[0].page, 0u);
    ASSERT_EQ(calls.size(), 3u) << "a thumbnail for every file that has one";
    EXPECT_EQ(calls[2],
        "setThumbnailFor('" + idText(3003) + "','" + idText(44) + "','" + idText(2200)
            + "','2', 'data:image/png;base64,T2');");

    auto image = std::make_shared<model::Image>();
    calls = world.call([&](ConversationHtmlView& v) {
        v.updatePreviewImage(guidOf(44), message, 0, image);
        v.updatePreviewImage(guidOf(44), message, 2, image);
    });
    EXPECT_EQ(calls,
        std::vector<std::string>{"setThumbnailFor('" + idText(3001) + "','" + idText(44) + "','" + idText(2200)
            + "','0', 'data:image/gif;base64,R0lG');"})
        << "a downloaded GIF is shown as it is; other files keep their thumbnail";
    EXPECT_EQ(world.core->images->previews.size(), 1u);
}

TEST_F(HtmlViewFlow, AnExpiredServiceEndsTheOperationNotTheProcess)
{
    auto room = world.addRoom(45, 5);
    world.call([&](ConversationHtmlView& v) { v.addMessages(guidOf(45), world.idsOf(room)); });
    auto view = world.view();
    world.core->rooms.reset(); // the service goes while the view is in use
    EXPECT_NO_THROW(view->addMessages(guidOf(45), {guidOf(1000)}));
    EXPECT_NO_THROW(view->loadMoreMessages(guidOf(45), true, true));
    EXPECT_NO_THROW(view->onMessagesChanged(guidOf(45), {guidOf(1000)}));
    EXPECT_FALSE(view->getMessage(guidOf(45), guidOf(1000)));
    view->shouldFireScrollEvents(true);
    view.reset();
    EXPECT_EQ(
        callsOf(world.adapter->batches.back()), std::vector<std::string>{"scrollManager.shouldFireScrollEvents(true);"})
        << "what was queued still reaches the page";

    // Without the framework the view is still made, and does nothing.
    std::weak_ptr<ViewCore> weak = world.core;
    auto handle = world.coreHandle();
    world.core.reset();
    ASSERT_TRUE(weak.expired());
    EXPECT_NO_THROW({
        ConversationHtmlView orphan(world.browser, world.loader, handle, world.manager, world.imageUtils, nullptr);
        orphan.addMessages(guidOf(45), {guidOf(1000)});
        orphan.onDownloadProgress(guidOf(45), guidOf(1000), 0, 5);
    });
}
