// The connection manager with real helpers against the stand-in.
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/eventchannel/tests/EventChannelTestSupport.h"
#include "core/network/MicroServices.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>

using namespace teliq::test;
using network::HalcynConnectionEvent;
using network::HalcynState;

namespace {

struct Report {
    HalcynConnectionEvent event;
    NetworkEventArgs args;
};

class Reports {
public:
    void add(HalcynConnectionEvent event, NetworkEventArgs args)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReports.push_back({event, args});
        mCondition.notify_all();
    }
    void addEvent(const web::json::value& value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(value);
        mCondition.notify_all();
    }
    // The occurrence-th report of the kind (bounded wait).
    std::optional<Report> waitFor(HalcynConnectionEvent event, size_t occurrence = 1)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        std::optional<Report> found;
        mCondition.wait_for(lock, std::chrono::seconds(45), [&] {
            size_t seen = 0;
            for (const auto& report : mReports) {
                if (report.event == event && ++seen == occurrence) {
                    found = report;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    bool waitForEvents(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, std::chrono::seconds(30), [&] { return mEvents.size() >= count; });
    }
    size_t count(HalcynConnectionEvent event)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<size_t>(
            std::count_if(mReports.begin(), mReports.end(), [&](const Report& r) { return r.event == event; }));
    }
    std::vector<web::json::value> events()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<Report> mReports;
    std::vector<web::json::value> mEvents;
};

struct Fixture {
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    std::shared_ptr<FakeAuthentication> authentication = std::make_shared<FakeAuthentication>();
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<network::HalcynConnectionManager> manager;

    // With a catalogue, the manager is the main connection and takes its address from it.
    explicit Fixture(std::shared_ptr<network::MicroServices> catalogue = nullptr)
    {
        network::HalcynConnectionManagerParameters parameters;
        parameters.core = core;
        parameters.network = network;
        parameters.authenticationManager = authentication;
        parameters.microServices = catalogue;
        parameters.isMain = catalogue != nullptr;
        parameters.url = cloudEventChannelUrl();
        parameters.reconnectionDelays = {2, 5, 10, 20, 60, 120, 240};
        auto reports = this->reports;
        parameters.connectionEventFunction = [reports](const teliq::guid&, const HalcynConnectionEvent& event,
                                                 const NetworkEventArgs& args) { reports->add(event, args); };
        parameters.eventFunction
            = [reports](const teliq::guid&, const web::json::value& value) { reports->addEvent(value); };
        manager = std::make_shared<network::HalcynConnectionManager>(parameters);
    }
};

int numberOf(const web::json::value& value)
{
    return value.at("data").at("number").as_integer();
}

// Helpers started by this test program.
std::vector<pid_t> helperProcesses()
{
    std::vector<pid_t> found;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            if (text.find("(teliq-mac-halcy") == std::string::npos || close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()
                && state != 'Z')
                found.push_back(pid);
        }
        closedir(dir);
    }
    return found;
}

} // namespace

TEST(HalcynConnectionManager, ConnectsReportsBufferedFamiliesAndHandsOnEventsInOrder)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    // Kept by the service while the user has no connection.
    for (int i = 1; i <= 3; ++i)
        pushCloudEvent(user, numberedEvent(i));
    fixture.manager->connectToHalcyn(user.token);
    const auto connecting = fixture.reports->waitFor(HalcynConnectionEvent::Connecting);
    ASSERT_TRUE(connecting);
    EXPECT_EQ(connecting->args, NetworkEventArgsFlags::None);
    const auto connected = fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->args, NetworkEventArgsFlags::NotBuffered | NetworkEventArgsFlags::ConversationBuffered);
    EXPECT_EQ(fixture.manager->state(), HalcynState::Connected);
    EXPECT_TRUE(fixture.manager->hasPingTimer());
    for (int i = 4; i <= 100; ++i)
        pushCloudEvent(user, numberedEvent(i));
    ASSERT_TRUE(fixture.reports->waitForEvents(100));
    const auto events = fixture.reports->events();
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(numberOf(events[i - 1]), i);
    // The buffer-state message itself is not handed on.
    for (const auto& event : events)
        EXPECT_NE(event.at("data").at("eventType").as_string(), "halcyn.buffer_state");
}

TEST(HalcynConnectionManager, ReconnectsAfterTheServerDropsOrClosesTheConnection)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored));

    closeCloudConnections(user, 1000, true);
    const auto lost = fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->args, NetworkEventArgsFlags::None);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored, 2));

    // A maintenance close is reported as such, and so is the next connect.
    closeCloudConnections(user, 1001, false);
    const auto maintenance = fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost, 2);
    ASSERT_TRUE(maintenance);
    EXPECT_EQ(maintenance->args, NetworkEventArgsFlags::Maintenance);
    const auto connecting = fixture.reports->waitFor(HalcynConnectionEvent::Connecting, 3);
    ASSERT_TRUE(connecting);
    EXPECT_EQ(connecting->args, NetworkEventArgsFlags::Maintenance);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored, 3));
    pushCloudEvent(user, numberedEvent(7));
    ASSERT_TRUE(fixture.reports->waitForEvents(1));
    EXPECT_EQ(numberOf(fixture.reports->events()[0]), 7);
}

TEST(HalcynConnectionManager, ForcedReconnectReportsConnectedExactlyOnce)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored));
    const auto helpersBefore = helperProcesses();
    ASSERT_EQ(helpersBefore.size(), 1u);

    fixture.manager->forceHalcynConnect(false);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost));
    const auto connected = fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored, 2);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->args, NetworkEventArgsFlags::NotBufferedForceSync);
    // Wait out the buffer-state time-out: it must not report a second time.
    ASSERT_TRUE(waitUntil([&] { return !fixture.manager->isBufferStateTimerPending(); }));
    EXPECT_EQ(fixture.reports->count(HalcynConnectionEvent::ConnectionRestored), 2u);
    // The old helper was ended; one helper runs.
    const auto helpersAfter = helperProcesses();
    ASSERT_EQ(helpersAfter.size(), 1u);
    EXPECT_NE(helpersAfter[0], helpersBefore[0]);
}

TEST(HalcynConnectionManager, SignoutWithTimersPendingLeavesNothingToReconnect)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored));
    closeCloudConnections(user, 1000, true);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost));
    ASSERT_TRUE(waitUntil([&] { return fixture.manager->hasReconnectionTimer(); }));

    fixture.manager->signout();
    EXPECT_FALSE(fixture.manager->hasReconnectionTimer());
    EXPECT_FALSE(fixture.manager->hasPingTimer());
    // A later connect request, network event or wake-up connects nothing.
    fixture.manager->connectToHalcyn(user.token);
    fixture.manager->onNetworkEvent(NetworkRestored, 0);
    fixture.manager->onPowerEvent(PowerDidWake);
    EXPECT_EQ(fixture.reports->count(HalcynConnectionEvent::Connecting), 1u);
    EXPECT_FALSE(fixture.manager->hasPingTimer());
    EXPECT_TRUE(helperProcesses().empty());
}

TEST(HalcynConnectionManager, SignoutOfAnOpenConnectionWaitsForItsClose)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored));
    const auto start = std::chrono::steady_clock::now();
    fixture.manager->signout();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(fixture.reports->count(HalcynConnectionEvent::ConnectionLost), 0u);
    EXPECT_TRUE(helperProcesses().empty());
}

TEST(HalcynConnectionManager, AKilledHelperIsReplacedByANewOne)
{
    TrustCloud trust;
    Fixture fixture;
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored));
    const auto helpers = helperProcesses();
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(kill(helpers[0], SIGKILL), 0);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost));
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionRestored, 2));
    const auto replaced = helperProcesses();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced[0], helpers[0]);
    pushCloudEvent(user, numberedEvent(1));
    EXPECT_TRUE(fixture.reports->waitForEvents(1));
}

TEST(HalcynConnectionManager, ARefusedCertificateIsReportedAndNotRetriedAtOnce)
{
    Fixture fixture; // the stand-in's CA is not trusted
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::CertsRejected));
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost));
    // The state changes right after the report.
    ASSERT_TRUE(waitUntil([&] { return fixture.manager->state() == HalcynState::Disconnected; }));
    EXPECT_FALSE(fixture.manager->hasReconnectionTimer());
    std::lock_guard<std::mutex> lock(fixture.core->telemetry->mutex);
    ASSERT_EQ(fixture.core->telemetry->certFailures.size(), 1u);
    EXPECT_NE(fixture.core->telemetry->certFailures[0].second.find("IsCertChainVerified"), std::string::npos);
}

TEST(HalcynConnectionManager, ARefusedCertificateMarksTheAddressFailedInTheCatalogue)
{
    auto catalogue = std::make_shared<network::MicroServices>("");
    catalogue->overrideMicroServices({{network::Notifications, cloudEventChannelUrl()}});
    const auto failedCycles = [&] {
        const auto dump = web::json::value::parse(catalogue->dump());
        for (const auto& entry : dump.at("services").as_array()) {
            if (entry.at("displayName").as_string() == "Notifications")
                return entry.at("failedCycleCount").as_integer();
        }
        return -1;
    };
    ASSERT_EQ(failedCycles(), 0);
    Fixture fixture(catalogue); // the stand-in's CA is not trusted
    const CloudUser user = newCloudUser();
    fixture.manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture.reports->waitFor(HalcynConnectionEvent::ConnectionLost));
    // Its only address failed: the catalogue went round once and starts over.
    EXPECT_EQ(failedCycles(), 1);
}

TEST(HalcynConnectionManager, DroppingTheManagerEndsItsHelper)
{
    TrustCloud trust;
    auto fixture = std::make_unique<Fixture>();
    const CloudUser user = newCloudUser();
    fixture->manager->connectToHalcyn(user.token);
    ASSERT_TRUE(fixture->reports->waitFor(HalcynConnectionEvent::ConnectionRestored));
    const auto helpers = helperProcesses();
    ASSERT_EQ(helpers.size(), 1u);
    fixture->manager.reset();
    EXPECT_TRUE(processGone(helpers[0]));
}

TEST(HalcynReconnectTimerCalculator, DelaysGrowByPhaseAndStayAtTheLast)
{
    struct Case {
        int32_t draw; // what the random hook returns for the jitter
        std::vector<uint64_t> delays;
    };
    const auto saved = teliq::overrideable::g_randFunc;
    for (const Case& c : {Case{1, {3000, 6000, 11000, 21000, 61000, 121000, 241000, 241000}},
             Case{-1, {3000, 4000, 9000, 19000, 59000, 119000, 239000, 239000}}}) {
        teliq::overrideable::g_randFunc
            = [&](int32_t minimum, int32_t maximum, bool) { return minimum == maximum ? minimum : c.draw; };
        network::HalcynReconnectTimerCalculator calculator(0, {2, 5, 10, 20, 60, 120, 240});
        std::vector<uint64_t> delays;
        std::vector<bool> refresh;
        for (int i = 0; i < 8; ++i) {
            delays.push_back(calculator.getTimer());
            refresh.push_back(calculator.goltryRefreshPhase());
            calculator.nextPhase();
        }
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(refresh, (std::vector<bool>{false, false, false, false, true, true, true, true}));
        calculator.reset();
        EXPECT_EQ(calculator.toString(), "Phase: 0");
    }
    teliq::overrideable::g_randFunc = saved;
}
