// The reachability check's fold, its completion rules and its wait for the
// event channel, with probes that answer as a test says.
#include "NetworkTestSupport.h"

#include "core/network/ServiceReachabilityManager.h"

using namespace network;
using namespace nettest;

namespace {

class AnsweringProbe : public ReachabilityCheckAction {
public:
    AnsweringProbe(std::string name, ServerHealthStatus status)
        : ReachabilityCheckAction(std::move(name))
        , mStatus(status)
    {
    }
    void execute(std::chrono::seconds, Callback callback) override
    {
        auto name = mName;
        auto status = mStatus;
        teliq::task::overrideable::g_createTask([callback, name, status] { callback(name, status); });
    }

private:
    ServerHealthStatus mStatus;
};

class ThrowingProbe : public ReachabilityCheckAction {
public:
    ThrowingProbe()
        : ReachabilityCheckAction("Key Management")
    {
    }
    void execute(std::chrono::seconds, Callback) override { throw teliq::expired_reference_exception("service"); }
};

struct Check : ::testing::Test {
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
    std::shared_ptr<FakeAuthentication> auth = std::make_shared<FakeAuthentication>();
    std::shared_ptr<NetworkManager> front;
    std::shared_ptr<ServiceReachabilityManager> manager;
    std::mutex mutex;
    std::vector<ServersReachabilityStatus> completions;
    std::vector<std::pair<std::string, ServerHealthStatus>> results;
    Signal signal;

    void SetUp() override
    {
        core->start();
        front = std::make_shared<NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "", http, auth);
        core->networkManager = front;
        manager = std::make_shared<ServiceReachabilityManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        manager->setServiceCallback([this](const std::string& name, ServerHealthStatus status) {
            {
                std::lock_guard lock(mutex);
                results.emplace_back(name, status);
            }
            signal.notify();
        });
        manager->setCompletionCallback([this](ServersReachabilityStatus status) {
            {
                std::lock_guard lock(mutex);
                completions.push_back(status);
            }
            signal.notify();
        });
    }
    size_t completed()
    {
        std::lock_guard lock(mutex);
        return completions.size();
    }
    ServersReachabilityStatus run(std::vector<std::pair<std::string, ServerHealthStatus>> probes)
    {
        std::vector<std::shared_ptr<ReachabilityCheckAction>> actions;
        for (const auto& [name, status] : probes)
            actions.push_back(std::make_shared<AnsweringProbe>(name, status));
        const size_t before = completed();
        manager->checkServicesReachabilityImpl(actions, std::chrono::seconds(1));
        EXPECT_TRUE(signal.waitFor([&] { return completed() > before; }));
        // The telemetry event follows the completion report.
        EXPECT_TRUE(core->telemetry->signal().waitFor([&] { return core->telemetry->events().size() > before; }));
        std::lock_guard lock(mutex);
        return completions.back();
    }
};

} // namespace

TEST_F(Check, FoldTable)
{
    const struct {
        std::vector<std::pair<std::string, ServerHealthStatus>> probes;
        ServersReachabilityStatus expected;
    } cases[] = {
        {{{"Conversation", Healthy}, {"Search", Healthy}}, AllReachable},
        {{{"Conversation", Healthy}, {"Search", Unhealthy}}, SupplementaryUnreachable},
        {{{"Avatar Storage", CertPinningFailed}}, SupplementaryCertPinningFailed},
        {{{"Conversation", Error}, {"Teliq Calls", UnknownHealth}}, CriticalUnreachable},
        {{{"Message Encryption", CertPinningFailed}, {"Conversation", Unhealthy}}, CriticalCertPinningFailed},
        {{{"Notifications", Unhealthy}}, SupplementaryUnreachable},
        // One name twice: the later answer wins, both are waited for.
        {{{"Acl", Healthy}, {"Acl", Healthy}}, AllReachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.probes), c.expected) << ServiceReachabilityManager::toString(c.expected);
    const auto events = core->telemetry->events();
    ASSERT_EQ(events.size(), std::size(cases));
    EXPECT_EQ(events[0].type, "HealthCheck");
    EXPECT_EQ(std::get<std::string>(events[0].fields.at(0).second), "AllReachable");
    EXPECT_EQ(events[0].json.at(0).second, R"({"services":[]})");
    EXPECT_EQ(events[3].json.at(0).second, R"({"services":["Conversation","Teliq Calls"]})");
}

TEST_F(Check, AProbeThatCannotStartStillLetsTheCheckComplete)
{
    std::vector<std::shared_ptr<ReachabilityCheckAction>> actions
        = {std::make_shared<ThrowingProbe>(), std::make_shared<AnsweringProbe>("Search", Healthy)};
    manager->checkServicesReachabilityImpl(actions, std::chrono::seconds(1));
    ASSERT_TRUE(signal.waitFor([&] { return completed() == 1; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions[0], SupplementaryUnreachable);
}

TEST_F(Check, AnEmptyListCompletesOnce)
{
    manager->checkServicesReachabilityImpl({}, std::chrono::seconds(1));
    ASSERT_EQ(completed(), 1u);
    EXPECT_EQ(completions[0], AllReachable);
}

TEST_F(Check, SignedInCheckWaitsForTheEventChannel)
{
    core->halcynConnected = false;
    core->halcynDetermined = false;
    manager->mReconnectWait = std::chrono::seconds(30);
    manager->checkServicesReachability(std::chrono::seconds(20));
    EXPECT_EQ(completed(), 0u);
    EXPECT_EQ(core->forcedReconnects, 0);
    // The first determined state runs the pending check (over the empty signed-in list).
    manager->onHalcynStateDetermined();
    EXPECT_EQ(completed(), 1u);
    manager->onHalcynStateDetermined();
    EXPECT_EQ(completed(), 1u);
}

TEST_F(Check, AChannelKnownDownIsForcedAndReportedWhenItStaysDown)
{
    core->halcynConnected = false;
    core->halcynDetermined = true;
    manager->mReconnectWait = std::chrono::milliseconds(50);
    manager->checkServicesReachability(std::chrono::seconds(20));
    ASSERT_TRUE(signal.waitFor([&] { return completed() == 1 && core->forcedReconnects == 1; }));
    // The channel's later report does not end the same check a second time.
    manager->onHalcynStateDetermined();
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions, std::vector<ServersReachabilityStatus>{CriticalUnreachable});
    EXPECT_EQ(results.at(0), (std::pair<std::string, ServerHealthStatus>{"Notifications", Unhealthy}));
}

TEST_F(Check, AChannelThatNeverReportsStillEndsTheCheckOnce)
{
    core->halcynConnected = false;
    core->halcynDetermined = false;
    manager->mReconnectWait = std::chrono::milliseconds(50);
    manager->checkServicesReachability(std::chrono::seconds(20));
    ASSERT_TRUE(signal.waitFor([&] { return completed() == 1; }));
    manager->onHalcynStateDetermined();
    EXPECT_EQ(completed(), 1u);
    EXPECT_EQ(core->forcedReconnects, 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions[0], CriticalUnreachable);
}

TEST_F(Check, ConnectingThenConnectedCancelsTheWaitAndRunsTheCheck)
{
    core->halcynConnected = false;
    core->halcynDetermined = true;
    manager->mReconnectWait = std::chrono::seconds(30);
    manager->checkServicesReachability(std::chrono::seconds(20));
    manager->onHalcynStateChanged(HalcynStateConnecting);
    manager->onHalcynStateChanged(HalcynStateConnected);
    ASSERT_EQ(completed(), 1u);
    EXPECT_EQ(completions[0], AllReachable);
}

TEST_F(Check, PreLoginProbesAndCriticalNames)
{
    std::vector<std::string> names;
    for (const auto& action : manager->getPreLoginActions())
        names.push_back(action->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "Notifications", "Upgrade", "Authentication"}));
    EXPECT_TRUE(manager->checkIfCriticalServices({"Search", "Message Encryption"}));
    EXPECT_FALSE(manager->checkIfCriticalServices({"Notifications", ""}));
}
