// The authentication manager against the stand-in's identity broker: every
// grant, the shared refresh, rotation, refusals and the sign-in state.
#include "core/network/AuthenticationManager.h"
#include "core/network/HttpRequestManager.h"
#include "core/network/INetworkManager.h"
#include "core/network/MicroServices.h"
#include "core/network/OAuth2TokenScopeReducer.h"
#include "core/network/RestResponse.h"
#include "core/network/TokenRequest.h"
#include "core/network/tests/FakeDataWarehouse.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/Task.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#include <cpprest/http_client.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using namespace network;

namespace {

constexpr auto kWait = std::chrono::seconds(30);
const std::string kTokenPath = "/zorv/oauth2/v1/access_token";

class FakeCore : public ICoreFramework {
public:
    explicit FakeCore(std::shared_ptr<IDataWarehouse> store)
        : mStore(std::move(store))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(mStore); }
    std::string getApplicationVersion() override { return "3.1.0.7"; }
    void onApplicationEventHappened(ApplicationEvent event) override
    {
        if (event == RefreshTokenExpired)
            ++mExpiredReports;
    }

    std::shared_ptr<IDataWarehouse> mStore;
    std::atomic<int> mExpiredReports{0};
};

// Keeps every log line's message, so tests can look for secrets in them.
class LogCapture : public teliq::Logger {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(components.message);
        mCondition.notify_all();
    }
    // Waits for a line that begins with the text; false after the deadline.
    bool waitFor(const std::string& prefix)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, kWait, [&] {
            return std::any_of(mMessages.begin(), mMessages.end(),
                [&](const std::string& message) { return message.rfind(prefix, 0) == 0; });
        });
    }
    // Every line logged before the call has arrived.
    std::vector<std::string> settle()
    {
        const std::string marker = "log capture marker " + teliq::guid::generateGuidString();
        TELIQ_LOG(Info, marker);
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait_for(
            lock, kWait, [&] { return std::find(mMessages.begin(), mMessages.end(), marker) != mMessages.end(); });
        return mMessages;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<std::string> mMessages;
};

// One value delivered by a callback, with the count of deliveries.
template <typename T> class Outcome {
public:
    void set(T value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mValues.push_back(std::move(value));
        mCondition.notify_all();
    }
    T wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        EXPECT_TRUE(mCondition.wait_for(lock, kWait, [this] { return !mValues.empty(); })) << "no callback";
        return mValues.empty() ? T{} : mValues.front();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues.size();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<T> mValues;
};

// Holds the tasks started through the task hook until released, so that a
// test can let callers queue up behind a refresh that is known to run.
class TaskGate {
public:
    TaskGate()
        : mPrevious(teliq::task::overrideable::g_createTask)
    {
        teliq::task::overrideable::g_createTask = [this](const std::function<void()>& task) {
            std::lock_guard<std::mutex> lock(mMutex);
            mHeld.push_back(task);
            mCondition.notify_all();
        };
    }
    ~TaskGate()
    {
        teliq::task::overrideable::g_createTask = mPrevious;
        release();
    }
    bool waitHeld(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, kWait, [&] { return mHeld.size() >= count; });
    }
    // Runs the held tasks on the calling thread.
    void runHeld()
    {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            held.swap(mHeld);
        }
        for (auto& task : held)
            task();
    }
    void release()
    {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            held.swap(mHeld);
        }
        for (auto& task : held)
            mPrevious(task);
    }

private:
    std::function<void(const std::function<void()>&)> mPrevious;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<std::function<void()>> mHeld;
};

std::string formValue(const std::string& body, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(body, match, std::regex("(^|&)" + name + "=([^&]*)")))
        return web::uri::decode(match[2].str());
    return {};
}

class AuthenticationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mCloud.reset();
        setTrustedCaFile(mCloud.caFile());
        mStore = std::make_shared<test::FakeDataWarehouse>();
        mCore = std::make_shared<FakeCore>(mStore);
        mManager = makeManager();
        mLog = std::make_shared<LogCapture>();
        teliq::RootLogger::sharedInstance()->registerLogger(mLog);
    }
    void TearDown() override
    {
        teliq::RootLogger::sharedInstance()->unregisterLogger(mLog);
        TimeUtils::overrideable::g_getSteadyClockNowFunc = TimeUtils::defaultGetSteadyClockNow;
        TimeUtils::overrideable::g_getNowFunc = TimeUtils::defaultGetNow;
        mCloud.clearFailures();
    }

    std::shared_ptr<AuthenticationManager> makeManager()
    {
        auto manager = std::make_shared<AuthenticationManager>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(mCore)), nullptr, nullptr, [this] {
                ++mTokensUpdated;
                if (mThrowOnTokensUpdated)
                    throw std::runtime_error("tokens-updated callback failed");
            });
        const auto& settings = mCloud.settings();
        manager->setClientSecrets(settings.at("clientId").as_string(), settings.at("clientSecret").as_string());
        manager->setOAuthURLS(settings.at("authUrl").as_string(), settings.at("tokenUrl").as_string(),
            settings.at("tokenUrlForClientCredentials").as_string());
        return manager;
    }

    // What the sign-in view reads: the <title> of the page at the address.
    std::string pageTitle(const std::string& address)
    {
        web::http::client::http_client_config config;
        const web::uri uri(address);
        configureTls(config, uri.host(), nullptr);
        web::http::client::http_client client(uri.authority(), config);
        const std::string page
            = client.request(web::http::methods::GET, uri.resource().to_string()).get().extract_string(true).get();
        std::smatch match;
        EXPECT_TRUE(std::regex_search(page, match, std::regex("<title>([^<]*)</title>")));
        return match.empty() ? std::string() : match[1].str();
    }

    int login(const std::string& text, LoginMethod method)
    {
        Outcome<int> outcome;
        mManager->login(text, method, [&outcome](int code) { outcome.set(code); });
        const int code = outcome.wait();
        EXPECT_EQ(outcome.count(), 1u);
        return code;
    }

    int signIn(const std::string& email = "ada@example.com")
    {
        mCloud.createUser(email);
        return login(pageTitle(mManager->getAuthorizationUrl(email)), AuthorizationCode);
    }

    int sharedRefresh()
    {
        Outcome<int> outcome;
        mManager->attemptToRefreshSharedToken([&outcome](int code) { outcome.set(code); });
        return outcome.wait();
    }

    std::vector<localcloud::RecordedRequest> tokenRequests(const std::string& grant)
    {
        std::vector<localcloud::RecordedRequest> found;
        for (auto& request : mCloud.requests(kTokenPath))
            if (formValue(request.body, "grant_type") == grant)
                found.push_back(request);
        return found;
    }

    // Stops the steady clock; advanceSteadyClock then moves it. The wall clock is left alone.
    void freezeSteadyClock()
    {
        mFrozenSteady = std::make_shared<std::atomic<int64_t>>(std::chrono::duration_cast<std::chrono::milliseconds>(
            TimeUtils::defaultGetSteadyClockNow().time_since_epoch())
                                                                   .count());
        auto frozen = mFrozenSteady;
        TimeUtils::overrideable::g_getSteadyClockNowFunc
            = [frozen] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(frozen->load())); };
    }
    void advanceSteadyClock(std::chrono::milliseconds by) { mFrozenSteady->fetch_add(by.count()); }

    // No token, code or secret of the stand-in in any log line.
    void expectNoSecretsLogged(const std::vector<std::string>& secrets)
    {
        for (const auto& message : mLog->settle()) {
            for (const auto& secret : secrets) {
                if (!secret.empty()) {
                    EXPECT_EQ(message.find(secret), std::string::npos) << message;
                }
            }
        }
    }

    localcloud::LocalCloud& mCloud = localcloud::LocalCloud::instance();
    std::shared_ptr<test::FakeDataWarehouse> mStore;
    std::shared_ptr<FakeCore> mCore;
    std::shared_ptr<AuthenticationManager> mManager;
    std::shared_ptr<LogCapture> mLog;
    std::atomic<int> mTokensUpdated{0};
    std::atomic<bool> mThrowOnTokensUpdated{false};
    std::shared_ptr<std::atomic<int64_t>> mFrozenSteady;
};

TEST_F(AuthenticationManagerTest, AuthorizationAddressCarriesItsParametersWithColonsEscaped)
{
    const std::string address = mManager->getAuthorizationUrl("ada@example.com");
    const web::uri uri(address);
    const auto query = web::uri::split_query(uri.query());
    EXPECT_EQ(address.rfind(mCloud.settings().at("authUrl").as_string().substr(0, address.find('?')), 0), 0u);
    EXPECT_EQ(query.at("quarnKeepMeSignedInOption"), "1");
    EXPECT_EQ(web::uri::decode(query.at("response_type")), "code");
    EXPECT_EQ(web::uri::decode(query.at("redirect_uri")), AuthenticationManager::RedirectUri);
    EXPECT_EQ(web::uri::decode(query.at("scope")), AuthenticationManager::RefreshOauthScope);
    EXPECT_EQ(web::uri::decode(query.at("quarnService")), "teliq");
    EXPECT_EQ(web::uri::decode(query.at("email")), "ada@example.com");
    // Nothing but the scheme's and the port's colons travels unescaped.
    EXPECT_EQ(std::count(address.begin(), address.end(), ':'), 2);
    // A fresh state per request, 128 bits of it.
    const std::string state = query.at("state");
    EXPECT_EQ(state.size(), 32u);
    EXPECT_NE(
        web::uri::split_query(web::uri(mManager->getAuthorizationUrl("ada@example.com")).query()).at("state"), state);
}

TEST_F(AuthenticationManagerTest, AuthorizationCodeSignInReducesBothTokensAndStoresTheirRefreshTokens)
{
    ASSERT_EQ(signIn(), 0);

    const OAuth2Token cloudApps = mManager->cloneCloudAppsOauthToken();
    const OAuth2Token kms = mManager->cloneKmsOauthToken();
    EXPECT_FALSE(cloudApps.access_token().empty());
    EXPECT_NE(cloudApps.access_token(), kms.access_token());
    EXPECT_EQ(cloudApps.scope(), AuthenticationManager::CloudAppsOAuthScope);
    EXPECT_EQ(kms.scope(), AuthenticationManager::KmsOauthScope);
    EXPECT_EQ(mStore->getRefreshTokens(), std::make_pair(cloudApps.refresh_token(), kms.refresh_token()));
    EXPECT_EQ(mStore->getValue("HasKMSScopedRefreshToken"), "true");
    EXPECT_EQ(mStore->getValue("OAuthRefreshTokenScope"), AuthenticationManager::RefreshOauthScope);
    EXPECT_GE(mTokensUpdated.load(), 1);

    // The code grant authenticates with HTTP Basic; the reductions carry the
    // identity in the form and an "ITCLIENT_" tracking id each.
    auto code = tokenRequests("authorization_code");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].header("Authorization").rfind("Basic ", 0), 0u);
    EXPECT_EQ(code[0].header("User-Agent"), "teliqmac/3.1.0.7");
    EXPECT_EQ(code[0].query, "self_contained_token=true");
    auto reductions = tokenRequests(scope_reduction_grant);
    ASSERT_EQ(reductions.size(), 2u);
    EXPECT_EQ(formValue(reductions[0].body, "scope"), AuthenticationManager::CloudAppsOAuthScope);
    EXPECT_EQ(formValue(reductions[1].body, "scope"), AuthenticationManager::KmsOauthScope);
    for (const auto& request : reductions) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_EQ(request.header("TrackingID").rfind("ITCLIENT_", 0), 0u);
        EXPECT_EQ(request.header("TrackingID").size(), 45u);
    }
    EXPECT_NE(reductions[0].header("TrackingID"), reductions[1].header("TrackingID"));

    expectNoSecretsLogged({cloudApps.access_token(), cloudApps.refresh_token(), kms.access_token(), kms.refresh_token(),
        mCloud.settings().at("clientSecret").as_string(), formValue(code[0].body, "code")});
}

TEST_F(AuthenticationManagerTest, AuthorizationCodeIsAcceptedOnlyForAnIssuedState)
{
    mCloud.createUser("ada@example.com");
    const std::string address = mManager->getAuthorizationUrl("ada@example.com");
    const std::string state = web::uri::split_query(web::uri(address).query()).at("state");

    const std::string other
        = web::uri::split_query(web::uri(mManager->getAuthorizationUrl("ada@example.com")).query()).at("state");
    struct Case {
        const char* name;
        std::string text;
        int expected;
        size_t codeRequests;
    };
    const std::vector<Case> cases = {
        {"wrong state", "state=0123456789abcdef0123456789abcdef&code=" + pageTitle(address), 1000, 0},
        {"issued state", "state=" + state + "&code=" + pageTitle(address), 0, 1},
        // A state is good for one sign-in.
        {"state used twice", "state=" + state + "&code=" + pageTitle(address), 1000, 0},
        {"code the broker refuses", "state=" + other + "&code=bogus", 1000, 1},
        {"malformed text", "state=%zz&code=" + pageTitle(address), 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mCloud.clearRequests();
        EXPECT_EQ(login(c.text, AuthorizationCode), c.expected);
        EXPECT_EQ(tokenRequests("authorization_code").size(), c.codeRequests);
    }

    // A manager that issued no sign-in address takes no bare code either.
    mManager = makeManager();
    mCloud.clearRequests();
    EXPECT_EQ(login(pageTitle(address), AuthorizationCode), 1000);
    EXPECT_TRUE(mCloud.requests(kTokenPath).empty());
}

TEST_F(AuthenticationManagerTest, RefusedScopeReductionGives2000AndLeavesTokensAlone)
{
    mCloud.createUser("ada@example.com");
    const std::string title = pageTitle(mManager->getAuthorizationUrl("ada@example.com"));
    // The code exchange passes; the first reduction is refused for its scope.
    mCloud.addFailure(web::json::value::parse(R"({"path":")" + kTokenPath + R"(","delay_ms":0,"times":1})"));
    web::json::value refusal = web::json::value::parse(R"({"path":")" + kTokenPath + R"(","status":400,"times":1})");
    refusal["body"] = web::json::value::string(
        R"({"error":"invalid_scope","error_description":"requested scope exceeds the granted scope: teliq:kms"})");
    mCloud.addFailure(refusal);

    EXPECT_EQ(login(title, AuthorizationCode), 2000);
    EXPECT_TRUE(mManager->getCloudAppsAccessToken().empty());
    EXPECT_EQ(mStore->getRefreshTokens(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(mStore->getValue("HasKMSScopedRefreshToken"), "true");
}

TEST_F(AuthenticationManagerTest, StoredRefreshTokensSignInRotatesAndStoresThem)
{
    ASSERT_EQ(signIn(), 0);
    const auto stored = mStore->getRefreshTokens();
    mManager = makeManager();
    mCloud.clearRequests();

    EXPECT_EQ(login("", Token), 0);
    EXPECT_EQ(tokenRequests("refresh_token").size(), 2u);
    const OAuth2Token cloudApps = mManager->cloneCloudAppsOauthToken();
    const OAuth2Token kms = mManager->cloneKmsOauthToken();
    EXPECT_EQ(kms.scope(), AuthenticationManager::KmsOauthScope);
    // The rotated refresh tokens replace the stored ones at once.
    EXPECT_EQ(mStore->getRefreshTokens(), std::make_pair(cloudApps.refresh_token(), kms.refresh_token()));
    EXPECT_NE(mStore->getRefreshTokens(), stored);
    EXPECT_FALSE(mManager->hasCloudAppsTokenExpired());
    expectNoSecretsLogged({stored.first, stored.second, cloudApps.access_token(), cloudApps.refresh_token(),
        kms.access_token(), kms.refresh_token()});
}

TEST_F(AuthenticationManagerTest, SingleRefreshTokenOfAnOlderStoreGivesEachTokenItsScope)
{
    mCloud.createUser("ada@example.com");
    mStore->setValue("RefreshToken", mCloud.createToken("ada@example.com").refreshToken, true, {}, true);

    EXPECT_EQ(login("", Token), 0);
    EXPECT_EQ(mManager->cloneCloudAppsOauthToken().scope(), AuthenticationManager::CloudAppsOAuthScope);
    EXPECT_EQ(mManager->cloneKmsOauthToken().scope(), AuthenticationManager::KmsOauthScope);
    EXPECT_TRUE(mStore->getRefreshToken().empty());
    EXPECT_FALSE(mStore->getRefreshTokens().first.empty());
}

TEST_F(AuthenticationManagerTest, GivenRefreshTokenSignsInWithoutStoring)
{
    mCloud.createUser("ada@example.com");
    const auto general = mCloud.createToken("ada@example.com");

    EXPECT_EQ(login(general.refreshToken, Token), 0);
    EXPECT_FALSE(mManager->getCloudAppsAccessToken().empty());
    EXPECT_EQ(mManager->cloneKmsOauthToken().scope(), AuthenticationManager::KmsOauthScope);
    EXPECT_EQ(mStore->writes("CloudAppsRefreshTokenKey"), 0);
}

TEST_F(AuthenticationManagerTest, AccessTokenSignInAnswersBeforeReturning)
{
    mCloud.createUser("ada@example.com");
    int code = -1;
    mManager->login(mCloud.createToken("ada@example.com").accessToken, AccessToken, [&code](int c) { code = c; });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(mStore->getRefreshTokens().second.empty());

    mManager->login("not-a-token", AccessToken, [&code](int c) { code = c; });
    EXPECT_EQ(code, 1);
}

TEST_F(AuthenticationManagerTest, FailedRefreshesTable)
{
    mCloud.createUser("ada@example.com");
    // An already expired refresh token.
    const std::string stale = mCloud
                                  .admin("POST", "/admin/tokens",
                                      web::json::value::parse(R"({"user":"ada@example.com","refresh_expires_in":0})"))
                                  .at("refresh_token")
                                  .as_string();
    struct Case {
        const char* name;
        std::string refreshToken;
        size_t requests;
        bool reauthRequired;
    };
    const std::vector<Case> cases = {
        {"no refresh token", "", 0, false},
        {"unknown refresh token", "bogus", 2, false},
        {"expired refresh token", stale, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mManager = makeManager();
        mCore->mExpiredReports = 0;
        mCloud.clearRequests();
        mManager->setRefreshTokens(c.refreshToken, c.refreshToken);
        EXPECT_EQ(sharedRefresh(), 1);
        EXPECT_EQ(tokenRequests("refresh_token").size(), c.requests);
        EXPECT_EQ(mManager->isReauthRequired(), c.reauthRequired);
        EXPECT_EQ(mCore->mExpiredReports.load() > 0, c.reauthRequired);
        EXPECT_TRUE(mManager->hasCloudAppsTokenExpired());
    }
    // Once sign-in is required, no further request is made.
    mCloud.clearRequests();
    EXPECT_EQ(sharedRefresh(), 1);
    EXPECT_TRUE(tokenRequests("refresh_token").empty());
}

TEST_F(AuthenticationManagerTest, ManyCallersShareOneRefreshAndAreAnsweredOnce)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "refresh fails" : "refresh succeeds");
        mCloud.reset();
        mManager = makeManager();
        ASSERT_EQ(signIn(), 0);
        mCloud.clearRequests();
        if (fail)
            mCloud.addFailure(web::json::value::parse(R"({"path":")" + kTokenPath + R"(","status":503,"times":0})"));

        constexpr int kCallers = 24;
        std::vector<Outcome<int>> outcomes(kCallers);
        {
            TaskGate gate;
            // The first caller runs the pass; its two refreshes are held.
            std::thread first([&] { mManager->attemptToRefreshSharedToken([&](int c) { outcomes[0].set(c); }); });
            ASSERT_TRUE(gate.waitHeld(2));
            std::vector<std::thread> others;
            for (int i = 1; i < kCallers; ++i)
                others.emplace_back(
                    [&, i] { mManager->attemptToRefreshSharedToken([&, i](int c) { outcomes[i].set(c); }); });
            for (auto& t : others)
                t.join();
            gate.release();
            first.join();
        }
        for (auto& outcome : outcomes) {
            EXPECT_EQ(outcome.wait(), fail ? 1 : 0);
            EXPECT_EQ(outcome.count(), 1u);
        }
        // One pass on the wire: the cloud-apps and the key-management refresh.
        EXPECT_EQ(tokenRequests("refresh_token").size(), 2u);
        mCloud.clearFailures();
    }
}

TEST_F(AuthenticationManagerTest, RefreshThatThrowsStillAnswersAndFreesTheQueue)
{
    ASSERT_EQ(signIn(), 0);
    mThrowOnTokensUpdated = true;
    EXPECT_EQ(sharedRefresh(), 1);
    mThrowOnTokensUpdated = false;
    // The next caller is not left behind a pass that never ended.
    EXPECT_EQ(sharedRefresh(), 0);
}

TEST_F(AuthenticationManagerTest, RefreshPastItsBoundFailsAndALateAnswerIsStillKept)
{
    ASSERT_EQ(signIn(), 0);
    const OAuth2Token cloudApps = mManager->cloneCloudAppsOauthToken();
    mManager->setParallelRefreshBoundForTesting(50);
    {
        // The refreshes are held until the pass has given up waiting.
        TaskGate gate;
        EXPECT_EQ(sharedRefresh(), 1);
        ASSERT_TRUE(gate.waitHeld(2));
        gate.runHeld();
    }
    EXPECT_TRUE(mLog->waitFor("Timed out retrieving access token(s)."));
    // Both late answers replaced the tokens they renewed, and were stored.
    const OAuth2Token renewed = mManager->cloneCloudAppsOauthToken();
    EXPECT_NE(renewed.access_token(), cloudApps.access_token());
    EXPECT_EQ(mManager->cloneKmsOauthToken().scope(), AuthenticationManager::KmsOauthScope);
    EXPECT_EQ(mStore->getRefreshTokens(),
        std::make_pair(renewed.refresh_token(), mManager->cloneKmsOauthToken().refresh_token()));
    EXPECT_TRUE(mManager->hasCloudAppsTokenExpired()) << "the failed pass set no refresh time";
}

TEST_F(AuthenticationManagerTest, RecentRefreshIsReusedOnTheSteadyClockOnly)
{
    freezeSteadyClock();
    ASSERT_EQ(signIn(), 0);
    mCloud.clearRequests();
    ASSERT_EQ(sharedRefresh(), 0);
    ASSERT_EQ(tokenRequests("refresh_token").size(), 2u);

    // Within the interval: answered from memory.
    advanceSteadyClock(std::chrono::milliseconds(9999));
    EXPECT_EQ(sharedRefresh(), 0);
    EXPECT_EQ(tokenRequests("refresh_token").size(), 2u);

    // A wall clock set back a day does not make the tokens look recent.
    TimeUtils::overrideable::g_getNowFunc = [] { return TimeUtils::defaultGetNow() - 86400000L; };
    advanceSteadyClock(std::chrono::milliseconds(2));
    EXPECT_EQ(sharedRefresh(), 0);
    EXPECT_EQ(tokenRequests("refresh_token").size(), 4u);
}

TEST_F(AuthenticationManagerTest, CloudAppsTokenExpiresAfterItsLifetime)
{
    ASSERT_EQ(signIn(), 0);
    EXPECT_TRUE(mManager->hasCloudAppsTokenExpired()) << "no refresh yet";
    ASSERT_EQ(sharedRefresh(), 0);
    const int64_t lifetimeMs = mManager->cloneCloudAppsOauthToken().expires_in() * 1000;
    ASSERT_GT(lifetimeMs, 0);
    // The refresh time is read once; the steady clock is then fixed relative to it.
    const int64_t refreshed = mManager->lastSuccessfulRefreshTime();
    struct Case {
        int64_t sinceRefresh;
        bool expired;
    };
    for (const Case& c : std::vector<Case>{{0, false}, {lifetimeMs, false}, {lifetimeMs + 1, true}}) {
        TimeUtils::overrideable::g_getSteadyClockNowFunc = [refreshed, c] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(refreshed + c.sinceRefresh));
        };
        EXPECT_EQ(mManager->hasCloudAppsTokenExpired(), c.expired) << c.sinceRefresh;
    }
}

TEST_F(AuthenticationManagerTest, OneOfTwoParallelRefreshesSucceedingKeepsWhatItGot)
{
    ASSERT_EQ(signIn(), 0);
    const OAuth2Token cloudApps = mManager->cloneCloudAppsOauthToken();
    const OAuth2Token kms = mManager->cloneKmsOauthToken();
    mCloud.clearRequests();
    mCloud.addFailure(web::json::value::parse(R"({"path":")" + kTokenPath + R"(","status":503,"times":1})"));

    EXPECT_EQ(sharedRefresh(), 1);
    const OAuth2Token newCloudApps = mManager->cloneCloudAppsOauthToken();
    const OAuth2Token newKms = mManager->cloneKmsOauthToken();
    const bool cloudAppsRenewed = newCloudApps.access_token() != cloudApps.access_token();
    const bool kmsRenewed = newKms.access_token() != kms.access_token();
    EXPECT_NE(cloudAppsRenewed, kmsRenewed) << "exactly one refresh got through";
    // The rotated refresh token is stored with the other one unchanged.
    EXPECT_EQ(mStore->getRefreshTokens(), std::make_pair(newCloudApps.refresh_token(), newKms.refresh_token()));
    EXPECT_NE(mStore->getRefreshTokens(), std::make_pair(cloudApps.refresh_token(), kms.refresh_token()));
    EXPECT_EQ(newKms.scope(), AuthenticationManager::KmsOauthScope);
}

TEST_F(AuthenticationManagerTest, SharedRefreshTokenStillGivesTheKeyManagementScope)
{
    mCloud.createUser("ada@example.com");
    const std::string general = mCloud.createToken("ada@example.com").refreshToken;
    mManager->setRefreshTokens(general, general);
    EXPECT_EQ(sharedRefresh(), 0);
    EXPECT_EQ(mManager->cloneKmsOauthToken().scope(), AuthenticationManager::KmsOauthScope);
    EXPECT_EQ(mManager->cloneCloudAppsOauthToken().scope(), AuthenticationManager::CloudAppsOAuthScope);
}

TEST_F(AuthenticationManagerTest, RefreshCloudAppsBearerTokenHandsOutTheNewToken)
{
    ASSERT_EQ(signIn(), 0);
    Outcome<std::string> renewed;
    mManager->refreshCloudAppsBearerToken([&](const std::string& token) { renewed.set(token); });
    EXPECT_EQ(renewed.wait(), mManager->getCloudAppsAccessToken());
    EXPECT_FALSE(renewed.wait().empty());

    mManager = makeManager();
    Outcome<std::string> failed;
    mManager->refreshCloudAppsBearerToken([&](const std::string& token) { failed.set(token); });
    EXPECT_EQ(failed.wait(), "");
    EXPECT_EQ(failed.count(), 1u);
}

TEST_F(AuthenticationManagerTest, ClientCredentialsTokenServesOnlyBeforeSignIn)
{
    // Refresh tokens alone (a restart that failed) are no session to keep.
    mManager->setRefreshTokens("left-over", "left-over");
    Outcome<RequestCompletionResult::Value> first;
    mManager->obtainClientCredentialsToken([&](const RequestCompletionResult& r) { first.set(r); });
    EXPECT_EQ(first.wait(), RequestCompletionResult::Success);
    EXPECT_FALSE(mManager->getCloudAppsAccessToken().empty());
    EXPECT_TRUE(mManager->getKmsAccessToken().empty()) << "no key-management scope";
    EXPECT_TRUE(mManager->cloneCloudAppsOauthToken().refresh_token().empty());

    auto requests = tokenRequests("client_credentials");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].body,
        "grant_type=client_credentials&code=client_credentials&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"
        "&scope=mavrelorb%3Aget_conversation%20Identity%3ASCIM%20teliq%3Aall");
    EXPECT_EQ(requests[0].header("Authorization").rfind("Basic ", 0), 0u);

    // A signed-in user's tokens stay.
    ASSERT_EQ(signIn(), 0);
    const std::string userToken = mManager->getCloudAppsAccessToken();
    Outcome<RequestCompletionResult::Value> second;
    mManager->obtainClientCredentialsToken([&](const RequestCompletionResult& r) { second.set(r); });
    EXPECT_EQ(second.wait(), RequestCompletionResult::Success);
    EXPECT_EQ(mManager->getCloudAppsAccessToken(), userToken);

    // A callback that cannot be called is logged once and goes no further.
    mManager->setClientSecrets(mCloud.settings().at("clientId").as_string(), "wrong");
    mManager->obtainClientCredentialsToken(nullptr);
    EXPECT_TRUE(mLog->waitFor("Exception thrown: "));

    // A refused client identity.
    mManager->setClientSecrets(mCloud.settings().at("clientId").as_string(), "wrong");
    Outcome<RequestCompletionResult::Value> refused;
    mManager->obtainClientCredentialsToken([&](const RequestCompletionResult& r) { refused.set(r); });
    EXPECT_EQ(refused.wait(), RequestCompletionResult::Failure);
    EXPECT_EQ(mManager->getCloudAppsAccessToken(), userToken);
}

TEST_F(AuthenticationManagerTest, RefreshTaskOfAReleasedManagerEndsWithoutCountingDown)
{
    TaskGate gate;
    auto wait = std::make_shared<RefreshWait>(1, 60000);
    auto counter = std::make_shared<std::atomic<int32_t>>(0);
    auto target = std::make_shared<OAuth2Token>();
    OAuth2Token token;
    token.set_refresh_token("refresh");
    mManager->attemptToRefreshTokenParallel(wait, counter, token, "", target, "cloudAppsToken");
    ASSERT_TRUE(gate.waitHeld(1));
    mManager.reset();
    gate.runHeld();
    EXPECT_EQ(wait->mPending, 1);
    EXPECT_EQ(counter->load(), 0);
    EXPECT_TRUE(mCloud.requests(kTokenPath).empty());
}

TEST_F(AuthenticationManagerTest, RefreshAnswersTable)
{
    struct Case {
        const char* name;
        const char* rule;
        bool ok;
        const char* refreshToken;
        bool reauthRequired;
    };
    const std::vector<Case> cases = {
        {"no new refresh token", R"({"body":"{\"access_token\":\"new\",\"token_type\":\"Bearer\"}"})", true, "old",
            false},
        {"rotated refresh token",
            R"({"body":"{\"access_token\":\"new\",\"token_type\":\"bearer\",\"refresh_token\":\"next\"}"})", true,
            "next", false},
        {"empty access token", R"({"body":"{\"access_token\":\"\",\"token_type\":\"Bearer\"}"})", false, "", false},
        {"not JSON", R"({"body":"<html>busy</html>","headers":{"Content-Type":"text/html"}})", false, "", false},
        {"malformed JSON", R"({"body":"{\"access_token\":"})", false, "", false},
        {"other token type", R"({"body":"{\"access_token\":\"new\",\"token_type\":\"mac\"}"})", false, "", false},
        {"refresh token refused", R"({"status":400,"body":"{\"error\":\"invalid_grant\"}"})", false, "", false},
        {"refresh token expired",
            R"({"status":400,"body":"{\"error\":\"invalid_grant\",\"error_description\":\"the refresh token has expired\"}"})",
            false, "", true},
        {"capital Expired only", R"({"status":400,"body":"{\"error\":\"Expired\"}"})", false, "", false},
        {"connection dropped", R"({"drop":true})", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mManager = makeManager();
        mCore->mExpiredReports = 0;
        auto rule = web::json::value::parse(c.rule);
        rule["path"] = web::json::value::string(kTokenPath);
        rule["times"] = 1;
        mCloud.addFailure(rule);
        auto target = std::make_shared<OAuth2Token>();
        EXPECT_EQ(mManager->attemptToRefreshToken("old", "", "cloudApps", target), c.ok);
        EXPECT_EQ(target->refresh_token(), c.refreshToken);
        EXPECT_EQ(target->access_token(), c.ok ? "new" : "");
        EXPECT_EQ(mManager->isReauthRequired(), c.reauthRequired);
        EXPECT_EQ(mCore->mExpiredReports.load(), c.reauthRequired ? 1 : 0);
        mCloud.clearFailures();
    }
    // A refresh token is never sent once sign-in is required, nor an empty one.
    mManager->checkRefreshTokenExpired("the refresh token has expired", 0);
    mCloud.clearRequests();
    EXPECT_FALSE(mManager->attemptToRefreshToken("old", "", "cloudApps", std::make_shared<OAuth2Token>()));
    mManager = makeManager();
    EXPECT_FALSE(mManager->attemptToRefreshToken("", "", "cloudApps", std::make_shared<OAuth2Token>()));
    EXPECT_TRUE(mCloud.requests(kTokenPath).empty());
}

TEST_F(AuthenticationManagerTest, UntrustedBrokerCertificateIsAnSslFailure)
{
    setTrustedCaFile("");
    Outcome<RequestCompletionResult::Value> outcome;
    mManager->obtainClientCredentialsToken([&](const RequestCompletionResult& r) { outcome.set(r); });
    EXPECT_EQ(outcome.wait(), RequestCompletionResult::SslFailure);
    EXPECT_TRUE(mManager->getCloudAppsAccessToken().empty());
    setTrustedCaFile(mCloud.caFile());
}

TEST_F(AuthenticationManagerTest, SimpleOperations)
{
    EXPECT_TRUE(mManager->getKmsAccessToken().empty());
    EXPECT_TRUE(mManager->hasCloudAppsTokenExpired());

    const auto settings = mCloud.settings();
    EXPECT_EQ(mManager->createOauthConfig("s", true, false).token_endpoint(),
        settings.at("tokenUrlForClientCredentials").as_string());
    EXPECT_EQ(mManager->createOauthConfig("s", false, false).token_endpoint(), settings.at("tokenUrl").as_string());
    EXPECT_EQ(mManager->createOauthConfig("s", false, false).user_agent(), "teliqmac/3.1.0.7");
    EXPECT_EQ(mManager->createBearerOauthConfig(false, false).scope(), AuthenticationManager::CloudAppsOAuthScope);

    const int before = mTokensUpdated.load();
    mManager->setRefreshTokens("first", "second");
    EXPECT_EQ(mTokensUpdated.load(), before + 1);
    EXPECT_EQ(mManager->cloneCloudAppsOauthToken().refresh_token(), "first");
    EXPECT_EQ(mManager->cloneKmsOauthToken().refresh_token(), "second");
    EXPECT_TRUE(mManager->getCloudAppsAccessToken().empty());

    // A restart with nothing stored fails without a request.
    mCloud.clearRequests();
    EXPECT_EQ(login("", Token), 1);
    EXPECT_TRUE(mCloud.requests(kTokenPath).empty());

    // An unknown sign-in method does nothing.
    bool called = false;
    mManager->login("x", static_cast<LoginMethod>(3), [&called](int) { called = true; });
    EXPECT_FALSE(called);

    // Operations that start tasks need a manager owned by a shared pointer.
    AuthenticationManager unowned(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(mCore)), nullptr, nullptr, [] {});
    EXPECT_THROW(unowned.createOauthConfig("s", false, false), std::bad_weak_ptr);
    EXPECT_THROW(unowned.refreshCloudAppsBearerToken([](const std::string&) {}), std::bad_weak_ptr);
    EXPECT_THROW(unowned.obtainClientCredentialsToken([](const RequestCompletionResult&) {}), std::bad_weak_ptr);
}

// The HTTP client and the authentication manager together, as the network
// front wires them.
class AuthenticatedClientTest : public AuthenticationManagerTest {
protected:
    void SetUp() override
    {
        AuthenticationManagerTest::SetUp();
        auto services = std::make_shared<MicroServices>("");
        services->overrideMicroServices({{Admin, mCloud.baseUrl() + "/fennox/admin/api/v1/"}});
        mTimers = std::make_shared<TimerManager>();
        auto weakClient = std::make_shared<std::weak_ptr<HttpRequestManager>>();
        mManager = std::make_shared<AuthenticationManager>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(mCore)), nullptr, nullptr,
            [weakClient] {
                if (auto client = weakClient->lock())
                    client->clearSharedHTTPClients();
            });
        const auto& settings = mCloud.settings();
        mManager->setClientSecrets(settings.at("clientId").as_string(), settings.at("clientSecret").as_string());
        mManager->setOAuthURLS(settings.at("authUrl").as_string(), settings.at("tokenUrl").as_string(),
            settings.at("tokenUrlForClientCredentials").as_string());
        mClient = std::make_shared<HttpRequestManager>(services, nullptr, mManager, nullptr, mTimers, false, "3.1.0.7");
        *weakClient = mClient;
    }
    void TearDown() override
    {
        mClient->shutdown();
        AuthenticationManagerTest::TearDown();
    }

    RestRequest activation(const std::string& email)
    {
        web::json::value body;
        body["email"] = web::json::value::string(email);
        body["reqId"] = web::json::value::string(teliq::guid::generateGuidString());
        return RestRequest(POST, Admin, "users/activations", body, {{"X-Prelogin-UserId", "p1"}}, {});
    }

    std::shared_ptr<TimerManager> mTimers;
    std::shared_ptr<HttpRequestManager> mClient;
};

TEST_F(AuthenticatedClientTest, PreLoginRequestCarriesTheClientCredentialsToken)
{
    Outcome<RequestCompletionResult::Value> token;
    mManager->obtainClientCredentialsToken([&](const RequestCompletionResult& r) { token.set(r); });
    ASSERT_EQ(token.wait(), RequestCompletionResult::Success);

    Outcome<int> answer;
    mClient->httpRestRequest(activation("new@example.com"), [&](const RestResponse& r) { answer.set(r.status()); });
    EXPECT_EQ(answer.wait(), 200);
    const auto sent = mCloud.requests("/fennox/admin/api/v1/users/activations");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + mManager->getCloudAppsAccessToken());
}

TEST_F(AuthenticatedClientTest, RequestsRefusedTogetherShareOneRefresh)
{
    ASSERT_EQ(signIn(), 0);
    // Access tokens the service no longer takes, beside good refresh tokens.
    OAuth2Token cloudApps = mManager->cloneCloudAppsOauthToken();
    OAuth2Token kms = mManager->cloneKmsOauthToken();
    cloudApps.set_access_token("stale-cloud-apps");
    kms.set_access_token("stale-kms");
    mManager->setScopedOAuthTokens(cloudApps, kms);
    mCloud.clearRequests();

    constexpr int kRequests = 12;
    std::vector<Outcome<int>> answers(kRequests);
    for (int i = 0; i < kRequests; ++i)
        mClient->httpRestRequest(
            activation("ada@example.com"), [&answers, i](const RestResponse& r) { answers[i].set(r.status()); });
    for (auto& answer : answers) {
        EXPECT_EQ(answer.wait(), 200);
        EXPECT_EQ(answer.count(), 1u);
    }
    // One refresh pass on the wire: the cloud-apps and the key-management token.
    EXPECT_EQ(tokenRequests("refresh_token").size(), 2u);
    const std::string fresh = "Bearer " + mManager->getCloudAppsAccessToken();
    size_t stale = 0;
    size_t resent = 0;
    for (const auto& request : mCloud.requests("/fennox/admin/api/v1/users/activations")) {
        stale += request.header("Authorization") == "Bearer stale-cloud-apps" ? 1 : 0;
        resent += request.header("Authorization") == fresh ? 1 : 0;
    }
    // Requests sent after the refresh carry the new token at once; every
    // refused one was sent once more with it.
    EXPECT_GE(stale, 1u);
    EXPECT_EQ(resent, static_cast<size_t>(kRequests));
}

// The token answers as the exchange reads them.
TEST(TokenAnswerTest, Examples)
{
    struct Case {
        const char* answer;
        bool ok;
        const char* type;
        const char* refresh;
        int64_t expiresIn;
        const char* scope;
    };
    const std::vector<Case> cases = {
        {R"({"access_token":"a","token_type":"BeArEr","expires_in":60,"refresh_token":"r","scope":"s"})", true,
            "BeArEr", "r", 60, "s"},
        {R"({"access_token":"a"})", true, "bearer", "", -1, "asked"},
        {R"({"access_token":"a","expires_in":"3600"})", true, "bearer", "", 3600, "asked"},
        {R"({"access_token":"a","token_type":"mac"})", false, "", "", 0, ""},
        {R"({"error":"invalid_grant","error_description":"the refresh token has expired"})", false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        if (!c.ok) {
            EXPECT_THROW(parseTokenAnswer(web::json::value::parse(c.answer), "asked"),
                web::http::oauth2::experimental::oauth2_exception);
            continue;
        }
        const auto token = parseTokenAnswer(web::json::value::parse(c.answer), "asked");
        EXPECT_EQ(token.access_token(), "a");
        EXPECT_EQ(token.token_type(), c.type);
        EXPECT_EQ(token.refresh_token(), c.refresh);
        EXPECT_EQ(token.expires_in(), c.expiresIn);
        EXPECT_EQ(token.scope(), c.scope);
    }
}

TEST(TokenAnswerTest, RefusalTextKeepsTheErrorAndDropsTokens)
{
    try {
        parseTokenAnswer(web::json::value::parse(
                             R"({"refresh_token":"SECRET","error":"invalid_grant","error_description":"expired"})"),
            "");
        FAIL();
    } catch (const web::http::oauth2::experimental::oauth2_exception& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("response json contains no 'access_token': ", 0), 0u);
        EXPECT_NE(what.find("expired"), std::string::npos);
        EXPECT_EQ(what.find("SECRET"), std::string::npos);
    }
    try {
        parseTokenAnswer(web::json::value::parse(R"({"access_token":"SECRET","token_type":"mac"})"), "");
        FAIL();
    } catch (const web::http::oauth2::experimental::oauth2_exception& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
    }
}

TEST(TokenRequestTest, ReductionFormEncodesEachField)
{
    TokenRequest request;
    request.form = {
        {"scope", web::uri::encode_data_string("a b")}, {"client_secret", web::uri::encode_data_string("x+y/z-._~")}};
    EXPECT_EQ(formBody(request), "scope=a%20b&client_secret=x%2By%2Fz-._~");
}

} // namespace
