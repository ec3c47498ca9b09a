// The history back-fill against the local stand-in: pages of older
// activities narrow and close a gap, failures wait 1, 5 and 30 seconds on the
// test's clock and timers, a 404 drops the gap, gaps are kept in the keyed
// store across a restart, and maxConcurrent bounds the requests in flight.
#include "core/conversation/BackFillManager.h"
#include "core/conversation/tests/ManagersTestSupport.h"
#include "core/runtime/TimeUtils.h"

#include <cmath>

using namespace mgrtest;

namespace {

std::vector<Sync::BackFillEntry> storedEntries(IDataWarehouse& store)
{
    std::promise<std::vector<Sync::BackFillEntry>> done;
    store.getSyncBackFillEntriesAsync(
        [&](const std::vector<Sync::BackFillEntry>& entries) { done.set_value(entries); });
    auto future = done.get_future();
    if (future.wait_for(kWait) != std::future_status::ready)
        return {Sync::BackFillEntry()};
    return future.get();
}

// The store takes writes without a completion and may answer a read before
// an earlier write: wait (bounded) until its answer shows the expected count.
bool storedCountBecomes(IDataWarehouse& store, size_t expected)
{
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
        if (storedEntries(store).size() == expected)
            return true;
    }
    return false;
}

struct BackFill : ::testing::Test {
    Session session;
    Clock clock;
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    std::shared_ptr<Sync::BackFillManager> manager;
    teliq::guid room;
    // Published times of the room's activities, oldest first.
    std::vector<int64_t> times;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(false));
        const auto [rooms, peer] = session.seed(1, 20);
        room = rooms.front();
        session.core->service->addRoom(room);
        times = publishedTimes(room);
        ASSERT_EQ(times.size(), 20u);
    }

    void TearDown() override { manager.reset(); }

    std::vector<int64_t> publishedTimes(const teliq::guid& id)
    {
        std::promise<std::vector<int64_t>> done;
        session.adapter->getConversationActivities(id, 100, true, std::to_string(clock.now() + 60000),
            [&](const std::vector<transport::AdapterActivity>& activities, bool, const teliq::Result&) {
                std::vector<int64_t> out;
                for (const auto& a : activities)
                    out.push_back(a.published);
                std::sort(out.begin(), out.end());
                done.set_value(out);
            });
        auto future = done.get_future();
        return future.wait_for(kWait) == std::future_status::ready ? future.get() : std::vector<int64_t>();
    }

    void start(const std::string& config)
    {
        session.core->setSetting("desktop-sync-backfill", config);
        manager = std::make_shared<Sync::BackFillManager>(session.managerCoreHandle(), session.adapterHandle(),
            teliq::handle<IConversationMessageManager>(
                std::static_pointer_cast<IConversationMessageManager>(messages)));
        manager->setStartFlag(true);
    }

    ConversationSyncingSnippet snippet(const teliq::guid& id, int64_t from, int64_t to)
    {
        ConversationSyncingSnippet s;
        s.conversationId = id;
        s.from = from;
        s.to = to;
        return s;
    }

    // Bounded generously: a run can hold several rounds of delayed answers
    // from the one-at-a-time stand-in.
    bool waitIdle()
    {
        return session.managerCore->telemetry->signal.waitFor(
            [&] {
                for (const auto& event : session.managerCore->telemetry->events())
                    if (event.type == "SyncBackFill")
                        return true;
                return false;
            },
            std::chrono::seconds(60));
    }

    std::map<std::string, std::string> sentRecord()
    {
        std::map<std::string, std::string> fields;
        for (const auto& event : session.managerCore->telemetry->events())
            if (event.type == "SyncBackFill")
                for (const auto& [key, value] : event.fields)
                    fields[key] = Telemetry::text(value);
        return fields;
    }
};

} // namespace

TEST_F(BackFill, PagesNarrowTheGapUntilTheHighWaterMarkAndForgetIt)
{
    start("50,5,10");
    manager->add({snippet(room, times[4], times[15])});
    ASSERT_TRUE(waitIdle());

    // Three pages of five before the gap's upper end, each starting below the last.
    const auto pages = messages->pages();
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& [id, page] : pages) {
        EXPECT_EQ(id, room);
        EXPECT_EQ(page.size(), 5u);
    }
    const auto queries = session.sent("GET", "activities");
    ASSERT_EQ(queries.size(), 4u); // the fixture's own listing first
    EXPECT_NE(queries[1].query.find("maxDate=" + std::to_string(times[15])), std::string::npos);
    EXPECT_NE(queries[2].query.find("maxDate=" + std::to_string(times[10])), std::string::npos);
    EXPECT_NE(queries[3].query.find("maxDate=" + std::to_string(times[5])), std::string::npos);
    EXPECT_NE(queries[1].query.find("limit=5"), std::string::npos);

    EXPECT_TRUE(manager->pending().empty());
    EXPECT_TRUE(storedCountBecomes(*session.core->store, 0));
    auto record = sentRecord();
    EXPECT_EQ(record["number_of_backfills"], "1");
    EXPECT_EQ(record["number_complete"], "1");
    EXPECT_EQ(record["number_incomplete"], "0");
    EXPECT_EQ(record["number_of_fetches"], "3");
    EXPECT_EQ(record["config_get_activity_count"], "5");
    // Times since 1970 in milliseconds, whole: they do not fit 32 bits.
    EXPECT_EQ(record["earlist_time"], std::to_string(times[4]));
    EXPECT_EQ(record["latest_time"], std::to_string(times[15]));
}

TEST_F(BackFill, NotFoundDropsTheGapAndCountsItComplete)
{
    session.fail(R"({"method": "GET", "path": "/conversation/api/v1/activities", "status": 404})");
    start("50,5,10");
    manager->add({snippet(room, times[0], times[10])});
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(messages->pages().empty());
    EXPECT_TRUE(manager->pending().empty());
    EXPECT_TRUE(storedCountBecomes(*session.core->store, 0));
    EXPECT_EQ(sentRecord()["number_complete"], "1");
    EXPECT_TRUE(session.managerCore->timers->delays().empty());
}

TEST_F(BackFill, ServerErrorsAreRetriedAfterOneFiveAndThirtySeconds)
{
    session.fail(R"({"method": "GET", "path": "/conversation/api/v1/activities", "status": 500, "times": 3})");
    start("50,10,10");
    auto& timers = *session.managerCore->timers;
    manager->add({snippet(room, times[12], times[18])});

    for (uint64_t delay : {1000u, 5000u, 30000u}) {
        ASSERT_TRUE(timers.waitFor(delay)) << delay;
        EXPECT_EQ(timers.delays(), std::vector<uint64_t>{delay});
        // Not yet due: a start finds nothing to send.
        const size_t before = session.sent("GET", "activities").size();
        manager->startBackFills();
        EXPECT_EQ(session.sent("GET", "activities").size(), before);
        clock.advance(static_cast<long>(delay));
        EXPECT_EQ(timers.fire(delay), 1u);
    }
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(messages->pages().size(), 1u);
    EXPECT_EQ(session.sent("GET", "activities").size(), 5u);
    auto record = sentRecord();
    EXPECT_EQ(record["number_failed_fetches"], "3");
    EXPECT_EQ(record["number_complete"], "1");
}

TEST_F(BackFill, AnUnreadableTimeDoesNotCloseTheGap)
{
    const std::string page = R"({"items": [{"id": "6f2f1b8e-0c6a-4f4b-9f76-5d2b7d3a0001", "objectType": "activity",
        "verb": "post", "published": "not a time",
        "actor": {"id": "6f2f1b8e-0c6a-4f4b-9f76-5d2b7d3a0002", "objectType": "person"},
        "object": {"objectType": "comment", "displayName": "x"},
        "target": {"id": ")"
        + room.toTeliqString() + R"(", "objectType": "conversation"}}]})";
    auto rule = web::json::value::object();
    rule["method"] = web::json::value::string("GET");
    rule["path"] = web::json::value::string("/conversation/api/v1/activities");
    rule["json"] = web::json::value::parse(page);
    session.cloud.addFailure(rule);

    start("50,10,10");
    manager->add({snippet(room, times[2], times[18])});
    ASSERT_TRUE(session.managerCore->timers->waitFor(1000));
    ASSERT_EQ(messages->pages().size(), 1u);
    ASSERT_EQ(messages->pages()[0].second.size(), 1u);
    EXPECT_LT(messages->pages()[0].second[0].published, 0);
    // The gap is still there, stored, and waits for its retry.
    const auto pending = manager->pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].to, times[18]);
    EXPECT_EQ(pending[0].retryCount, 1);
    EXPECT_TRUE(storedCountBecomes(*session.core->store, 1));

    // The next page is readable and closes it.
    clock.advance(1000);
    session.managerCore->timers->fire(1000);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(manager->pending().empty());
}

TEST_F(BackFill, APageThatReachesNoFurtherBackClosesTheGap)
{
    // The service answers the same newest activity again: asking again would
    // never end, so the gap is closed.
    const std::string page = R"({"items": [{"id": "6f2f1b8e-0c6a-4f4b-9f76-5d2b7d3a0003", "objectType": "activity",
        "verb": "post", "published": ")"
        + TimeUtils::fromUnixEpochToZulu(times[18]) + R"(",
        "actor": {"id": "6f2f1b8e-0c6a-4f4b-9f76-5d2b7d3a0002", "objectType": "person"},
        "object": {"objectType": "comment", "displayName": "x"},
        "target": {"id": ")"
        + room.toTeliqString() + R"(", "objectType": "conversation"}}]})";
    auto rule = web::json::value::object();
    rule["method"] = web::json::value::string("GET");
    rule["path"] = web::json::value::string("/conversation/api/v1/activities");
    rule["json"] = web::json::value::parse(page);
    session.cloud.addFailure(rule);

    start("50,10,10");
    manager->add({snippet(room, times[2], times[18])});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(messages->pages().size(), 1u);
    EXPECT_EQ(session.sent("GET", "activities").size(), 2u);
    EXPECT_TRUE(manager->pending().empty());
}

TEST_F(BackFill, GapsAreKeptAcrossARestart)
{
    start("50,5,10");
    manager->setStartFlag(false);
    const auto [more, peer] = session.seed(1, 20);
    session.core->service->addRoom(more.front());
    manager->add({snippet(room, times[4], times[15]), snippet(more.front(), 7, 99)});
    // Nothing starts while the event channel is down.
    EXPECT_EQ(session.sent("GET", "activities").size(), 1u);
    ASSERT_TRUE(storedCountBecomes(*session.core->store, 2));
    // The sync moved its high-water mark: the store is kept at the next start.
    std::promise<void> written;
    session.core->store->setValues(
        {{"ConversationHighWaterMark", std::to_string(times[19])}}, false, [&] { written.set_value(); }, true);
    ASSERT_EQ(written.get_future().wait_for(kWait), std::future_status::ready);

    manager.reset();
    ASSERT_TRUE(session.reopenStore());
    start("50,5,10");
    manager->setStartFlag(false);
    manager->populateInternalInitialStateFromPersistencyAsync();
    // The stored gaps come back on the store's result thread; each store
    // round trip below is a chance for that answer to have arrived.
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (manager->pending().size() < 2 && std::chrono::steady_clock::now() < end)
        storedEntries(*session.core->store);
    auto pending = manager->pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].conversationId, room); // the most recent gap first
    EXPECT_EQ(pending[0].from, times[4]);
    EXPECT_EQ(pending[0].to, times[15]);
    EXPECT_EQ(pending[1].from, 7);
    EXPECT_FALSE(pending[0].isActive);
    EXPECT_EQ(pending[0].retryCount, 0);

    manager->setStartFlag(true);
    manager->startBackFills();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(storedCountBecomes(*session.core->store, 0));
    EXPECT_EQ(sentRecord()["number_of_backfills"], "2");
}

TEST_F(BackFill, MaxConcurrentBoundsTheRequestsInFlight)
{
    const auto [others, peer] = session.seed(3, 20);
    for (const auto& id : others)
        session.core->service->addRoom(id);
    // Answers wait, so the requests stay in flight while the test looks.
    session.fail(R"({"method": "GET", "path": "/conversation/api/v1/activities", "delay_ms": 1500, "times": 0})");
    start("50,100,2");
    std::vector<ConversationSyncingSnippet> snippets;
    int64_t upper = clock.now() + 60000;
    for (const auto& id : others)
        snippets.push_back(snippet(id, 0, ++upper));
    snippets.push_back(snippet(room, 0, ++upper));
    manager->add(snippets);

    int active = 0;
    for (const auto& entry : manager->pending())
        active += entry.isActive ? 1 : 0;
    EXPECT_EQ(active, 2);
    ASSERT_TRUE(waitIdle());
    // Each room: one page of its 20 and then an empty page that closes the gap.
    EXPECT_EQ(messages->pages().size(), 8u);
    EXPECT_EQ(sentRecord()["config_max_concurrent"], "2");
}

TEST(BackFillConfig, SettingTextGivesTheConfiguration)
{
    struct Case {
        std::string text;
        bool enabled;
        int32_t sync;
        int32_t page;
        int32_t concurrent;
    };
    const std::vector<Case> cases = {
        {"", false, 50, 100, 10},
        {"false", false, 50, 100, 10},
        {"true", true, 50, 100, 10},
        {"TRUE", true, 50, 100, 10},
        {"1", true, 50, 100, 10},
        {"30,200,5", true, 30, 200, 5},
        {"0,600,100", true, 50, 100, 10},
        {"30,x,", true, 30, 100, 10},
        {"30, 40 ,7,9", true, 30, 40, 7},
        {"499,499,99", true, 499, 499, 99},
        {"500,1,100", true, 50, 1, 10},
    };
    for (const auto& c : cases) {
        const auto config = Sync::parseConfig(c.text);
        EXPECT_EQ(config.enabled, c.enabled) << c.text;
        EXPECT_EQ(config.syncActivityCount, c.sync) << c.text;
        EXPECT_EQ(config.getActivityCount, c.page) << c.text;
        EXPECT_EQ(config.maxConcurrent, c.concurrent) << c.text;
    }
}
