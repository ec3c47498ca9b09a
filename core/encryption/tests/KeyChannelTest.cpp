// The key-service adapter and its channel against the stand-in's key service,
// with answers arriving over the real event channel.
#include "core/encryption/EncryptionAdapter.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/encryption/tests/KeyServiceTestSupport.h"

#include "core/model/EncryptionKey.h"
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace keytest;
using encryption::E2EEncryptionManager;
using encryption::EncryptionAdapter;
using KeyPtr = std::shared_ptr<model::EncryptionKey>;

namespace {

class Listener : public IEncryptionAdapterCallback {
public:
    void onEphemeralKeyStateChanged(const teliq::Result& result) override
    {
        states.add(result);
        if (!result.errorHappened() && result.errorCode == 0)
            successes.add(result);
    }
    void onKeyBound(const KeyPtr& key) override { bound.add(key); }
    void onKeyDisallowed(const std::string& uri) override { disallowed.add(uri); }
    Results<teliq::Result> states;
    Results<teliq::Result> successes;
    Results<KeyPtr> bound;
    Results<std::string> disallowed;
};

struct KeyOutcome {
    KeyPtr key;
    encryption::KeyRequestDetails details;
    teliq::Result result;
};

struct MessageOutcome {
    std::string message;
    KeyPtr key;
    teliq::Result result;
};

class KeyChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& cloud = localcloud::LocalCloud::instance();
        cloud.reset();
        user = teliq::test::newCloudUser();
        front = std::make_shared<CloudFront>(user);
        channel = std::make_unique<EventChannel>(user, front);
        adapter = std::dynamic_pointer_cast<EncryptionAdapter>(IEncryptionAdapter::CreateInstance(
            teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front)),
            timers));
        adapter->registerCallback(listener);
        front->registerCallback(marker, {"encryption"});
        ASSERT_TRUE(channel->waitConnected());
    }

    void TearDown() override
    {
        channel.reset();
        adapter.reset();
    }

    void negotiate(size_t successesBefore = 0)
    {
        adapter->connectionRestored();
        ASSERT_TRUE(listener->successes.waitFor(successesBefore + 1));
    }

    std::vector<KeyOutcome> retrieve(const std::vector<std::string>& uris)
    {
        auto outcomes = std::make_shared<Results<KeyOutcome>>();
        std::vector<std::pair<std::string, IEncryptionAdapter::TokenCallback>> keys;
        for (const auto& uri : uris) {
            keys.emplace_back(
                uri, [outcomes](const KeyPtr& key, encryption::KeyRequestDetails details, const teliq::Result& result) {
                    outcomes->add({key, details, result});
                });
        }
        adapter->getEncryptionTokens(keys, {});
        EXPECT_TRUE(outcomes->waitFor(uris.size()));
        return outcomes->values();
    }

    // Hands a wrapped message to the key service the way another service would.
    web::json::value carry(const std::string& message)
    {
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(user.id);
        body["kmsMessage"] = web::json::value::string(message);
        auto answer = localcloud::LocalCloud::instance().admin("POST", "/admin/kms/messages", body);
        auto plain = adapter->decryptKmsMessage(answer.at("kmsMessage").as_string());
        EXPECT_FALSE(plain.empty());
        return web::json::value::parse(plain);
    }

    // Pushes a marker event and waits until the channel has handled everything before it.
    void settle()
    {
        static int counter = 0;
        const std::string name = "marker-" + std::to_string(++counter);
        const size_t before = marker->seen.size();
        teliq::test::pushCloudEvent(user, kmsEvent({}, name));
        ASSERT_TRUE(marker->seen.waitFor(before + 1));
    }

    teliq::test::TrustCloud trust;
    teliq::test::CloudUser user;
    std::shared_ptr<CloudFront> front;
    std::unique_ptr<EventChannel> channel;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<EncryptionAdapter> adapter;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<EventMarker> marker = std::make_shared<EventMarker>();
};

bool ok(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

} // namespace

TEST_F(KeyChannelTest, NegotiatesThenCreatesRetrievesBindsRotatesAndAuthorises)
{
    negotiate();
    EXPECT_EQ(recordedRequests("GET", "/encryption/api/v1/kms/"), 1u);
    EXPECT_TRUE(adapter->encryptionManager()->hasRefreshTimer());

    auto created = std::make_shared<Results<std::pair<KeyPtr, teliq::Result>>>();
    adapter->createResourceOnKms({}, [created](const KeyPtr& key, const teliq::Result& r) { created->add({key, r}); });
    ASSERT_TRUE(created->waitFor(1));
    const auto [key, createdResult] = created->values()[0];
    ASSERT_TRUE(ok(createdResult));
    ASSERT_TRUE(key);

    const auto outcomes = retrieve({key->mKeyUri});
    ASSERT_TRUE(ok(outcomes[0].result));
    EXPECT_EQ(outcomes[0].key->mJwk, key->mJwk);
    EXPECT_EQ(outcomes[0].details.keyUri, key->mKeyUri);

    // A resource made through another service's request, then a rotation and authorisations on it.
    auto made = std::make_shared<Results<MessageOutcome>>();
    const auto other = teliq::test::newCloudUser();
    adapter->createResource({other.id}, [made](const std::string& m, const KeyPtr& k, const teliq::Result& r) {
        made->add({m, k, r});
    });
    ASSERT_TRUE(made->waitFor(1));
    ASSERT_TRUE(ok(made->values()[0].result));
    const auto resource = carry(made->values()[0].message);
    ASSERT_EQ(resource.at("status").as_integer(), 201);
    const std::string resourceUri = resource.at("resource").at("uri").as_string();

    auto rotated = std::make_shared<Results<MessageOutcome>>();
    adapter->rotateKey(resourceUri, [rotated](const std::string& m, const KeyPtr& k, const teliq::Result& r) {
        rotated->add({m, k, r});
    });
    ASSERT_TRUE(rotated->waitFor(1));
    ASSERT_TRUE(rotated->values()[0].key);
    const auto bound = carry(rotated->values()[0].message);
    EXPECT_EQ(bound.at("status").as_integer(), 200);
    EXPECT_EQ(bound.at("key").at("uri").as_string(), rotated->values()[0].key->mKeyUri);

    auto authorised = std::make_shared<Results<std::pair<std::string, teliq::Result>>>();
    const auto third = teliq::test::newCloudUser();
    adapter->createAuthorisation(resourceUri, {third.id}, [authorised](const std::string& m, const teliq::Result& r) {
        authorised->add({m, r});
    });
    ASSERT_TRUE(authorised->waitFor(1));
    const auto authorisation = carry(authorised->values()[0].first);
    ASSERT_EQ(authorisation.at("status").as_integer(), 201);
    const std::string authId = authorisation.at("authorizations").at(0).at("id").as_string();

    adapter->deleteAuthorisation(resourceUri, authId, [authorised](const std::string& m, const teliq::Result& r) {
        authorised->add({m, r});
    });
    ASSERT_TRUE(authorised->waitFor(2));
    EXPECT_EQ(carry(authorised->values()[1].first).at("status").as_integer(), 200);
    // Every key handed out for a resource was reported bound.
    EXPECT_GE(listener->bound.size(), 3u);
}

TEST_F(KeyChannelTest, RefusedAndUnknownKeysFailWithTheirCodesAndAreReportedDisallowed)
{
    negotiate();
    // A key of another user's resource that this user is not authorised on.
    auto created = std::make_shared<Results<KeyPtr>>();
    adapter->createResourceOnKms({}, [created](const KeyPtr& key, const teliq::Result&) { created->add(key); });
    ASSERT_TRUE(created->waitFor(1));
    ASSERT_TRUE(created->values()[0]);

    const auto stranger = teliq::test::newCloudUser();
    auto strangerFront = std::make_shared<CloudFront>(stranger);
    EventChannel strangerChannel(stranger, strangerFront);
    auto strangerAdapter = IEncryptionAdapter::CreateInstance(
        teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(strangerFront)),
        std::make_shared<ManualTimers>());
    auto strangerListener = std::make_shared<Listener>();
    strangerAdapter->registerCallback(strangerListener);
    ASSERT_TRUE(strangerChannel.waitConnected());
    strangerAdapter->connectionRestored();
    ASSERT_TRUE(strangerListener->successes.waitFor(1));

    const std::string unknown = "kms://kms.teliq.localhost/keys/00000000-0000-4000-8000-000000000000";
    auto outcomes = std::make_shared<Results<KeyOutcome>>();
    std::vector<std::pair<std::string, IEncryptionAdapter::TokenCallback>> keys;
    for (const auto& uri : {created->values()[0]->mKeyUri, unknown}) {
        keys.emplace_back(
            uri, [outcomes](const KeyPtr& key, encryption::KeyRequestDetails details, const teliq::Result& result) {
                outcomes->add({key, details, result});
            });
    }
    strangerAdapter->getEncryptionTokens(keys, {});
    ASSERT_TRUE(outcomes->waitFor(2));
    std::map<std::string, KeyOutcome> byUri;
    for (const auto& outcome : outcomes->values())
        byUri[outcome.details.keyUri] = outcome;
    const struct {
        std::string uri;
        int32_t status;
        int32_t code;
    } cases[] = {{created->values()[0]->mKeyUri, 403, encryption::error_codes::async_kms_dissallowed},
        {unknown, 404, encryption::error_codes::async_kms_not_found}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_FALSE(byUri[c.uri].key);
        EXPECT_EQ(byUri[c.uri].result.httpStatusCode, c.status);
        EXPECT_EQ(byUri[c.uri].result.errorCode, c.code);
    }
    ASSERT_TRUE(strangerListener->disallowed.waitFor(2));
}

TEST_F(KeyChannelTest, ForgedPlainTextAnswersAreNeverTaken)
{
    negotiate();
    // The service takes the batch but its answer never comes: the request waits.
    front->intercept = [](const network::RestRequest& request) -> std::optional<network::RestResponse> {
        if (request.action == "kms/messages")
            return enctest::jsonResponse(200, "{}");
        return std::nullopt;
    };
    auto outcomes = std::make_shared<Results<KeyOutcome>>();
    const auto details = adapter->getEncryptionTokens(
        {{"kms://kms.teliq.localhost/keys/forged",
            [outcomes](const KeyPtr& key, encryption::KeyRequestDetails d, const teliq::Result& r) {
                outcomes->add({key, d, r});
            }}},
        {});
    ASSERT_EQ(details.size(), 1u);
    auto forged = enctest::keyServiceRecord("kms://kms.teliq.localhost/keys/forged");
    web::json::value answer = web::json::value::object();
    answer["requestId"] = web::json::value::string(details[0].requestId);
    answer["status"] = web::json::value::number(200);
    answer["key"] = forged;
    enctest::Observed observed;
    // The answer as plain JSON text, and as a JWE under a key the client never negotiated.
    const auto stranger = encryption::EncryptionUtils::toJWKPtr(enctest::makeKey());
    teliq::test::pushCloudEvent(user,
        kmsEvent({answer.serialize(), encryption::EncryptionUtils::encrypt(answer.serialize(), stranger, "dir", "")}));
    settle();
    EXPECT_EQ(observed.count("Received a kms message but cannot decrypt it. Ignoring message."), 2u);
    EXPECT_EQ(outcomes->size(), 0u);
    EXPECT_EQ(adapter->encryptionManager()->waitingRequests(), 1u);
    // A key-service message that does not decrypt is never returned as its own text.
    EXPECT_EQ(adapter->decryptKmsMessage(answer.serialize()), "");
}

TEST_F(KeyChannelTest, ConcurrentNegotiationRequestsMakeOneNegotiation)
{
    adapter->connectionLost();
    adapter->connectionRestored();
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            adapter->negotiateEphemeralKey();
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(listener->successes.waitFor(1));
    EXPECT_EQ(recordedRequests("GET", "/encryption/api/v1/kms/"), 1u);
    EXPECT_EQ(recordedRequests("POST", "/encryption/api/v1/kms/messages"), 2u); // negotiation and unbound keys
}

TEST_F(KeyChannelTest, AKeyWhoseUnboundKeyFetchFailedIsReadyRefreshedAndFetchesAgain)
{
    auto posts = std::make_shared<std::atomic<int>>(0);
    front->intercept = [posts](const network::RestRequest& request) -> std::optional<network::RestResponse> {
        if (request.action == "kms/messages" && ++*posts == 2)
            return enctest::emptyResponse(500);
        return std::nullopt;
    };
    negotiate();
    EXPECT_EQ(listener->states.values().back().errorCode, 0);
    EXPECT_TRUE(adapter->encryptionManager()->hasRefreshTimer());
    EXPECT_EQ(timers->count(E2EEncryptionManager::kTopUpRetryMs), 1u);
    {
        std::lock_guard<std::mutex> lock(adapter->keyContainer()->mKeysMutex);
        EXPECT_TRUE(adapter->keyContainer()->mUnboundKeys.empty());
    }
    // The key works while the fetch waits for its retry.
    auto pinged = std::make_shared<Results<teliq::Result>>();
    adapter->ping([pinged](const teliq::Result& r) { pinged->add(r); });
    ASSERT_TRUE(pinged->waitFor(1));
    EXPECT_TRUE(ok(pinged->values()[0]));

    enctest::Observed observed;
    timers->fire(E2EEncryptionManager::kTopUpRetryMs);
    ASSERT_TRUE(observed.log.sink->waitFor("Unbound keys stocked: 20"));
    auto key = std::make_shared<Results<KeyPtr>>();
    // A key comes from the stock at once.
    adapter->getUnboundKey([key](const KeyPtr& k, const teliq::Result&) { key->add(k); });
    ASSERT_EQ(key->size(), 1u);
    EXPECT_TRUE(key->values()[0]);
}

TEST_F(KeyChannelTest, TheRefreshTimerRenegotiatesWithoutReportingTheWorkingKeyExpired)
{
    negotiate();
    const size_t statesBefore = listener->states.size();
    ASSERT_EQ(timers->fire(E2EEncryptionManager::kKeyLifetimeMs), 1u);
    ASSERT_TRUE(listener->successes.waitFor(2));
    EXPECT_EQ(recordedRequests("GET", "/encryption/api/v1/kms/"), 2u);
    for (size_t i = statesBefore; i < listener->states.size(); ++i)
        EXPECT_NE(listener->states.values()[i].errorCode, encryption::error_codes::ephemeral_key_expired);
    EXPECT_TRUE(adapter->encryptionManager()->hasRefreshTimer());
}

TEST_F(KeyChannelTest, EveryWaitingRequestIsAnsweredOnceAfterFailuresAndCancellation)
{
    negotiate();
    // A failed batch answers each of its requests and its completion once,
    // also after a 401 whose token refresh did not help.
    auto outcomes = std::make_shared<Results<KeyOutcome>>();
    auto completions = std::make_shared<Results<teliq::Result>>();
    std::vector<std::pair<std::string, IEncryptionAdapter::TokenCallback>> keys;
    for (const char* uri : {"kms://kms.teliq.localhost/keys/a", "kms://kms.teliq.localhost/keys/b"}) {
        keys.emplace_back(uri, [outcomes](const KeyPtr& k, encryption::KeyRequestDetails d, const teliq::Result& r) {
            outcomes->add({k, d, r});
        });
    }
    size_t round = 0;
    for (int status : {500, 401}) {
        ++round;
        web::json::value rule
            = web::json::value::parse(R"({"method": "POST", "path": "/encryption/api/v1/kms/messages", "times": 1})");
        rule["status"] = web::json::value::number(status);
        localcloud::LocalCloud::instance().clearFailures();
        localcloud::LocalCloud::instance().addFailure(rule);
        adapter->getEncryptionTokens(keys, [completions](const teliq::Result& r) { completions->add(r); });
        ASSERT_TRUE(outcomes->waitFor(2 * round));
        ASSERT_TRUE(completions->waitFor(round));
        for (size_t i = 2 * (round - 1); i < 2 * round; ++i) {
            EXPECT_TRUE(outcomes->values()[i].result.errorHappened());
            EXPECT_FALSE(outcomes->values()[i].key);
        }
    }
    settle();
    EXPECT_EQ(outcomes->size(), 4u);
    EXPECT_EQ(completions->size(), 2u);
    EXPECT_EQ(adapter->encryptionManager()->waitingRequests(), 0u);

    // Requests still waiting when the event channel stays down are cancelled once.
    front->intercept = [](const network::RestRequest& request) -> std::optional<network::RestResponse> {
        if (request.action == "kms/messages")
            return enctest::jsonResponse(200, "{}");
        return std::nullopt;
    };
    adapter->getEncryptionTokens(keys, {});
    adapter->connectionLost();
    ASSERT_EQ(timers->fire(E2EEncryptionManager::kConnectionLostCancelMs), 1u);
    ASSERT_TRUE(outcomes->waitFor(6));
    EXPECT_EQ(outcomes->values()[4].result.errorCode, encryption::error_codes::cancelled_halcyn_disconnected);
    EXPECT_EQ(outcomes->values()[5].result.errorCode, encryption::error_codes::cancelled_halcyn_disconnected);
    EXPECT_EQ(adapter->encryptionManager()->waitingRequests(), 0u);
    EXPECT_EQ(outcomes->size(), 6u);
}

TEST_F(KeyChannelTest, APingThatCannotBeBuiltIsAnsweredWithItsFailure)
{
    negotiate();
    front->setDeviceUrl("");
    auto pinged = std::make_shared<Results<teliq::Result>>();
    adapter->ping([pinged](const teliq::Result& r) { pinged->add(r); });
    ASSERT_EQ(pinged->size(), 1u);
    EXPECT_EQ(pinged->values()[0].errorCode, encryption::error_codes::unable_to_create_kms_request);
}

TEST_F(KeyChannelTest, AThrowingCallbackLeavesTheRestOfTheAnswersDelivered)
{
    negotiate();
    auto created = std::make_shared<Results<KeyPtr>>();
    for (int i = 0; i < 2; ++i)
        adapter->createResourceOnKms({}, [created](const KeyPtr& key, const teliq::Result&) { created->add(key); });
    ASSERT_TRUE(created->waitFor(2));
    auto delivered = std::make_shared<Results<std::string>>();
    std::vector<std::pair<std::string, IEncryptionAdapter::TokenCallback>> keys;
    for (const auto& key : created->values()) {
        keys.emplace_back(
            key->mKeyUri, [delivered](const KeyPtr& k, encryption::KeyRequestDetails d, const teliq::Result&) {
                delivered->add(d.keyUri);
                if (k)
                    throw std::runtime_error("listener failed");
            });
    }
    adapter->getEncryptionTokens(keys, {});
    ASSERT_TRUE(delivered->waitFor(2));
}

TEST_F(KeyChannelTest, TheGateQueueIsBoundedAndRefusesBeyondIt)
{
    // Nothing negotiated yet: every gated operation waits.
    auto refused = std::make_shared<Results<teliq::Result>>();
    for (size_t i = 0; i < E2EEncryptionManager::kMaxQueuedRequests; ++i)
        adapter->ping([refused](const teliq::Result& r) { refused->add(r); });
    EXPECT_EQ(refused->size(), 0u);
    EXPECT_EQ(adapter->encryptionManager()->queuedRequests(), E2EEncryptionManager::kMaxQueuedRequests);
    adapter->ping([refused](const teliq::Result& r) { refused->add(r); });
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->values()[0].errorCode, encryption::error_codes::ephemeral_queue_failure);
    // A lost channel fails everything waiting, once.
    adapter->connectionLost();
    EXPECT_EQ(refused->size(), E2EEncryptionManager::kMaxQueuedRequests + 1);
}

TEST_F(KeyChannelTest, OutsideValuesAreEscapedInTheAuthorisationUri)
{
    negotiate();
    auto messages = std::make_shared<Results<std::string>>();
    adapter->deleteAuthorisation("kms://kms.teliq.localhost/resources/r1?x#y", "a&b=c/d?e",
        [messages](const std::string& m, const teliq::Result&) { messages->add(m); });
    ASSERT_EQ(messages->size(), 1u);
    std::string plain;
    encryption::JwkPtr key;
    {
        std::lock_guard<std::mutex> lock(adapter->keyContainer()->mKeysMutex);
        key = adapter->keyContainer()->mEphemeralKey;
    }
    ASSERT_TRUE(encryption::EncryptionUtils::decryptJWE(messages->values()[0], key, plain, true));
    EXPECT_EQ(web::json::value::parse(plain).at("uri").as_string(),
        "kms://kms.teliq.localhost/resources/r1%3Fx%23y/authorizations?authId=a%26b%3Dc%2Fd%3Fe");
}

TEST_F(KeyChannelTest, ANegotiationRefusedWith401IsMadeAgainOnceWithANewRequest)
{
    auto posts = std::make_shared<std::atomic<int>>(0);
    front->intercept = [posts](const network::RestRequest& request) -> std::optional<network::RestResponse> {
        if (request.action == "kms/messages" && ++*posts == 1)
            return enctest::emptyResponse(401);
        return std::nullopt;
    };
    negotiate();
    EXPECT_EQ(recordedRequests("GET", "/encryption/api/v1/kms/"), 2u);
    for (const auto& state : listener->states.values())
        EXPECT_NE(state.httpStatusCode, 401);
    EXPECT_EQ(listener->successes.size(), 1u);
    // The first attempt's entry went with it: nothing is left waiting.
    EXPECT_EQ(adapter->encryptionManager()->waitingRequests(), 0u);
}

TEST_F(KeyChannelTest, AnUnboundKeyCloseToItsExpiryIsNotHandedOut)
{
    negotiate();
    const int64_t now = adapter->encryptionManager()->now();
    auto fresh = enctest::makeKey("kms://localcloud/keys/fresh");
    auto expiring = enctest::makeKey("kms://localcloud/keys/expiring");
    expiring->mExpiryTime = now + EncryptionAdapter::kUnboundKeyMinimumLifeMs - 1000;
    {
        std::lock_guard<std::mutex> lock(adapter->keyContainer()->mKeysMutex);
        adapter->keyContainer()->mUnboundKeys.clear();
        adapter->keyContainer()->mUnboundKeys.push_back(fresh);
        adapter->keyContainer()->mUnboundKeys.push_back(expiring); // taken first
    }
    auto key = std::make_shared<Results<KeyPtr>>();
    adapter->getUnboundKey([key](const KeyPtr& k, const teliq::Result&) { key->add(k); });
    ASSERT_EQ(key->size(), 1u);
    EXPECT_EQ(key->values()[0]->mKeyUri, "kms://localcloud/keys/fresh");
}
