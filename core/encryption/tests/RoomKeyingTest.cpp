#include "core/encryption/tests/ConversationTestSupport.h"

#include <gtest/gtest.h>

using namespace enctest;

namespace {

std::shared_ptr<model::Participant> participant(const teliq::guid& id)
{
    return std::make_shared<model::Participant>(std::make_shared<model::Contact>(id), false, false);
}

struct Outcome {
    int calls = 0;
    KeyPtr key;
    teliq::Result result;
    IConversationEncryptionManager::KeyCompletion callback()
    {
        return [this](KeyPtr k, const teliq::Result& r) {
            ++calls;
            key = std::move(k);
            result = r;
        };
    }
};

} // namespace

TEST(RoomKeying, UnknownRoomFailsAtOnce)
{
    enctest::Observed observed;
    auto w = World::create();
    Outcome outcome;
    w->manager->handleUnencryptedConversation(teliq::guid::generateGuid(), outcome.callback());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.errorCode, 39006);
    EXPECT_TRUE(outcome.result.isError);
    EXPECT_TRUE(w->adapter->created.empty());
    EXPECT_TRUE(observed.logged("Trying to update encryption key for unkonwn conversation "));
}

TEST(RoomKeying, AuthorisesParticipantsAndTheTeamsGeneralRoom)
{
    auto w = World::create();
    auto general = w->addRoom("kms://general-key");
    general->setKmsResourceUrl("kms://resources/general");
    auto team = std::make_shared<model::Team>(
        teliq::guid::generateGuid(), general->getConversationId(), "", "", "", false, "", "", false, false);
    auto a = teliq::guid::generateGuid(), b = teliq::guid::generateGuid();
    auto teamRoom = w->addRoom();
    teamRoom->setParticipants({participant(a), participant(b)});
    teamRoom->setTeam(team);
    general->setTeam(team);
    general->setDefaultEncryptionKeyUrl("");
    general->setParticipants({participant(a)});

    enctest::Observed observed;
    w->manager->handleUnencryptedConversation(teamRoom->getConversationId(), nullptr);
    w->manager->handleUnencryptedConversation(general->getConversationId(), nullptr);
    ASSERT_EQ(w->adapter->created.size(), 2u);
    FakeAdapter::answer(w->adapter->created[0], "kms://resources/new", teliq::Result());
    FakeAdapter::answer(w->adapter->created[1], "kms://resources/new2", teliq::Result());
    ASSERT_EQ(w->encryption->resourceRequests.size(), 2u);
    EXPECT_EQ(w->encryption->resourceRequests[0],
        (std::vector<std::string>{a.toTeliqString(), b.toTeliqString(), "kms://resources/general"}));
    EXPECT_EQ(w->encryption->resourceRequests[1], (std::vector<std::string>{a.toTeliqString()}));
    EXPECT_TRUE(observed.logged("Attempting to create a new KRO with: 3 auth ids."));
    const auto& activity = w->adapter->created[0].first;
    EXPECT_EQ(activity.conversationId, teamRoom->getConversationId());
    EXPECT_EQ(activity.actor.id, w->contacts->self->getId());
    EXPECT_FALSE(activity.activityId.isNull());
}

// Keying is a room change like any other: stored and announced.
TEST(RoomKeying, KeysTheRoomAndStoresAndAnnouncesIt)
{
    for (bool oneToOne : {false, true}) {
        auto w = World::create();
        auto room = w->addRoom();
        room->isOneOnOne = oneToOne;
        room->setTitleEncryptionKeyUrl("kms://old-title");
        Outcome outcome;
        w->manager->handleUnencryptedConversation(room->getConversationId(), outcome.callback());
        FakeAdapter::answer(w->adapter->created[0], "kms://resources/r1", teliq::Result());
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.key);
        EXPECT_FALSE(outcome.result.isError);
        EXPECT_EQ(room->getDefaultEncryptionKeyUrl(), outcome.key->mKeyUri);
        EXPECT_EQ(room->getTitleEncryptionKeyUrl(), oneToOne ? "kms://old-title" : outcome.key->mKeyUri);
        EXPECT_EQ(room->getKmsResourceUrl(), "kms://resources/r1");
        EXPECT_EQ(w->rooms->persisted.size(), 1u);
        EXPECT_EQ(w->notifier->roomChanges.size(), 1u);
    }
}

TEST(RoomKeying, ExistingResourceLeadsToOneFetchAndOneRotation)
{
    auto w = World::create();
    auto room = w->addRoom();
    Outcome outcome;
    w->manager->handleUnencryptedConversation(room->getConversationId(), outcome.callback());
    teliq::Result conflict = teliq::Result::FailedResultWithStatusCode(409, 0);
    FakeAdapter::answer(w->adapter->created[0], "", conflict);
    ASSERT_EQ(w->adapter->fetched.size(), 1u);
    transport::AdapterConversation record;
    record.conversationId = room->getConversationId();
    record.kmsResourceObjectUrl = "kms://resources/server";
    w->adapter->fetched[0].second(record, teliq::Result());
    ASSERT_EQ(w->adapter->updated.size(), 1u);
    EXPECT_NE(w->adapter->updated[0].first.activityId, w->adapter->created[0].first.activityId);
    FakeAdapter::answer(w->adapter->updated[0], "kms://resources/from-rotation-reply", teliq::Result());
    EXPECT_EQ(w->encryption->rotations, std::vector<std::string>{"kms://resources/server"});
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.key);
    EXPECT_EQ(outcome.key->mKeyUri, "kms://keys/rotated-1");
    EXPECT_EQ(room->getKmsResourceUrl(), "kms://resources/server");
}

TEST(RoomKeying, FailuresReachTheCallerOnce)
{
    struct Case {
        const char* name;
        std::function<void(World&)> run;
        const char* log;
    } cases[] = {
        {"resource creation fails",
            [](World& w) {
                FakeAdapter::answer(w.adapter->created[0], "", teliq::Result::FailedResultWithStatusCode(500, 0));
            },
            "Unable to create a KRO for conversation: "},
        {"room fetch fails",
            [](World& w) {
                FakeAdapter::answer(w.adapter->created[0], "", teliq::Result::FailedResultWithStatusCode(409, 0));
                w.adapter->fetched[0].second({}, teliq::Result::FailedResultWithStatusCode(503, 0));
            },
            "Failed to fetch information about previously unseen conversation: "},
        {"rotation fails",
            [](World& w) {
                FakeAdapter::answer(w.adapter->created[0], "", teliq::Result::FailedResultWithStatusCode(409, 0));
                w.adapter->fetched[0].second({}, teliq::Result());
                FakeAdapter::answer(w.adapter->updated[0], "", teliq::Result::FailedResultWithStatusCode(400, 0));
            },
            "Unable to update the new key on conversation: "},
    };
    for (const auto& c : cases) {
        teliq::RootLogger::sharedInstance()->setCanLogPii(true);
        enctest::Observed observed;
        auto w = World::create();
        auto room = w->addRoom();
        Outcome outcome;
        w->manager->handleUnencryptedConversation(room->getConversationId(), outcome.callback());
        c.run(*w);
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_FALSE(outcome.key) << c.name;
        EXPECT_TRUE(outcome.result.isError) << c.name;
        EXPECT_EQ(room->getDefaultEncryptionKeyUrl(), "") << c.name;
        EXPECT_TRUE(observed.logged(c.log)) << c.name;
        teliq::RootLogger::sharedInstance()->setCanLogPii(false);
    }
}

// Two requests for one room while the first is under way share one resource.
TEST(RoomKeying, ConcurrentRequestsForOneRoomCreateOneResource)
{
    auto w = World::create();
    auto room = w->addRoom();
    Outcome first, second;
    w->manager->handleUnencryptedConversation(room->getConversationId(), first.callback());
    w->manager->handleUnencryptedConversation(room->getConversationId(), second.callback());
    ASSERT_EQ(w->adapter->created.size(), 1u);
    FakeAdapter::answer(w->adapter->created[0], "kms://resources/r", teliq::Result());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.key, second.key);
    EXPECT_EQ(w->encryption->resourceRequests.size(), 1u);
    // Once done, a new request starts afresh.
    w->manager->handleUnencryptedConversation(room->getConversationId(), nullptr);
    EXPECT_EQ(w->adapter->created.size(), 2u);
}

TEST(RoomKeying, ManagerGoneBeforeTheReplyCallsNobody)
{
    auto w = World::create();
    auto room = w->addRoom();
    Outcome outcome;
    w->manager->handleUnencryptedConversation(room->getConversationId(), outcome.callback());
    w->manager.reset();
    FakeAdapter::answer(w->adapter->created[0], "kms://r", teliq::Result());
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(room->getDefaultEncryptionKeyUrl(), "");
}

TEST(KeyUpdate, ActivityCases)
{
    struct Case {
        const char* name;
        std::string keyUrl;
        std::string kro;
        std::string titleKey;
        size_t stored;
        size_t keyRequests;
        std::string expectedKey;
    } cases[] = {
        {"same key, nothing else", "kms://current", "", "", 0, 0, "kms://current"},
        {"same key, new resource", "kms://current", "kms://resources/new", "", 1, 0, "kms://current"},
        {"empty key", "", "", "", 1, 0, ""},
        {"new key", "kms://next", "", "kms://title", 1, 1, "kms://next"},
    };
    for (const auto& c : cases) {
        auto w = World::create();
        auto room = w->addRoom("kms://current");
        room->setKmsResourceUrl("kms://resources/old");
        transport::AdapterActivity activity;
        activity.type = transport::ActivityType::UPDATE_KEY;
        activity.conversationId = room->getConversationId();
        activity.encryptionUrlForActivity = c.keyUrl;
        activity.kmsResourceObjectUrl = c.kro;
        activity.conversation.encryptionKeyForDisplayName = c.titleKey;
        w->manager->onUpdateKeyActivityArrived(activity);
        EXPECT_EQ(w->rooms->persisted.size(), c.stored) << c.name;
        EXPECT_EQ(w->notifier->roomChanges.size(), c.stored) << c.name;
        EXPECT_EQ(w->encryption->requests.size(), c.keyRequests) << c.name;
        EXPECT_EQ(room->getDefaultEncryptionKeyUrl(), c.expectedKey) << c.name;
        if (!c.kro.empty()) {
            EXPECT_EQ(room->getKmsResourceUrl(), c.kro) << c.name;
        }
        if (!c.titleKey.empty()) {
            EXPECT_EQ(room->getTitleEncryptionKeyUrl(), c.titleKey) << c.name;
        }
    }
}

TEST(KeyUpdate, UnknownRoomIsSynchronised)
{
    auto w = World::create();
    transport::AdapterActivity activity;
    activity.type = transport::ActivityType::UPDATE_KEY;
    activity.conversationId = teliq::guid::generateGuid();
    activity.encryptionUrlForActivity = "kms://k";
    w->manager->onUpdateKeyActivityArrived(activity);
    EXPECT_EQ(w->rooms->synced, std::vector<teliq::guid>{activity.conversationId});
    EXPECT_TRUE(w->rooms->persisted.empty());
}
