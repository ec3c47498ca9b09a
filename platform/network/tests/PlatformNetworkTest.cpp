// The platform's network inputs: proxies from the environment, network
// events from an injected interface source, the resume event's mapping.
#include "platform/network/NetworkMonitor.h"
#include "platform/network/ProxyLookup.h"
#include "platform/network/ResumeMonitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

using namespace platform;

TEST(EnvironmentProxy, SchemeSpecificVariablesAndExemptions)
{
    const std::map<std::string, std::string> environment = {
        {"https_proxy", "proxy.example:3128"},
        {"HTTP_PROXY", "http://plain.example:8080/"},
        {"no_proxy", "localhost,.internal.example, exact.example:8443,127.0.0.1"},
    };
    auto getenv = [&](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
    const struct {
        std::string url;
        std::string proxy;
    } cases[] = {
        {"https://svc.example/x", "http://proxy.example:3128"},
        {"wss://svc.example/x", "http://proxy.example:3128"},
        {"http://svc.example/x", "http://plain.example:8080"},
        {"https://localhost:9/x", ""},
        {"https://a.internal.example/", ""},
        {"https://internal.example/", ""},
        // A host that only ends with the text is not a sub-domain.
        {"https://notinternal.example/", "http://proxy.example:3128"},
        {"https://exact.example:8443/", ""},
        {"https://exact.example/", "http://proxy.example:3128"},
        {"https://127.0.0.1:5000/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxyFromEnvironment(c.url, getenv), c.proxy) << c.url;
    EXPECT_EQ(proxyFromEnvironment("https://x/", [](const char*) -> const char* { return nullptr; }), "");
    EXPECT_EQ(proxyFromEnvironment("https://x/",
                  [](const char* name) -> const char* { return std::string(name) == "no_proxy" ? "*" : "p:1"; }),
        "");
}

namespace {
// Interface state a test sets; every change wakes the monitor.
class ScriptedSource : public IInterfaceSource {
public:
    explicit ScriptedSource(std::set<std::string> initial)
        : mAddresses(std::move(initial))
    {
    }
    std::set<std::string> addresses() override
    {
        std::lock_guard lock(mMutex);
        return mAddresses;
    }
    bool waitForChange(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(mMutex);
        const bool woke = mCondition.wait_for(lock, timeout, [this] { return mPending || mInterrupted; });
        const bool changed = mPending;
        mPending = false;
        return woke && changed;
    }
    void interrupt() override
    {
        std::lock_guard lock(mMutex);
        mInterrupted = true;
        mCondition.notify_all();
    }
    void set(std::set<std::string> addresses)
    {
        std::lock_guard lock(mMutex);
        mAddresses = std::move(addresses);
        mPending = true;
        mCondition.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::set<std::string> mAddresses;
    bool mPending = false;
    bool mInterrupted = false;
};

struct Events {
    void add(NetworkEvent event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
        condition.notify_all();
    }
    bool waitCount(size_t n)
    {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= n; });
    }
    std::vector<NetworkEvent> all()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<NetworkEvent> events;
};
} // namespace

TEST(NetworkMonitor, ReportsRestoredAtStartAndEachChange)
{
    Events events;
    auto source = std::make_unique<ScriptedSource>(std::set<std::string>{"eth0/10.0.0.2"});
    auto* script = source.get();
    NetworkMonitor monitor([&](NetworkEvent event) { events.add(event); }, std::move(source));
    monitor.start();
    ASSERT_TRUE(events.waitCount(1));
    script->set({"eth0/10.0.0.3"});
    ASSERT_TRUE(events.waitCount(2));
    script->set({});
    ASSERT_TRUE(events.waitCount(3));
    script->set({});
    script->set({"wlan0/10.0.1.9"});
    ASSERT_TRUE(events.waitCount(4));
    monitor.stop();
    EXPECT_EQ(events.all(),
        (std::vector<NetworkEvent>{NetworkRestored, NetworkSettingsChanged, NetworkLost, NetworkRestored}));
}

TEST(NetworkMonitor, SaysNothingAtStartWhenDown)
{
    Events events;
    auto source = std::make_unique<ScriptedSource>(std::set<std::string>{});
    auto* script = source.get();
    NetworkMonitor monitor([&](NetworkEvent event) { events.add(event); }, std::move(source));
    monitor.start();
    script->set({"eth0/10.0.0.2"});
    ASSERT_TRUE(events.waitCount(1));
    monitor.stop();
    EXPECT_EQ(events.all(), std::vector<NetworkEvent>{NetworkRestored});
}

TEST(NetworkMonitor, NetlinkSourceStartsAndStops)
{
    NetworkMonitor monitor([](NetworkEvent) {});
    monitor.start();
    monitor.stop();
}

TEST(ResumeMonitor, SleepSignalMapping)
{
    EXPECT_EQ(ResumeMonitor::eventFor(true), PowerWillSleep);
    EXPECT_EQ(ResumeMonitor::eventFor(false), PowerDidWake);
    ResumeMonitor monitor([](PowerEvent) {});
    // With or without a system bus, starting and stopping is safe.
    monitor.start();
    monitor.stop();
}

TEST(SystemProxy, TheEnvironmentIsHonouredAndWebSocketsLookedUpAsHttp)
{
    setenv("http_proxy", "http://127.0.0.1:3128", 1);
    setenv("https_proxy", "http://127.0.0.1:3129", 1);
    setenv("no_proxy", "direct.example", 1);
    const auto viaHttps = lookupSystemProxy("https://svc.example/x");
    const auto viaWss = lookupSystemProxy("wss://svc.example/x");
    const auto direct = lookupSystemProxy("https://direct.example/x");
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(viaHttps, "http://127.0.0.1:3129");
    // "wss" is looked up as "http".
    EXPECT_EQ(viaWss, "http://127.0.0.1:3128");
    EXPECT_EQ(direct, "");
}
