// The conversation view over rooms synced from the local stand-in: a room's
// activities fetched by the real conversation adapter, kept by the real
// conversation model on the session's keyed store (which also keeps the
// room's stretches of loaded history), shown and paged through the real
// page driver and script queue into a recording web view.
#include "core/conversation/tests/ManagersWorld.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace mgrtest;

// The view's core: the session's people and rooms, with the images,
// presence and devices of the view's own tests.
class StandInViewCore : public ICoreFramework {
public:
    explicit StandInViewCore(std::shared_ptr<SessionCore> session)
        : mSession(std::move(session))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IContactService> getContactService() override { return mSession->getContactService(); }
    teliq::handle<IConversationService> getConversationService() override { return mSession->getConversationService(); }
    teliq::handle<IImageService> getImageService() override { return std::shared_ptr<IImageService>(images); }
    teliq::handle<IPresenceService> getPresenceService() override
    {
        return std::shared_ptr<IPresenceService>(presence);
    }
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return std::shared_ptr<IAuxiliaryDeviceService>(devices);
    }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        return mSession->getValue(key, std::move(callback));
    }

    std::shared_ptr<view_test::ViewImageService> images = std::make_shared<view_test::ViewImageService>();
    std::shared_ptr<view_test::FakePresenceService> presence = std::make_shared<view_test::FakePresenceService>();
    std::shared_ptr<view_test::FakeAuxiliaryDeviceService> devices
        = std::make_shared<view_test::FakeAuxiliaryDeviceService>();

private:
    std::shared_ptr<SessionCore> mSession;
};

struct ViewStandIn : ::testing::Test {
    Session session;
    std::unique_ptr<World> world;
    std::shared_ptr<StandInViewCore> core;
    std::shared_ptr<view_test::EnglishResourceLoader> loader = std::make_shared<view_test::EnglishResourceLoader>();
    std::shared_ptr<view_test::RecordingBrowserAdapter> adapter
        = std::make_shared<view_test::RecordingBrowserAdapter>();
    std::shared_ptr<Browser> browser;
    std::shared_ptr<ConvContextManager> manager;
    teliq::guid room;
    teliq::guid peer;
    std::vector<transport::AdapterActivity> activities; // oldest first

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(false));
        world = std::make_unique<World>(session);
        core = std::make_shared<StandInViewCore>(session.core);
        const teliq::handle<ICoreFramework> coreHandle{std::shared_ptr<ICoreFramework>(core)};
        browser = std::make_shared<Browser>(coreHandle, loader, adapter,
            std::make_shared<JavascriptQueue>(loader, adapter, true), [](MainThreadTask task) { task(); });
        manager = std::make_shared<ConvContextManager>(coreHandle, 20, 20);

        const auto [rooms, person] = session.seed(1, 45);
        room = rooms.front();
        peer = person;
        world->addServerRoom(room, {session.self, peer});
        std::promise<std::vector<transport::AdapterActivity>> done;
        session.adapter->getConversationActivities(room, 100, true, "4102444800000",
            [&](const std::vector<transport::AdapterActivity>& page, bool, const teliq::Result&) {
                done.set_value(page);
            });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
        for (const auto& activity : future.get()) {
            if (activity.type == transport::ActivityType::POST) {
                activities.push_back(activity);
            }
        }
        std::sort(activities.begin(), activities.end(),
            [](const auto& a, const auto& b) { return a.published < b.published; });
        ASSERT_EQ(activities.size(), 45u);
    }

    // Hands activities to the model as the sync does: the newest page marks
    // the latest stretch of history, older pages extend it backwards.
    std::vector<teliq::guid> store(size_t from, size_t to, bool latest)
    {
        std::vector<std::shared_ptr<model::Message>> messages;
        for (size_t i = from; i < to; ++i) {
            const auto& a = activities[i];
            messages.push_back(
                std::make_shared<model::Message>(model::NormalMessage, a.activityId, "activity " + std::to_string(i),
                    model::PlainText, session.core->contacts->getContact(a.actor.id, false), nullptr, std::string(),
                    a.published, true, false, false, false, std::vector<model::SharedContent>{}, std::string()));
        }
        const auto conversation = world->model->getConversation(room);
        const auto added = world->model->addMessagesToConversation(conversation, messages, latest, true, {}, {}, false);
        std::vector<teliq::guid> ids;
        for (const auto& message : added) {
            ids.push_back(message->messageId);
        }
        return ids;
    }

    std::vector<std::string> call(const std::function<void(ConversationHtmlView&)>& body)
    {
        const size_t before = adapter->batches.size();
        {
            ConversationHtmlView view(browser, loader, std::shared_ptr<ICoreFramework>(core), manager,
                std::make_shared<view_test::ViewImageUtils>(), nullptr);
            body(view);
        }
        std::vector<std::string> calls;
        for (size_t i = before; i < adapter->batches.size(); ++i) {
            for (auto& c : view_test::callsOf(adapter->batches[i])) {
                calls.push_back(std::move(c));
            }
        }
        return calls;
    }

    // Whether the page call carries the room's message at that position (in
    // the model's own order, oldest first).
    bool shows(const std::string& call, size_t position)
    {
        const auto messages = world->model->getConversation(room)->getMessages();
        return call.find(messages.at(position).get()->messageId.toTeliqString()) != std::string::npos;
    }
};

} // namespace

TEST_F(ViewStandIn, ASyncedRoomShowsItsLatestTwentyAndPagesBackToWhereTheLoadedHistoryEnds)
{
    // The newest 30 activities arrive as the latest page.
    const auto ids = store(15, 45, true);
    ASSERT_EQ(ids.size(), 30u);
    auto calls = call([&](ConversationHtmlView& v) { v.addMessages(room, ids); });
    auto added = view_test::withPrefix(calls, "addMessages(");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(shows(added[0], 29));
    EXPECT_TRUE(shows(added[0], 10));
    EXPECT_FALSE(shows(added[0], 9));
    EXPECT_NE(added[0].find("', '', true, true);"), std::string::npos) << "the newest message is in view";

    calls = call([&](ConversationHtmlView& v) { v.loadMoreMessages(room, true, true); });
    added = view_test::withPrefix(calls, "addMessages(");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(shows(added[0], 0));
    EXPECT_TRUE(shows(added[0], 9));
    const auto context = manager->getConvContext(room);
    EXPECT_EQ(context->inView, (Utils::Range<unsigned long>{0, 30}));

    // An older page arrives for the same room; the window takes it in above.
    const auto older = store(0, 15, false);
    ASSERT_EQ(older.size(), 15u);
    calls = call([&](ConversationHtmlView& v) { v.addMessages(room, older); });
    EXPECT_EQ(context->allMessageIds.size(), 45u);
    EXPECT_EQ(context->allMessageIds.front(), world->model->getConversation(room)->getMessages().front()->messageId);
    EXPECT_TRUE(std::is_sorted(
        context->allMessageIds.begin(), context->allMessageIds.end(), [&](const teliq::guid& a, const teliq::guid& b) {
            return world->model->getConversation(room)->getMessage(a)->publishedTime
                < world->model->getConversation(room)->getMessage(b)->publishedTime;
        }));
    EXPECT_EQ(context->inView.end, 45u) << "the view keeps showing the newest message";
}
