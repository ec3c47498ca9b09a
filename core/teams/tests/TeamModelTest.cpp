// The team model offline: its id indexes through adds, removals and id
// swaps, the room merge, the unjoined and archived room lists, the store
// calls it makes, and the high-water mark; and the team adapter's JSON.
#include "core/network/tests/FakeDataWarehouse.h"

#include "core/model/Conversation.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/teams/TeamAdapter.h"
#include "core/teams/TeamModel.h"
#include "core/teams/TeamServiceNotificationManager.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using model::Conversation;
using model::Team;

class RecordingStore : public network::test::FakeDataWarehouse {
public:
    void storeTeamsAsync(const std::vector<std::shared_ptr<Team>>& teams) override
    {
        std::lock_guard lock(mutex);
        for (const auto& team : teams)
            calls.push_back("teams:" + team->getId().toTeliqString());
    }
    void storeTeamRoomsAsync(
        const teliq::guid& teamId, const std::vector<std::shared_ptr<Conversation>>& rooms) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("rooms:" + teamId.toTeliqString() + ":" + std::to_string(rooms.size()));
    }
    void removeTeamsAsync(const std::vector<teliq::guid>& ids) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("remove-team:" + ids.at(0).toTeliqString());
    }
    void removeTeamRoomsAsync(const std::vector<teliq::guid>& ids) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("remove-room:" + ids.at(0).toTeliqString());
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

class Core : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override
    {
        return teliq::handle<IDataWarehouse>(std::static_pointer_cast<IDataWarehouse>(store));
    }
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
};

teliq::guid id(int n)
{
    char text[37];
    std::snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return teliq::guid(text);
}

std::shared_ptr<Team> team(int n)
{
    return std::make_shared<Team>(id(n), id(n), "t", "s", "kms://k", false, "#fff", "kms://r", false, false);
}

std::shared_ptr<Conversation> room(int n, bool joined = true, bool archived = false, bool provisional = false)
{
    auto made = std::make_shared<Conversation>(id(n), provisional);
    made->isJoined = joined;
    made->isArchived = archived;
    made->setTitle("room " + std::to_string(n));
    return made;
}

struct TeamModelTest : ::testing::Test {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    model::TeamModel model{teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core))};
};

} // namespace

TEST_F(TeamModelTest, RoomsAreFoundByIdThroughAddsRemovalsAndIdSwaps)
{
    auto a = team(1);
    auto b = team(2);
    // Rooms added before the team joins the model are indexed when it does.
    model.addOrModifyRoomsInTeamInMemory(a, {room(11), room(12)});
    EXPECT_EQ(model.getTeamRoom(id(11)), nullptr);
    model.addTeamsToMemory({a, b});
    EXPECT_EQ(model.getTeamRoom(id(11))->getConversationId(), id(11));
    EXPECT_EQ(model.getTeamRoom(id(1), id(12))->getConversationId(), id(12));
    EXPECT_EQ(model.getTeamRoom(id(2), id(12)), nullptr);

    model.addRoomsToTeam(b, {room(21)}, false);
    EXPECT_TRUE(model.isTeamRoom(id(2), id(21)));
    EXPECT_EQ(model.getTeamRoomIds(id(2)), std::vector<teliq::guid>({id(21)}));

    model.removeTeamRoom(id(1), id(11), true);
    EXPECT_EQ(model.getTeamRoom(id(11)), nullptr);
    EXPECT_EQ(a->getRooms().size(), 1u);

    // A provisional room takes its server id; the old id finds nothing.
    auto provisional = room(13, true, false, true);
    model.addOrModifyRoomsInTeamInMemory(a, {provisional});
    EXPECT_EQ(model.replaceRoomId(provisional, id(14)), id(14));
    EXPECT_EQ(model.getTeamRoom(id(13)), nullptr);
    EXPECT_EQ(model.getTeamRoom(id(1), id(14)), provisional);
    // A room that is not provisional keeps its id.
    EXPECT_EQ(model.replaceRoomId(model.getTeamRoom(id(12)), id(15)), id(12));
    EXPECT_TRUE(model.isTeamRoom(id(1), id(12)));

    // A team's swap moves its look-up; its rooms stay found.
    model.replaceTeamId(a, id(3));
    EXPECT_EQ(model.getTeam(id(1)), nullptr);
    EXPECT_EQ(model.getTeam(id(3)), a);
    EXPECT_EQ(model.getTeamRoom(id(3), id(14)), provisional);

    model.removeTeam(id(3));
    EXPECT_EQ(model.getTeamRoom(id(14)), nullptr);
    EXPECT_EQ(model.getTeams().size(), 1u);
    // A room held by two teams is the one of the team last in the list.
    auto c = team(4);
    auto shared = room(21);
    model.addTeamsToMemory({c});
    model.addRoomsToTeam(c, {shared}, false);
    EXPECT_EQ(model.getTeamRoom(id(21)), shared);

    std::lock_guard lock(core->store->mutex);
    EXPECT_EQ(core->store->calls,
        std::vector<std::string>({"remove-room:" + id(11).toTeliqString(), "remove-team:" + id(3).toTeliqString()}));
}

TEST_F(TeamModelTest, AKnownRoomIsUpdatedInPlaceAndTeamsAreAddedOnce)
{
    auto a = team(1);
    auto kept = room(11, false);
    model.addTeams({a});
    model.addRoomsToTeam(a, {kept}, true);
    auto update = room(11, true);
    update->setTitle("new title");
    update->setTitleEncryptionKeyUrl("kms://title");
    update->isTitleDecrypted = true;
    update->isArchived = true;
    model.addOrModifyRoomsInTeamInMemory(a, {update});
    ASSERT_EQ(a->getRooms().size(), 1u);
    EXPECT_EQ(a->getRooms()[0], kept);
    EXPECT_EQ(kept->getTitle(), "new title");
    EXPECT_EQ(kept->getTitleEncryptionKeyUrl(), "kms://title");
    EXPECT_TRUE(kept->isJoined && kept->isTitleDecrypted);
    EXPECT_FALSE(kept->isArchived);
    EXPECT_EQ(kept->getTeam(), a);

    // The same id again keeps the model's object but still stores the record.
    auto again = team(1);
    model.addTeams({again});
    EXPECT_EQ(model.getTeam(id(1)), a);
    std::lock_guard lock(core->store->mutex);
    EXPECT_EQ(core->store->calls,
        std::vector<std::string>({"teams:" + id(1).toTeliqString(), "rooms:" + id(1).toTeliqString() + ":1",
            "teams:" + id(1).toTeliqString()}));
}

TEST_F(TeamModelTest, UnjoinedAndArchivedRoomListsFollowTheirFlags)
{
    auto a = team(1);
    model.addTeamsToMemory({a});
    model.addRoomsToTeam(a, {room(11, true), room(12, false), room(13, true, true), room(14, false, true)}, false);
    struct Case {
        bool unjoined;
        bool archived;
        std::vector<teliq::guid> expected;
    };
    const std::vector<Case> cases = {
        {true, false, {id(12), id(14)}},
        {true, true, {id(12), id(13), id(14)}},
        {false, true, {id(13), id(14)}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<teliq::guid> got;
        for (const auto& r : model.getUnjoinedTeamRooms(c.unjoined, c.archived))
            got.push_back(r->getConversationId());
        EXPECT_EQ(got, c.expected) << c.unjoined << c.archived;
    }
}

TEST_F(TeamModelTest, TheHighWaterMarkReadsOnlyWholeNumbersAndNeverGoesDown)
{
    struct Case {
        const char* stored;
        int64_t expected;
    };
    for (const auto& c : std::vector<Case>{
             {"", 0}, {"1700000000000", 1700000000000}, {"17x", 0}, {"99999999999999999999999", 0}, {"-5", -5}}) {
        auto fresh = std::make_shared<Core>();
        fresh->store->setValue("TeamsHighWaterMark", c.stored, false, nullptr, false);
        model::TeamModel reader{teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(fresh))};
        EXPECT_EQ(reader.getTeamsHighWaterMark(), c.expected) << c.stored;
    }
    model.setTeamsHighWaterMark(2000);
    EXPECT_EQ(core->store->getValue("TeamsHighWaterMark"), "2000");
    model.setTeamsHighWaterMark(1000);
    EXPECT_EQ(model.getTeamsHighWaterMark(), 2000);
    EXPECT_EQ(core->store->getValue("TeamsHighWaterMark"), "2000");
}

TEST(TeamAdapterJson, ATeamTakesItsResourceFromItsGeneralRoomAndReadsOnlyWhatIsThere)
{
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const transport::AdapterTeam&)> check;
    };
    const std::string general = "11111111-1111-4111-8111-111111111111";
    const std::vector<Case> cases = {
        {"no rooms",
            R"({"objectType": "team", "id": "11111111-1111-4111-8111-111111111111", "displayName": "x",
                "encryptionKeyUrl": "k", "conversations": {"items": []}})",
            [&](const transport::AdapterTeam& t) {
                EXPECT_EQ(t.id.toTeliqString(), general);
                EXPECT_EQ(t.title, "x");
                EXPECT_EQ(t.encryptionKey, "k");
                EXPECT_TRUE(t.conversations.empty());
            }},
        {"general room's resource",
            R"({"objectType": "team", "id": "11111111-1111-4111-8111-111111111111", "displayName": "x",
                "kmsResourceObjectUrl": "kms://team", "archived": true, "teamColor": "#abc",
                "conversations": {"items": [
                  {"objectType": "conversation", "id": "22222222-2222-4222-8222-222222222222", "tags": ["JOINED"],
                   "kmsResourceObjectUrl": "kms://room"},
                  {"objectType": "conversation", "id": "11111111-1111-4111-8111-111111111111",
                   "tags": ["TEAM", "MODERATOR"], "displayName": "other", "kmsResourceObjectUrl": "kms://general"}]}})",
            [](const transport::AdapterTeam& t) {
                EXPECT_EQ(t.kmsResourceObjectUrl, "kms://general");
                EXPECT_TRUE(t.archived);
                EXPECT_EQ(t.teamColor, "#abc");
                ASSERT_EQ(t.conversations.size(), 2u);
                EXPECT_TRUE(t.conversations[0].joined);
                EXPECT_TRUE(t.conversations[1].moderator);
            }},
        {"no general room",
            R"({"objectType": "team", "kmsResourceObjectUrl": "kms://team", "archived": "true",
                "conversations": {"items": [{"objectType": "conversation", "id": "22222222-2222-4222-8222-222222222222",
                "kmsResourceObjectUrl": "kms://room"}]}})",
            [](const transport::AdapterTeam& t) {
                EXPECT_EQ(t.kmsResourceObjectUrl, "kms://team");
                EXPECT_FALSE(t.archived);
            }},
    };
    for (const auto& c : cases) {
        transport::AdapterTeam parsed;
        TeamAdapter::parseSingleTeam(web::json::value::parse(c.json), parsed);
        SCOPED_TRACE(c.name);
        c.check(parsed);
    }
    transport::AdapterTeam broken;
    EXPECT_ANY_THROW(TeamAdapter::parseSingleTeam(web::json::value::parse(R"({"id": 7})"), broken));
}

TEST(TeamAdapterJson, ActivityBodiesNameTheObjectTwiceAndAnUpdateIsNeverAPost)
{
    transport::AdapterActivity activity;
    activity.objectId = id(5);
    activity.actor.id = id(6);
    const auto archive = TeamAdapter::activityBody(activity, "archive", "conversation");
    EXPECT_EQ(archive.at("verb").as_string(), "archive");
    EXPECT_EQ(archive.at("actor").at("id").as_string(), id(6).toTeliqString());
    EXPECT_EQ(archive.at("object"), archive.at("target"));
    EXPECT_EQ(archive.at("object").at("objectType").as_string(), "conversation");
    EXPECT_EQ(archive.at("object").at("id").as_string(), id(5).toTeliqString());

    activity.conversationId = id(7);
    activity.displayName = "sealed title";
    activity.encryptionUrlForActivity = "kms://k";
    const auto update = TeamAdapter::updateBody(activity);
    EXPECT_EQ(update.at("verb").as_string(), "update");
    EXPECT_EQ(update.at("objectType").as_string(), "activity");
    EXPECT_EQ(update.at("object").at("summary").as_string(), "");
    EXPECT_EQ(update.at("object").at("displayName").as_string(), "sealed title");
    EXPECT_EQ(update.at("target").at("id").as_string(), id(7).toTeliqString());
    EXPECT_EQ(update.at("encryptionKeyUrl").as_string(), "kms://k");
}

TEST(TeamAdapterEvents, OnlyParsedActivityEventsReachTheListenersAndAThrowingListenerStopsTheRest)
{
    auto adapter = std::make_shared<TeamAdapter>(teliq::handle<network::INetworkManager>());
    struct Counter : ITeamAdapterCallback {
        int calls = 0;
        bool throws = false;
        void onActivityArrived(const transport::AdapterActivity&) override
        {
            ++calls;
            if (throws)
                throw std::runtime_error("listener failed");
        }
    };
    auto first = std::make_shared<Counter>();
    auto second = std::make_shared<Counter>();
    adapter->registerCallback(first);
    adapter->registerCallback(second);
    const std::string activity
        = R"({"id": "33333333-3333-4333-8333-333333333333", "verb": "archive", "published": "2026-01-01T00:00:00Z",
             "actor": {"objectType": "person", "id": "44444444-4444-4444-8444-444444444444"},
             "object": {"objectType": "team", "id": "55555555-5555-4555-8555-555555555555"}})";
    struct Case {
        std::string event;
        int calls;
    };
    const std::vector<Case> cases = {
        {R"({"data": {"eventType": "conversation.activity", "activity": )" + activity + "}}", 1},
        {R"({"data": {"eventType": "conversation.other", "activity": )" + activity + "}}", 0},
        {R"({"data": {"eventType": 5}})", 0},
        {R"({"data": {"eventType": "conversation.activity"}})", 0},
        {R"({"data": {"eventType": "conversation.activity", "activity": {"verb": "archive"}}})", 0},
    };
    for (const auto& c : cases) {
        first->calls = second->calls = 0;
        adapter->onHalcynEventArrived(web::json::value::parse(c.event));
        EXPECT_EQ(first->calls, c.calls) << c.event;
        EXPECT_EQ(second->calls, c.calls) << c.event;
    }
    first->throws = true;
    first->calls = second->calls = 0;
    adapter->onHalcynEventArrived(web::json::value::parse(cases[0].event));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
}

namespace {

// The notify operations over a registry of their own.
struct Notifier : NotificationHelper<ITeamServiceCallback>, TeamServiceNotificationManager<Notifier> { };

struct Recorder : ITeamServiceCallback {
    void onTeamsArrived(Ids ids) override { add("arrived", ids); }
    void onTeamsChanged(Ids ids) override { add("changed", ids); }
    void onTeamsRemoved(Ids ids) override { add("removed", ids); }
    void onTeamIdChanged(teliq::guid a, teliq::guid b) override { add("team-id", {a, b}); }
    void onTeamRoomIdChanged(teliq::guid a, teliq::guid b, teliq::guid c) override { add("room-id", {a, b, c}); }
    void onTeamRoomsAdded(teliq::guid a, Ids ids) override { add("added", join(a, ids)); }
    void onTeamRoomCreated(teliq::guid a, teliq::guid b) override { add("created", {a, b}); }
    void onTeamRoomsRemoved(teliq::guid a, Ids ids) override { add("rooms-removed", join(a, ids)); }
    void onTeamRoomsChanged(teliq::guid a, Ids ids) override { add("rooms-changed", join(a, ids)); }
    static Ids join(const teliq::guid& a, Ids ids)
    {
        ids.insert(ids.begin(), a);
        return ids;
    }
    void add(const std::string& what, const Ids& ids)
    {
        std::string line = what;
        for (const auto& i : ids)
            line += ":" + std::to_string(i.isNull() ? 0 : std::stoi(i.toTeliqString().substr(24)));
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(TeamNotifications, ListsThatCarryNothingAndNullIdsFireNothingAndIdsKeepTheirOrder)
{
    Notifier notifier;
    auto recorder = std::make_shared<Recorder>();
    notifier.registerCallback(recorder);
    const teliq::guid none;
    struct Case {
        std::function<void()> fire;
        const char* line; // nullptr: nothing fires
    };
    const std::vector<Case> cases = {
        {[&] { notifier.notifyOnTeamsArrived({}); }, nullptr},
        {[&] {
             notifier.notifyOnTeamsChanged({team(1), team(1)});
         },
            "changed:1:1"},
        {[&] { notifier.notifyOnTeamsRemoved({}); }, nullptr},
        {[&] { notifier.notifyOnTeamIdChanged(id(2), none); }, nullptr},
        {[&] { notifier.notifyOnTeamIdChanged(id(2), id(1)); }, "team-id:2:1"},
        {[&] { notifier.notifyOnTeamRoomIdChanged(id(1), none, id(3)); }, nullptr},
        {[&] { notifier.notifyOnTeamRoomIdChanged(id(1), id(4), id(3)); }, "room-id:1:4:3"},
        {[&] { notifier.notifyOnTeamRoomsAdded(none, {id(5)}); }, "added:0:5"},
        {[&] { notifier.notifyOnTeamRoomsAdded(id(1), {}); }, nullptr},
        {[&] { notifier.notifyOnTeamRoomCreated(none, none); }, "created:0:0"},
        {[&] { notifier.notifyOnTeamRoomsRemoved(none, {id(5)}); }, nullptr},
        {[&] { notifier.notifyOnTeamRoomsChanged(none, std::vector<teliq::guid>{id(5)}); }, nullptr},
        {[&] { notifier.notifyOnTeamRoomsChanged(id(1), std::vector<std::shared_ptr<Conversation>>{}); }, nullptr},
        {[&] {
             notifier.notifyOnTeamRoomsChanged(id(1), std::vector<std::shared_ptr<Conversation>>{room(6), room(5)});
         },
            "rooms-changed:1:6:5"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        recorder->lines.clear();
        cases[i].fire();
        if (cases[i].line == nullptr)
            EXPECT_TRUE(recorder->lines.empty()) << i;
        else
            EXPECT_EQ(recorder->lines, std::vector<std::string>({cases[i].line})) << i;
    }
}
