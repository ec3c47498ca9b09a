// The call history: the user-session JSON, the model and its searches, the
// recent calls, and the service against the stand-in (stored records after
// login, catch-up on reconnection, pushed sessions over the event channel).
#include "NotesTestSupport.h"

#include "core/notes/CallHistoryAdapter.h"
#include "core/notes/CallHistoryModel.h"
#include "core/notes/CallHistoryService.h"
#include "core/runtime/TimeUtils.h"

#include <gtest/gtest.h>

using namespace notestest;
using Records = std::vector<std::shared_ptr<model::CallHistoryRecord>>;

namespace {

std::shared_ptr<model::CallHistoryRecord> record(const std::string& session, int64_t start,
    const std::string& room = {}, model::CallHistoryDisposition disposition = model::ANSWERED,
    const std::string& name = "Ann", const std::string& secondary = {}, const std::string& otherId = "other",
    const std::string& owner = {}, model::CallHistoryDirection direction = model::OUTGOING)
{
    return std::make_shared<model::CallHistoryRecord>(room, session, 60000, disposition, direction, 60000, start,
        start + 60000, 2, otherId, name, secondary, "sip:x@example.test", owner);
}

std::vector<std::string> sessionsOf(const Records& records)
{
    std::vector<std::string> ids;
    for (const auto& r : records)
        ids.push_back(r->sessionId);
    return ids;
}

struct Listener : ICallHistoryServiceCallback {
    void onCallHistoryEvent(std::vector<std::string> sessionIds) override { batches.add(std::move(sessionIds)); }
    Inbox<std::vector<std::string>> batches;
};

struct SearchAnswer {
    std::vector<SearchResult> results;
    long next = -1;
    bool complete = false;
};

SearchAnswer search(model::ICallHistoryModel& model, const std::string& query, long from, unsigned limit)
{
    SearchAnswer answer;
    model.searchCallHistory(query, from, limit, [&](const std::vector<SearchResult>& results, long next, bool done) {
        answer = {results, next, done};
    });
    return answer;
}

const std::string kRoomA = "6f1d2c3b-0000-4000-8000-00000000000a";
const std::string kRoomB = "6f1d2c3b-0000-4000-8000-00000000000b";

} // namespace

TEST(CallHistoryJson, SessionsAreReadFieldByField)
{
    struct Case {
        const char* json;
        int64_t duration;
        int32_t participants;
        std::string otherName;
    };
    const std::vector<Case> cases = {
        {R"({"durationSeconds": 12, "participantCount": 3, "other": {"primaryDisplayString": "Bo"}})", 12000, 3, "Bo"},
        {R"({"durationSeconds": 1.5, "participantCount": "3"})", 0, 0, ""},
        {R"({"durationSeconds": "12", "other": {"primaryDisplayString": 7}})", 0, 0, ""},
        {R"([1, 2])", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        transport::AdapterUserSession session;
        CallHistoryAdapter::parseUserSession(json(c.json), session);
        EXPECT_EQ(session.duration, c.duration);
        EXPECT_EQ(session.participantCount, c.participants);
        EXPECT_EQ(session.other.primaryDisplayString, c.otherName);
    }
    transport::AdapterUserSession full;
    CallHistoryAdapter::parseUserSession(json(R"({"id": "r1", "self": {"id": "me", "email": "me@x"}, "sessionId": "s1",
        "startTime": "2026-01-02T03:04:05.006Z", "direction": "INCOMING", "disposition": "answered",
        "joinedDurationSeconds": 2, "links": {"conversationUrl": "https://h/conversations/abc"}})"),
        full);
    EXPECT_EQ(full.selfEmail, "me@x");
    EXPECT_EQ(full.sessionId, "s1");
    EXPECT_EQ(full.joinedDuration, 2000);
    EXPECT_EQ(full.disposition, "answered");
    EXPECT_EQ(full.conversationUrl, "https://h/conversations/abc");
    EXPECT_EQ(model::callHistoryDispositionFromString(full.disposition), model::UNKNOWN_DISPOSITION);
}

TEST(CallHistoryJson, PushedEventsReachListenersOnlyWithSessions)
{
    OfflineSession offline;
    auto adapter = std::make_shared<CallHistoryAdapter>(handleOf(offline.front));
    struct Pushed : ICallHistoryAdapterCallback {
        void onStravenUserSessionEvent(const std::vector<transport::AdapterUserSession>& s) override
        {
            sizes.push_back(s.size());
        }
        std::vector<size_t> sizes;
    };
    auto listener = std::make_shared<Pushed>();
    adapter->registerCallback(listener);
    struct Case {
        const char* event;
        std::vector<size_t> calls;
    };
    const std::vector<Case> cases = {
        {R"({"data": {"eventType": "straven.user_sessions", "userSessions": [{}, {}]}})", {2}},
        {R"({"data": {"userSessions": [{}]}})", {1}},
        {R"({"data": {"eventType": "straven.other", "userSessions": [{}]}})", {}},
        {R"({"data": {"eventType": "straven.user_sessions", "userSessions": null}})", {}},
        {R"({"data": {"eventType": "straven.user_sessions"}})", {}},
        {R"({"data": {"eventType": "straven.user_sessions", "userSessions": []}})", {0}},
        {R"({"data": {"eventType": "straven.user_sessions", "userSessions": {}}})", {0}},
        {R"({"nodata": 1})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        listener->sizes.clear();
        adapter->onHalcynEventArrived(json(c.event));
        EXPECT_EQ(listener->sizes, c.calls);
    }
}

TEST(CallHistoryModel, KeepsTheFirstRecordOfASessionAndStoresOnlyNewOnes)
{
    OfflineSession offline;
    auto model = std::make_shared<model::CallHistoryModel>(offline.handle());
    model->addCallHistoryRecords({record("s1", 10), record("s2", 5), record("s1", 99), record("s3", 5)});
    model->addCallHistoryRecords({record("s2", 7)});
    EXPECT_EQ(sessionsOf(model->getCallHistoryRecords()), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(model->getCallHistoryRecords()[0]->startTime, 10);
    const auto batches = offline.store->storedBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(sessionsOf(batches[0]), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_TRUE(batches[1].empty());
    // The catch-up starts from the newest start, not the oldest.
    EXPECT_EQ(model->getLatestCallHistoryRecord()->sessionId, "s1");

    // A load that only brings known sessions hands on nothing.
    offline.store->stored = {record("s2", 5), record("s4", 1)};
    Records added;
    model->getCallHistoryRecordsFromPersistency(100, [&](const Records& r) { added = r; });
    EXPECT_EQ(sessionsOf(added), std::vector<std::string>{"s4"});
}

TEST(CallHistoryModel, PagedSearchOverRoomsAndPeople)
{
    OfflineSession offline;
    auto& rooms = *offline.core->conversations;
    rooms.addRoom(teliq::guid(kRoomA), "Weekly Planning Review");
    rooms.addRoom(teliq::guid(kRoomB), ""); // title still encrypted
    auto model = std::make_shared<model::CallHistoryModel>(offline.handle());
    model->addCallHistoryRecords({record("s1", 1, kRoomA, model::ANSWERED, "Zed"), record("s2", 2, kRoomA),
        record("s3", 3, kRoomB, model::ANSWERED, "Planner"), record("s4", 4, "", model::ANSWERED, "Maria Plant"),
        record("s5", 5, "", model::ANSWERED, "Maria Plant"), record("s6", 6, "", model::ANSWERED, "Otto Plan")});

    struct Case {
        std::string query;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"PLA", {"Weekly Planning Review", "Maria Plant", "Otto Plan"}}, // a word start in a title; inside names
        {"eek", {}}, // inside a title word finds nothing
        {"ria pl", {"Maria Plant"}},
        {"review weekly", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto answer = search(*model, c.query, 0, 20);
        std::vector<std::string> texts;
        for (const auto& r : answer.results)
            texts.push_back(r.hitString);
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(answer.complete);
    }
    const auto roomHit = search(*model, "plan", 0, 20).results.at(0);
    EXPECT_EQ(roomHit.itemId, teliq::guid(kRoomA));
    EXPECT_EQ(roomHit.hitType, RoomTitleHit);
    ASSERT_FALSE(roomHit.hitPositions.empty());
    EXPECT_EQ(roomHit.hitPositions[0].start, 7u);

    // Paging: limit 2 stops after the second match; the rest comes from there.
    const auto first = search(*model, "pla", 0, 2);
    ASSERT_EQ(first.results.size(), 2u);
    EXPECT_FALSE(first.complete);
    EXPECT_EQ(first.next, 4);
    // A page checks duplicates only among its own results.
    const auto rest = search(*model, "pla", first.next, 2);
    ASSERT_EQ(rest.results.size(), 2u);
    EXPECT_EQ(rest.results[1].hitString, "Otto Plan");
    EXPECT_TRUE(rest.complete);
    const auto end = search(*model, "pla", 6, 2);
    EXPECT_TRUE(end.results.empty());
    EXPECT_TRUE(end.complete);

    // The hint: the secondary text of the first record with both texts.
    model->addCallHistoryRecords({record("h1", 9, "", model::MISSED, "", "+1 555 0100"),
        record("h2", 9, "", model::MISSED, "Desk", "+1 555 0199")});
    EXPECT_EQ(model->searchCallHistoryForHint("555"), "+1 555 0199");
    EXPECT_EQ(model->searchCallHistoryForHint(""), "");
}

// The conversation service may take locks of its own that lead back to the
// model; the search must not hold the model's lock while it asks.
TEST(CallHistoryModel, SearchAsksTheConversationServiceWithoutTheModelLock)
{
    struct ReentrantConversations : Conversations {
        std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
        {
            auto target = model.lock();
            if (target) {
                auto other
                    = std::async(std::launch::async, [target] { return target->getCallHistoryRecords().size(); });
                reached = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                if (reached)
                    other.get();
            }
            return Conversations::getConversation(id);
        }
        std::weak_ptr<model::CallHistoryModel> model;
        std::atomic<bool> reached{false};
    };
    OfflineSession offline;
    auto conversations = std::make_shared<ReentrantConversations>();
    offline.core->conversations = conversations;
    auto model = std::make_shared<model::CallHistoryModel>(offline.handle());
    conversations->model = model;
    model->addCallHistoryRecords({record("s1", 1, kRoomA, model::ANSWERED, "Ann")});
    const auto answer = search(*model, "ann", 0, 5);
    EXPECT_TRUE(conversations->reached);
    EXPECT_EQ(answer.results.size(), 1u);
}

TEST(CallHistoryService, QueriesAndRecentCalls)
{
    OfflineSession offline;
    auto service = std::make_shared<CallHistoryService>(offline.handle());
    service->initService();
    offline.core->contacts->setSelf(teliq::guid("00000000-0000-4000-8000-00000000beef"));
    offline.core->conversations->addRoom(teliq::guid(kRoomB), "Known room");

    const std::string self = "00000000-0000-4000-8000-00000000beef";
    auto listener = std::make_shared<Listener>();
    service->registerCallback(listener);
    auto session
        = [](const std::string& id, const std::string& room, const std::string& disposition, const std::string& other,
              const std::string& name, const std::string& end, int count = 2, const std::string& owner = {}) {
              transport::AdapterUserSession s;
              s.sessionId = id;
              s.conversationUrl = room.empty() ? "" : "https://conv.example/conversations/" + room;
              s.disposition = disposition;
              s.direction = "INCOMING";
              s.participantCount = count;
              s.other.id = other;
              s.other.primaryDisplayString = name;
              s.other.ownerId = owner;
              s.startTime = "2026-01-01T00:00:00.000Z";
              s.endTime = end;
              return s;
          };
    service->onStravenUserSessionEvent({
        session("a1", kRoomA, "ANSWERED", "p1", "Room call", "2026-01-01T00:01:00.000Z"),
        session("a2", kRoomA, "ANSWERED", "p1", "Room call", "2026-01-01T00:02:00.000Z"),
        session("p1", "", "INITIATED", "bob", "Bob", "2026-01-01T00:03:00.000Z"),
        session("c1", "", "DECLINED", "carl", "Carl", "2026-01-01T00:09:00.000Z"),
        session("m1", "", "MISSED", "dana", "Dana", "2026-01-01T00:09:00.000Z"),
        session("o1", "", "ANSWERED", "own", "My phone", "2026-01-01T00:09:00.000Z", 2, self),
        session("u1", "5b0a0000-0000-4000-8000-000000000001", "ANSWERED", "x", "", "2026-01-01T00:09:00.000Z"),
        session("k1", kRoomB, "ANSWERED", "y", "", "2026-01-01T00:04:00.000Z"),
        session("solo", "", "ANSWERED", "z", "Zed", "2026-01-01T00:04:00.000Z", 1),
        session("x1", "", "answered", "", "Nobody", "2026-01-01T00:04:00.000Z"),
    });
    ASSERT_TRUE(listener->batches.waitCount(1));
    // Sessions with one participant or without another party are dropped.
    EXPECT_EQ(
        listener->batches.values()[0], (std::vector<std::string>{"a1", "a2", "p1", "c1", "m1", "o1", "u1", "k1"}));
    EXPECT_EQ(sessionsOf(service->getCallHistoryRecordsWithDisposition(model::MISSED)), std::vector<std::string>{"m1"});
    EXPECT_EQ(service->getCallHistoryRecordsWithDirection(model::INCOMING).size(), 8u);
    EXPECT_EQ(service->getCallHistoryRecord("k1")->conversationId, kRoomB);
    EXPECT_EQ(service->getCallHistoryRecord("k1")->endTime, 1767225840000);
    EXPECT_EQ(service->getCallHistoryRecord("nope"), nullptr);

    // Room first (two calls), then the later of the single ones; declined,
    // missed, own devices and unknown rooms without names never.
    EXPECT_EQ(sessionsOf(service->getRecentRecords(3)), (std::vector<std::string>{"a1", "k1", "p1"}));
    EXPECT_EQ(sessionsOf(service->getRecentRecords(1)), std::vector<std::string>{"a1"});

    // A batch of known and dropped sessions still reaches the listeners.
    service->onStravenUserSessionEvent(
        {session("a1", kRoomA, "MISSED", "p1", "Again", "x"), session("solo2", "", "ANSWERED", "z", "Zed", "x", 0)});
    ASSERT_TRUE(listener->batches.waitCount(2));
    EXPECT_EQ(listener->batches.values()[1], std::vector<std::string>{"a1"});
    EXPECT_EQ(service->getCallHistoryRecord("a1")->disposition, model::ANSWERED);
    EXPECT_TRUE(service->onExit([](bool) { FAIL() << "not to be called"; }));
    EXPECT_FALSE(service->processProtocolUri("teliq://anything"));
}

TEST(CallHistoryStandIn, StoredRecordsCatchUpAndPushedSessions)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn());
    // 120 stored records, the newest starting an hour ago.
    const int64_t hourAgo = TimeUtils::getNowUTC() - 3600000;
    Records stored;
    for (int i = 0; i < 120; ++i)
        stored.push_back(record("stored-" + std::to_string(i), hourAgo - (119 - i) * 60000));
    session.core->store->storeCallHistoryRecordAsync(stored);

    auto service = std::make_shared<CallHistoryService>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
    service->initService();
    auto listener = std::make_shared<Listener>();
    service->registerCallback(listener);
    service->populateInternalInitialStateFromPersistencyAsync();
    ASSERT_TRUE(listener->batches.waitCount(1));
    EXPECT_EQ(listener->batches.values()[0].size(), 100u);
    EXPECT_EQ(service->getCallHistoryRecords().size(), 100u);

    // Sessions on the server, all after the newest stored one.
    const auto seeded = session.admin("POST", "/admin/callhistory/sessions",
        json(R"({"user": ")" + session.self.toTeliqString()
            + R"(", "sessions": [{"other": {"id": "o1", "primaryDisplayString": "Olga"}}, {"disposition": "MISSED", "other": {"id": "o2", "primaryDisplayString": "Oleg"}}]})"));
    ASSERT_EQ(seeded.at("sessions").size(), 2u);
    session.cloud.clearRequests();
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(listener->batches.waitCount(2));
    EXPECT_EQ(listener->batches.values()[1].size(), 2u);
    const auto requests = session.cloud.requests("/straven/api/v1/history/userSessions");
    ASSERT_EQ(requests.size(), 1u);
    const std::string query = requests[0].path + "?" + requests[0].query;
    EXPECT_NE(query.find("from=" + TimeUtils::fromUnixEpochToZulu(hourAgo) + "&to="), std::string::npos) << query;
    EXPECT_NE(query.find("&limit=100"), std::string::npos) << query;
    ASSERT_TRUE(session.logs.capture->waitFor("Call history sync finished"));
    EXPECT_FALSE(service->isSyncing());

    // A failed catch-up ends the sync, so the next reconnection asks again.
    session.cloud.addFailure(
        json(R"({"path_prefix": "/straven/api/v1/history/userSessions", "status": 500, "times": 1})"));
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(session.logs.capture->waitFor("Error in http response to call history request"));
    ASSERT_TRUE(session.lines->waitCount("Call history sync finished", 2));
    EXPECT_FALSE(service->isSyncing());
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(listener->batches.waitCount(3));
    EXPECT_EQ(session.cloud.requests("/straven/api/v1/history/userSessions").size(), 3u);

    // Pushed over the event channel.
    session.admin("POST", "/admin/callhistory/sessions",
        json(R"({"user": ")" + session.self.toTeliqString() + R"(", "generate": 3, "push": true})"));
    ASSERT_TRUE(listener->batches.waitCount(4));
    EXPECT_EQ(listener->batches.values()[3].size(), 3u);
    EXPECT_EQ(service->getCallHistoryRecords().size(), 105u);
}
