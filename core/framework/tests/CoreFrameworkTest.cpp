// The framework's own behaviour: start-up, sign-in refusals, the refused and
// the offline stored sign-in, e-mail addresses and their databases, protocol
// links, the lifecycle state's order, bounded exit and settings completions.
#include "FrameworkTestSupport.h"

#include "core/framework/BasicServices.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

using namespace fwtest;

namespace {

// A service whose exit ends when the test says so (or never).
class SlowExitService : public BasicService {
public:
    SlowExitService()
        : BasicService("slow")
    {
    }
    bool onExit(std::function<void(bool)> completion) override
    {
        std::lock_guard lock(mMutex);
        mCompletion = std::move(completion);
        return false;
    }
    std::function<void(bool)> completion()
    {
        std::lock_guard lock(mMutex);
        return mCompletion;
    }

private:
    std::mutex mMutex;
    std::function<void(bool)> mCompletion;
};

class CountingTimers : public TimerManager {
public:
    uint64_t create(uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override
    {
        if (periodMs == CoreFramework::kDayMs)
            ++daily;
        return TimerManager::create(delayMs, periodMs, callback);
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        if (periodMs == CoreFramework::kDayMs)
            ++daily;
        return TimerManager::create(delayMs, periodMs, std::move(callback));
    }
    std::atomic<int> daily{0};
};

// A store whose shared database never reports.
class SilentStore : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    void initDataWarehouse(std::function<void(bool)> callback) override { held = std::move(callback); }
    std::function<void(bool)> held;
};

class TestFramework : public CoreFramework {
public:
    ServicePtr createSearchService() override
    {
        (void)shared_from_this();
        return slow ? slow : CoreFramework::createSearchService();
    }
    std::shared_ptr<ITimerManager> createTimerManager() override
    {
        timers = std::make_shared<CountingTimers>();
        return timers;
    }
    std::shared_ptr<IDataWarehouse> createDataWarehouse() override
    {
        if (!silentStore)
            return CoreFramework::createDataWarehouse();
        return std::make_shared<SilentStore>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(shared_from_this())),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
    }
    int64_t storeStartTimeoutMs() override { return silentStore ? 200 : CoreFramework::storeStartTimeoutMs(); }
    using CoreFramework::onInstallationId;

    std::shared_ptr<SlowExitService> slow;
    std::shared_ptr<CountingTimers> timers;
    bool silentStore = false;
};

struct Framework : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    ScopedLogCapture logs;
    void SetUp() override
    {
        cloud.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home().dataFolder(), ignored);
    }
    std::shared_ptr<TestFramework> start(const std::shared_ptr<TestFramework>& made = std::make_shared<TestFramework>())
    {
        auto framework = startFramework(made);
        return framework ? made : nullptr;
    }
};

} // namespace

// First, before any framework of the program has threads that create tasks.
TEST(Lifecycle, ALateLifecycleUpdateCannotBringAnOldStateBack)
{
    auto framework = std::make_shared<TestFramework>();
    std::vector<std::function<void()>> held;
    std::mutex heldMutex;
    const auto saved = teliq::task::overrideable::g_createTask;
    teliq::task::overrideable::g_createTask = [&](const std::function<void()>& task) {
        std::lock_guard lock(heldMutex);
        held.push_back(task);
    };
    framework->updateApplicationLifecycle(logging_in, true);
    framework->updateApplicationLifecycle(logged_in, true);
    // Run in reverse: the later request stays.
    std::function<void()> first;
    std::function<void()> second;
    {
        std::lock_guard lock(heldMutex);
        first = held.at(0);
        second = held.at(1);
        held.clear();
    }
    second();
    first();
    EXPECT_EQ(framework->getApplicationLifecycleState(), logged_in);
    // An update still waiting when exit writes its state is dropped.
    framework->updateApplicationLifecycle(logged_in, true);
    framework->updateApplicationLifecycle(exiting, false);
    {
        std::lock_guard lock(heldMutex);
        first = held.at(0);
    }
    first();
    teliq::task::overrideable::g_createTask = saved;
    EXPECT_EQ(framework->getApplicationLifecycleState(), exiting);
    EXPECT_TRUE(framework->isApplicationExiting());
    EXPECT_EQ(readFile(home().productFolder() + "/lifecycle.dat"), "exiting\n");
}

TEST_F(Framework, StartUpOrdersTheServicesAndKeepsItsIdentifiers)
{
    auto framework = start();
    ASSERT_TRUE(framework);
    const auto services = framework->services();
    ASSERT_EQ(services.size(), 17u);
    EXPECT_TRUE(std::dynamic_pointer_cast<FrameworkEncryptionService>(services.front()));
    EXPECT_TRUE(std::dynamic_pointer_cast<BasicTelemetryService>(services[1]));
    ASSERT_TRUE(logs.capture->waitFor("sessionId is "));
    const std::string installation = framework->getInstallationId();
    EXPECT_EQ(installation.size(), 36u);
    EXPECT_EQ(framework->getSessionId().rfind(installation + "-", 0), 0u);
    EXPECT_EQ(framework->getTimerManager(), framework->getTimerManager());
    framework->exit(false);

    // The next start reads the identifier back; a failed read makes none.
    auto next = start();
    ASSERT_TRUE(next);
    ASSERT_TRUE(logs.capture->waitFor("Installation Identifier: " + installation));
    ASSERT_TRUE(logs.capture->waitFor("sessionId is ", 2));
    EXPECT_EQ(next->getInstallationId(), installation);
    next->setInstallationId("");
    next->onInstallationId("", teliq::Result::FailedResult(1, "disk error", ""));
    EXPECT_EQ(next->getInstallationId(), "");
    EXPECT_EQ(logs.capture->count("Creating Installation Identifier: "), 1);
    next->exit(false);
}

TEST_F(Framework, InitGivesUpOnAStoreThatNeverReports)
{
    auto framework = std::make_shared<TestFramework>();
    framework->silentStore = true;
    EXPECT_FALSE(startFramework(framework));
    EXPECT_TRUE(logs.capture->waitFor("did not report its start"));
    // A late answer finds nobody waiting and does no harm.
    auto store = std::dynamic_pointer_cast<SilentStore>(framework->getDataWarehouse().get_shared());
    ASSERT_TRUE(store && store->held);
    store->held(true);
}

TEST_F(Framework, SecondSignInIsRefusedAndTimersAreKeptOnce)
{
    // An address that differs in case and blanks opens the same database.
    EXPECT_EQ(CoreFramework::userDatabaseNameForEmail(""), "0");
    EXPECT_EQ(CoreFramework::userDatabaseNameForEmail("abc"), "96354");
    EXPECT_EQ(CoreFramework::userDatabaseNameForEmail("\xC3\xA9"), "18446744073709549638");
    EXPECT_EQ(CoreFramework::userDatabaseNameForEmail(" Ada@Example.COM "),
        CoreFramework::userDatabaseNameForEmail("ada@example.com"));

    auto framework = start();
    ASSERT_TRUE(framework);
    const std::string email = "twice@example.com";
    cloud.createUser(email);
    const std::string code = readAuthorizationCode(framework->getAuthorizationUrl(email));
    Outcome<int> first;
    Outcome<int> second;
    framework->login(code, email, [&first](int result) { first.set(result); });
    framework->login(code, email, [&second](int result) { second.set(result); });
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.value(), CoreFramework::kLoginRefused);
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.value(), 0);
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(cloud.requests("/goltry/api/v1/devices").size(), 1u);

    // Signed in: a further login is refused and says so.
    Outcome<int> third;
    framework->login(code, email, [&third](int result) { third.set(result); });
    ASSERT_TRUE(third.wait());
    EXPECT_EQ(third.value(), CoreFramework::kLoginRefused);

    // A second success in the same process keeps the two daily timers. The
    // first sign-in has settled first: its tokens and previous user are stored.
    ASSERT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
    // The stored sign-in reopens the user database and reads back what is on
    // disk: the first sign-in's writes (tokens, device record) must be there.
    ASSERT_TRUE(waitForStoredWrites(framework));
    Outcome<bool> stored;
    framework->attemptToLogin([&stored](bool found, bool) { stored.set(found); });
    ASSERT_TRUE(stored.wait());
    ASSERT_TRUE(stored.value()) << [&] {
        std::string all;
        for (const auto& line : logs.capture->lines())
            if (line.find("Task created") == std::string::npos && line.find("Debug {") == std::string::npos)
                all += line.substr(0, 160) + "\n";
        return all;
    }();
    ASSERT_TRUE(logs.capture->waitFor("Signed in.", 2));
    EXPECT_EQ(framework->timers->daily.load(), 2);

    // Settings: every completion once, developer settings included.
    Outcome<int> local;
    framework->setValue("a", "1", true, LocalSetting, [&local](int status) { local.set(status); });
    EXPECT_EQ(local.count(), 1u);
    EXPECT_EQ(local.value(), 0);
    Outcome<int> developer;
    framework->setValues(
        {{"dev-a", "1"}, {"dev-b", "2"}}, true, DeveloperToggle, [&developer](int status) { developer.set(status); });
    ASSERT_TRUE(developer.wait());
    Outcome<int> one;
    framework->setValue("dev-c", "3", true, DeveloperToggle, [&one](int status) { one.set(status); });
    ASSERT_TRUE(one.wait());
    // Both answered; the batch answered once.
    EXPECT_EQ(developer.count(), 1u);
    EXPECT_EQ(one.count(), 1u);
    framework->exit(false);
}

TEST_F(Framework, AStoredDatabaseUnderTheExactAddressIsStillUsed)
{
    const std::string email = "Exact.Case@Example.com";
    // The name an earlier version gave: the hash of the text as typed.
    uint64_t hash = 0;
    for (char c : email)
        hash = hash * 31 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    const std::string exact = std::to_string(hash);
    std::filesystem::create_directories(home().dataFolder() + "/" + exact);
    auto framework = start();
    ASSERT_TRUE(framework);
    cloud.createUser(email);
    EXPECT_EQ(signIn(framework, email), 0);
    EXPECT_EQ(framework->getUserDatabaseFullPath(), home().dataFolder() + "/" + exact + "/teliq_persistent_store.db");
    EXPECT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
    framework->exit(false);
}

TEST_F(Framework, RefusedStoredSignInIsReportedAndAnOfflineOneStartsWithStoredData)
{
    const std::string email = "stored@example.com";
    cloud.createUser(email);
    {
        auto framework = start();
        ASSERT_TRUE(framework);
        ASSERT_EQ(signIn(framework, email), 0);
        // Settled: the channel is up, the tokens are on disk and nothing is in
        // flight at exit.
        ASSERT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
        ASSERT_TRUE(waitForStoredWrites(framework));
        framework->exit(false);
    }
    const char* tokenPath = "/zorv/oauth2/v1/access_token";
    {
        // Offline: neither the broker nor the registration gives an answer.
        cloud.addFailure(web::json::value::parse(
            std::string(R"({"path_prefix": ")") + tokenPath + R"(", "status": 503, "times": 0})"));
        cloud.addFailure(web::json::value::parse(R"({"path_prefix": "/goltry/", "status": 503, "times": 0})"));
        auto framework = start();
        ASSERT_TRUE(framework);
        auto listener = std::make_shared<Listener>();
        framework->registerCallback(listener);
        Outcome<bool> found;
        framework->attemptToLogin([&found](bool ok, bool) { found.set(ok); });
        ASSERT_TRUE(found.wait());
        EXPECT_TRUE(found.value());
        ASSERT_TRUE(logs.capture->waitFor("starting with the stored data")) << [&] {
            std::string all;
            for (const auto& line : logs.capture->lines())
                if (line.find("Task created") == std::string::npos)
                    all += line.substr(0, 200) + "\n";
            return all;
        }();
        // The first sign-in of this test logged the line once already.
        ASSERT_TRUE(logs.capture->waitFor("Signed in.", 2));
        EXPECT_TRUE(framework->IsLoggedIn());
        // The event channel has tried and given up for now: nothing in flight at exit.
        EXPECT_TRUE(listener->waitFor("halcyn:0"));
        framework->exit(false);
        cloud.clearFailures();
    }
    {
        // Refused: the broker says the refresh token has expired.
        cloud.addFailure(web::json::value::parse(std::string(R"({"path_prefix": ")") + tokenPath
            + R"(", "status": 400, "json": {"error": "invalid_grant", "error_description": "the refresh token has expired"}, "times": 0})"));
        auto framework = start();
        ASSERT_TRUE(framework);
        auto listener = std::make_shared<Listener>();
        framework->registerCallback(listener);
        Outcome<int> result;
        framework->loginWithRefreshToken(
            "", CoreFramework::userDatabaseNameForEmail(email), [&result](int code) { result.set(code); });
        ASSERT_TRUE(result.wait());
        EXPECT_NE(result.value(), 0);
        EXPECT_EQ(result.count(), 1u);
        EXPECT_TRUE(listener->waitFor("refreshTokenExpired"));
        EXPECT_TRUE(listener->waitFor("startupFailed"));
        EXPECT_FALSE(framework->IsLoggedIn());
        EXPECT_NE(framework->getApplicationLifecycleState(), logged_in);
        EXPECT_TRUE(listener->waitFor("halcyn:0"));
        framework->exit(false);
        cloud.clearFailures();
    }
}

TEST_F(Framework, OutsideLinksAreMatchedOnTheirPathAndStartNothingByThemselves)
{
    auto framework = start();
    ASSERT_TRUE(framework);
    auto listener = std::make_shared<Listener>();
    framework->registerCallback(listener);
    framework->verifyUserEmail("someone@example.com", false);
    ASSERT_TRUE(listener->waitFor("verified"));
    // A crash of the previous run is known: still, a link uploads no logs.
    framework->setCrashLogFeedbackId(teliq::guid::generateGuid());
    cloud.clearRequests();
    const std::vector<std::pair<std::string, int>> cases = {
        {"norvaneteliq://onboarding", 1},
        {"norvaneteliq://ONBOARDING/?from=web", 2},
        {"norvaneteliq://open?next=onboarding", 2},
        {"https://example.com/onboarding-help", 2},
        {"norvaneteliq://sendcrashtelemetry", 2},
    };
    for (const auto& [link, crossLaunches] : cases) {
        framework->processProtocolUri(link);
        EXPECT_EQ(listener->count("crossLaunching"), crossLaunches) << link;
    }
    // No verification e-mail and no log upload came of any of them.
    EXPECT_TRUE(cloud.requests("/zorv/").empty());
    EXPECT_TRUE(cloud.requests("/admin-service/").empty());
    EXPECT_TRUE(cloud.requests("/fennox/admin/api/v1/logs/").empty());
    EXPECT_EQ(logs.capture->count("Sending logs for feedbackid"), 0);
    framework->exit(false);
}

TEST_F(Framework, ExitWaitsForSlowServicesOnlyWithinItsBound)
{
    auto made = std::make_shared<TestFramework>();
    made->slow = std::make_shared<SlowExitService>();
    auto framework = start(made);
    ASSERT_TRUE(framework);
    framework->exit(true);
    ASSERT_TRUE(logs.capture->waitFor("Async exit timed out."));
    EXPECT_TRUE(framework->services().empty());
    // A completion after exit returned is harmless.
    auto late = made->slow->completion();
    ASSERT_TRUE(late);
    late(false);
    EXPECT_TRUE(logs.capture->waitFor("There was an error exiting asynchronously"));
}
