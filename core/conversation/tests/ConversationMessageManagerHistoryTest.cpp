// History of a room through the message manager, on the stand-in with real
// keys and the keyed store: pages of older messages from the store first and
// then from the server, each fetch completed exactly once; and activities the
// service withheld, recovered through the room's vector counters, decrypted
// and announced.
#include "core/conversation/tests/IncomingTestSupport.h"
#include "core/runtime/TimeUtils.h"

using namespace mgrtest;

namespace {

struct MessageHistory : ::testing::Test {
    Session session;
    std::unique_ptr<MessagesWorld> world;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;

    void start(int activities)
    {
        useClockedService(session);
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        const auto seeded = session.seed(1, activities);
        roomId = seeded.first.front();
        peer = seeded.second;
        world = std::make_unique<MessagesWorld>(session);
        room = world->addServerRoom(roomId, {session.self, peer});
    }

    ConversationMessageManager& messages() { return *world->messages; }
    size_t pageRequests() { return session.sent("GET", "activities").size(); }

    // Fetches and waits for the one completion.
    bool fetch(int64_t time, bool backward)
    {
        auto done = std::make_shared<Calls<bool>>();
        messages().fetchMoreMessages(roomId, time, backward, [done](bool ok) { done->add(ok); });
        EXPECT_TRUE(done->wait()) << "the fetch never completed";
        const auto values = done->values();
        return values.size() == 1 && values.front();
    }
    int64_t oldest()
    {
        const auto held = room->getMessages();
        return held.empty() ? 0 : held.front()->publishedTime;
    }
    std::string arrivals() { return "messages " + roomId.toTeliqString() + " "; }
    bool allDecrypted()
    {
        return world->recorder->signal.waitFor([&] {
            for (const auto& message : room->getMessages())
                if (message->decryptionState != model::Message::Decrypted)
                    return false;
            return true;
        });
    }
};

} // namespace

// The newest messages come from the server, then older pages; once they are
// stored, a page comes from the store alone and completes like the others.
TEST_F(MessageHistory, PagesFromTheStoreThenTheServer)
{
    ASSERT_NO_FATAL_FAILURE(start(250));
    const auto now = static_cast<int64_t>(TimeUtils::getNowUTC());

    // Forward from now: the newest stretch, reaching the present.
    ASSERT_TRUE(fetch(now, false));
    ASSERT_EQ(pageRequests(), 1u);
    const auto newest = room->getMessageCount();
    ASSERT_GT(newest, 0u);
    EXPECT_EQ(world->recorder->count(arrivals() + std::to_string(newest) + " 0"), 1);

    // Backward from the oldest held: a page of the server, the store has none older.
    ASSERT_TRUE(fetch(oldest(), true));
    EXPECT_EQ(pageRequests(), 2u);
    const auto held = room->getMessageCount();
    EXPECT_GE(held, newest + 99) << "a page of the server, less what was held";
    const auto last = room->getMessages().back();
    ASSERT_TRUE(allDecrypted()) << "every fetched message is decrypted";

    // As after a restart: nothing in memory, everything stored. A full page
    // comes from the store without a server request, and still completes.
    room->setMessages({});
    room->setInMemoryIntervals({});
    world->recorder->clear();
    ASSERT_TRUE(fetch(now, true));
    EXPECT_EQ(pageRequests(), 2u) << "the store had a full page";
    EXPECT_EQ(room->getMessageCount(), 100u);
    EXPECT_EQ(world->recorder->count(arrivals() + "100 0"), 1);
    EXPECT_EQ(room->getMessages().back()->messageId, last->messageId);

    // Back through what is stored, page by page, until the store runs out
    // and the server is asked again, from the edge of what is held.
    for (int i = 0; i < 3 && pageRequests() == 2u; ++i)
        ASSERT_TRUE(fetch(oldest(), true));
    EXPECT_EQ(pageRequests(), 3u);
    EXPECT_GE(room->getMessageCount(), held);
}

// A fetch equal to one under way makes no request of its own; both callers
// hear the outcome once. Fetches inside what is loaded, or before the start
// of the room, complete at once.
TEST_F(MessageHistory, EveryFetchCompletesOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(30));
    const auto now = static_cast<int64_t>(TimeUtils::getNowUTC());
    // Slows the server so that the second request surely meets the first.
    session.fail(R"({"method": "GET", "path_prefix": "/conversation/api/v1/activities", "delay_ms": 300})");
    auto first = std::make_shared<Calls<bool>>();
    auto second = std::make_shared<Calls<bool>>();
    messages().fetchMoreMessages(roomId, now, false, [first](bool ok) { first->add(ok); });
    messages().fetchMoreMessages(roomId, now, false, [second](bool ok) { second->add(ok); });
    ASSERT_TRUE(first->wait());
    ASSERT_TRUE(second->wait());
    EXPECT_EQ(pageRequests(), 1u);
    EXPECT_TRUE(session.logs.capture->waitFor("as there is already a pending request for this conversation."));

    // Strictly inside a loaded stretch that ends before the present.
    const auto messagesHeld = room->getMessages();
    ASSERT_GE(messagesHeld.size(), 3u);
    room->setInMemoryIntervals(
        {model::Interval(messagesHeld.front()->publishedTime, messagesHeld.back()->publishedTime)});
    auto inside = std::make_shared<Calls<bool>>();
    messages().fetchMoreMessages(roomId, messagesHeld[1]->publishedTime, true, [inside](bool ok) { inside->add(ok); });
    EXPECT_EQ(inside->values(), std::vector<bool>{true});

    // An unknown room, and a failed page.
    auto unknown = std::make_shared<Calls<bool>>();
    messages().fetchMoreMessages(teliq::guid::generateGuid(), now, true, [unknown](bool ok) { unknown->add(ok); });
    EXPECT_EQ(unknown->values(), std::vector<bool>{false});
    session.cloud.clearFailures();
    session.fail(R"({"method": "GET", "path_prefix": "/conversation/api/v1/activities", "status": 500, "times": 0})");
    room->setInMemoryIntervals({});
    EXPECT_FALSE(fetch(messagesHeld.front()->publishedTime - 10, true));
    EXPECT_EQ(first->values().size(), 1u);
    EXPECT_EQ(second->values().size(), 1u);
}

// Activities the service withheld are fetched for the room's missing counter
// range once the timer fires, then stored, decrypted and announced; the
// room's indicator goes on while they are fetched and off after.
TEST_F(MessageHistory, WithheldActivitiesRecoveredByCounters)
{
    ASSERT_NO_FATAL_FAILURE(start(2));
    auto body = web::json::value::object();
    body["room"] = web::json::value::string(roomId.toTeliqString());
    body["withhold"] = web::json::value::number(2);
    const auto counters = session.cloud.admin("POST", "/admin/conversation/counters", body);
    std::vector<teliq::guid> withheld;
    for (int i = 0; i < 2; ++i) {
        auto text = web::json::value::object();
        text["text"] = web::json::value::string("withheld " + std::to_string(i));
        withheld.emplace_back(session.act(peer, "post", roomId, text).at("id").as_string());
    }
    VectorClock::ClockRange range;
    range.clockName = counters.at("dataCenter").as_string();
    range.lower = counters.at("counter").as_number().to_uint64() + 1;
    range.upper = range.lower + 2;
    room->setMissingClocks({range});

    // Without vector clocks nothing is fetched.
    messages().fetchMissingMessages(roomId);
    EXPECT_EQ(world->recorder->count("missing"), 0);

    world->service->vectorClocks = true;
    world->factory->getMissingMessageManager().get_shared()->enable(true);
    messages().syncMissingMessages();
    EXPECT_EQ(world->recorder->calls(), std::vector<std::string>{"missing " + roomId.toTeliqString() + " 1"});
    EXPECT_TRUE(room->isMissingMessages.load());
    auto& timers = *session.managerCore->timers;
    ASSERT_TRUE(timers.waitFor(10000));
    timers.fire(10000);

    ASSERT_TRUE(world->recorder->waitFor(arrivals() + "2 0")) << [&] {
        std::string text;
        for (const auto& call : world->recorder->calls())
            text += call + "\n";
        for (const auto& line : session.logs.capture->lines())
            if (line.find("issing") != std::string::npos || line.find("ssertion") != std::string::npos)
                text += line + "\n";
        return text;
    }();
    for (const auto& id : withheld) {
        auto message = world->waitDecrypted(room, id);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text.rfind("withheld ", 0), 0u);
    }
    ASSERT_TRUE(world->recorder->waitFor("missing " + roomId.toTeliqString() + " 0"));
    EXPECT_FALSE(room->isMissingMessages.load());
}
