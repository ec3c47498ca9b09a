// The team service against the stand-in's teams over real HTTPS and the real
// event channel, with the real key service and a real store file: syncs and
// their high-water mark, a restart from the stored teams, creation (with the
// 401 resend), joins, leaves, archiving with undo, renames, moving rooms, the
// pushed activities and title decryption.
#include "TeamsTestSupport.h"

#include "core/model/EncryptionKey.h"

#include <gtest/gtest.h>

using namespace teamstest;

namespace {

const char* const kTeamsPath = "/conversation/api/v1/teams";
const char* const kActivitiesPath = "/conversation/api/v1/activities";
// Milliseconds a refused answer is held back, so the optimistic state can be seen first.
constexpr int kHold = 500;

// Sees each pushed activity after the team service has handled it (it
// registers later, and listeners run in order on one thread).
struct ActivityMarker : ITeamAdapterCallback {
    void onActivityArrived(const transport::AdapterActivity& activity) override
    {
        seen.add(std::to_string(static_cast<int>(activity.type)) + ":" + activity.activityId.toTeliqString());
    }
    bool saw(const std::string& id)
    {
        return seen.waitUntil([&] {
            for (const auto& value : seen.values())
                if (value.size() > id.size() && value.compare(value.size() - id.size(), id.size(), id) == 0)
                    return true;
            return false;
        });
    }
    // Waits for n handled activities of that verb.
    bool sawType(transport::ActivityType type, size_t n = 1)
    {
        const std::string prefix = std::to_string(static_cast<int>(type)) + ":";
        return seen.waitUntil([&] {
            size_t count = 0;
            for (const auto& value : seen.values())
                count += value.rfind(prefix, 0) == 0;
            return count >= n;
        });
    }
    Inbox<std::string> seen;
};

struct TeamsStandIn : ::testing::Test {
    Session session;
    std::shared_ptr<ActivityMarker> marker = std::make_shared<ActivityMarker>();
    std::shared_ptr<ClockedTeamService> service;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        service = makeService();
    }

    std::shared_ptr<ClockedTeamService> makeService()
    {
        auto made = std::make_shared<ClockedTeamService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
        made->initService();
        made->registerCallback(listener);
        made->adapter()->registerCallback(marker);
        session.core->relay->target = made;
        return made;
    }

    // Teams of the signed-in user on the stand-in; every room's title is
    // "Room R of team N", every team's "Seeded team N".
    std::vector<teliq::guid> seed(int teams, int rooms, int joined, const std::vector<std::string>& members = {})
    {
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(text(session.self));
        body["teams"] = web::json::value::number(teams);
        body["rooms"] = web::json::value::number(rooms);
        body["joined"] = web::json::value::number(joined);
        auto list = web::json::value::array();
        for (size_t i = 0; i < members.size(); ++i)
            list[i] = web::json::value::string(members[i]);
        body["members"] = list;
        std::vector<teliq::guid> ids;
        const auto answer = session.admin("POST", "/admin/teams/seed", body);
        for (const auto& id : answer.at("teams").as_array())
            ids.emplace_back(id.as_string());
        return ids;
    }

    // Runs one full sync and waits until every team's title is readable.
    void sync(size_t teams)
    {
        const size_t before = listener->count(arrivedLine());
        service->syncTeams();
        ASSERT_TRUE(listener->events.waitUntil([&] { return arrivals() > before; }));
        ASSERT_TRUE(listener->events.waitUntil([&] { return decrypted() >= teams; })) << decrypted();
    }

    size_t arrivals()
    {
        size_t n = 0;
        for (const auto& line : listener->events.values())
            n += line.rfind("arrived", 0) == 0;
        return n;
    }
    static std::string arrivedLine() { return "arrived"; }

    size_t decrypted()
    {
        size_t n = 0;
        for (const auto& team : service->getTeams())
            n += team->isDecrypted && team->getTitle().rfind("Seeded team", 0) == 0;
        return n;
    }

    bool waitFor(const std::function<bool()>& done) { return listener->events.waitUntil(done); }

    std::vector<localcloud::RecordedRequest> requests(const std::string& method, const std::string& prefix)
    {
        std::vector<localcloud::RecordedRequest> out;
        for (auto& request : session.cloud.requests(prefix))
            if (request.method == method)
                out.push_back(std::move(request));
        return out;
    }

    // The next request(s) of that method and path are refused; a delay holds
    // the answer back so that the state before it can be looked at.
    void fail(const std::string& method, const std::string& path, int status, int times = 1, int delayMs = 0)
    {
        session.cloud.addFailure(
            json(R"({"method": ")" + method + R"(", "path": ")" + path + R"(", "status": )" + std::to_string(status)
                + R"(, "times": )" + std::to_string(times) + R"(, "delay_ms": )" + std::to_string(delayMs) + "}"));
    }

    // A room of the team by its position in the seeded order (0: the general room).
    std::shared_ptr<model::Conversation> room(const teliq::guid& team, const std::string& title)
    {
        auto held = service->getTeam(team);
        if (!held)
            return nullptr;
        for (const auto& r : held->getRooms())
            if (r->getTitle() == title)
                return r;
        return nullptr;
    }

    // Waits until every seeded room of the teams reads its plain title.
    bool readable(const std::vector<teliq::guid>& teams, int rooms)
    {
        return waitFor([&] {
            for (size_t t = 0; t < teams.size(); ++t)
                for (int r = 1; r <= rooms; ++r)
                    if (!room(teams[t], "Room " + std::to_string(r) + " of team " + std::to_string(t + 1)))
                        return false;
            return true;
        });
    }

    // Pushes one "conversation.activity" to the signed-in user and waits
    // until the team service has seen it.
    void push(const web::json::value& activity)
    {
        auto data = web::json::value::object();
        data["eventType"] = web::json::value::string("conversation.activity");
        data["activity"] = activity;
        auto event = web::json::value::object();
        event["data"] = data;
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(text(session.self));
        body["event"] = event;
        const std::string id = activity.at("id").as_string();
        session.admin("POST", "/admin/events", body);
        ASSERT_TRUE(marker->saw(id));
    }

    bool waitLog(const std::string& line) { return session.logs.capture->waitFor(line); }
    // Log lines holding any of the texts, for failure messages.
    std::string dump(const std::vector<std::string>& texts)
    {
        std::string out;
        for (const auto& line : session.logs.capture->lines())
            for (const auto& text : texts)
                if (line.rfind("Trace", 0) != 0 && line.find(text) != std::string::npos) {
                    out += line.substr(0, 400) + "\n";
                    break;
                }
        return out;
    }
    int logCount(const std::string& line) { return session.logs.capture->count(line); }
};

web::json::value activityJson(
    const std::string& verb, const teliq::guid& actor, const web::json::value& object, const web::json::value& target)
{
    auto activity = web::json::value::object();
    activity["id"] = web::json::value::string(text(teliq::guid::generateGuid()));
    activity["objectType"] = web::json::value::string("activity");
    activity["verb"] = web::json::value::string(verb);
    activity["published"] = web::json::value::string("2026-01-01T00:00:00.000Z");
    auto person = web::json::value::object();
    person["objectType"] = web::json::value::string("person");
    person["id"] = web::json::value::string(text(actor));
    activity["actor"] = person;
    activity["object"] = object;
    activity["target"] = target;
    return activity;
}

web::json::value ref(const std::string& type, const teliq::guid& id)
{
    auto value = web::json::value::object();
    value["objectType"] = web::json::value::string(type);
    value["id"] = web::json::value::string(text(id));
    return value;
}

} // namespace

TEST_F(TeamsStandIn, FirstSyncSendsSinceZeroDecryptsLaterAndStoresTheMarkFiveHoursBack)
{
    const auto ids = seed(2, 3, 2);
    service->clock = 1800000000000;
    // The key service answers later, on its own thread: titles start encrypted.
    ASSERT_NO_FATAL_FAILURE(sync(2));
    const auto gets = requests("GET", kTeamsPath);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_NE(gets[0].query.find("includeNonJoinedTeamConversationsSinceDate=0"), std::string::npos);
    EXPECT_NE(gets[0].query.find("includeTeamConversations=true"), std::string::npos);
    EXPECT_TRUE(listener->count("arrived:" + text(ids[0]) + ":" + text(ids[1])) == 1
        || listener->count("arrived:" + text(ids[1]) + ":" + text(ids[0])) == 1);

    auto team = service->getTeam(ids[0]);
    ASSERT_TRUE(team);
    EXPECT_TRUE(team->isSelfModerator);
    EXPECT_FALSE(team->getEncryptionKeyUrl().empty());
    EXPECT_EQ(team->getGeneralConversationId(), ids[0]);
    ASSERT_TRUE(readable(ids, 3));
    EXPECT_TRUE(room(ids[0], "Room 1 of team 1")->isJoined);
    EXPECT_FALSE(room(ids[0], "Room 3 of team 1")->isJoined);
    EXPECT_TRUE(team->getSummary().rfind("Summary of team", 0) == 0);
    EXPECT_EQ(service->getUnjoinedTeamRooms(true, false).size(), 2u);
    // A room is found by its id alone, in any team.
    const auto roomId = room(ids[1], "Room 2 of team 2")->getConversationId();
    EXPECT_EQ(service->getTeamRoom(roomId)->getTeam(), service->getTeam(ids[1]));
    EXPECT_EQ(service->getTeamRoom(ids[0], roomId), nullptr);

    EXPECT_EQ(service->model()->getTeamsHighWaterMark(), 1800000000000 - 18000000);
    EXPECT_EQ(session.core->store->getValue("TeamsHighWaterMark"), std::to_string(1800000000000 - 18000000));

    // The next sync asks from the mark on; an earlier clock never lowers it.
    service->clock = 1700000000000;
    const size_t before = arrivals();
    service->syncTeams();
    ASSERT_TRUE(waitFor([&] { return arrivals() > before; }));
    const auto again = requests("GET", kTeamsPath);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[1].query.find("SinceDate=" + std::to_string(1800000000000 - 18000000)), std::string::npos);
    EXPECT_TRUE(waitLog("Attempting to set the teams high watermark to a lower value than before"));
    EXPECT_EQ(service->model()->getTeamsHighWaterMark(), 1800000000000 - 18000000);
}

TEST_F(TeamsStandIn, ASyncWhileOneRunsIsDroppedAndEveryEndingLetsTheNextOneGo)
{
    seed(1, 1, 1);
    // The answer is held back, so the second request meets the first in flight.
    session.cloud.addFailure(
        json(R"({"method": "GET", "path_prefix": "/conversation/api/v1/teams", "delay_ms": 400})"));
    service->syncTeams();
    service->syncTeams();
    EXPECT_TRUE(waitLog("Already syncing teams, ignore subsequent syncing request."));
    ASSERT_TRUE(waitFor([&] { return arrivals() == 1; }));
    EXPECT_EQ(requests("GET", kTeamsPath).size(), 1u);

    struct Case {
        const char* name;
        std::string rule;
        const char* log;
    };
    // A refused answer, and an answer whose second team cannot be read: both
    // end the sync, and the readable team is still applied.
    const std::vector<Case> cases = {
        {"refused", R"({"method": "GET", "path_prefix": "/conversation/api/v1/teams", "status": 400})",
            "Failed to Sync teams with the server!"},
        {"unreadable team",
            R"({"method": "GET", "path_prefix": "/conversation/api/v1/teams", "json": {"items": [{"objectType": "team", "id": ")"
                + text(teliq::guid::generateGuid()) + R"(", "conversations": {"items": []}}, {"id": 7}]}})",
            "Skipping a team that cannot be read"},
    };
    const int64_t mark = service->model()->getTeamsHighWaterMark();
    auto& lines = *session.lines;
    for (const auto& c : cases) {
        session.cloud.clearFailures();
        session.cloud.addFailure(json(c.rule));
        const int ended = lines.count(c.log);
        service->syncTeams();
        ASSERT_TRUE(lines.waitUntil([&] { return lines.count(c.log) > ended; })) << c.name;
        // The ending cleared the flag: asking again soon sends a new request
        // (each refused attempt writes a line, which brings the next one).
        session.cloud.clearFailures();
        const int kicks = lines.count("Kicking off team syncing");
        const size_t arrived = arrivals();
        ASSERT_TRUE(lines.waitUntil([&] {
            if (lines.count("Kicking off team syncing") > kicks)
                return true;
            service->syncTeams();
            return false;
        })) << c.name;
        ASSERT_TRUE(waitFor([&] { return arrivals() > arrived; })) << c.name;
    }
    EXPECT_GE(service->model()->getTeamsHighWaterMark(), mark);
}

TEST_F(TeamsStandIn, AServiceStartedAgainLoadsTheStoredTeamsAndSyncsFromTheStoredMark)
{
    const auto ids = seed(1, 2, 1);
    service->clock = 1800000000000;
    const int teamChanges = listener->count("changed:" + text(ids[0]));
    ASSERT_NO_FATAL_FAILURE(sync(1));
    // Every title read, so the store holds the plain texts.
    ASSERT_TRUE(readable(ids, 2));
    // A title reads plain in memory a moment before its store write is
    // queued; the announcement comes after that write, so wait for it before
    // the flush below.
    std::vector<std::string> roomLines;
    for (const char* title : {"Room 1 of team 1", "Room 2 of team 1"})
        roomLines.push_back("rooms-changed:" + text(ids[0]) + ":" + text(room(ids[0], title)->getConversationId()));
    ASSERT_TRUE(listener->events.waitUntil([&] {
        if (listener->count("changed:" + text(ids[0])) <= teamChanges)
            return false;
        for (const auto& line : roomLines)
            if (listener->count(line) == 0)
                return false;
        return true;
    })) << dump({"eam"});

    // A new service over the same store file: the store hands over what it holds.
    ASSERT_NO_FATAL_FAILURE(session.flushStore());
    service.reset();
    service = makeService();
    std::promise<int> loaded;
    session.core->store->getConversationsAsync(
        0, [&](int status, std::vector<std::shared_ptr<model::Conversation>>&&, const auto&, const auto&) {
            loaded.set_value(status);
        });
    auto done = loaded.get_future();
    ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
    ASSERT_EQ(done.get(), 0);
    auto team = service->getTeam(ids[0]);
    ASSERT_TRUE(team) << dump({"eam", "Error", "Warn"});
    EXPECT_EQ(team->getTitle(), "Seeded team 1");
    EXPECT_TRUE(team->isDecrypted);
    EXPECT_TRUE(team->isSelfModerator);
    EXPECT_EQ(team->getRooms().size(), 3u);
    ASSERT_TRUE(room(ids[0], "Room 1 of team 1"));
    EXPECT_TRUE(room(ids[0], "Room 1 of team 1")->isJoined);
    EXPECT_FALSE(room(ids[0], "Room 2 of team 1")->isJoined);
    EXPECT_TRUE(listener->count("arrived:" + text(ids[0])) >= 2);

    const size_t before = arrivals();
    service->syncTeams();
    ASSERT_TRUE(waitFor([&] { return arrivals() > before; }));
    EXPECT_NE(requests("GET", kTeamsPath).back().query.find("SinceDate=" + std::to_string(1800000000000 - 18000000)),
        std::string::npos);
    // The known team is updated in place, not added twice.
    EXPECT_EQ(service->getTeams().size(), 1u);
    EXPECT_EQ(service->getTeam(ids[0]), team);
}

TEST_F(TeamsStandIn, CreationSwapsTheTemporaryIdAndA401IsResentOnceWithAFreshMessage)
{
    // One 401: the request goes again with a new key-service message and succeeds.
    session.cloud.addFailure(json(R"({"method": "POST", "path": "/conversation/api/v1/teams", "unauthorized": true})"));
    auto team = service->createTeam("Launch", "All about it");
    ASSERT_TRUE(team);
    const teliq::guid temporaryId = team->getId();
    EXPECT_TRUE(team->isDecrypted);
    EXPECT_EQ(team->getColor(), TeamService::kNewTeamColor);
    EXPECT_EQ(listener->count("arrived:" + text(temporaryId)), 1);
    ASSERT_TRUE(waitFor([&] { return team->getId() != temporaryId; }));
    const teliq::guid serverId = team->getId();
    EXPECT_TRUE(listener->saw("team-id:" + text(serverId) + ":" + text(temporaryId)));
    EXPECT_TRUE(listener->saw("arrived:" + text(serverId)));
    const auto posts = requests("POST", kTeamsPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(json(posts[0].body).at("kmsMessage").as_string(), json(posts[1].body).at("kmsMessage").as_string());
    const auto body = json(posts[1].body);
    EXPECT_NE(body.at("displayName").as_string(), "Launch");
    EXPECT_EQ(body.at("encryptionKeyUrl").as_string(), body.at("defaultActivityEncryptionKeyUrl").as_string());
    EXPECT_EQ(service->getTeam(temporaryId), nullptr);
    EXPECT_EQ(service->getTeam(serverId), team);
    EXPECT_EQ(team->getTitle(), "Launch");
    EXPECT_TRUE(marker->sawType(transport::ActivityType::CREATE));

    // Two 401s: one resend only, then the temporary team goes.
    session.cloud.addFailure(
        json(R"({"method": "POST", "path": "/conversation/api/v1/teams", "unauthorized": true, "times": 2})"));
    auto refused = service->createTeam("Refused", "");
    const teliq::guid refusedId = refused->getId();
    ASSERT_TRUE(listener->saw("removed:" + text(refusedId)));
    EXPECT_EQ(requests("POST", kTeamsPath).size(), 4u);
    EXPECT_EQ(service->getTeam(refusedId), nullptr);
    EXPECT_EQ(service->getTeams().size(), 1u);
}

TEST_F(TeamsStandIn, ATeamRoomIsCreatedProvisionallyAndTakesTheServersIdOnce)
{
    const auto ids = seed(1, 0, 0);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    const size_t before = listener->events.size();
    service->createTeamRoom(ids[0], "Planning");
    // The provisional room is announced before the call returns.
    std::string created;
    for (size_t i = before; i < listener->events.size(); ++i)
        if (listener->events.values()[i].rfind("room-created:" + text(ids[0]) + ":", 0) == 0)
            created = listener->events.values()[i];
    ASSERT_FALSE(created.empty());
    const teliq::guid temporaryId(created.substr(created.rfind(':') + 1));
    // Held at once under the temporary id (unless the answer has already come).
    if (auto provisional = service->getTeamRoom(temporaryId)) {
        EXPECT_TRUE(provisional->isJoined && provisional->isTitleDecrypted);
    }

    // The answer hands the room to the room list under the server's id.
    std::string existing;
    ASSERT_TRUE(session.core->conversations->calls.waitUntil([&] {
        for (const auto& line : session.core->conversations->lines())
            if (line.rfind("existing:", 0) == 0)
                existing = line;
        return !existing.empty();
    }));
    const teliq::guid serverId(existing.substr(existing.find(':') + 1));
    EXPECT_NE(serverId, temporaryId);
    ASSERT_TRUE(waitFor([&] { return service->getTeamRoom(temporaryId) == nullptr; }));
    // The answer, the pushed creation and the pushed "add" of the room may
    // come in any order: one room stays, under the server's id, and the
    // listeners learn either of the swap or of the provisional room's removal.
    EXPECT_TRUE(marker->sawType(transport::ActivityType::CREATE));
    auto made = service->getTeamRoom(serverId);
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->isProvisional);
    EXPECT_EQ(service->getTeam(ids[0])->getRooms().size(), 2u);
    const int swaps = listener->count("room-id:" + text(ids[0]) + ":" + text(serverId) + ":" + text(temporaryId));
    const int drops = listener->count("rooms-removed:" + text(ids[0]) + ":" + text(temporaryId));
    EXPECT_EQ(swaps + drops, 1);
    if (swaps == 1) {
        EXPECT_TRUE(session.core->conversations->sawLine(Conversations::line("provisional", {temporaryId, serverId})));
    }
    EXPECT_TRUE(listener->saw("rooms-changed:" + text(ids[0]) + ":" + text(serverId)));
    EXPECT_TRUE(waitFor([&] { return made->getTitle() == "Planning"; }));
    const auto body = json(requests("POST", kTeamsPath + std::string("/") + text(ids[0])).back().body);
    EXPECT_FALSE(body.has_field("summary"));

    // A refused creation takes the provisional room out again.
    fail("POST", kTeamsPath + std::string("/") + text(ids[0]) + "/conversations", 500, 0);
    const size_t mark = listener->events.size();
    service->createTeamRoom(ids[0], "Refused");
    std::string refusedId;
    for (size_t i = mark; i < listener->events.size(); ++i)
        if (listener->events.values()[i].rfind("room-created:", 0) == 0)
            refusedId = listener->events.values()[i].substr(listener->events.values()[i].rfind(':') + 1);
    ASSERT_FALSE(refusedId.empty());
    EXPECT_TRUE(listener->saw("rooms-removed:" + text(ids[0]) + ":" + refusedId));
    EXPECT_EQ(service->getTeamRoom(teliq::guid(refusedId)), nullptr);
}

TEST_F(TeamsStandIn, JoiningATeamRoomReportsFailureAsTrueAndSuccessAsFalse)
{
    const auto ids = seed(1, 2, 0);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    ASSERT_TRUE(readable(ids, 2));
    auto first = room(ids[0], "Room 1 of team 1");
    auto second = room(ids[0], "Room 2 of team 1");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isJoined);

    Inbox<bool> outcomes;
    // Joining until the answer comes, which the completion sees first.
    service->joinTeamRoom(first->getConversationId(), [&](bool failed) {
        EXPECT_FALSE(first->isJoining);
        outcomes.add(failed);
    });
    ASSERT_TRUE(outcomes.waitCount(1));
    EXPECT_FALSE(outcomes.values()[0]);
    EXPECT_TRUE(first->isJoined);
    EXPECT_FALSE(first->isJoining);
    EXPECT_TRUE(session.core->conversations->sawLine(Conversations::line("add", {first->getConversationId()})));
    EXPECT_TRUE(listener->saw("rooms-changed:" + text(ids[0]) + ":" + text(first->getConversationId())));

    fail("POST",
        kTeamsPath + std::string("/") + text(ids[0]) + "/conversations/" + text(second->getConversationId())
            + "/participants/",
        403);
    service->joinTeamRoom(second->getConversationId(), [&](bool failed) { outcomes.add(failed); });
    ASSERT_TRUE(outcomes.waitCount(2));
    EXPECT_TRUE(outcomes.values()[1]);
    EXPECT_FALSE(second->isJoined);
    EXPECT_FALSE(second->isJoining);
}

TEST_F(TeamsStandIn, LeavingAndArchivingUndoTheirChangeWhenTheServerRefuses)
{
    const auto ids = seed(2, 2, 2);
    ASSERT_NO_FATAL_FAILURE(sync(2));
    ASSERT_TRUE(readable(ids, 2));
    auto leaving = room(ids[0], "Room 1 of team 1");
    const teliq::guid leavingId = leaving->getConversationId();
    const std::string changedLine = "rooms-changed:" + text(ids[0]) + ":" + text(leavingId);

    // Refused: the room is joined again, and listeners hear of it twice.
    ASSERT_TRUE(waitFor([&] { return leaving->isTitleDecrypted.load(); }));
    const int changes = listener->count(changedLine);
    fail("POST", kActivitiesPath, 403, 1, kHold);
    service->leaveTeamRoom(ids[0], leavingId);
    EXPECT_FALSE(leaving->isJoined);
    ASSERT_TRUE(waitLog("Failed to leave team room: " + text(leavingId)));
    EXPECT_TRUE(leaving->isJoined);
    EXPECT_GE(listener->count(changedLine), changes + 2);

    // Accepted: unjoined for good, the room reloaded in memory.
    service->leaveTeamRoom(ids[0], leavingId);
    ASSERT_TRUE(waitLog("Request to leave team room: " + text(leavingId)));
    auto reloaded = service->getTeamRoom(leavingId);
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded, leaving);
    EXPECT_FALSE(reloaded->isJoined);
    EXPECT_TRUE(reloaded->isRead);

    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> during;
        std::function<bool()> after;
    };
    auto team = service->getTeam(ids[1]);
    auto teamRoom = room(ids[1], "Room 2 of team 2");
    const std::vector<Case> refused = {
        {"archive team", [&] { service->archiveTeam(ids[1]); }, [&] { return team->isArchived.load(); },
            [&] { return !team->isArchived; }},
        {"archive room", [&] { service->archiveTeamRoom(teamRoom->getConversationId()); },
            [&] { return teamRoom->isArchived.load(); }, [&] { return !teamRoom->isArchived; }},
        {"leave team", [&] { service->leaveTeam(ids[1]); }, [&] { return team->isBeingRemoved.load(); },
            [&] { return !team->isBeingRemoved && service->getTeam(ids[1]) == team; }},
    };
    for (const auto& c : refused) {
        fail("POST", kActivitiesPath, 403, 1, kHold);
        const size_t before = requests("POST", kActivitiesPath).size();
        c.act();
        EXPECT_TRUE(c.during()) << c.name;
        ASSERT_TRUE(waitFor([&] { return requests("POST", kActivitiesPath).size() > before && c.after(); })) << c.name;
    }
    EXPECT_TRUE(session.core->conversations->sawLine(
        Conversations::line("not-removing", service->model()->getTeamRoomIds(ids[1]))));

    // Accepted archive of the team: stored archived, rooms leave the room list as the user's doing.
    const auto roomIds = service->model()->getTeamRoomIds(ids[1]);
    service->archiveTeam(ids[1]);
    ASSERT_TRUE(session.core->conversations->sawLine(Conversations::line("remove-by-user", roomIds)));
    // The server's own archive activity comes back too; it must not meet the unarchive below.
    ASSERT_TRUE(marker->sawType(transport::ActivityType::ARCHIVE));
    EXPECT_TRUE(team->isArchived);
    EXPECT_EQ(service->getTeam(ids[1])->getRooms().size(), roomIds.size());

    // Unarchive: refused puts the flag back; accepted gives the joined rooms back.
    fail("POST", kActivitiesPath, 403, 1, kHold);
    service->unarchiveTeam(ids[1]);
    EXPECT_FALSE(team->isArchived);
    ASSERT_TRUE(waitFor([&] { return team->isArchived.load(); }));
    EXPECT_TRUE(waitLog("Failed to unarchive team with team ID: " + text(ids[1])));
    service->unarchiveTeam(ids[1]);
    ASSERT_TRUE(session.core->conversations->sawLine(Conversations::line("add", roomIds)));
    EXPECT_FALSE(team->isArchived);

    // Leaving the whole team: gone from the model and the room list.
    service->leaveTeam(ids[1]);
    ASSERT_TRUE(listener->saw("removed:" + text(ids[1])));
    EXPECT_EQ(service->getTeam(ids[1]), nullptr);
    EXPECT_TRUE(session.core->conversations->sawLine(Conversations::line("remove", roomIds)));
}

TEST_F(TeamsStandIn, ARenameIsSentEncryptedBySelfAndAppliedOnlyOnceAccepted)
{
    const auto ids = seed(1, 0, 0);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    auto team = service->getTeam(ids[0]);
    // The decrypted title is announced as a change too: count from after it.
    const std::string changed = "changed:" + text(ids[0]);
    ASSERT_TRUE(waitFor([&] { return listener->count(changed) >= 1; }));
    const int before = listener->count(changed);

    fail("POST", kActivitiesPath, 403);
    service->setTeamInformation(ids[0], "Refused name", "");
    ASSERT_TRUE(waitFor([&] { return listener->count(changed) > before; }));
    EXPECT_EQ(team->getTitle(), "Seeded team 1");

    service->setTeamInformation(ids[0], "Renamed", "");
    ASSERT_TRUE(waitFor([&] { return team->getTitle() == "Renamed"; }));
    EXPECT_EQ(team->getSummary(), "");
    const auto posts = requests("POST", kActivitiesPath);
    const auto body = json(posts.back().body);
    EXPECT_EQ(body.at("verb").as_string(), "update");
    EXPECT_EQ(body.at("actor").at("id").as_string(), text(session.self));
    EXPECT_EQ(body.at("object").at("summary").as_string(), "");
    EXPECT_NE(body.at("object").at("displayName").as_string(), "Renamed");
    EXPECT_EQ(body.at("encryptionKeyUrl").as_string(), team->getEncryptionKeyUrl());
}

TEST_F(TeamsStandIn, RoomsMoveIntoAndOutOfTeamsAndFailuresPutThemBack)
{
    const auto ids = seed(1, 0, 0);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    session.admin("POST", "/admin/conversation/seed",
        json(R"({"user": ")" + text(session.self) + R"(", "rooms": 1, "activities": 0})"));
    const auto rooms = session.admin("GET", "/admin/conversation/rooms?user=" + text(session.self), {});
    teliq::guid plainId;
    for (const auto& r : rooms.at("rooms").as_array())
        if (teliq::guid(r.at("id").as_string()) != ids[0])
            plainId = teliq::guid(r.at("id").as_string());
    ASSERT_FALSE(plainId.isNull());
    auto plain = std::make_shared<model::Conversation>(plainId);
    session.core->conversations->hold(plain);

    Inbox<bool> outcomes;
    fail("POST", kActivitiesPath, 500);
    service->moveRoomToTeam(plainId, ids[0], [&](bool moved) { outcomes.add(moved); });
    EXPECT_TRUE(listener->saw("rooms-added:" + text(ids[0]) + ":" + text(plainId)));
    ASSERT_TRUE(outcomes.waitCount(1));
    EXPECT_FALSE(outcomes.values()[0]);
    EXPECT_EQ(plain->getTeam(), nullptr);
    EXPECT_FALSE(plain->isJoined);
    EXPECT_EQ(service->getTeamRoom(plainId), nullptr);
    EXPECT_TRUE(listener->saw("rooms-removed:" + text(ids[0]) + ":" + text(plainId)));

    service->moveRoomToTeam(plainId, ids[0], [&](bool moved) { outcomes.add(moved); });
    ASSERT_TRUE(outcomes.waitCount(2));
    EXPECT_TRUE(outcomes.values()[1]);
    EXPECT_EQ(plain->getTeam(), service->getTeam(ids[0]));
    EXPECT_EQ(service->getTeamRoom(plainId), plain);
    // The server's "add" of the room comes back and finds it in the team already.
    ASSERT_TRUE(marker->sawType(transport::ActivityType::ADD));
    EXPECT_EQ(service->getTeam(ids[0])->getRooms().size(), 2u);
    // Already in a team: refused at once, nothing sent.
    service->moveRoomToTeam(plainId, ids[0], [&](bool moved) { outcomes.add(moved); });
    ASSERT_TRUE(outcomes.waitCount(3));
    EXPECT_FALSE(outcomes.values()[2]);

    plain->isJoined = true;
    fail("POST", kActivitiesPath, 500);
    service->removeRoomFromTeam(plainId, [&](bool removed) { outcomes.add(removed); });
    ASSERT_TRUE(outcomes.waitCount(4));
    EXPECT_FALSE(outcomes.values()[3]);
    EXPECT_EQ(plain->getTeam(), service->getTeam(ids[0]));
    EXPECT_TRUE(plain->isJoined);
    EXPECT_EQ(service->getTeamRoom(plainId), plain);

    service->removeRoomFromTeam(plainId, [&](bool removed) { outcomes.add(removed); });
    ASSERT_TRUE(outcomes.waitCount(5));
    EXPECT_TRUE(outcomes.values()[4]);
    EXPECT_EQ(plain->getTeam(), nullptr);
    EXPECT_EQ(service->getTeamRoom(plainId), nullptr);
    ASSERT_TRUE(marker->sawType(transport::ActivityType::REMOVE));
    EXPECT_EQ(service->getTeamRoom(plainId), nullptr);

    // The removal reached the store too: a service started again does not see the room in the team.
    ASSERT_NO_FATAL_FAILURE(session.flushStore());
    service.reset();
    service = makeService();
    std::promise<void> loaded;
    session.core->store->getConversationsAsync(
        0, [&](int, std::vector<std::shared_ptr<model::Conversation>>&&, const auto&, const auto&) {
            loaded.set_value();
        });
    ASSERT_EQ(loaded.get_future().wait_for(kWait), std::future_status::ready);
    ASSERT_TRUE(service->getTeam(ids[0]));
    EXPECT_EQ(service->getTeamRoom(plainId), nullptr);
}

TEST_F(TeamsStandIn, AnotherUsersJoinOrLeaveDoesNotChangeOursButOurOwnJoinDoes)
{
    const auto peerUser = session.cloud.createUser("peer@example.com");
    const std::string peerId = peerUser.at("id").as_string();
    // Both are in the first room; nobody is in the second.
    const auto ids = seed(1, 2, 1, {peerId});
    ASSERT_NO_FATAL_FAILURE(sync(1));
    ASSERT_TRUE(readable(ids, 2));
    auto shared = room(ids[0], "Room 1 of team 1");
    auto empty = room(ids[0], "Room 2 of team 1");
    ASSERT_TRUE(shared->isJoined);
    ASSERT_FALSE(empty->isJoined);

    // The peer's own requests, through an HTTP client of its own.
    auto services = std::make_shared<network::MicroServices>("");
    services->overrideMicroServices({{network::Conversation, session.cloud.baseUrl() + "/conversation/api/v1/"}});
    auto timers = std::make_shared<TimerManager>();
    struct PeerAuthentication : network::IAuthenticationManager {
        std::string token;
        web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
        {
            web::http::oauth2::experimental::oauth2_config config(
                "c", "s", "https://127.0.0.1/a", "https://127.0.0.1/t", "https://127.0.0.1/r");
            config.set_bearer_auth(true);
            return config;
        }
        web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
        {
            return web::http::oauth2::experimental::oauth2_token(token);
        }
        void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(1); }
        bool hasCloudAppsTokenExpired() override { return false; }
        void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override { callback(token); }
    };
    auto peerAuth = std::make_shared<PeerAuthentication>();
    peerAuth->token = session.cloud.createToken(peerId).accessToken;
    auto http
        = std::make_shared<network::HttpRequestManager>(services, nullptr, peerAuth, nullptr, timers, false, "1.0");
    Inbox<network::RestResponse> answers;
    auto send = [&](const std::string& path, const web::json::value& body) {
        const size_t before = answers.size();
        http->httpRestRequest(network::RestRequest(network::POST, network::Conversation, path, body, {}, {}),
            [&](const network::RestResponse& r) { answers.add(r); });
        ASSERT_TRUE(answers.waitCount(before + 1));
        ASSERT_FALSE(answers.values().back().errorHappened()) << answers.values().back().status();
    };

    // The peer leaves the shared room: ours stays joined.
    const teliq::guid sharedId = shared->getConversationId();
    auto leave = json(R"({"objectType": "activity", "verb": "leave"})");
    leave["actor"] = ref("person", teliq::guid(peerId));
    leave["object"] = ref("person", teliq::guid(peerId));
    leave["target"] = ref("conversation", sharedId);
    ASSERT_NO_FATAL_FAILURE(send("activities", leave));
    ASSERT_TRUE(marker->sawType(transport::ActivityType::LEAVE));
    EXPECT_TRUE(shared->isJoined);

    // The peer joins it again: an "add" of the peer, which must not make the
    // room ours (here it reads as not joined, to show that).
    shared->isJoined = false;
    const std::string sharedChanged = "rooms-changed:" + text(ids[0]) + ":" + text(sharedId);
    const int changes = listener->count(sharedChanged);
    ASSERT_NO_FATAL_FAILURE(send(
        "teams/" + text(ids[0]) + "/conversations/" + text(sharedId) + "/participants/", web::json::value::null()));
    ASSERT_TRUE(marker->sawType(transport::ActivityType::ADD));
    EXPECT_FALSE(shared->isJoined);
    EXPECT_EQ(listener->count(sharedChanged), changes);
    shared->isJoined = true;

    // Our own join makes the empty room ours, and our pushed "add" agrees.
    const teliq::guid emptyId = empty->getConversationId();
    Inbox<bool> outcomes;
    service->joinTeamRoom(emptyId, [&](bool failed) { outcomes.add(failed); });
    ASSERT_TRUE(outcomes.waitCount(1));
    EXPECT_FALSE(outcomes.values()[0]);
    EXPECT_TRUE(empty->isJoined);
    ASSERT_TRUE(marker->sawType(transport::ActivityType::ADD, 2));
    EXPECT_TRUE(empty->isJoined);
    http->shutdown();
}

TEST_F(TeamsStandIn, PushedActivitiesOfEachVerbChangeTheTeamSideOnly)
{
    const auto ids = seed(1, 2, 2);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    ASSERT_TRUE(readable(ids, 2));
    auto team = service->getTeam(ids[0]);
    auto first = room(ids[0], "Room 1 of team 1");
    auto second = room(ids[0], "Room 2 of team 1");
    const teliq::guid other = teliq::guid::generateGuid();
    const teliq::guid self = session.self;

    // Moderator rights: only the signed-in user's own change counts.
    ASSERT_TRUE(team->isSelfModerator);
    push(activityJson("unassignModerator", other, ref("person", other), ref("conversation", ids[0])));
    EXPECT_TRUE(team->isSelfModerator);
    push(activityJson("unassignModerator", other, ref("person", self), ref("conversation", ids[0])));
    EXPECT_FALSE(team->isSelfModerator);
    EXPECT_TRUE(listener->saw("changed:" + text(ids[0])));

    // A colour update recolours the team and tells every room.
    auto colour = ref("team", ids[0]);
    colour["teamColor"] = web::json::value::string("#123456");
    push(activityJson("update", other, colour, ref("team", ids[0])));
    EXPECT_EQ(team->getColor(), "#123456");

    // Archiving a room, as a status update wrapping the archive.
    auto status = ref("teamRoomStatus", ids[0]);
    status["activityEvent"] = activityJson("archive", other, ref("conversation", second->getConversationId()),
        ref("conversation", second->getConversationId()));
    push(activityJson("update", other, status, ref("conversation", ids[0])));
    auto archived = service->getTeamRoom(second->getConversationId());
    ASSERT_TRUE(archived);
    EXPECT_TRUE(archived->isArchived && archived->isRead);
    EXPECT_TRUE(session.core->conversations->sawLine(Conversations::line("remove", {second->getConversationId()})));

    // Unarchiving it gives the joined room back to the room list.
    push(activityJson("unarchive", other, ref("conversation", second->getConversationId()),
        ref("conversation", second->getConversationId())));
    EXPECT_FALSE(service->getTeamRoom(second->getConversationId())->isArchived);
    EXPECT_TRUE(session.core->conversations->sawLine(Conversations::line("add", {second->getConversationId()})));

    // Another person leaving changes nothing; the user's own leave unjoins the room.
    push(activityJson("leave", other, ref("person", other), ref("conversation", first->getConversationId())));
    EXPECT_TRUE(first->isJoined);
    push(activityJson("leave", self, ref("person", self), ref("conversation", first->getConversationId())));
    EXPECT_FALSE(first->isJoined);

    // The user's own "add" to a room joins it again.
    push(activityJson("add", self, ref("person", self), ref("conversation", first->getConversationId())));
    EXPECT_TRUE(first->isJoined);

    // A room removed from the team leaves the team and the store.
    push(activityJson("remove", other, ref("conversation", first->getConversationId()), ref("team", ids[0])));
    EXPECT_EQ(service->getTeamRoom(first->getConversationId()), nullptr);
    EXPECT_TRUE(listener->saw("rooms-removed:" + text(ids[0]) + ":" + text(first->getConversationId())));

    // A room added by someone else: unjoined, announced, its title decrypted once the key comes.
    auto added = ref("conversation", first->getConversationId());
    added["displayName"] = web::json::value::string(second->getTitle());
    push(activityJson("add", other, added, ref("team", ids[0])));
    auto back = service->getTeamRoom(first->getConversationId());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isJoined);
    EXPECT_TRUE(listener->saw("rooms-added:" + text(ids[0]) + ":" + text(first->getConversationId())));

    // The team archived, then the user's leave of its general room: the team goes.
    push(activityJson("archive", other, ref("team", ids[0]), ref("team", ids[0])));
    EXPECT_TRUE(team->isArchived);
    push(activityJson("leave", self, ref("person", self), ref("conversation", ids[0])));
    EXPECT_EQ(service->getTeam(ids[0]), nullptr);
    EXPECT_TRUE(listener->saw("removed:" + text(ids[0])));

    // Verbs that are not the team's change nothing.
    push(activityJson("post", other, ref("comment", other), ref("conversation", ids[0])));
    EXPECT_EQ(service->getTeams().size(), 0u);
}

TEST_F(TeamsStandIn, ATitleWhoseKeyIsInMemoryIsDecryptedBeforeTheCallReturns)
{
    const auto ids = seed(1, 0, 0);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    auto team = service->getTeam(ids[0]);
    const std::string keyUrl = team->getEncryptionKeyUrl();
    ASSERT_TRUE(session.core->encryption->isEncryptionTokenInMemory(keyUrl));

    Inbox<std::shared_ptr<model::EncryptionKey>> keys;
    session.core->encryption->getEncryptionToken(
        keyUrl, [&](std::shared_ptr<model::EncryptionKey> key, const teliq::Result&) { keys.add(key); }, "");
    ASSERT_TRUE(keys.waitCount(1));
    ASSERT_TRUE(keys.values()[0]);
    const std::string title = session.core->encryption->encryptString("At once", keys.values()[0]);
    const std::string summary = session.core->encryption->encryptString("Summary at once", keys.values()[0]);

    const size_t before = listener->count("changed:" + text(ids[0]));
    service->decryptTeam(team, keyUrl, title, summary, true);
    // No wait: the key's callback ran inside the call.
    EXPECT_EQ(team->getTitle(), "At once");
    EXPECT_EQ(team->getSummary(), "Summary at once");
    EXPECT_EQ(listener->count("changed:" + text(ids[0])), static_cast<int>(before) + 1);

    // The same texts again: neither stored nor told.
    service->decryptTeam(team, keyUrl, title, summary, true);
    EXPECT_EQ(listener->count("changed:" + text(ids[0])), static_cast<int>(before) + 1);
    // Not forced and already decrypted: no key is asked for.
    service->decryptTeam(team, keyUrl, "not a jwe", "", false);
    EXPECT_EQ(team->getTitle(), "At once");
}

TEST_F(TeamsStandIn, TeamsAreOnWhenEitherSettingReadsTrueAndTheDumpCountsTeamsAndRooms)
{
    struct Case {
        const char* win;
        const char* desktop;
        bool enabled;
    };
    for (const auto& c : std::vector<Case>{
             {"", "", false}, {"", "1", true}, {"TrUe", "", true}, {"0", "false", false}, {"yes", "", false}}) {
        session.core->setSetting("win-teams", c.win);
        session.core->setSetting("desktop-teams", c.desktop);
        EXPECT_EQ(service->isTeamsEnabled(), c.enabled) << c.win << "/" << c.desktop;
    }

    service->onApplicationDiagnosticsRequired();
    EXPECT_TRUE(waitLog("Serializing team model for 0 teams."));
    const auto ids = seed(1, 1, 1);
    ASSERT_NO_FATAL_FAILURE(sync(1));
    service->onApplicationDiagnosticsRequired();
    EXPECT_TRUE(waitLog("Serializing team model for 1 teams."));
    EXPECT_TRUE(waitLog("Team Id: " + text(ids[0]) + ", encryptionUrl: "));
    EXPECT_TRUE(waitLog(", isSelfModerator: true, #conversations: 2, [conversationId: " + text(ids[0])));
}

TEST_F(TeamsStandIn, ACreationCallbackThatThrowsIsNotCalledAgainAsAFailure)
{
    transport::AdapterTeam record;
    record.id = teliq::guid::generateGuid();
    record.title = "Thrower";
    std::weak_ptr<IEncryptionService> keys = std::static_pointer_cast<IEncryptionService>(session.core->encryption);
    const std::string self = text(session.self);
    record.createTeamResource = [keys, self](const transport::AdapterTeam::ResourceReady& ready) {
        keys.lock()->createResource({self}, ready);
    };
    Inbox<bool> calls;
    service->adapter()->createTeam(record, [&](const transport::AdapterTeam& created, bool failed) {
        calls.add(failed);
        EXPECT_EQ(created.temporaryId, record.id);
        throw std::runtime_error("the caller failed");
    });
    ASSERT_TRUE(waitLog("Exception during callback from creating a team: the caller failed"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls.values()[0]);
}
