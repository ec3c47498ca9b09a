// The presence batcher through the real presence adapter against the local
// stand-in: batched fetches, subscriptions and their renewal after failures.
#include "PeopleTestSupport.h"

#include "core/people/PresenceAdapter.h"
#include "core/people/PresenceBatcher.h"

using namespace peopletest;

namespace {

// The real adapter, telling the test after each completion has run.
class Forwarding : public transport::IPresenceAdapter {
public:
    Forwarding(std::shared_ptr<transport::PresenceAdapter> real, std::shared_ptr<Signal> done)
        : mReal(std::move(real))
        , mDone(done)
    {
    }
    void onHalcynEventArrived(const web::json::value& event) override { mReal->onHalcynEventArrived(event); }
    void getPresences(const std::vector<teliq::guid>& ids, PresencesCallback completion) override
    {
        mReal->getPresences(ids, wrap(std::move(completion)));
    }
    void subscribe(const std::vector<teliq::guid>& ids, PresencesCallback completion) override
    {
        mReal->subscribe(ids, wrap(std::move(completion)));
    }
    void setPresence(const teliq::guid& id, transport::PresenceState state, uint64_t ttl, int64_t start,
        std::function<void(bool)> completion) override
    {
        mReal->setPresence(id, state, ttl, start, std::move(completion));
    }

private:
    PresencesCallback wrap(PresencesCallback completion)
    {
        auto done = mDone;
        return [completion, done](const std::vector<transport::AdapterPresence>& records, bool failed) {
            completion(records, failed);
            done->notify();
        };
    }
    std::shared_ptr<transport::PresenceAdapter> mReal;
    std::shared_ptr<Signal> mDone;
};

struct PresenceBatcherTest : ::testing::Test {
    // Outlives every completion still in flight when a test ends.
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();
    Signal& changed = *signal;
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    nettest::ConnectionFactory connections;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<PresenceNotifications> watches = std::make_shared<PresenceNotifications>();
    std::shared_ptr<model::PresenceModel> model;
    std::shared_ptr<PresenceBatcher> batcher;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;
    std::function<long()> savedNow = TimeUtils::overrideable::g_getNowFunc;
    std::atomic<long> now{0};

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud));
        auto core = teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session->core));
        auto adapter = std::make_shared<Forwarding>(std::make_shared<transport::PresenceAdapter>(core), signal);
        auto front = session->front;
        model = std::make_shared<model::PresenceModel>(
            [front] { return front->getSelfUserId(); }, watches, [changedSignal = signal] { changedSignal->notify(); });
        batcher = std::make_shared<PresenceBatcher>(core, model, adapter);
        cloud.clearRequests();
    }
    void TearDown() override
    {
        batcher.reset();
        session.reset();
        TimeUtils::overrideable::g_getNowFunc = savedNow;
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
    PresenceBatcher::ContactsProvider provider()
    {
        auto registry = watches;
        return [registry] { return registry->getWatchingContactList(); };
    }
    void holdClock()
    {
        now = TimeUtils::defaultGetNow();
        TimeUtils::overrideable::g_getNowFunc = [this] { return now.load(); };
    }
};

TEST_F(PresenceBatcherTest, StaleWatchedContactsAreFetchedInBatchesOfFifty)
{
    auto ids = seedWithPresence(51);
    std::atomic<int> told{0};
    for (const auto& id : ids)
        watches->startWatching(id, [&](const model::Presence& presence) {
            if (presence.state != model::Unknown)
                ++told;
            changed.notify();
        });
    batcher->refresh(provider());
    ASSERT_TRUE(changed.waitFor([&] { return told.load() == 51; }));

    const auto requests = cloud.requests("/oltrin/api/v1/compositions");
    ASSERT_EQ(requests.size(), 2u);
    std::vector<size_t> sizes;
    for (const auto& request : requests)
        sizes.push_back(web::json::value::parse(request.body).at("subjects").size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 50}));
    bool reported = false;
    for (const auto& event : session->core->telemetry->events())
        for (const auto& [key, value] : event.fields)
            reported |= event.type == "Presence" && key == "presenceFetchBatchExceeded" && std::get<int>(value) == 51;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(logs.capture->waitFor("Presence requested for 51 contacts - Requesting in batches of 50"));

    // Fresh now: a second refresh fetches nothing, and the first subscriptions wait for their timer.
    cloud.clearRequests();
    batcher->refresh(provider());
    EXPECT_TRUE(batcher->getContactsNeedingUpdates(provider()).empty());
    EXPECT_TRUE(batcher->hasSubscriptionTimer());
    EXPECT_TRUE(cloud.requests("/oltrin/api/v1/compositions").empty());
}

TEST_F(PresenceBatcherTest, LapsedSubscriptionsAreRenewedButNeverTheSelfUsers)
{
    holdClock();
    auto ids = seedWithPresence(2);
    const auto self = session->front->getSelfUserId();
    for (const auto& id : {ids[0], ids[1], self})
        watches->startWatching(id, [](const model::Presence&) {});
    model->createSubscriptionTimeouts(provider()());
    now = now.load() + PresenceBatcher::kSubscriptionMarginMs;
    batcher->subscribe(provider());
    ASSERT_TRUE(changed.waitFor([&] { return model->getSubscriptionExpiryTime(ids[0]) > now.load() + 60000; }));
    ASSERT_TRUE(changed.waitFor([&] { return batcher->hasSubscriptionTimer(); }));
    const auto requests = cloud.requests("/oltrin/api/v1/subscriptions");
    ASSERT_EQ(requests.size(), 1u);
    const auto subjects = web::json::value::parse(requests[0].body).at("subjects").as_array();
    ASSERT_EQ(subjects.size(), 2u);
    for (const auto& subject : subjects)
        EXPECT_NE(subject.as_string(), self.toTeliqString());
    EXPECT_GT(model->getSubscriptionExpiryTime(ids[1]), now.load());
}

TEST_F(PresenceBatcherTest, AFailedSubscriptionMarksUnknownAndIsTriedAgainLater)
{
    holdClock();
    auto ids = seedWithPresence(2);
    std::atomic<int> unknown{0};
    for (const auto& id : ids)
        watches->startWatching(
            id, [&](const model::Presence& presence) { unknown += presence.state == model::Unknown; });
    web::json::value failure = web::json::value::object();
    failure["path"] = web::json::value::string("/oltrin/api/v1/subscriptions");
    failure["status"] = web::json::value::number(500);
    cloud.addFailure(failure);

    model->createSubscriptionTimeouts(provider()());
    now = now.load() + PresenceBatcher::kSubscriptionMarginMs;
    batcher->subscribe(provider());
    ASSERT_TRUE(changed.waitFor([&] { return unknown.load() == 2; }));
    EXPECT_EQ(model->getSubscriptionExpiryTime(ids[0]), 0);
    // No contact has a subscription left, yet a renewal is scheduled.
    ASSERT_TRUE(changed.waitFor([&] { return batcher->hasSubscriptionTimer(); }));
    EXPECT_TRUE(logs.capture->waitFor("Failed to subscribe"));
}

TEST(PresenceBatches, ListsSplitIntoBatchesOfAtMostFifty)
{
    struct Case {
        size_t count;
        std::vector<size_t> sizes;
    };
    for (const auto& c : {Case{0, {0}}, Case{50, {50}}, Case{100, {50, 50}}, Case{101, {50, 50, 1}}}) {
        std::vector<teliq::guid> ids(c.count, teliq::guid::generateGuid());
        std::vector<size_t> sizes;
        for (const auto& batch : PresenceBatcher::batchContactsNeedingUpdates(ids, 50))
            sizes.push_back(batch.size());
        EXPECT_EQ(sizes, c.sizes) << c.count;
    }
}

} // namespace
