// The sync manager against the local stand-in, with the real rooms manager,
// the real conversation model on a keyed store and the real key service: the
// initial sync of an empty account and the main sync since the fixed mark
// that follows it, the catch-up decided by the event channel's buffer state,
// the periodic re-sync on the test's timers, the per-room completion and its
// no-progress limit, a failed first phase, and the telemetry of each cycle.
#include "core/conversation/tests/SyncTestSupport.h"

#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/runtime/Hooks.h"

using namespace synctest;
using namespace NetworkEventArgsFlags;

namespace {

struct SyncManagerTest : ::testing::Test {
    mgrtest::Session session;
    std::unique_ptr<SyncWorld> world;
    std::function<int32_t(int32_t, int32_t, bool)> savedRand = teliq::overrideable::g_randFunc;

    void SetUp() override
    {
        // The periodic timer's offset: always +1 ms, so its period is 600001 ms.
        teliq::overrideable::g_randFunc = [](int32_t minimum, int32_t, bool) { return minimum; };
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<SyncWorld>(session);
    }
    void TearDown() override
    {
        world.reset();
        teliq::overrideable::g_randFunc = savedRand;
    }

    int64_t mark() { return world->model->getConversationHighWaterMark(); }
    // The records once each was submitted or dropped.
    std::vector<SyncTelemetry::Record> records()
    {
        EXPECT_TRUE(world->telemetry->allClosed()) << "every record opened is submitted or discarded";
        return world->telemetry->syncRecords();
    }
};

TEST_F(SyncManagerTest, EmptyAccountGetsTheFixedMarkThenAMainSyncSinceItBringsNewRooms)
{
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));

    const auto first = world->listRequests();
    ASSERT_EQ(first.size(), 1u) << "an account without rooms ends the initial sync after its first phase";
    EXPECT_EQ(queryValue(first[0].query, "conversationsLimit"), "50");
    EXPECT_EQ(queryValue(first[0].query, "sinceDate"), "0");
    EXPECT_EQ(mark(), SyncManager::kNoRoomsHighWaterMark);
    EXPECT_EQ(world->listener->status(), (std::vector<bool>{true, false}));
    EXPECT_EQ(world->core->events(), std::vector<ApplicationEvent>{ApplicationStartupCompleted});
    EXPECT_EQ(world->sync->getSyncStatus().state, SyncStatus::InSync);
    EXPECT_NE(world->sync->getSyncStatus().lastSyncTime, 0);

    // Rooms made while the client was away come with the main sync since the fixed mark.
    const auto seeded = session.seed(3, 2);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 1));
    const auto requests = world->listRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(queryValue(requests[1].query, "sinceDate"), "1498213689000");
    EXPECT_EQ(queryValue(requests[1].query, "activitiesLimit"), "50");
    EXPECT_EQ(session.sent("GET", "conversations/left").size(), 1u);
    for (const auto& id : seeded.first)
        EXPECT_NE(world->model->getConversation(id), nullptr);
    EXPECT_GT(mark(), SyncManager::kNoRoomsHighWaterMark);

    // Phase 1, then the main sync with its three new rooms each completed by one page.
    const auto sent = records();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields.at("phase"), "1");
    EXPECT_EQ(sent[0].fields.at("initial_sync"), "true");
    EXPECT_EQ(sent[0].fields.at("success"), "true");
    EXPECT_TRUE(sent[0].first);
    EXPECT_EQ(sent[1].fields.at("phase"), "0");
    EXPECT_EQ(sent[1].fields.at("conversations_synced"), "3");
    EXPECT_EQ(sent[1].fields.at("number_of_extra_syncs"), "3");
    EXPECT_EQ(sent[1].fields.at("success"), "true");
    EXPECT_FALSE(sent[1].first);
    EXPECT_TRUE(world->telemetry->allClosed());
    EXPECT_EQ(session.sent("GET", "activities").size(), 3u);

    const int64_t reached = mark();
    EXPECT_EQ(world->storedMark(), reached) << "the mark is kept in the keyed store";
}

TEST_F(SyncManagerTest, AFailedFirstPhaseIsAFailedSyncAndTheNextCycleIsInitialAgain)
{
    session.fail(R"({"method": "GET", "path": "/conversation/api/v1/conversations", "status": 400})");
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    EXPECT_EQ(mark(), 0) << "a failed request is not an account without rooms";
    EXPECT_EQ(world->core->events(), std::vector<ApplicationEvent>{ApplicationStartupFailed});
    auto sent = records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields.at("success"), "false");
    EXPECT_EQ(sent[0].fields.at("error_code"), "400") << "without a service code the HTTP status is recorded";
    EXPECT_TRUE(sent[0].submitted);

    const auto seeded = session.seed(2, 1);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 1));
    const auto requests = world->listRequests();
    ASSERT_EQ(requests.size(), 4u) << "the failed first phase, then the three phases of a new initial sync";
    EXPECT_EQ(queryValue(requests[1].query, "conversationsLimit"), "50");
    EXPECT_EQ(queryValue(requests[1].query, "sinceDate"), "0");
    for (const auto& id : seeded.first)
        EXPECT_NE(world->model->getConversation(id), nullptr);
    EXPECT_GT(mark(), SyncManager::kNoRoomsHighWaterMark);
    EXPECT_EQ(world->core->events().back(), ApplicationStartupCompleted);
    sent = records();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].fields.at("phase"), std::to_string(i));
        EXPECT_EQ(sent[i].fields.at("success"), "true");
        EXPECT_EQ(sent[i].first, i == 1);
    }
    EXPECT_TRUE(world->telemetry->allClosed());
}

TEST_F(SyncManagerTest, ReconnectionCatchesUpOnlyWhatTheEventChannelDidNotBuffer)
{
    session.seed(2, 1);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    ASSERT_EQ(world->listRequests().size(), 3u);
    const int64_t before = mark();
    ASSERT_GT(before, 0);

    struct Case {
        NetworkEventArgs args;
        bool catchesUp;
    };
    const Case cases[] = {
        {ConversationBuffered | VantorBuffered, false},
        {ConversationBuffered, false},
        {NotBuffered, true},
        {NotBufferedForceSync, true},
    };
    size_t expected = world->listRequests().size();
    int ends = world->ends();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        world->sync->onNetworkEvent(HalcynConnectionLost, None);
        EXPECT_FALSE(world->sync->isInSyncWithTeliqBackend());
        if (c.catchesUp) {
            ASSERT_TRUE(world->connectAndSync(c.args, ends));
            ++ends;
            ++expected;
            const auto requests = world->listRequests();
            ASSERT_EQ(requests.size(), expected);
            EXPECT_EQ(queryValue(requests.back().query, "sinceDate"), std::to_string(mark()));
        } else {
            world->sync->onNetworkEvent(HalcynConnectionRestored, c.args);
            EXPECT_EQ(world->listRequests().size(), expected);
            EXPECT_EQ(world->ends(), ends);
        }
    }
    EXPECT_EQ(mark(), before) << "nothing new arrived";
    EXPECT_TRUE(world->telemetry->allClosed()) << "cycles without rooms close their records too";
}

TEST_F(SyncManagerTest, PeriodicResyncRunsOnTheTimerAndTellsListenersOnlyItsEnd)
{
    const auto seeded = session.seed(1, 1);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    ASSERT_TRUE(world->timers().waitFor(600001)) << "the periodic timer starts when the cycle ends";

    // A timer before any main sync succeeded since the connection runs a visible cycle.
    world->listener->clear();
    ASSERT_EQ(world->timers().fire(600001), 1u);
    ASSERT_TRUE(world->listener->waitForEnds(2));
    EXPECT_EQ(world->listener->status(), (std::vector<bool>{true, false, true, false}));
    auto sent = records();
    EXPECT_EQ(sent.back().fields.at("is_periodic"), "false");
    EXPECT_TRUE(sent.back().submitted) << "a non-periodic main sync without rooms is reported";

    // Now periodic: nothing at its start; a message of the peer comes with it.
    session.act(seeded.second, "post", seeded.first[0]);
    ASSERT_TRUE(world->timers().waitFor(600001));
    ASSERT_EQ(world->timers().fire(600001), 1u);
    ASSERT_TRUE(world->listener->waitForEnds(3));
    EXPECT_EQ(world->listener->status(), (std::vector<bool>{true, false, true, false, false}));
    sent = records();
    EXPECT_EQ(sent.back().fields.at("is_periodic"), "true");
    EXPECT_TRUE(sent.back().submitted) << "a periodic sync that added messages is reported";
    EXPECT_EQ(sent.back().fields.at("number_of_messages_added"), "1");

    // A periodic sync that finds nothing drops its record.
    ASSERT_TRUE(world->timers().waitFor(600001));
    ASSERT_EQ(world->timers().fire(600001), 1u);
    ASSERT_TRUE(world->listener->waitForEnds(4));
    sent = records();
    EXPECT_TRUE(sent.back().discarded);
    EXPECT_TRUE(world->telemetry->allClosed());
}

TEST_F(SyncManagerTest, RoomsWithMoreThanTheLimitAreCompletedPageByPageBeforeTheMarkMoves)
{
    const auto seeded = session.seed(1, 1);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    const int64_t before = mark();
    for (int i = 0; i < 60; ++i)
        session.act(seeded.second, "post", seeded.first[0]);

    ASSERT_TRUE(world->connectAndSync(NotBuffered, 1));
    const auto pages = session.sent("GET", "activities");
    ASSERT_EQ(pages.size(), 1u) << "the 50 newest came with the room; one page completes it";
    EXPECT_EQ(queryValue(pages[0].query, "limit"), "100");
    EXPECT_GT(mark(), before);
    const auto room = world->model->getConversation(seeded.first[0]);
    ASSERT_NE(room, nullptr);
    EXPECT_GE(room->getMessageCount(), 61u);
    EXPECT_EQ(records().back().fields.at("number_of_extra_syncs"), "1");
}

TEST_F(SyncManagerTest, APageThatNeverSucceedsEndsTheCycleAfterAWindowWithoutProgress)
{
    const auto seeded = session.seed(1, 1);
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    const int64_t before = mark();
    for (int i = 0; i < 55; ++i)
        session.act(seeded.second, "post", seeded.first[0]);
    session.fail(R"({"method": "GET", "path": "/conversation/api/v1/activities", "status": 400, "times": 5})");

    world->sync->onNetworkEvent(HalcynConnectionRestored, NotBuffered);
    ASSERT_TRUE(world->timers().waitFor(SyncManager::kNoProgressWindowMs));
    ASSERT_TRUE(session.logs.capture->waitFor("Error happened during sycning individual conversation: "));
    EXPECT_EQ(world->sync->getSyncStatus().state, SyncStatus::Syncing)
        << "no worker thread waits: the cycle stays open on its own";

    ASSERT_EQ(world->timers().fire(SyncManager::kNoProgressWindowMs), 1u);
    ASSERT_TRUE(world->listener->waitForEnds(2));
    EXPECT_EQ(mark(), before) << "the room was not completed";
    const auto last = records().back();
    EXPECT_EQ(last.fields.at("success"), "false");
    EXPECT_EQ(last.fields.at("error_code"), "1600");
    EXPECT_EQ(last.fields.at("error_text"), "");
    EXPECT_TRUE(world->telemetry->allClosed());
}

TEST_F(SyncManagerTest, ListenersRunWithoutTheSyncLockAndMayStartACycle)
{
    std::atomic<int> restarted{0};
    world->listener->onStatus = [&](bool syncing) {
        if (!syncing && restarted++ == 0) {
            // A listener asking for a cycle from within the notification.
            world->sync->syncConversations(NotBuffered, false);
        }
    };
    ASSERT_TRUE(world->connectAndSync(NotBuffered, 0));
    ASSERT_TRUE(world->listener->waitForEnds(2));
    EXPECT_EQ(world->listRequests().size(), 2u) << "the listener's cycle ran: a main sync since the fixed mark";
    world->listener->onStatus = nullptr;
}

} // namespace
