// The key pipeline against the stand-in's key service over the real event
// channel; time-outs through manual timers and a test clock.
#include "core/encryption/EncryptionAdapter.h"
#include "core/encryption/EncryptionModel.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/encryption/tests/KeyServiceTestSupport.h"

#include "core/model/EncryptionKey.h"
#include "core/network/NetworkEvent.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

using namespace keytest;
using encryption::EncryptionService;
using KeyPtr = std::shared_ptr<model::EncryptionKey>;

namespace {

class Core : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front));
    }
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<teliq::test::RecordingTelemetry> telemetry = std::make_shared<teliq::test::RecordingTelemetry>();
    std::shared_ptr<CloudFront> front;
};

// The service with a clock the test moves.
class TestService : public EncryptionService {
public:
    using EncryptionService::EncryptionService;
    int64_t getNowUTC() override { return clock.load(); }
    std::atomic<int64_t> clock{1700000000000};
};

struct Outcome {
    KeyPtr key;
    teliq::Result result;
};

bool ok(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

class KeyPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        localcloud::LocalCloud::instance().reset();
        user = teliq::test::newCloudUser();
        core->front = std::make_shared<CloudFront>(user);
        channel = std::make_unique<EventChannel>(user, core->front);
        ASSERT_TRUE(channel->waitConnected());
        service = start(core);
    }

    void TearDown() override
    {
        service.reset();
        channel.reset();
    }

    std::shared_ptr<TestService> start(const std::shared_ptr<Core>& owner)
    {
        auto made = std::make_shared<TestService>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(owner)));
        made->initService();
        auto ready = std::make_shared<Results<bool>>();
        struct Ready : IEncryptionAdapterCallback {
            std::shared_ptr<Results<bool>> ready;
            void onEphemeralKeyStateChanged(const teliq::Result& r) override
            {
                if (ok(r))
                    ready->add(true);
            }
            void onKeyBound(const KeyPtr&) override { }
            void onKeyDisallowed(const std::string&) override { }
        };
        auto listener = std::make_shared<Ready>();
        listener->ready = ready;
        made->adapter()->registerCallback(listener);
        made->onNetworkEventHappened(HalcynConnectionRestored, 0);
        EXPECT_TRUE(ready->waitFor(1));
        return made;
    }

    // Keys of resources this user owns, made through a separate service so the
    // pipeline under test has none of them in memory.
    std::vector<KeyPtr> makeKeys(size_t count)
    {
        auto maker = start(core);
        auto made = std::make_shared<Results<KeyPtr>>();
        for (size_t i = 0; i < count; ++i)
            maker->createResourceOnKms({}, [made](const KeyPtr& key, const teliq::Result&) { made->add(key); });
        EXPECT_TRUE(made->waitFor(count));
        // Handing out a stocked key also asks for a replacement: let that post
        // land before a test counts the posts of the service under test.
        const auto messages
            = std::dynamic_pointer_cast<encryption::EncryptionAdapter>(maker->adapter())->encryptionManager();
        EXPECT_TRUE(teliq::test::waitUntil([&] { return messages->waitingRequests() == 0; }));
        return made->values();
    }

    std::shared_ptr<Results<Outcome>> request(const std::string& uri, size_t times = 1)
    {
        auto outcomes = std::make_shared<Results<Outcome>>();
        for (size_t i = 0; i < times; ++i) {
            service->getEncryptionToken(
                uri,
                [outcomes](KeyPtr key, const teliq::Result& result) {
                    outcomes->add({key, result});
                },
                "room");
        }
        return outcomes;
    }

    teliq::test::TrustCloud trust;
    teliq::test::CloudUser user;
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::unique_ptr<EventChannel> channel;
    std::shared_ptr<TestService> service;
};

} // namespace

TEST_F(KeyPipelineTest, ManyRequestsForOneKeyMakeOneRequestOnTheWireAndAllGetTheKey)
{
    const auto keys = makeKeys(1);
    ASSERT_TRUE(keys[0]);
    const size_t postsBefore = recordedRequests("POST", "/encryption/api/v1/kms/messages");
    enctest::Observed observed;
    auto outcomes = request(keys[0]->mKeyUri, 50);
    ASSERT_TRUE(outcomes->waitFor(50));
    for (const auto& outcome : outcomes->values()) {
        ASSERT_TRUE(ok(outcome.result));
        EXPECT_EQ(outcome.key->mJwk, keys[0]->mJwk);
    }
    EXPECT_EQ(recordedRequests("POST", "/encryption/api/v1/kms/messages"), postsBefore + 1);
    // Neither the key nor the key-service messages reach the log.
    const std::string secret = web::json::value::parse(keys[0]->mJwk).at("k").as_string();
    EXPECT_EQ(observed.count(secret), 0u);
    EXPECT_EQ(observed.count("\"kmsMessages\""), 0u);
    EXPECT_EQ(service->numberOfRequests(), 0u);
    EXPECT_TRUE(service->isEncryptionTokenInMemory(keys[0]->mKeyUri));
    // Now from memory, before the call returns.
    auto again = request(keys[0]->mKeyUri);
    EXPECT_EQ(again->size(), 1u);
    const auto telemetry = service->getTelemetryData();
    EXPECT_EQ(telemetry.keyRequests, 1u);
    EXPECT_EQ(telemetry.totalKeyRequests, 1u);
    EXPECT_EQ(telemetry.successesAsync.count, 1u);
}

TEST_F(KeyPipelineTest, AKeyRefusedThreeTimesIsRefusedLocallyUntilItIsAllowedAgain)
{
    const auto keys = makeKeys(1);
    // Another user, not authorised on the key's resource.
    const auto stranger = teliq::test::newCloudUser();
    auto strangerCore = std::make_shared<Core>();
    strangerCore->front = std::make_shared<CloudFront>(stranger);
    EventChannel strangerChannel(stranger, strangerCore->front);
    ASSERT_TRUE(strangerChannel.waitConnected());
    service = start(strangerCore);
    const std::string uri = keys[0]->mKeyUri;
    for (int i = 1; i <= 3; ++i) {
        auto outcome = request(uri);
        ASSERT_TRUE(outcome->waitFor(1));
        EXPECT_EQ(outcome->values()[0].result.errorCode, encryption::error_codes::async_kms_dissallowed);
        EXPECT_TRUE(service->isEncryptionTokenDisallowed(uri));
    }
    const size_t posts = recordedRequests("POST", "/encryption/api/v1/kms/messages");
    auto refused = request(uri);
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->values()[0].result.errorCode, encryption::error_codes::key_disallowed);
    EXPECT_EQ(recordedRequests("POST", "/encryption/api/v1/kms/messages"), posts);
    EXPECT_EQ(service->getTelemetryData().disallowedKeys, 1u);

    service->removeFromDisallowed({uri});
    EXPECT_FALSE(service->isEncryptionTokenDisallowed(uri));
    auto allowed = request(uri);
    ASSERT_TRUE(allowed->waitFor(1));
    EXPECT_EQ(allowed->values()[0].result.errorCode, encryption::error_codes::async_kms_dissallowed);
    EXPECT_EQ(recordedRequests("POST", "/encryption/api/v1/kms/messages"), posts + 1);
    service.reset();
}

TEST_F(KeyPipelineTest, ARequestWithoutAnswerIsRetriedTwiceWithLongerTimeOutsThenFails)
{
    auto posted = std::make_shared<Results<int>>();
    core->front->intercept = [posted](const network::RestRequest& r) -> std::optional<network::RestResponse> {
        if (r.action != "kms/messages")
            return std::nullopt;
        posted->add(1);
        return enctest::jsonResponse(200, "{}");
    };
    enctest::Observed observed;
    auto outcome = request("kms://localcloud/keys/never-answered");
    ASSERT_TRUE(posted->waitFor(1));
    // The first retrieval is recorded after its post; retries run on this thread.
    ASSERT_TRUE(observed.log.sink->waitFor("Storing request context: "));
    const struct {
        uint64_t timeout;
        size_t posts;
    } steps[] = {{10000, 2}, {20000, 3}};
    for (const auto& step : steps) {
        service->clock += static_cast<int64_t>(step.timeout);
        ASSERT_EQ(core->timers->fire(step.timeout), 1u);
        ASSERT_TRUE(posted->waitFor(step.posts));
        EXPECT_EQ(outcome->size(), 0u);
    }
    service->clock += 30000;
    ASSERT_EQ(core->timers->fire(30000), 1u);
    ASSERT_TRUE(outcome->waitFor(1));
    EXPECT_EQ(outcome->values()[0].result.errorCode, encryption::error_codes::key_retrieval_timeout);
    EXPECT_FALSE(outcome->values()[0].key);
    EXPECT_EQ(service->numberOfRequests(), 0u);
    const auto telemetry = service->getTelemetryData();
    EXPECT_EQ(telemetry.totalKeyRequests, 3u);
    ASSERT_EQ(telemetry.failuresTimeout.values.size(), 1u);
    // Request ids and flags only: no key material in telemetry.
    EXPECT_EQ(
        std::count(telemetry.failuresTimeout.values[0].begin(), telemetry.failuresTimeout.values[0].end(), ';'), 2);
}

TEST_F(KeyPipelineTest, TheAdapterIsNeverCalledWithTheServiceMutexHeld)
{
    // The negotiation the holding queue asks for probes the service from another thread.
    class ProbeAdapter : public encryption::EncryptionAdapter {
    public:
        using EncryptionAdapter::EncryptionAdapter;
        void negotiateEphemeralKey() override
        {
            // Detached: were the lock held here, joining the probe would never return.
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            std::thread([target = service, done] {
                target->numberOfRequests();
                done->set_value();
            }).detach();
            free.add(finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        }
        EncryptionService* service = nullptr;
        Results<bool> free;
    };
    class ProbeService : public TestService {
    public:
        using TestService::TestService;
        std::shared_ptr<IEncryptionAdapter> createAdapterInstance() override
        {
            auto made = std::make_shared<ProbeAdapter>(
                teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front)),
                std::make_shared<ManualTimers>());
            made->init();
            made->service = this;
            probe = made;
            return made;
        }
        std::shared_ptr<CloudFront> front;
        std::shared_ptr<ProbeAdapter> probe;
    };
    auto probed
        = std::make_shared<ProbeService>(teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
    probed->front = core->front;
    probed->initService();
    // Connected, but the ephemeral key is not ready: the queue asks for a negotiation.
    probed->onNetworkEventHappened(HalcynConnectionRestored, 0);
    probed->onEphemeralKeyStateChanged(teliq::Result::FailedResult(39011, "", ""));
    probed->serviceHoldingQueue();
    ASSERT_TRUE(probed->probe->free.waitFor(1));
    for (bool free : probed->probe->free.values())
        EXPECT_TRUE(free);
}

TEST_F(KeyPipelineTest, TelemetryWindowIsSentOnceAndCarriesNoKeyMaterial)
{
    const auto keys = makeKeys(1);
    auto outcome = request(keys[0]->mKeyUri);
    ASSERT_TRUE(outcome->waitFor(1));
    const std::string text = service->getTelemetryData().toString();
    const auto json = web::json::value::parse(text);
    EXPECT_EQ(json.at("key_requests").as_integer(), 1);
    EXPECT_EQ(json.at("key_request_successes_async").at("number").as_integer(), 1);
    EXPECT_EQ(text.find(keys[0]->mJwk), std::string::npos);
    enctest::Observed observed;
    service->sendTelemetryIfRequired();
    service->sendTelemetryIfRequired();
    EXPECT_EQ(observed.count("Uploading periodic encryption telemetry."), 1u);
    EXPECT_EQ(observed.count("There has been no encryption activity since the last encryption telemetry window."), 1u);
}

TEST(KeyStatistics, MeanAndDeviationFollowTheSamples)
{
    encryption::RequestStats stats;
    stats.add(10);
    EXPECT_EQ(stats.standardDeviation, 0);
    stats.add(20);
    EXPECT_EQ(static_cast<int64_t>(stats.mean), 15);
    EXPECT_EQ(static_cast<int64_t>(stats.standardDeviation), 7);
}

TEST_F(KeyPipelineTest, TheServiceFollowsTheEventChannelAndTellsTheAdapterOfEachLossOnce)
{
    class CountingAdapter : public encryption::EncryptionAdapter {
    public:
        using EncryptionAdapter::EncryptionAdapter;
        void connectionLost() override { ++lost; }
        void connectionRestored() override { ++restored; }
        std::atomic<int> lost{0};
        std::atomic<int> restored{0};
    };
    class CountingService : public TestService {
    public:
        using TestService::TestService;
        std::shared_ptr<IEncryptionAdapter> createAdapterInstance() override
        {
            counting = std::make_shared<CountingAdapter>(
                teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front)),
                std::make_shared<ManualTimers>());
            counting->init();
            return counting;
        }
        std::shared_ptr<CloudFront> front;
        std::shared_ptr<CountingAdapter> counting;
    };
    auto counted = std::make_shared<CountingService>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
    counted->front = core->front;
    counted->initService();
    const struct {
        NetworkEvent event;
        int lost;
        int restored;
    } steps[] = {{HalcynConnectionRestored, 0, 1}, {HalcynConnectionLost, 1, 1}, {HalcynConnectionLost, 1, 1},
        {HalcynConnectionRestored, 1, 2}, {HalcynConnectionRestored, 1, 3}, {HalcynCertsRejected, 2, 3},
        {HalcynConnecting, 2, 3}, {HalcynConnectionLost, 2, 3}};
    for (const auto& step : steps) {
        counted->onNetworkEventHappened(step.event, 0);
        EXPECT_EQ(counted->counting->lost, step.lost);
        EXPECT_EQ(counted->counting->restored, step.restored);
    }
}

// A message built for carrying, taken to the key service on the posted road:
// it counts once the key service has acted; a refusal and a missing answer are
// failures, and a text that is no message of this client is never posted.
TEST_F(KeyPipelineTest, ABuiltMessageIsDeliveredAndCountsOnlyOnceTheKeyServiceActed)
{
    const auto key = makeKeys(1).front();
    ASSERT_TRUE(key);
    const auto peer = teliq::test::newCloudUser();
    struct Answer {
        std::string text;
        teliq::Result result;
    };
    auto deliver = [&](bool add) {
        auto answers = std::make_shared<Results<Answer>>();
        std::weak_ptr<TestService> weak = service;
        auto send = [weak, answers](const std::string& message, const teliq::Result& built) {
            auto self = weak.lock();
            if (!self || !ok(built)) {
                answers->add({"", built});
                return;
            }
            self->sendKmsMessage(message, [answers](const std::string& text, const teliq::Result& result) {
                answers->add({text, result});
            });
        };
        // The key names the resource it is bound to; the user names the authorisation.
        if (add)
            service->createAuthorisation(key->mKeyUri, {peer.id}, send);
        else
            service->deleteAuthorisation(key->mKeyUri, peer.id, send);
        return answers;
    };
    auto authorised = [&] {
        std::vector<std::string> users;
        const auto view = localcloud::LocalCloud::instance().admin("GET", "/admin/kms");
        for (const auto& resource : view.at("resources").as_array())
            for (const auto& auth : resource.at("authorizations").as_array())
                users.push_back(auth.at("userId").as_string());
        return std::count(users.begin(), users.end(), peer.id);
    };

    auto added = deliver(true);
    ASSERT_TRUE(added->waitFor(1));
    ASSERT_TRUE(ok(added->values()[0].result));
    EXPECT_EQ(web::json::value::parse(added->values()[0].text).at("status").as_integer(), 201);
    EXPECT_EQ(authorised(), 1);
    EXPECT_EQ(core->timers->count(encryption::EncryptionAdapter::kAnswerTimeoutMs), 0u);

    auto withdrawn = deliver(false);
    ASSERT_TRUE(withdrawn->waitFor(1));
    EXPECT_TRUE(ok(withdrawn->values()[0].result));
    EXPECT_EQ(authorised(), 0);
    auto refused = deliver(false);
    ASSERT_TRUE(refused->waitFor(1));
    EXPECT_EQ(refused->values()[0].result.errorCode, encryption::error_codes::async_kms_not_found);
    EXPECT_TRUE(refused->values()[0].text.empty());

    const size_t posts = recordedRequests("POST", "/encryption/api/v1/kms/messages");
    auto unreadable = std::make_shared<Results<teliq::Result>>();
    service->sendKmsMessage("not.a.message.of.ours",
        [unreadable](const std::string&, const teliq::Result& result) { unreadable->add(result); });
    ASSERT_TRUE(unreadable->waitFor(1));
    EXPECT_EQ(unreadable->values()[0].errorCode, encryption::error_codes::unable_to_create_kms_request);
    EXPECT_EQ(recordedRequests("POST", "/encryption/api/v1/kms/messages"), posts);

    // Posted, but the answer never comes: the time-out fails it, once.
    auto posted = std::make_shared<Results<int>>();
    core->front->intercept = [posted](const network::RestRequest& r) -> std::optional<network::RestResponse> {
        if (r.action != "kms/messages")
            return std::nullopt;
        posted->add(1);
        return enctest::jsonResponse(200, "{}");
    };
    auto unanswered = deliver(true);
    ASSERT_TRUE(posted->waitFor(1));
    EXPECT_EQ(unanswered->values().size(), 0u);
    ASSERT_EQ(core->timers->fire(encryption::EncryptionAdapter::kAnswerTimeoutMs), 1u);
    ASSERT_TRUE(unanswered->waitFor(1));
    EXPECT_EQ(unanswered->values()[0].result.errorCode, encryption::error_codes::key_retrieval_timeout);
    const auto messages
        = std::dynamic_pointer_cast<encryption::EncryptionAdapter>(service->adapter())->encryptionManager();
    EXPECT_EQ(messages->waitingRequests(), 0u);
    EXPECT_EQ(authorised(), 0);
}
