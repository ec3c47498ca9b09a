// The room lifecycle against the local stand-in with the real key service and
// the conversation model on a keyed store: creating rooms (with the service's
// 409 for an existing one-to-one room), leaving and hiding, moving rooms into
// teams with their rollback, and removing rooms.
#include "core/conversation/RoomLifecycleManager.h"
#include "core/conversation/tests/ManagersWorld.h"

using namespace mgrtest;

namespace {

// A creation's completion is called before its record is closed: wait
// (bounded) until the expected number of records is submitted.
std::vector<Telemetry::Record> submittedRecords(Telemetry& telemetry, const std::string& name, size_t submitted)
{
    telemetry.signal.waitFor([&] {
        size_t done = 0;
        for (const auto& record : telemetry.records(name))
            done += record.submitted;
        return done >= submitted;
    });
    return telemetry.records(name);
}

struct RoomLifecycle : ::testing::Test {
    Session session;
    std::unique_ptr<World> world;
    teliq::guid room;
    teliq::guid peer;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<World>(session);
        const auto seeded = session.seed(1, 2);
        room = seeded.first.front();
        peer = seeded.second;
    }
    void TearDown() override { world.reset(); }

    IRoomLifecycleManager& lifecycle() { return *world->lifecycle; }

    std::string self() { return session.self.toTeliqString(); }

    std::vector<Telemetry::Record> records(const std::string& name)
    {
        return session.managerCore->telemetry->records(name);
    }
    std::vector<Telemetry::Record> records(const std::string& name, size_t submitted)
    {
        return submittedRecords(*session.managerCore->telemetry, name, submitted);
    }
};

using Created = std::pair<transport::AdapterConversation, teliq::Result>;

auto into(const std::shared_ptr<Calls<Created>>& calls)
{
    return [calls](const transport::AdapterConversation& record, const teliq::Result& result) {
        calls->add({record, result});
    };
}

// The adapter whose room-creation answers carry a service error code on an
// otherwise delivered answer, a shape the wire cannot give.
class CodedAdapter : public ConversationAdapter {
public:
    using ConversationAdapter::ConversationAdapter;
    void createRoom(const transport::AdapterConversation& room, const teliq::guid& temporaryId,
        ConversationCallback callback) override
    {
        ConversationAdapter::createRoom(
            room, temporaryId, [callback](const transport::AdapterConversation& record, const teliq::Result& result) {
                auto coded = result;
                coded.errorCode = 1409001;
                callback(record, coded);
            });
    }
};

} // namespace

TEST_F(RoomLifecycle, AProvisionalRoomLivesInMemoryAndIsFilledByTheEmailLookup)
{
    const auto invited = world->newUser("invited@example.com");
    auto lookups = std::make_shared<Calls<std::pair<bool, teliq::guid>>>();
    auto created = lifecycle().createRoom("Plans", {session.self}, {"invited@example.com", "not an address"}, 20, false,
        [lookups](bool failed, const IRoomLifecycleManager::RoomPtr& r) {
            lookups->add({failed, r->getConversationId()});
        });
    ASSERT_TRUE(created);
    const auto temporaryId = created->getConversationId();
    EXPECT_TRUE(created->isProvisional);
    EXPECT_FALSE(created->isOneOnOne);
    EXPECT_TRUE(created->isMuted);
    EXPECT_EQ(world->model->getConversation(temporaryId), created);
    ASSERT_TRUE(lookups->wait());
    // The self user once, although also given as a participant id, and the invited person.
    ASSERT_EQ(created->getParticipants().size(), 2u);
    EXPECT_TRUE(created->getParticipant(session.self));
    EXPECT_EQ(lookups->values(), (std::vector<std::pair<bool, teliq::guid>>{{false, temporaryId}}));
    EXPECT_TRUE(created->getParticipant(invited));
    const auto lookupsSent = session.sent("POST", "users");
    ASSERT_EQ(lookupsSent.size(), 1u);
    EXPECT_EQ(web::json::value::parse(lookupsSent[0].body).size(), 1u);
    EXPECT_EQ(world->recorder->calls(),
        (std::vector<std::string>{
            "arrived [" + temporaryId.toTeliqString() + "]", "participants " + temporaryId.toTeliqString()}));
    // Nothing reached the server's rooms.
    EXPECT_TRUE(session.sent("POST", "conversations").empty());

    // No title and nobody to invite: no room, no callback.
    EXPECT_FALSE(lifecycle().createRoom("", {}, {"nobody"}, 20, false, [lookups](bool, const auto&) {
        lookups->add({true, teliq::guid()});
    }));
    EXPECT_EQ(lookups->values().size(), 1u);
}

TEST_F(RoomLifecycle, CreationOnTheServerAndItsConflictForAnExistingOneToOneRoom)
{
    const auto first = std::make_shared<Calls<Created>>();
    const auto firstId = teliq::guid::generateGuid();
    lifecycle().createRoomOnServer(firstId, "", {session.self, peer}, true, into(first));
    ASSERT_TRUE(first->wait());
    const auto made = first->values()[0];
    ASSERT_FALSE(made.second.errorHappened()) << made.second.message;
    EXPECT_FALSE(made.first.conversationId.isNull());

    // A second one-to-one room with the same person: the service answers 409
    // (1409001) and the existing room comes back instead.
    const auto second = std::make_shared<Calls<Created>>();
    lifecycle().createRoomOnServer(teliq::guid::generateGuid(), "", {session.self, peer}, true, into(second));
    ASSERT_TRUE(second->wait());
    EXPECT_FALSE(second->values()[0].second.errorHappened());
    EXPECT_EQ(second->values()[0].first.conversationId, made.first.conversationId);
    EXPECT_EQ(session.sent("GET", "conversations/user/" + peer.toTeliqString()).size(), 1u);

    const auto record = records("send_conversation_create_record", 2);
    ASSERT_EQ(record.size(), 2u);
    for (const auto& r : record) {
        EXPECT_TRUE(r.submitted);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.fields.at("conv_type"), "One2One");
        EXPECT_EQ(r.fields.at("uuid_count"), "2");
    }
}

TEST_F(RoomLifecycle, ARefusedGroupCreationFailsAndNeverLogsTheKeyServiceAnswer)
{
    const auto stranger = teliq::guid::generateGuid(); // unknown to the service: refused
    const auto calls = std::make_shared<Calls<Created>>();
    const auto temporaryId = teliq::guid::generateGuid();
    lifecycle().createRoomOnServer(temporaryId, "Group", {session.self, stranger}, false, into(calls));
    ASSERT_TRUE(calls->wait());
    EXPECT_TRUE(calls->values()[0].second.errorHappened());
    ASSERT_TRUE(session.logs.capture->waitFor("Failed to create room: " + temporaryId.toTeliqString()));
    for (const auto& line : session.logs.capture->lines())
        EXPECT_EQ(line.find("KMSMessage: ey"), std::string::npos) << line;
    const auto record = records("send_conversation_create_record", 1);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_FALSE(record[0].success);
}

TEST(RoomLifecycleCoded, AnAnswerWithAServiceErrorCodeFailsAlsoInTelemetry)
{
    Session session;
    session.makeAdapter
        = [](const auto& front, const auto& core) { return std::make_shared<CodedAdapter>(front, core); };
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    World world(session);
    const auto peer = session.seed(1, 0).second;
    const auto calls = std::make_shared<Calls<Created>>();
    world.lifecycle->createRoomOnServer(teliq::guid::generateGuid(), "Group", {session.self, peer}, false, into(calls));
    ASSERT_TRUE(calls->wait());
    EXPECT_TRUE(calls->values()[0].second.errorHappened());
    EXPECT_EQ(calls->values()[0].second.errorCode, 1409001);
    const auto record = submittedRecords(*session.managerCore->telemetry, "send_conversation_create_record", 1);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_TRUE(record[0].submitted);
    EXPECT_FALSE(record[0].success);
    EXPECT_EQ(record[0].fields.at("error_code"), "1409001");
}

TEST_F(RoomLifecycle, LeavingAGroupRoomWithdrawsTheUsersKeyAccessAndRemovesIt)
{
    auto r = world->addServerRoom(room, {session.self, peer});
    auto results = std::make_shared<Calls<teliq::Result>>();
    lifecycle().leaveRoom(room, [results](const teliq::Result& result) { results->add(result); });
    EXPECT_TRUE(r->isBeingRemoved);
    ASSERT_TRUE(results->wait());
    EXPECT_FALSE(results->values()[0].errorHappened()) << results->values()[0].message;

    const auto posts = session.sent("POST", "activities");
    ASSERT_EQ(posts.size(), 1u);
    const auto body = web::json::value::parse(posts[0].body);
    EXPECT_EQ(body.at("verb").as_string(), "leave");
    EXPECT_FALSE(body.at("kmsMessage").as_string().empty());
    EXPECT_FALSE(world->model->getConversation(room));
    const std::string id = room.toTeliqString();
    EXPECT_EQ(
        world->recorder->calls(), (std::vector<std::string>{"changed [" + id + "]", "removed [" + id + "] user"}));
    EXPECT_EQ(world->factory->flags->removals(), std::vector<teliq::guid>{room});
    const auto state = session.roomState(room);
    const auto& left = state.at("left").as_array();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at(0).as_string(), self());
    const auto actions = records("space_action_record");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].fields.at("action_type"), "Leave");
    EXPECT_TRUE(actions[0].success);
}

TEST_F(RoomLifecycle, AOneToOneRoomIsHiddenAndAFailedLeaveShowsTheRoomAgain)
{
    world->addServerRoom(room, {session.self, peer}, true);
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 500})");
    auto results = std::make_shared<Calls<teliq::Result>>();
    lifecycle().leaveRoom(room, [results](const teliq::Result& result) { results->add(result); });
    ASSERT_TRUE(results->wait());
    EXPECT_TRUE(results->values()[0].errorHappened());
    const auto posts = session.sent("POST", "activities");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(web::json::value::parse(posts[0].body).at("verb").as_string(), "hide");

    auto kept = world->model->getConversation(room);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isBeingRemoved);
    const std::string id = room.toTeliqString();
    EXPECT_EQ(world->recorder->calls(),
        (std::vector<std::string>{"changed [" + id + "]", "changed [" + id + "]",
            "error " + id + " " + teliq::guid().toTeliqString() + " 5"}));

    // The service takes the second try.
    lifecycle().leaveRoom(room, [results](const teliq::Result& result) { results->add(result); });
    ASSERT_TRUE(results->wait(2));
    EXPECT_FALSE(results->values()[1].errorHappened());
    EXPECT_FALSE(world->model->getConversation(room));
}

TEST_F(RoomLifecycle, ProvisionalAndUnknownRoomsAreLeftWithoutARequest)
{
    auto provisional = lifecycle().createRoom("Draft", {}, {}, 20, false, nullptr);
    ASSERT_TRUE(provisional);
    const auto temporaryId = provisional->getConversationId();
    std::vector<teliq::Result> results;
    lifecycle().leaveRoom(temporaryId, [&](const teliq::Result& result) { results.push_back(result); });
    lifecycle().leaveRoom(teliq::guid::generateGuid(), [&](const teliq::Result& result) { results.push_back(result); });
    lifecycle().leaveRoom(teliq::guid::generateGuid(), nullptr);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].errorHappened());
    EXPECT_FALSE(world->model->getConversation(temporaryId));
    EXPECT_TRUE(results[1].errorHappened());
    EXPECT_EQ(results[1].errorCode, 1700);
    EXPECT_EQ(results[1].message, "Unknown Conversation");
    EXPECT_TRUE(session.sent("POST", "activities").empty());
    EXPECT_EQ(world->recorder->count("removed [" + temporaryId.toTeliqString() + "] user"), 1);
}

TEST_F(RoomLifecycle, AMoveIntoATeamIsShownAtOnceAndTakenBackWhenRefused)
{
    auto body = web::json::value::object();
    body["user"] = web::json::value::string(self());
    const auto teams = session.cloud.admin("POST", "/admin/teams/seed", body);
    const teliq::guid teamId(teams.at("teams").at(0).as_string());
    auto generalRoom = world->addServerRoom(teamId, {session.self});
    auto team = std::make_shared<model::Team>(teamId, teamId, "Team", "", "", true, "", "", false, true);
    generalRoom->setTeam(team);
    auto moved = world->addServerRoom(room, {session.self, peer});

    // Neither a team room nor a team: refused before anything is sent.
    std::vector<bool> early;
    lifecycle().moveRoomToTeam(room, teliq::guid::generateGuid(), [&](bool ok) { early.push_back(ok); });
    lifecycle().moveRoomToTeam(room, peer, [&](bool ok) { early.push_back(ok); });
    EXPECT_EQ(early, (std::vector<bool>{false, false}));

    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 500})");
    auto results = std::make_shared<Calls<bool>>();
    lifecycle().moveRoomToTeam(room, teamId, [results](bool ok) { results->add(ok); });
    ASSERT_TRUE(results->wait());
    EXPECT_FALSE(results->values()[0]);
    EXPECT_FALSE(moved->getTeam());
    EXPECT_FALSE(moved->isJoined);
    const std::string id = room.toTeliqString();
    EXPECT_EQ(world->recorder->count("changed [" + id + "]"), 2);

    lifecycle().moveRoomToTeam(room, teamId, [results](bool ok) { results->add(ok); });
    ASSERT_TRUE(results->wait(2));
    EXPECT_TRUE(results->values()[1]);
    EXPECT_EQ(moved->getTeam(), team);
    EXPECT_TRUE(moved->isJoined);
    const auto posts = session.sent("POST", "activities");
    ASSERT_EQ(posts.size(), 2u);
    const auto sent = web::json::value::parse(posts[1].body);
    EXPECT_EQ(sent.at("verb").as_string(), "add");
    EXPECT_EQ(sent.at("target").at("id").as_string(), teamId.toTeliqString());
    // The title goes encrypted under the room's title key.
    EXPECT_NE(sent.at("object").at("displayName").as_string(), moved->getTitle());
    EXPECT_FALSE(sent.at("kmsMessage").as_string().empty());
    const auto actions = records("team_space_action_record");
    ASSERT_EQ(actions.size(), 2u);

    // Out of the team again, shown at once.
    lifecycle().removeRoomFromTeam(room, teamId, [results](bool ok) { results->add(ok); });
    EXPECT_FALSE(moved->getTeam());
    ASSERT_TRUE(results->wait(3));
    EXPECT_TRUE(results->values()[2]);
    EXPECT_EQ(web::json::value::parse(session.sent("POST", "activities")[2].body).at("verb").as_string(), "remove");
}

TEST_F(RoomLifecycle, RoomsByIdRemovalEphemeralRoomsAndTeamRoomsOfOthers)
{
    // A room added by id is announced, real and synced.
    auto added = lifecycle().addConversation(room, "Synced", {peer}, false);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->isProvisional);
    EXPECT_EQ(world->factory->rooms->syncs(), (std::vector<std::pair<teliq::guid, bool>>{{room, false}}));
    const auto unknown = teliq::guid::generateGuid();
    lifecycle().addConversations({room, unknown});
    EXPECT_EQ(world->factory->rooms->syncs().size(), 2u);
    EXPECT_EQ(world->factory->rooms->syncs()[1].first, unknown);

    // Ephemeral rooms come and go; others are not removed that way.
    auto call = lifecycle().addEphemeralConversation("Call", {peer}, 20, false, true);
    ASSERT_TRUE(call);
    EXPECT_TRUE(lifecycle().isEphemeralConversation(call->getConversationId()));
    EXPECT_FALSE(lifecycle().isEphemeralConversation(unknown));
    lifecycle().removeEphemeralConversation(room);
    EXPECT_TRUE(world->model->getConversation(room));
    lifecycle().removeEphemeralConversation(call->getConversationId());
    EXPECT_FALSE(world->model->getConversation(call->getConversationId()));

    // Only the rooms the model holds are removed and reported.
    world->recorder->clear();
    lifecycle().removeConversations({room, unknown}, false);
    EXPECT_EQ(world->recorder->calls(), std::vector<std::string>{"removed [" + room.toTeliqString() + "]"});
    lifecycle().removeConversations({unknown}, false);
    EXPECT_EQ(world->recorder->calls().size(), 1u);

    // A team room the user has not joined is known to the team service alone:
    // its state changes, but it is never announced.
    auto teamRoom = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    teamRoom->isEphemeral = true;
    session.core->teams->add(teamRoom);
    EXPECT_TRUE(lifecycle().isEphemeralConversation(teamRoom->getConversationId()));
    lifecycle().setConversationsRemoveState({teamRoom->getConversationId()}, true);
    EXPECT_TRUE(teamRoom->isBeingRemoved);
    EXPECT_EQ(world->recorder->calls().size(), 1u);
}
