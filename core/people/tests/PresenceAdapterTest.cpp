// The presence adapter against the local stand-in over real HTTPS, and its
// reading of answers and pushed events.
#include "PeopleTestSupport.h"

#include "core/people/PresenceAdapter.h"

using namespace peopletest;

namespace {

struct PresenceCall {
    std::vector<transport::AdapterPresence> records;
    bool failed = false;
};

class Presences {
public:
    transport::IPresenceAdapter::PresencesCallback callback()
    {
        auto state = mState;
        return [state](const std::vector<transport::AdapterPresence>& records, bool failed) {
            {
                std::lock_guard lock(state->mutex);
                state->calls.push_back({records, failed});
            }
            state->signal.notify();
        };
    }
    std::optional<PresenceCall> wait()
    {
        if (!mState->signal.waitFor([&] { return count() > 0; }))
            return std::nullopt;
        std::lock_guard lock(mState->mutex);
        return mState->calls.front();
    }
    size_t count()
    {
        std::lock_guard lock(mState->mutex);
        return mState->calls.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<PresenceCall> calls;
        Signal signal;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

class Pushed : public IPresenceAdapterCallback {
public:
    void onPresenceUpdateArrived(const transport::AdapterPresence& presence) override { records.push_back(presence); }
    std::vector<transport::AdapterPresence> records;
};

struct PresenceAdapterTest : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    nettest::ConnectionFactory connections;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<transport::PresenceAdapter> adapter;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud));
        adapter = std::make_shared<transport::PresenceAdapter>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session->core)));
    }
    void TearDown() override
    {
        adapter.reset();
        session.reset();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
    }
    std::vector<teliq::guid> seedWithPresence(int count)
    {
        web::json::value body = web::json::value::object();
        body["count"] = web::json::value::number(count);
        body["presence"] = web::json::value::boolean(true);
        const auto made = cloud.admin("POST", "/admin/people/seed", body);
        std::vector<teliq::guid> ids;
        for (const auto& id : made.at("users").as_array())
            ids.emplace_back(id.as_string());
        return ids;
    }
};

TEST_F(PresenceAdapterTest, FetchesAndSubscriptionsAnswerInTheOrderAsked)
{
    auto ids = seedWithPresence(3);
    const auto stranger = teliq::guid::generateGuid();
    auto asked = ids;
    asked.push_back(stranger);

    Presences fetched;
    adapter->getPresences(asked, fetched.callback());
    auto fetch = fetched.wait();
    ASSERT_TRUE(fetch);
    EXPECT_FALSE(fetch->failed);
    ASSERT_EQ(fetch->records.size(), 4u);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(fetch->records[i].contactId, ids[i]);
        EXPECT_GE(fetch->records[i].state, transport::Active);
    }
    EXPECT_EQ(fetch->records[3].contactId, stranger);
    EXPECT_EQ(fetch->records[3].state, transport::Unknown);

    Presences subscribed;
    adapter->subscribe(asked, subscribed.callback());
    auto subscription = subscribed.wait();
    ASSERT_TRUE(subscription);
    EXPECT_FALSE(subscription->failed);
    ASSERT_EQ(subscription->records.size(), 4u);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(subscription->records[i].contactId, ids[i]);
        EXPECT_GT(subscription->records[i].subscriptionTtl, 0);
        EXPECT_LE(subscription->records[i].subscriptionTtl, 600000);
    }
    // An unknown person fails alone: a null id, and the call still succeeds.
    EXPECT_TRUE(subscription->records[3].contactId.isNull());
    EXPECT_TRUE(logs.capture->waitFor("Failed to subscribe to contact: " + stranger.toTeliqString()));
    const auto sent = cloud.requests("/oltrin/api/v1/subscriptions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(web::json::value::parse(sent[0].body).at("subscriptionTtl").as_integer(), 600);
}

TEST_F(PresenceAdapterTest, OwnStatusIsSetAndReadBack)
{
    const auto self = session->front->getSelfUserId();
    struct Case {
        transport::PresenceState sent;
        std::string wire;
        transport::PresenceState read;
    };
    for (const auto& c : {Case{transport::DoNotDisturb, "dnd", transport::DoNotDisturb},
             Case{transport::Unknown, "inactive", transport::Inactive}}) {
        cloud.clearRequests();
        nettest::Codes codes;
        auto done = codes.callback();
        adapter->setPresence(self, c.sent, 3600, 0, [done](bool failed) { done(failed ? 1 : 0); });
        ASSERT_TRUE(codes.waitCount(1));
        EXPECT_EQ(codes.codes(), std::vector<int>{0});
        const auto sent = cloud.requests("/oltrin/api/v1/events");
        ASSERT_EQ(sent.size(), 1u);
        const auto body = web::json::value::parse(sent[0].body);
        EXPECT_EQ(body.at("eventType").as_string(), c.wire);
        EXPECT_EQ(body.at("ttl").as_integer(), 3600);
        EXPECT_FALSE(body.has_field("startTime"));

        Presences fetched;
        adapter->getPresences({self}, fetched.callback());
        auto fetch = fetched.wait();
        ASSERT_TRUE(fetch);
        ASSERT_EQ(fetch->records.size(), 1u);
        EXPECT_EQ(fetch->records[0].state, c.read);
    }
    // Another user's status is refused.
    nettest::Codes refused;
    auto done = refused.callback();
    adapter->setPresence(teliq::guid::generateGuid(), transport::Active, 0, 0, [done](bool failed) { done(failed); });
    ASSERT_TRUE(refused.waitCount(1));
    EXPECT_EQ(refused.codes(), std::vector<int>{1});
}

TEST_F(PresenceAdapterTest, AFailedFetchReportsFailureWithNoRecords)
{
    web::json::value failure = web::json::value::object();
    failure["path"] = web::json::value::string("/oltrin/api/v1/compositions");
    failure["status"] = web::json::value::number(503);
    cloud.addFailure(failure);
    Presences fetched;
    adapter->getPresences({teliq::guid::generateGuid()}, fetched.callback());
    auto fetch = fetched.wait();
    ASSERT_TRUE(fetch);
    EXPECT_TRUE(fetch->failed);
    EXPECT_TRUE(fetch->records.empty());
    EXPECT_TRUE(logs.capture->waitFor("Exception during callback from getPresence:503"));
    EXPECT_EQ(fetched.count(), 1u);
}

TEST_F(PresenceAdapterTest, AnswersAndPushedEventsAreReadFieldByField)
{
    const long now = 1800000000000;
    auto savedNow = TimeUtils::overrideable::g_getNowFunc;
    TimeUtils::overrideable::g_getNowFunc = [now] { return now; };
    const std::string id = "0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21";
    struct Case {
        std::string element;
        transport::PresenceState state;
        int64_t expires;
        int64_t lastActive;
    };
    const std::vector<Case> cases = {
        {R"({"subject":")" + id + R"(","status":"Active"})", transport::Unknown, 0, 0},
        {R"({"subject":")" + id + R"(","status":"inactive"})", transport::Inactive, 0, 0},
        {R"({"subject":")" + id + R"(","status":"ooo","expiresTTL":3600,"expiresTime":1800000999000})",
            transport::OutOfOffice, 1800000999000, 0},
        {R"({"subject":")" + id + R"(","status":"ooo","expiresTTL":3600})", transport::OutOfOffice, 0, 0},
        {R"({"subject":")" + id + R"(","status":"active","expiresTTL":3600,"lastActive":"2027-01-15T08:00:00.000Z"})",
            transport::Active, now + 3600000, -1},
    };
    for (const auto& c : cases) {
        std::vector<transport::AdapterPresence> records;
        transport::PresenceAdapter::parseResponse(
            web::json::value::parse(R"({"statusList":[)" + c.element + "]}"), records);
        ASSERT_EQ(records.size(), 1u) << c.element;
        EXPECT_EQ(records[0].contactId.toTeliqString(), id);
        EXPECT_EQ(records[0].state, c.state) << c.element;
        EXPECT_EQ(records[0].expiresTime, c.expires) << c.element;
        if (c.lastActive >= 0) {
            EXPECT_EQ(records[0].lastActiveTime, c.lastActive) << c.element;
        } else {
            EXPECT_GT(records[0].lastActiveTime, 0) << c.element;
        }
    }
    EXPECT_TRUE(logs.capture->waitFor("Presence type is not definedActive"));
    EXPECT_TRUE(logs.capture->waitFor("Assertion failed: adapterPresence.lastActiveTime"));

    std::vector<transport::AdapterPresence> none;
    transport::PresenceAdapter::parseResponse(web::json::value::parse(R"({"statusList":{}})"), none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(logs.capture->waitFor("Presence Adapter: Could not parse server response"));

    // Only subscription updates reach the listeners.
    auto pushed = std::make_shared<Pushed>();
    adapter->registerCallback(pushed);
    adapter->onHalcynEventArrived(web::json::value::parse(
        R"({"data":{"eventType":"oltrin.other","subject":")" + id + R"(","status":"active"}})"));
    adapter->onHalcynEventArrived(web::json::value::parse(
        R"({"data":{"eventType":"oltrin.subscription_update","subject":")" + id + R"(","status":"dnd"}})"));
    ASSERT_EQ(pushed->records.size(), 1u);
    EXPECT_EQ(pushed->records[0].state, transport::DoNotDisturb);
    TimeUtils::overrideable::g_getNowFunc = savedNow;
}

} // namespace
