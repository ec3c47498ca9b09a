// The rooms manager with the real conversation model on a keyed store and the
// real room lifecycle against the local stand-in: the merge of server room
// records (what wins when the room and the record differ), the read state and
// dates, the fetch of one room with the service's 404 for a non-member, the
// creation of a provisional room on the server, and the visible rooms.
#include "core/conversation/tests/SyncTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/CustodianOrg.h"
#include "core/model/Participant.h"
#include "core/runtime/TimeUtils.h"

using namespace synctest;

namespace {

struct ConversationsManagerTest : ::testing::Test {
    mgrtest::Session session;
    std::unique_ptr<SyncWorld> world;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<SyncWorld>(session);
        world->listener->clear();
    }
    void TearDown() override { world.reset(); }

    ConversationsManager& rooms() { return *world->rooms; }

    transport::AdapterConversation record(const teliq::guid& id)
    {
        transport::AdapterConversation r;
        r.conversationId = id;
        r.displayName = "Plain title";
        return r;
    }
    transport::AdapterParticipant person(const teliq::guid& id, const std::string& name)
    {
        transport::AdapterParticipant p;
        p.id = id;
        p.displayName = name;
        p.objectType = "person";
        return p;
    }
    transport::AdapterActivity post(const teliq::guid& actor, int64_t published)
    {
        transport::AdapterActivity a;
        a.activityId = teliq::guid::generateGuid();
        a.type = transport::ActivityType::POST;
        a.actor = person(actor, "Someone");
        a.published = published;
        return a;
    }
};

TEST_F(ConversationsManagerTest, AnEmptyListMergesNothingButAnnouncesAnEmptyArrival)
{
    const auto result = rooms().onConversationsArrived({}, int64_t(1000));
    EXPECT_EQ(result.latestActivityTime, 0);
    EXPECT_TRUE(result.newConversations.empty());
    EXPECT_EQ(result.messagesAdded, 0);
    EXPECT_EQ(result.missedMessagesAdded, 0);
    EXPECT_EQ(world->listener->calls(), std::vector<std::string>{"arrived []"});
}

TEST_F(ConversationsManagerTest, MergeTakesTheRecordsAttributesByTheirRules)
{
    const teliq::guid known = teliq::guid::generateGuid();
    auto room = std::make_shared<model::Conversation>(known);
    room->setTitle("Decrypted title");
    room->isTitleDecrypted = true;
    room->setTitleEncryptionKeyUrl("kms://keep");
    room->mentionNotificationSetting = 1;
    room->setDataRetentionUrl("https://kept");
    world->model->addConversationToMemory(room);

    auto changed = record(known);
    changed.displayName = "Encrypted title";
    changed.muted = true;
    changed.favorite = true;
    changed.lastReadableActivityDate = 5000;
    transport::AdapterOrganizationPolicy other;
    other.id = teliq::guid::generateGuid();
    other.role = "OWNER";
    other.retentionUrl = "https://other";
    other.accessDelete = "Self";
    other.accessRead = "all";
    changed.organizationPolicies = {other};

    const teliq::guid fresh = teliq::guid::generateGuid();
    auto added = record(fresh);
    added.shell = true;
    added.mentionNotifications = 0;
    added.activities = {post(teliq::guid::generateGuid(), 7000)};

    const teliq::guid archived = teliq::guid::generateGuid();
    auto gone = record(archived);
    gone.archived = true;
    gone.activities = {post(teliq::guid::generateGuid(), 9000)};

    const auto result = rooms().onConversationsArrived({changed, added, gone}, int64_t(0));
    EXPECT_EQ(result.latestActivityTime, 7000) << "an archived record leaves no trace";
    ASSERT_EQ(result.newConversations.size(), 1u);
    EXPECT_EQ(result.newConversations[0]->getConversationId(), fresh);
    EXPECT_EQ(result.messagesAdded, 1);
    EXPECT_EQ(world->model->getConversation(archived), nullptr);

    EXPECT_EQ(room->getTitle(), "Decrypted title") << "a decrypted title is kept";
    EXPECT_EQ(room->getTitleEncryptionKeyUrl(), "kms://keep") << "a record without a key keeps the room's";
    EXPECT_TRUE(room->isMuted);
    EXPECT_TRUE(room->isFavorite);
    EXPECT_EQ(room->mentionNotificationSetting.load(), -1) << "a record without the tags resets the setting";
    EXPECT_TRUE(room->isExternallyOwned) << "no owner policy is the user's organisation";
    EXPECT_EQ(room->getDataRetentionUrl(), "https://kept");
    ASSERT_EQ(room->getCustodianOrgs().size(), 1u);
    EXPECT_EQ(room->getCustodianOrgs()[0].role, 0);
    EXPECT_EQ(room->getCustodianOrgs()[0].deleteAccess, 1);
    EXPECT_EQ(room->getCustodianOrgs()[0].readAccess, 0);

    const auto shell = world->model->getConversation(fresh);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isShell);
    EXPECT_TRUE(shell->isTitleDecrypted) << "a room without a key has a plain title";
    EXPECT_EQ(shell->mentionNotificationSetting.load(), 0);

    // A shell record for a room the model holds is ignored.
    auto again = record(fresh);
    again.shell = true;
    again.displayName = "Other";
    rooms().onConversationsArrived({again}, int64_t(0));
    EXPECT_EQ(shell->getTitle(), "Plain title");

    // New rooms are announced together, known ones as changed.
    const auto calls = world->listener->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "arrived [" + fresh.toTeliqString() + "]"), calls.end());
}

TEST_F(ConversationsManagerTest, AReplyToACreationMovesTheProvisionalRoomToTheServerId)
{
    const teliq::guid temporary = teliq::guid::generateGuid();
    auto provisional = std::make_shared<model::Conversation>(temporary, true);
    world->model->addConversationToMemory(provisional);
    const teliq::guid server = teliq::guid::generateGuid();
    auto reply = record(server);
    reply.temporaryId = temporary;
    reply.encryptionKeyForDisplayName = "kms://title";

    const auto result = rooms().onConversationsArrived({reply}, int64_t(0));
    EXPECT_TRUE(result.newConversations.empty()) << "the room is changed, not added";
    EXPECT_EQ(world->model->getConversation(server), provisional);
    EXPECT_EQ(world->model->getConversation(temporary), nullptr);
    EXPECT_FALSE(provisional->isProvisional);
    EXPECT_EQ(provisional->getTitleEncryptionKeyUrl(), "kms://title");
}

TEST_F(ConversationsManagerTest, MissedMessagesCountFromTheSinceTimeAndNotAfterTheUsersOwn)
{
    const teliq::guid peer = teliq::guid::generateGuid();
    struct Case {
        std::vector<std::pair<bool, int64_t>> posts; // (by the user, published)
        int64_t since;
        int32_t missed;
    };
    const Case cases[] = {
        {{{false, 100}, {false, 200}}, 0, 0},
        {{{false, 100}, {false, 200}, {false, 300}}, 200, 2},
        {{{false, 100}, {true, 250}, {false, 300}}, 200, 0},
        {{{true, 100}, {false, 300}}, 200, 1},
    };
    for (const auto& c : cases) {
        auto r = record(teliq::guid::generateGuid());
        for (const auto& [own, published] : c.posts)
            r.activities.push_back(post(own ? session.self : peer, published));
        const auto result = rooms().onConversationsArrived({r}, c.since);
        EXPECT_EQ(result.missedMessagesAdded, c.missed) << "since " << c.since;
        EXPECT_EQ(result.messagesAdded, int32_t(c.posts.size()));
    }
}

TEST_F(ConversationsManagerTest, ReadStateFollowsTheDatesOrTheUsersAcknowledgementOfTheNewestMessage)
{
    auto room = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    world->model->addConversationToMemory(room);
    auto message = std::make_shared<model::Message>();
    message->messageId = teliq::guid::generateGuid();
    message->publishedTime = 100;
    world->model->addMessagesToConversation(room, {message}, false, false, {}, {}, false);
    const teliq::guid self = session.self;
    const teliq::guid other = teliq::guid::generateGuid();

    struct Case {
        int64_t seen;
        int64_t readable;
        teliq::guid actor;
        teliq::guid acknowledged;
        bool read;
    };
    const Case cases[] = {
        {500, 500, {}, {}, true},
        {499, 500, {}, {}, false},
        {0, 500, self, message->messageId, true},
        {0, 500, other, message->messageId, false},
        {0, 500, self, teliq::guid::generateGuid(), false},
    };
    for (const auto& c : cases) {
        room->isRead = !c.read;
        room->lastSeenDate = c.seen;
        room->lastReadableDate = c.readable;
        EXPECT_TRUE(rooms().updateReadStateOfConversation(room, c.actor, c.acknowledged));
        EXPECT_EQ(room->isRead.load(), c.read);
        EXPECT_FALSE(rooms().updateReadStateOfConversation(room, c.actor, c.acknowledged)) << "already there";
    }
}

TEST_F(ConversationsManagerTest, ARecordWithoutActivitiesOverwritesTheTimesButTheSeenTimeOnlyGrows)
{
    auto room = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    room->lastReadableDate = 900;
    room->lastSeenDate = 800;
    room->lastImportantDate = 700;
    auto r = record(room->getConversationId());
    r.lastReadableActivityDate = 100;
    r.lastSeenActivityDate = 50;
    r.lastImportantActivityTime = 0;
    rooms().updateConversationDatesBasedOnIncomingConversation(room, r);
    EXPECT_EQ(room->lastReadableDate.load(), 100);
    EXPECT_EQ(room->lastSeenDate.load(), 800);
    EXPECT_EQ(room->lastImportantDate.load(), 0);
}

TEST_F(ConversationsManagerTest, ANonMembersRoomIsRemovedAndNotAskedForAgainWithin30Seconds)
{
    mgrtest::Clock clock;
    const teliq::guid id = teliq::guid::generateGuid();
    world->model->addConversationToMemory(std::make_shared<model::Conversation>(id));
    const std::string path = "conversations/" + id.toTeliqString();

    rooms().syncIndividualConversation(id, false);
    ASSERT_TRUE(world->listener->waitFor("removed [" + id.toTeliqString() + "]"));
    EXPECT_EQ(world->model->getConversation(id), nullptr);
    EXPECT_EQ(session.sent("GET", path).size(), 1u);

    // Refused by the limiter: no second request within 30 seconds of the first.
    clock.advance(29000);
    rooms().syncIndividualConversation(id, false);
    EXPECT_EQ(session.sent("GET", path).size(), 1u);

    clock.advance(2000);
    world->model->addConversationToMemory(std::make_shared<model::Conversation>(id));
    rooms().syncIndividualConversation(id, false);
    ASSERT_TRUE(world->listener->waitFor("removed [" + id.toTeliqString() + "]", 2));
    EXPECT_EQ(session.sent("GET", path).size(), 2u);

    // A null or provisional room is never asked for.
    rooms().syncIndividualConversation(teliq::guid(), false);
    const teliq::guid temporary = teliq::guid::generateGuid();
    world->model->addConversationToMemory(std::make_shared<model::Conversation>(temporary, true));
    rooms().syncIndividualConversation(temporary, false);
    EXPECT_TRUE(session.sent("GET", "conversations/" + temporary.toTeliqString()).empty());
}

TEST_F(ConversationsManagerTest, AFetchedRoomIsMergedWithItsMessagesAndPeople)
{
    const auto seeded = session.seed(1, 3);
    const teliq::guid id = seeded.first[0];
    rooms().syncIndividualConversation(id, false);
    ASSERT_TRUE(world->listener->waitFor("arrived [" + id.toTeliqString() + "]"));
    const auto room = world->model->getConversation(id);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->getMessageCount(), 3u);
    EXPECT_EQ(room->getParticipants().size(), 2u);
}

TEST_F(ConversationsManagerTest, WaitersForOneProvisionalRoomShareOneCreationOnTheServer)
{
    const teliq::guid peer(session.cloud.createUser("peer@example.com").at("id").as_string());
    std::promise<IConversationsManager::RoomPtr> made;
    auto lifecycle = world->factory->getRoomLifecycleManager().get_shared();
    lifecycle->createRoom("Plans", {peer}, {}, 20, false,
        [&](bool error, const IConversationsManager::RoomPtr& room) { made.set_value(error ? nullptr : room); });
    auto future = made.get_future();
    ASSERT_EQ(future.wait_for(mgrtest::kWait), std::future_status::ready);
    const auto room = future.get();
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(room->isProvisional);
    const teliq::guid temporary = room->getConversationId();

    auto answers = std::make_shared<mgrtest::Calls<std::pair<bool, teliq::guid>>>();
    for (int i = 0; i < 3; ++i)
        rooms().turnProvisionalConversationToReal(room, [answers](bool failed, const teliq::guid& id, int32_t) {
            answers->add({failed, id});
        });
    ASSERT_TRUE(answers->wait(3));
    const auto got = answers->values();
    EXPECT_FALSE(got[0].first);
    EXPECT_NE(got[0].second, temporary);
    for (const auto& answer : got)
        EXPECT_EQ(answer, got[0]);
    EXPECT_EQ(session.sent("POST", "conversations").size(), 1u);
    EXPECT_EQ(world->model->getConversation(got[0].second), room);
    EXPECT_FALSE(room->isProvisional);

    // A real room is answered at once with its own id.
    std::pair<bool, teliq::guid> direct{true, {}};
    rooms().turnProvisionalConversationToReal(room, [&](bool failed, const teliq::guid& id, int32_t) {
        direct = {failed, id};
    });
    EXPECT_EQ(direct, std::make_pair(false, got[0].second));
}

TEST_F(ConversationsManagerTest, OnlyTheLastVisibleListWithin200MsIsApplied)
{
    const auto a = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    const auto b = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    a->isProvisional = true;
    b->isProvisional = true;
    world->model->addConversationToMemory(a);
    world->model->addConversationToMemory(b);

    rooms().registerVisibleConversations({a->getConversationId()});
    rooms().registerVisibleConversations({b->getConversationId()});
    EXPECT_FALSE(rooms().isConversationVisible(b->getConversationId())) << "applied only when the timer fires";
    EXPECT_EQ(world->timers().fire(ConversationsManager::kVisibleConversationsDelayMs), 1u);
    EXPECT_EQ(rooms().getVisibleConversations(), std::vector<teliq::guid>{b->getConversationId()});
    EXPECT_FALSE(rooms().isConversationVisible(a->getConversationId()));
}

} // namespace
