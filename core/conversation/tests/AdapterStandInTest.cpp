// The conversation adapter against the local stand-in: real HTTPS through the
// real HTTP client and network front, events through the real event channel.
#include "core/conversation/ConversationAdapter.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/model/EncryptionKey.h"
#include "core/network/NetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"
#include "localcloud/cpp/LocalCloud.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace network;

namespace {

constexpr auto kWait = std::chrono::seconds(30);

// The calls of one callback, waited for with a deadline.
template <class T> class Calls {
public:
    void add(T value)
    {
        std::lock_guard lock(mMutex);
        mValues.push_back(std::move(value));
        mCondition.notify_all();
    }
    bool wait(size_t count = 1)
    {
        std::unique_lock lock(mMutex);
        return mCondition.wait_for(lock, kWait, [&] { return mValues.size() >= count; });
    }
    std::vector<T> values()
    {
        std::lock_guard lock(mMutex);
        return mValues;
    }
    T first()
    {
        std::lock_guard lock(mMutex);
        return mValues.front();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<T> mValues;
};

using RoomList = std::pair<std::vector<transport::AdapterConversation>, teliq::Result>;
using OneRoom = std::pair<transport::AdapterConversation, teliq::Result>;

class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
    bool hasCloudAppsTokenExpired() override { return false; }
    void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override { callback(token()); }
};

class Listener : public IConversationAdapterCallback {
public:
    void onActivityArrived(const transport::AdapterActivity& activity) override { activities.add(activity); }
    void onIsTypingArrived(const transport::AdapterIsTyping& typing) override { typings.add(typing); }
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged) override
    {
        flagChanges.add({flags, flagged});
    }
    Calls<transport::AdapterActivity> activities;
    Calls<transport::AdapterIsTyping> typings;
    Calls<std::pair<std::vector<transport::AdapterFlag>, bool>> flagChanges;
};

struct AdapterStandIn : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    std::shared_ptr<nettest::FakeCore> core = std::make_shared<nettest::FakeCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<NetworkManager> front;
    std::shared_ptr<ConversationAdapter> adapter;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::string self;
    const std::string savedRegion = NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        setTrustedCaFile(cloud.caFile());
        NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        installHalcynConnectionManagerFactory();
        core->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = std::make_shared<NetworkManager>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            nullptr, cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", AccessToken, codes.callback());
        ASSERT_TRUE(codes.waitCount(1));
        ASSERT_EQ(codes.codes().front(), 0);
        adapter = std::make_shared<ConversationAdapter>(
            teliq::handle<INetworkManager>(std::shared_ptr<INetworkManager>(front)));
        front->registerCallback(adapter, {"conversation", "status", "user"});
        adapter->registerCallback(listener);
        self = front->getSelfUserId().toTeliqString();
    }

    void TearDown() override
    {
        adapter.reset();
        if (front)
            front->signout();
        front.reset();
        cloud.clearFailures();
        NetworkManager::RegionDiscoveryUrl = savedRegion;
        ::network::overrideable::gCreateHalcynConnectionManager = nullptr;
    }

    // Rooms of the signed-in user and one peer: (room ids, peer id).
    std::pair<std::vector<std::string>, std::string> seed(int rooms, int activities)
    {
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(self);
        body["rooms"] = web::json::value::number(rooms);
        body["activities"] = web::json::value::number(activities);
        const auto answer = cloud.admin("POST", "/admin/conversation/seed", body);
        std::vector<std::string> ids;
        for (const auto& id : answer.at("rooms").as_array())
            ids.push_back(id.as_string());
        return {ids, answer.at("peer").as_string()};
    }

    web::json::value act(const std::string& user, const std::string& action, const std::string& room,
        web::json::value body = web::json::value::object())
    {
        body["user"] = web::json::value::string(user);
        body["action"] = web::json::value::string(action);
        body["room"] = web::json::value::string(room);
        return cloud.admin("POST", "/admin/conversation/act", body);
    }

    void fail(const std::string& rule) { cloud.addFailure(web::json::value::parse(rule)); }

    std::vector<localcloud::RecordedRequest> sent(const std::string& path)
    {
        return cloud.requests("/conversation/api/v1/" + path);
    }
};

auto roomsInto(const std::shared_ptr<Calls<RoomList>>& calls)
{
    return [calls](const std::vector<transport::AdapterConversation>& rooms, const teliq::Result& result) {
        calls->add({rooms, result});
    };
}

auto roomInto(const std::shared_ptr<Calls<OneRoom>>& calls)
{
    return [calls](const transport::AdapterConversation& room, const teliq::Result& result) {
        calls->add({room, result});
    };
}

auto resultInto(const std::shared_ptr<Calls<teliq::Result>>& calls)
{
    return [calls](const teliq::Result& result) { calls->add(result); };
}

transport::AdapterActivity roomActivity(const std::string& actor, const std::string& room, const std::string& object)
{
    transport::AdapterActivity activity;
    activity.actor.id = teliq::guid(actor);
    activity.conversationId = teliq::guid(room);
    activity.objectId = teliq::guid(object);
    return activity;
}

} // namespace

TEST_F(AdapterStandIn, RoomQueriesOnTheWire)
{
    const auto [rooms, peer] = seed(2, 3);

    auto list = std::make_shared<Calls<RoomList>>();
    adapter->getConversations(50, 1, "0", roomsInto(list), false);
    ASSERT_TRUE(list->wait());
    EXPECT_FALSE(list->first().second.errorHappened());
    ASSERT_EQ(list->first().first.size(), 2u);
    EXPECT_FALSE(list->first().first[0].shell);
    auto requests = sent("conversations");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query,
        "conversationsLimit=50&sinceDate=0&lastViewableActivityOnly=true&membershipsType=memberships"
        "&ackFilter=noack&personRefresh=true&uuidEntryFormat=true&isActive=true&participantAckFilter=all");

    cloud.clearRequests();
    auto shells = std::make_shared<Calls<RoomList>>();
    adapter->getConversations(50, 10, "", roomsInto(shells), true);
    ASSERT_TRUE(shells->wait());
    ASSERT_EQ(shells->first().first.size(), 2u);
    EXPECT_TRUE(shells->first().first[1].shell);
    EXPECT_EQ(sent("conversations")[0].query,
        "conversationsLimit=50&sinceDate=&lastViewableActivityOnly=true&participantsLimit=2"
        "&membershipsType=participants&ackFilter=noack&personRefresh=true&uuidEntryFormat=true&isActive=true"
        "&participantAckFilter=all");

    auto one = std::make_shared<Calls<OneRoom>>();
    adapter->getConversation(teliq::guid(rooms[0]), 10, "", "", roomInto(one));
    ASSERT_TRUE(one->wait());
    EXPECT_EQ(one->first().first.conversationId, teliq::guid(rooms[0]));
    EXPECT_EQ(one->first().first.activities.size(), 3u);
    EXPECT_EQ(one->first().first.participants.size(), 2u);

    // A page before a date: the date is percent-encoded; a full page says more may exist.
    cloud.clearRequests();
    auto page = std::make_shared<Calls<std::pair<size_t, bool>>>();
    adapter->getConversationActivities(teliq::guid(rooms[0]), 2, true, "2100-01-01T00:00:00.000Z",
        [page](const std::vector<transport::AdapterActivity>& activities, bool more, const teliq::Result&) {
            page->add({activities.size(), more});
        });
    ASSERT_TRUE(page->wait());
    EXPECT_EQ(page->first(), (std::pair<size_t, bool>{2, true}));
    EXPECT_EQ(sent("activities")[0].query,
        "conversationId=" + rooms[0] + "&limit=2&maxDate=2100-01-01T00:00:00.000Z"
            + "&personRefresh=true&uuidEntryFormat=true");

    // Query values are percent-encoded: a value cannot add a parameter.
    cloud.clearRequests();
    auto left = std::make_shared<Calls<RoomList>>();
    adapter->getConversationsLeft(5, "1&maxDate=2", "", roomsInto(left));
    ASSERT_TRUE(left->wait());
    EXPECT_EQ(sent("conversations/left")[0].query, "conversationsLimit=5&sinceDate=1%26maxDate%3D2");

    auto space = std::make_shared<Calls<std::string>>();
    adapter->getConversationSpace(teliq::guid(rooms[0]), true, [space](const std::string& url) { space->add(url); });
    ASSERT_TRUE(space->wait());
    EXPECT_FALSE(space->first().empty());
    EXPECT_EQ(sent("conversations/" + rooms[0] + "/space/hidden").size(), 1u);
}

TEST_F(AdapterStandIn, MissingActivitiesAreAskedForInBoundedPieces)
{
    const auto [rooms, peer] = seed(1, 20);
    const auto state = cloud.admin("GET", "/admin/conversation/rooms?user=" + self).at("rooms").at(0);
    const std::string dc = state.at("dataCenter").as_string();

    auto calls = std::make_shared<Calls<std::pair<std::vector<transport::AdapterMissingActivity>, bool>>>();
    auto into = [calls](const std::vector<transport::AdapterMissingActivity>& records, bool ok) {
        calls->add({records, ok});
    };
    adapter->getMissingActivities(teliq::guid(rooms[0]), VectorClock::ClockRange{dc, 7, 10}, into);
    ASSERT_TRUE(calls->wait());
    ASSERT_TRUE(calls->first().second);
    ASSERT_EQ(calls->first().first.size(), 3u);
    EXPECT_EQ(calls->first().first[0].activities.at(0).vectorClock.counters.at(0).value, 7u);
    EXPECT_TRUE(calls->first().first[2].isUsed);
    auto requests = sent("vectorcounter/activities");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].query.find("&counters=7,8,9"), std::string::npos) << requests[0].query;

    // A wide range goes out in pieces; the records come back together, once.
    cloud.clearRequests();
    const uint64_t wide = 2 * ConversationAdapter::kMaxCountersPerRequest + 5;
    adapter->getMissingActivities(teliq::guid(rooms[0]), VectorClock::ClockRange{dc, 1, 1 + wide}, into);
    ASSERT_TRUE(calls->wait(2));
    EXPECT_EQ(sent("vectorcounter/activities").size(), 3u);
    EXPECT_TRUE(calls->values()[1].second);
    EXPECT_EQ(calls->values()[1].first.size(), 20u);

    // An element without its counter or used flag is skipped, not read with its neighbour's values.
    fail(R"({"path_prefix": "/conversation/api/v1/vectorcounter/", "json": {"conversationID": ")" + rooms[0]
        + R"(", "dataCenter": "dc", "vectorCounterActivities": [{"counter": 4, "isUsed": false}, {"isUsed": false},
        {"counter": 6}, {"counter": 7, "isUsed": false}]}})");
    adapter->getMissingActivities(teliq::guid(rooms[0]), VectorClock::ClockRange{dc, 4, 8}, into);
    ASSERT_TRUE(calls->wait(3));
    const auto records = calls->values()[2].first;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].activities[0].type, transport::ActivityType::NOOPS);
    EXPECT_EQ(records[1].activities[0].vectorClock.counters[0].value, 7u);
}

TEST_F(AdapterStandIn, OneToOneCreationAndItsConflict)
{
    const auto [rooms, peer] = seed(1, 0);
    transport::AdapterConversation record;
    record.one_to_one = true;
    record.activitiesLimit = 5;
    record.participants.resize(2);
    record.participants[0].id = teliq::guid(self);
    record.participants[1].id = teliq::guid(peer);
    record.titleEncrypter = [](const std::shared_ptr<model::EncryptionKey>&) { return std::string("sealed title"); };
    // A key without a new key resource: the room is made with no key-service message.
    record.kmsMessageGenerator = [](transport::KmsMessageReady ready) {
        ready(std::string(), std::make_shared<model::EncryptionKey>("{}", "kms://keys/new", 0), teliq::Result());
    };
    auto made = std::make_shared<Calls<OneRoom>>();
    adapter->createRoom(record, teliq::guid::generateGuid(), roomInto(made));
    ASSERT_TRUE(made->wait());
    EXPECT_FALSE(made->first().second.errorHappened()) << made->first().second.message;
    const auto requests = sent("conversations");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "");
    const auto body = web::json::value::parse(requests[0].body);
    EXPECT_EQ(body.at("tags").at(0).as_string(), "ONE_ON_ONE");
    EXPECT_EQ(body.at("displayName").as_string(), "sealed title");
    const auto& items = body.at("activities").at("items").as_array();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.at(0).at("verb").as_string(), "create");
    EXPECT_EQ(items.at(2).at("object").at("id").as_string(), peer);

    // The same one-to-one room again: 409, then the existing room is looked up.
    auto again = std::make_shared<Calls<OneRoom>>();
    adapter->createRoom(record, teliq::guid::generateGuid(), roomInto(again));
    ASSERT_TRUE(again->wait());
    EXPECT_FALSE(again->first().second.errorHappened());
    EXPECT_EQ(again->first().first.conversationId, made->first().first.conversationId);
    EXPECT_EQ(sent("conversations/user/" + peer).size(), 1u);

    // A conflict for a room listing only the signed-in user: the conflict itself, no lookup.
    cloud.clearRequests();
    fail(R"({"method": "POST", "path": "/conversation/api/v1/conversations", "status": 409})");
    record.participants.resize(1);
    auto alone = std::make_shared<Calls<OneRoom>>();
    adapter->createRoom(record, teliq::guid::generateGuid(), roomInto(alone));
    ASSERT_TRUE(alone->wait());
    EXPECT_EQ(alone->first().second.httpStatusCode, 409);
    EXPECT_TRUE(cloud.requests("/conversation/api/v1/conversations/user/").empty());
}

TEST_F(AdapterStandIn, EveryCompletionReportsInjectedFailures)
{
    const auto [rooms, peer] = seed(1, 1);
    struct Case {
        std::string name;
        std::string rule;
        int32_t status;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"non-JSON 2xx", R"({"non_json": true})", 200, 1504},
        {"wrong shape", R"({"json": {"rooms": []}})", 200, 1504},
        {"conflict", R"({"status": 409})", 409, 0},
        {"no answer", R"({"drop": true, "times": 0})", 1503, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.clearFailures();
        auto rule = web::json::value::parse(c.rule);
        rule["path"] = web::json::value::string("/conversation/api/v1/conversations/left");
        cloud.addFailure(rule);
        auto left = std::make_shared<Calls<RoomList>>();
        adapter->getConversationsLeft(10, "", "", roomsInto(left));
        ASSERT_TRUE(left->wait());
        EXPECT_TRUE(left->first().second.errorHappened());
        EXPECT_EQ(left->first().second.httpStatusCode, c.status);
        if (c.code != 0) {
            EXPECT_EQ(left->first().second.errorCode, c.code);
        }
        EXPECT_TRUE(left->first().first.empty());
        EXPECT_EQ(left->values().size(), 1u);
    }
    cloud.clearFailures();

    // Room changes complete with their result, success or failure.
    auto activity = roomActivity(self, rooms[0], rooms[0]);
    activity.conversation.conversationId = teliq::guid(rooms[0]);
    activity.displayName = "new title";
    activity.encryptionUrlForActivity = "kms://title";
    struct Change {
        std::string rule;
        int32_t status;
    };
    for (const auto& c : std::vector<Change>{{R"({"status": 409})", 409}, {R"({"non_json": true})", 200}, {"", 200}}) {
        SCOPED_TRACE(c.rule);
        auto inject = [&] {
            cloud.clearFailures();
            if (c.rule.empty())
                return;
            auto rule = web::json::value::parse(c.rule);
            rule["path"] = web::json::value::string("/conversation/api/v1/activities");
            cloud.addFailure(rule);
        };
        inject();
        auto hidden = std::make_shared<Calls<teliq::Result>>();
        adapter->hideRoom(activity, resultInto(hidden));
        ASSERT_TRUE(hidden->wait());
        EXPECT_EQ(hidden->first().errorHappened(), !c.rule.empty());
        EXPECT_EQ(hidden->first().httpStatusCode, c.status);

        inject();
        auto titled = std::make_shared<Calls<std::pair<transport::AdapterActivity, teliq::Result>>>();
        adapter->setConversationTitle(
            activity, [titled](const transport::AdapterActivity& copy, const teliq::Result& r) {
                titled->add({copy, r});
            });
        ASSERT_TRUE(titled->wait());
        EXPECT_EQ(titled->first().second.errorHappened(), !c.rule.empty());
        if (c.rule.empty()) {
            EXPECT_EQ(titled->first().first.type, transport::ActivityType::UPDATE);
        }
    }
    cloud.clearFailures();
}

TEST_F(AdapterStandIn, KeyServiceMessagesAreResentOnceAfter401)
{
    const auto [rooms, peer] = seed(1, 0);
    auto produced = std::make_shared<std::atomic<int>>(0);
    auto activity = roomActivity(self, rooms[0], self);
    activity.kmsMessageGenerator = [produced](transport::KmsMessageReady ready) {
        ready("message-" + std::to_string(++*produced), nullptr, teliq::Result());
    };
    fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "unauthorized": true})");
    auto left = std::make_shared<Calls<teliq::Result>>();
    adapter->leaveRoom(activity, resultInto(left));
    ASSERT_TRUE(left->wait());
    EXPECT_EQ(produced->load(), 2);
    const auto posts = sent("activities");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(web::json::value::parse(posts[1].body).at("kmsMessage").as_string(), "message-2");
    EXPECT_EQ(web::json::value::parse(posts[1].body).at("verb").as_string(), "leave");

    // No message: nothing is sent and the caller hears 1503.
    cloud.clearRequests();
    activity.kmsMessageGenerator
        = [](transport::KmsMessageReady ready) { ready("", nullptr, teliq::Result::FailedResult(1, "no", "")); };
    auto refused = std::make_shared<Calls<teliq::Result>>();
    adapter->moveRoom(activity, resultInto(refused), true);
    ASSERT_TRUE(refused->wait());
    EXPECT_EQ(refused->first().httpStatusCode, 1503);
    EXPECT_TRUE(sent("activities").empty());
}

TEST_F(AdapterStandIn, ActivityPostsOnTheWire)
{
    const auto [rooms, peer] = seed(1, 1);
    struct Case {
        std::function<void(const transport::AdapterActivity&, IConversationAdapter::ResultCallback)> call;
        std::string verb;
        std::string objectType;
        std::string tag;
    };
    auto a = adapter;
    const std::vector<Case> cases = {
        {[a](auto& x, auto cb) { a->toggleFavoriteRoom(x, true, cb); }, "favorite", "conversation", ""},
        {[a](auto& x, auto cb) { a->toggleFavoriteRoom(x, false, cb); }, "unfavorite", "conversation", ""},
        {[a](auto& x, auto cb) { a->toggleMuteRoom(x, true, cb); }, "mute", "conversation", ""},
        {[a](auto& x, auto cb) { a->resetMentionsNotifications(x, true, cb); }, "untag", "conversation",
            "MENTION_NOTIFICATIONS_ON"},
        {[a](auto& x, auto cb) { a->toggleMessageNotifications(x, false, cb); }, "tag", "conversation",
            "MESSAGE_NOTIFICATIONS_OFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        cloud.clearRequests();
        auto done = std::make_shared<Calls<teliq::Result>>();
        c.call(roomActivity(self, rooms[0], rooms[0]), resultInto(done));
        ASSERT_TRUE(done->wait());
        EXPECT_FALSE(done->first().errorHappened()) << done->first().message;
        const auto posts = sent("activities");
        ASSERT_EQ(posts.size(), 1u);
        const auto body = web::json::value::parse(posts[0].body);
        EXPECT_EQ(body.at("verb").as_string(), c.verb);
        EXPECT_EQ(body.at("object").at("objectType").as_string(), c.objectType);
        EXPECT_EQ(body.at("target").at("id").as_string(), rooms[0]);
        EXPECT_EQ(body.at("object").has_field("tags"), !c.tag.empty());
        if (!c.tag.empty()) {
            EXPECT_EQ(body.at("object").at("tags").at(0).as_string(), c.tag);
        }
    }

    // A message without a key URL never leaves; one with it comes back as the server's copy.
    auto sentMessage = std::make_shared<Calls<std::pair<size_t, teliq::Result>>>();
    auto into = [sentMessage](const std::vector<transport::AdapterActivity>& copies, const teliq::Result& r) {
        sentMessage->add({copies.size(), r});
    };
    transport::AdapterActivity message = roomActivity(self, rooms[0], rooms[0]);
    message.temporaryId = teliq::guid::generateGuid();
    message.displayName = "text";
    cloud.clearRequests();
    adapter->sendMessage(message, into);
    ASSERT_TRUE(sentMessage->wait());
    EXPECT_TRUE(sentMessage->first().second.errorHappened());
    EXPECT_TRUE(sent("activities").empty());
    message.encryptionUrlForActivity = cloud.admin("GET", "/admin/conversation/rooms?user=" + self)
                                           .at("rooms")
                                           .at(0)
                                           .at("defaultActivityEncryptionKeyUrl")
                                           .as_string();
    adapter->sendMessage(message, into);
    ASSERT_TRUE(sentMessage->wait(2));
    EXPECT_EQ(sentMessage->values()[1].first, 1u);
    EXPECT_FALSE(sentMessage->values()[1].second.errorHappened());
}

TEST_F(AdapterStandIn, UserLookup)
{
    auto looked = std::make_shared<Calls<std::pair<std::vector<transport::AdapterParticipant>, bool>>>();
    auto into = [looked](const std::vector<transport::AdapterParticipant>& people, bool failed) {
        looked->add({people, failed});
    };
    // An empty list sends nothing and is answered at once.
    adapter->getUsersGuid({}, into);
    ASSERT_EQ(looked->values().size(), 1u);
    EXPECT_FALSE(looked->first().second);
    EXPECT_TRUE(sent("users").empty());

    cloud.createUser("known@example.com");
    adapter->getUsersGuid({"known@example.com"}, into);
    ASSERT_TRUE(looked->wait(2));
    ASSERT_EQ(looked->values()[1].first.size(), 1u);
    EXPECT_EQ(looked->values()[1].first[0].email, "known@example.com");
    EXPECT_EQ(sent("users")[0].query, "shouldCreateUsers=true");

    // A member without an id names nobody.
    fail(R"({"path": "/conversation/api/v1/users", "json": {"a@example.com": {"email": "a@example.com"},
        "b@example.com": {"id": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}}})");
    adapter->getUsersGuid({"a@example.com", "b@example.com"}, into);
    ASSERT_TRUE(looked->wait(3));
    ASSERT_EQ(looked->values()[2].first.size(), 1u);
    EXPECT_EQ(looked->values()[2].first[0].email, "b@example.com");
}

TEST_F(AdapterStandIn, FlagsUseTheCataloguesConversationAddress)
{
    const auto [rooms, peer] = seed(1, 1);
    using FlagCall = std::pair<std::vector<transport::AdapterFlag>, transport::FlagError>;
    auto flags = std::make_shared<Calls<FlagCall>>();
    auto into = [flags](const std::vector<transport::AdapterFlag>& f, transport::FlagError e) { flags->add({f, e}); };

    // No flags yet: the fetch still completes.
    adapter->getFlags("123", into);
    ASSERT_TRUE(flags->wait());
    EXPECT_EQ(flags->first().second, transport::NoError);
    EXPECT_TRUE(flags->first().first.empty());

    auto page = std::make_shared<Calls<std::vector<transport::AdapterActivity>>>();
    adapter->getConversationActivities(teliq::guid(rooms[0]), 10, true, "2100-01-01T00:00:00Z",
        [page](const std::vector<transport::AdapterActivity>& a, bool, const teliq::Result&) { page->add(a); });
    ASSERT_TRUE(page->wait());
    const auto message = page->first().at(0).activityId;
    adapter->flagMessage(teliq::guid(rooms[0]), message, into);
    ASSERT_TRUE(flags->wait(2));
    ASSERT_EQ(flags->values()[1].second, transport::NoError);
    const auto flagRequests = cloud.requests();
    std::string flagItem;
    for (const auto& r : flagRequests)
        if (r.method == "POST" && r.path.find("/flags") != std::string::npos)
            flagItem = web::json::value::parse(r.body).at("flag-item").as_string();
    EXPECT_EQ(flagItem, front->getEndpointUrl(Conversation) + "activities/" + message.toTeliqString());

    adapter->getFlags("0", into);
    ASSERT_TRUE(flags->wait(3));
    ASSERT_EQ(flags->values()[2].first.size(), 1u);
    EXPECT_EQ(flags->values()[2].first[0].activity.activityId, message);

    // Flagging refused with 400. The rule names the flag address: any other
    // POST of the client still in flight on a slow run would use it up.
    fail(R"({"method": "POST", "path_prefix": "/user/api/v1/apps/flags", "status": 400})");
    adapter->flagMessage(teliq::guid(rooms[0]), message, into);
    ASSERT_TRUE(flags->wait(4));
    EXPECT_EQ(flags->values()[3].second, transport::BadRequest);
}

TEST_F(AdapterStandIn, ServerGivenAddressesGetTheTokenOnlyOnCatalogueHosts)
{
    const auto [rooms, peer] = seed(1, 0);
    auto space = std::make_shared<Calls<std::string>>();
    adapter->getConversationSpace(teliq::guid(rooms[0]), false, [space](const std::string& url) { space->add(url); });
    ASSERT_TRUE(space->wait());
    const std::string spaceUrl = space->first();
    ASSERT_FALSE(spaceUrl.empty());

    auto sessions = std::make_shared<Calls<std::pair<std::string, std::string>>>();
    auto into = [sessions](const std::string& upload, const std::string& finish) { sessions->add({upload, finish}); };
    adapter->startUploadSession(spaceUrl, 12, into);
    ASSERT_TRUE(sessions->wait());
    EXPECT_FALSE(sessions->first().first.empty());
    EXPECT_FALSE(sessions->first().second.empty());
    const auto onCatalogue = cloud.requests({}, "127.0.0.1");
    bool sawToken = false;
    for (const auto& r : onCatalogue)
        if (r.path.find("/upload_sessions") != std::string::npos) {
            sawToken = r.hasHeader("Authorization");
            EXPECT_EQ(web::json::value::parse(r.body).at("fileSize").as_integer(), 12);
        }
    EXPECT_TRUE(sawToken);

    // The same path on a host the catalogue does not name: no token leaves.
    std::string elsewhere = spaceUrl;
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "127.0.0.2");
    adapter->startUploadSession(elsewhere, 12, into);
    ASSERT_TRUE(sessions->wait(2));
    for (const auto& r : cloud.requests({}, "127.0.0.2"))
        EXPECT_FALSE(r.hasHeader("Authorization")) << r.path;

    // A session reply without its finish address gives two empty texts.
    fail(R"({"path": ")" + web::uri(spaceUrl).path()
        + R"(/upload_sessions", "method": "POST", "json": {"uploadUrl": "https://x"}})");
    adapter->startUploadSession(spaceUrl, 12, into);
    ASSERT_TRUE(sessions->wait(3));
    EXPECT_EQ(sessions->values()[2], (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(AdapterStandIn, PushedEventsReachTheListeners)
{
    const auto [rooms, peer] = seed(1, 0);
    auto text = web::json::value::object();
    text["text"] = web::json::value::string("hello");
    const auto posted = act(peer, "post", rooms[0], text);
    ASSERT_TRUE(listener->activities.wait());
    const auto activity = listener->activities.first();
    EXPECT_EQ(activity.type, transport::ActivityType::POST);
    EXPECT_EQ(activity.activityId, teliq::guid(posted.at("id").as_string()));
    // "alertType" is read beside the event's data.
    EXPECT_EQ(activity.alertType, model::AlertType::Full);
    EXPECT_NE(activity.conversation.lastReadableActivityDate, 0);

    act(peer, "typing", rooms[0]);
    ASSERT_TRUE(listener->typings.wait());
    EXPECT_TRUE(listener->typings.first().isTyping);
    EXPECT_EQ(listener->typings.first().conversationId, teliq::guid(rooms[0]));
    EXPECT_EQ(listener->typings.first().actor.id, teliq::guid(peer));
    EXPECT_GT(listener->typings.first().timestamp, 0);

    auto flag = web::json::value::object();
    flag["activity"] = web::json::value::string(posted.at("id").as_string());
    act(self, "flag", rooms[0], flag);
    ASSERT_TRUE(listener->flagChanges.wait());
    const auto change = listener->flagChanges.first();
    EXPECT_TRUE(change.second);
    ASSERT_EQ(change.first.size(), 1u);
    EXPECT_EQ(change.first[0].activity.activityId, activity.activityId);
    EXPECT_EQ(change.first[0].activity.type, transport::ActivityType::POST);
}

TEST(AdapterReplies, ACallbackThatThrowsIsCalledOnce)
{
    int calls = 0;
    auto throwing = [&calls](const std::vector<transport::AdapterConversation>&, const teliq::Result&) {
        ++calls;
        throw std::runtime_error("listener failed");
    };
    RestResponse ok(web::json::value::parse(R"({"items": [{"objectType": "conversation"}]})"), "t", 200, false);
    ConversationAdapter::handleGetConversationsHttpResponse(ok, throwing, false);
    EXPECT_EQ(calls, 1);
    RestResponse failed(500, "t", 0, "boom");
    ConversationAdapter::handleGetConversationsHttpResponse(failed, throwing, false);
    EXPECT_EQ(calls, 2);
    // A page without "items" completes, as a failure.
    int pages = 0;
    teliq::Result pageResult;
    ConversationAdapter::handleGetConversationActivitiesHttpResponse(
        RestResponse(web::json::value::parse("{}"), "t", 200, false), 10, true,
        [&](const std::vector<transport::AdapterActivity>&, bool, const teliq::Result& r) {
            ++pages;
            pageResult = r;
        });
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(pageResult.errorHappened());
}
