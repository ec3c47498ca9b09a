// The people of rooms against the local stand-in with the real key service
// and the conversation model: adding and removing people (at once, undone when
// refused), moderators (after the service accepted), and the participant
// activities and records the rest of the service hands over.
#include "core/conversation/ParticipantManager.h"
#include "core/conversation/tests/ManagersWorld.h"

using namespace mgrtest;

namespace {

using Outcome = std::pair<bool, teliq::guid>;

struct Participants : ::testing::Test {
    Session session;
    std::unique_ptr<World> world;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;
    std::shared_ptr<Calls<Outcome>> outcomes = std::make_shared<Calls<Outcome>>();

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<World>(session);
        const auto seeded = session.seed(1, 2);
        roomId = seeded.first.front();
        peer = seeded.second;
        room = world->addServerRoom(roomId, {session.self, peer});
    }
    void TearDown() override { world.reset(); }

    IParticipantManager& people() { return *world->participants; }
    IParticipantManager::Completion collect()
    {
        auto calls = outcomes;
        return [calls](bool ok, const teliq::guid& id) { calls->add({ok, id}); };
    }
    std::string status(const teliq::guid& person, const char* flags)
    {
        return "participant " + roomId.toTeliqString() + " " + person.toTeliqString() + " " + flags;
    }
    std::vector<teliq::guid> serverMembers()
    {
        std::vector<teliq::guid> out;
        for (const auto& member : world->members(roomId))
            out.push_back(teliq::guid(member));
        return out;
    }
    static bool contains(const std::vector<teliq::guid>& ids, const teliq::guid& id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
};

} // namespace

TEST_F(Participants, AnAddIsShownAtOnceSentWithTheKeyGrantAndCompletesOnce)
{
    const auto person = world->newUser("new.member@example.com");
    people().addParticipant(roomId, person, collect());
    EXPECT_TRUE(room->getParticipant(person));
    ASSERT_TRUE(outcomes->wait());
    EXPECT_EQ(outcomes->values(), (std::vector<Outcome>{{true, person}}));
    EXPECT_TRUE(contains(serverMembers(), person));
    const auto posts = session.sent("POST", "activities");
    ASSERT_EQ(posts.size(), 1u);
    const auto body = web::json::value::parse(posts[0].body);
    EXPECT_EQ(body.at("verb").as_string(), "add");
    EXPECT_FALSE(body.at("kmsMessage").as_string().empty());
    EXPECT_EQ(world->recorder->calls(), std::vector<std::string>{status(person, "10")});
    const auto actions = session.managerCore->telemetry->records("space_action_record");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].fields.at("action_type"), "AddParticipant");

    // By address: resolved to that person and added the same way.
    const auto other = world->newUser("by.address@example.com");
    people().addParticipant(roomId, std::string("by.address@example.com"), collect());
    ASSERT_TRUE(outcomes->wait(2));
    EXPECT_EQ(outcomes->values()[1], (Outcome{true, other}));
    // A text that is neither an address nor an id names nobody: nothing is sent.
    people().addParticipant(roomId, std::string("Just A Name"), collect());
    ASSERT_TRUE(outcomes->wait(3));
    EXPECT_FALSE(outcomes->values()[2].first);
    EXPECT_EQ(session.sent("POST", "users").size(), 1u);
}

TEST_F(Participants, ARefusedAddIsUndoneAndAMemberKeepsItsFlags)
{
    const auto person = world->newUser("refused@example.com");
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 500})");
    people().addParticipant(roomId, person, collect());
    ASSERT_TRUE(outcomes->wait());
    EXPECT_EQ(outcomes->values(), (std::vector<Outcome>{{false, person}}));
    EXPECT_FALSE(room->getParticipant(person));
    EXPECT_EQ(world->recorder->calls(), (std::vector<std::string>{status(person, "10"), status(person, "00")}));

    // Re-adding a member: the service says it is one already; the member
    // stays, still moderator and reader.
    auto member = room->getParticipant(peer);
    member->isModerator = true;
    member->isReader = true;
    auto self = room->getParticipant(session.self);
    self->isModerator = true; // the room is moderated: the user may change it as a moderator
    world->recorder->clear();
    people().addParticipant(roomId, peer, collect());
    ASSERT_TRUE(outcomes->wait(2));
    EXPECT_FALSE(outcomes->values()[1].first);
    ASSERT_EQ(room->getParticipant(peer), member);
    EXPECT_TRUE(member->isModerator);
    EXPECT_TRUE(member->isReader);
    EXPECT_TRUE(world->recorder->calls().empty());
}

TEST_F(Participants, ARemovalIsShownAtOnceAndARefusalPutsThePersonBack)
{
    const auto person = world->newUser("leaving@example.com");
    people().addParticipant(roomId, person, collect());
    ASSERT_TRUE(outcomes->wait());
    room->getParticipant(person)->isModerator = true;
    room->getParticipant(session.self)->isModerator = true;

    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 500})");
    world->recorder->clear();
    people().removeParticipant(roomId, person, collect());
    ASSERT_TRUE(outcomes->wait(2));
    EXPECT_EQ(outcomes->values()[1], (Outcome{false, person}));
    ASSERT_TRUE(room->getParticipant(person));
    EXPECT_TRUE(room->getParticipant(person)->isModerator);
    // Gone at once, back with the moderator flag it had once the service refused.
    EXPECT_EQ(world->recorder->calls(), (std::vector<std::string>{status(person, "00"), status(person, "11")}));

    people().removeParticipant(roomId, person, collect());
    ASSERT_TRUE(outcomes->wait(3));
    EXPECT_EQ(outcomes->values()[2], (Outcome{true, person}));
    EXPECT_FALSE(room->getParticipant(person));
    EXPECT_FALSE(contains(serverMembers(), person));
    EXPECT_FALSE(
        web::json::value::parse(session.sent("POST", "activities").back().body).at("kmsMessage").as_string().empty());

    // Someone who is not in the room: completed once, nothing sent.
    const size_t posts = session.sent("POST", "activities").size();
    people().removeParticipant(roomId, person, collect());
    ASSERT_TRUE(outcomes->wait(4));
    EXPECT_EQ(outcomes->values()[3], (Outcome{false, person}));
    EXPECT_EQ(session.sent("POST", "activities").size(), posts);
}

TEST_F(Participants, RemovingOneselfLeavesTheRoomAndCompletesWithTheLeave)
{
    people().removeParticipant(roomId, session.self, collect());
    ASSERT_TRUE(outcomes->wait());
    EXPECT_EQ(outcomes->values(), (std::vector<Outcome>{{true, session.self}}));
    EXPECT_FALSE(world->model->getConversation(roomId));
    EXPECT_EQ(web::json::value::parse(session.sent("POST", "activities").at(0).body).at("verb").as_string(), "leave");
}

TEST_F(Participants, WhoMayChangeARoomsPeople)
{
    EXPECT_TRUE(people().canAddOrRemoveParticipant(roomId));
    EXPECT_FALSE(people().canAddOrRemoveParticipant(teliq::guid::generateGuid()));
    // Moderated by someone else.
    room->getParticipant(peer)->isModerator = true;
    EXPECT_FALSE(people().canAddOrRemoveParticipant(roomId));
    people().removeParticipant(roomId, peer, collect());
    ASSERT_TRUE(outcomes->wait());
    EXPECT_EQ(outcomes->values()[0], (Outcome{false, peer}));
    EXPECT_TRUE(room->getParticipant(peer));
    // A one-to-one room never changes its people.
    room->getParticipant(peer)->isModerator = false;
    room->isOneOnOne = true;
    EXPECT_FALSE(people().canAddOrRemoveParticipant(roomId));
    people().addParticipant(roomId, world->newUser("third@example.com"), collect());
    ASSERT_TRUE(outcomes->wait(2));
    EXPECT_FALSE(outcomes->values()[1].first);
    EXPECT_TRUE(session.sent("POST", "activities").empty());

    // A provisional room changes in memory only, and still completes once.
    auto provisional = world->lifecycle->createRoom("Draft", {peer}, {}, 20, false, nullptr);
    const auto person = world->newUser("draft@example.com");
    people().addParticipant(provisional->getConversationId(), person, collect());
    ASSERT_TRUE(outcomes->wait(3));
    EXPECT_EQ(outcomes->values()[2], (Outcome{true, person}));
    EXPECT_TRUE(provisional->getParticipant(person));
    EXPECT_TRUE(session.sent("POST", "activities").empty());
}

TEST_F(Participants, ModeratorsChangeOnlyOnceTheServiceAccepted)
{
    world->recorder->clear();
    people().assignModerator(roomId, peer.toTeliqString());
    ASSERT_TRUE(world->recorder->waitFor(status(peer, "11")));
    EXPECT_TRUE(room->getParticipant(peer)->isModerator);
    EXPECT_EQ(web::json::value::parse(session.sent("POST", "activities").at(0).body).at("verb").as_string(),
        "assignModerator");

    // The service refuses: nothing changes and listeners hear of the error.
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 403})");
    people().removeModerator(roomId, peer);
    const std::string error = "error " + roomId.toTeliqString() + " " + peer.toTeliqString() + " ";
    ASSERT_TRUE(world->recorder->waitFor(error + "4"));
    EXPECT_TRUE(room->getParticipant(peer)->isModerator);

    people().removeModerator(roomId, peer);
    ASSERT_TRUE(world->recorder->waitFor(status(peer, "01")));
    EXPECT_FALSE(room->getParticipant(peer)->isModerator);

    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 500})");
    people().assignModerator(roomId, peer.toTeliqString());
    ASSERT_TRUE(world->recorder->waitFor(error + "3"));
    EXPECT_FALSE(room->getParticipant(peer)->isModerator);

    // A person who is not a member is added first, then made moderator.
    const auto person = world->newUser("future.moderator@example.com");
    people().assignModerator(roomId, std::string("future.moderator@example.com"));
    ASSERT_TRUE(world->recorder->waitFor(status(person, "11")));
    EXPECT_TRUE(room->getParticipant(person)->isModerator);

    struct Case {
        std::string value;
        bool enabled;
    };
    for (const auto& c : std::vector<Case>{{"1", true}, {"true", true}, {"0", false}, {"false", false}, {"", false}}) {
        session.core->setSetting("room-moderation", c.value);
        EXPECT_EQ(people().isRoomModerationEnabled(), c.enabled) << c.value;
    }
}

TEST_F(Participants, ActivitiesAndServerRecordsApplyToTheModel)
{
    const auto newcomer = world->newUser("newcomer@example.com");
    auto activity = [&](transport::ActivityType type, const teliq::guid& actor, const teliq::guid& object) {
        transport::AdapterActivity a;
        a.type = type;
        a.actor.id = actor;
        a.participant.id = object;
        return a;
    };
    world->recorder->clear();
    people().onParticipantActivityArrived(room, activity(transport::ActivityType::ASSIGNMODERATOR, peer, newcomer));
    people().onParticipantActivityArrived(room, activity(transport::ActivityType::ASSIGNMODERATOR, peer, newcomer));
    people().onParticipantActivityArrived(room, activity(transport::ActivityType::UNASSIGNMODERATOR, peer, newcomer));
    people().onParticipantActivityArrived(room, activity(transport::ActivityType::LEAVE, peer, newcomer));
    people().onParticipantActivityArrived(room, activity(transport::ActivityType::LEAVE, peer, newcomer));
    EXPECT_EQ(world->recorder->calls(),
        (std::vector<std::string>{
            status(newcomer, "10"), status(newcomer, "11"), status(newcomer, "01"), status(newcomer, "00")}));
    EXPECT_FALSE(room->getParticipant(newcomer));

    // Read receipts: never the user, and a repeated one moves nothing.
    auto member = room->getParticipant(peer);
    people().makeParticipantReader(room, member, 1000, true);
    people().makeParticipantReader(room, member, 2000, true);
    people().makeParticipantReader(room, room->getParticipant(session.self), 3000, true);
    EXPECT_EQ(member->lastAckActivityTime, 1000);
    EXPECT_FALSE(room->getParticipant(session.self)->isReader);
    EXPECT_EQ(world->recorder->count("readers"), 1);

    // Readers of a server record: those who saw the room's last readable activity.
    room->lastReadableDate = 5000;
    std::vector<transport::AdapterParticipant> records(3);
    records[0].id = peer;
    records[0].lastSeenActivityDate = 5000;
    records[0].isModerator = true;
    records[0].lastAckTime = 4999;
    records[1].id = newcomer;
    records[1].lastSeenActivityDate = 4999;
    records[2].id = session.self;
    records[2].lastSeenActivityDate = 9000;
    const auto built = people().populateParticipants(room, records);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_TRUE(built[0]->isReader);
    EXPECT_TRUE(built[0]->isModerator);
    EXPECT_EQ(built[0]->lastAckActivityTime, 4999);
    EXPECT_FALSE(built[1]->isReader);
    EXPECT_FALSE(built[2]->isReader);
    room->lastReadableDate = 0;
    EXPECT_FALSE(people().populateParticipants(room, records)[0]->isReader);
}
