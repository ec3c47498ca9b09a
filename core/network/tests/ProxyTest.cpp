// The proxy cache, discovery and proxy test with a scripted ping client.
#include "NetworkTestSupport.h"

#include "core/network/IHttpPingRequestManager.h"
#include "core/network/NetworkErrors.h"
#include "core/network/ProxyManager.h"
#include "core/network/TaskManager.h"

using namespace network;
using namespace nettest;

namespace {

// Answers each ping from a script: (proxy text, attempt) -> result, or no answer at all.
class ScriptedPings : public IHttpPingRequestManager, public std::enable_shared_from_this<ScriptedPings> {
public:
    using Script = std::function<std::optional<PingResult>(const std::string& proxy, int attempt)>;
    explicit ScriptedPings(Script script)
        : mScript(std::move(script))
    {
    }
    void httpPingRestRequest(const std::string&, const std::string& proxy, std::function<bool()> retryCheck,
        std::function<void(const PingResult&)> handler, const bool&) override
    {
        auto self = shared_from_this();
        teliq::task::overrideable::g_createTask([self, proxy, retryCheck, handler] {
            for (int attempt = 0;; ++attempt) {
                auto result = self->mScript(proxy, attempt);
                if (!result)
                    return;
                ++self->attempts;
                if ((result->error || !result->reachable) && retryCheck())
                    continue;
                handler(*result);
                return;
            }
        });
    }
    void overridePingTimeout(const int32_t&) override { }
    std::atomic<int> attempts{0};

private:
    Script mScript;
};

class TestProxyManager : public ProxyManager {
public:
    TestProxyManager(ProxyLookup lookup, std::shared_ptr<IHttpPingRequestManager> pings,
        std::shared_ptr<ITaskManager> tasks = nullptr)
        : ProxyManager(teliq::handle<ICoreFramework>(), std::move(lookup), tasks)
        , mPings(std::move(pings))
    {
    }
    std::shared_ptr<IHttpPingRequestManager> getPingManager() override { return mPings; }
    std::vector<ProxyRecord> records()
    {
        std::lock_guard lock(mCacheMutex);
        return mRecords;
    }

private:
    std::shared_ptr<IHttpPingRequestManager> mPings;
};

// Runs each task at once, so that a refresh chain has finished when refresh() returns.
class InlineTasks : public ITaskManager {
public:
    void createTask(std::function<void()> function) override { function(); }
};

const PingResult kThrough{false, true, 200};
const PingResult kFailed{true, false, 110};

} // namespace

TEST(ProxyCache, LookupsAreCachedAndCounted)
{
    std::atomic<int> lookups{0};
    auto manager = std::make_shared<TestProxyManager>(
        [&](const std::string& url) {
            ++lookups;
            return url.find("direct") != std::string::npos ? std::string() : std::string("http://p.example:3128");
        },
        nullptr);
    EXPECT_EQ(manager->getWebProxyAddressSync(""), "");
    EXPECT_EQ(manager->getWebProxyAddressSync("https://a.example/"), "http://p.example:3128");
    EXPECT_EQ(manager->getWebProxyAddressSync("https://a.example/"), "http://p.example:3128");
    EXPECT_EQ(manager->getWebProxyAddressSync("https://direct.example/"), "");
    EXPECT_EQ(manager->getWebProxyAddressSync("https://direct.example/"), "");
    EXPECT_EQ(lookups, 2);
    std::string answer = "unset";
    manager->getWebProxyAddress(
        "https://a.example/", [&](const std::string& proxy) { answer = proxy; }, Normal);
    EXPECT_EQ(answer, "http://p.example:3128");
    auto records = manager->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].useCount, 3);

    manager->clearCache("http://p.example:3128");
    ASSERT_EQ(manager->records().size(), 1u);
    manager->clearCache("");
    EXPECT_TRUE(manager->records().empty());
}

TEST(ProxyCache, WithoutLookupEverythingIsDirectAtOnce)
{
    auto manager = std::make_shared<TestProxyManager>(nullptr, nullptr);
    std::string answer = "unset";
    manager->getWebProxyAddress(
        "https://a.example/", [&](const std::string& proxy) { answer = proxy; }, High);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(manager->getWebProxyAddressSync("https://a.example/"), "");
}

TEST(ProxyCache, ResetOnlyForTransportFailuresThroughTheFailedProxy)
{
    auto manager = std::make_shared<TestProxyManager>(
        [](const std::string& url) {
            return url.find("direct") != std::string::npos ? std::string() : std::string("http://p.example:3128");
        },
        nullptr);
    manager->getStatusForProxy("https://normal.example/", "http://p.example:3128", Normal);
    manager->getStatusForProxy("https://high.example/", "http://p.example:3128", High);
    manager->getStatusForProxy("https://direct.example/", "", Normal);
    manager->resetProxyIfNeeded("https://normal.example/", "http://p.example:3128", 2);
    manager->resetProxyIfNeeded("https://normal.example/", "http://other.example:1", errors::TimedOut);
    EXPECT_EQ(manager->records().size(), 3u);
    manager->resetProxyIfNeeded("https://high.example/", "http://other.example:1", errors::TimedOut);
    EXPECT_EQ(manager->records().size(), 2u);
    // The shared info now reads NotTested for the other address too.
    EXPECT_EQ(manager->getCached("https://normal.example/")->status, NotTested);
    manager->resetProxyIfNeeded("https://direct.example/", "", 65534);
    EXPECT_EQ(manager->records().size(), 1u);
    EXPECT_THROW(manager->resetProxyIfNeeded("https://normal.example/", "http://bad host/", 1), std::exception);
}

TEST(ProxyTest, FirstPingThroughDecides)
{
    const struct {
        const char* name;
        std::function<std::optional<PingResult>(const std::string&, int)> script;
        ProxyStatus expected;
    } cases[] = {
        {"proxy through", [](const std::string& proxy, int) { return proxy.empty() ? kFailed : kThrough; }, UseProxy},
        {"direct through", [](const std::string& proxy, int) { return proxy.empty() ? kThrough : kFailed; }, Direct},
        {"both fail", [](const std::string&, int) { return kFailed; }, UseProxy},
        {"through after a retry",
            [](const std::string& proxy, int attempt) { return !proxy.empty() && attempt == 2 ? kThrough : kFailed; },
            UseProxy},
    };
    for (const auto& c : cases) {
        auto pings = std::make_shared<ScriptedPings>(c.script);
        auto shared = std::make_shared<ProxyCallbackManager>("https://a.example/", "http://p.example:3128", pings);
        shared->startProxyHttpRequest();
        EXPECT_EQ(shared->waitForVerdict(kWait), c.expected) << c.name;
    }
}

TEST(ProxyTest, TheWaitForAVerdictIsBounded)
{
    auto silent = std::make_shared<ScriptedPings>([](const std::string&, int) { return std::nullopt; });
    auto test = std::make_shared<ProxyCallbackManager>("https://a.example/", "http://p.example:3128", silent);
    test->startProxyHttpRequest();
    EXPECT_EQ(test->waitForVerdict(std::chrono::milliseconds(50)), Testing);
}

TEST(ProxyTest, ARetryIsGrantedTwicePerPing)
{
    auto pings = std::make_shared<ScriptedPings>([](const std::string&, int) { return kFailed; });
    auto test = std::make_shared<ProxyCallbackManager>("https://a.example/", "http://p.example:3128", pings);
    test->startProxyHttpRequest();
    EXPECT_EQ(test->waitForVerdict(kWait), UseProxy);
    EXPECT_EQ(pings->attempts, 6);
}

TEST(ProxyRefresh, VisitsEveryRecordAndAChangeClearsTheCache)
{
    std::atomic<bool> changed{false};
    std::atomic<int> lookups{0};
    auto manager = std::make_shared<TestProxyManager>(
        [&](const std::string&) {
            ++lookups;
            return changed ? std::string() : std::string("http://p.example:3128");
        },
        nullptr, std::make_shared<InlineTasks>());
    manager->refresh();
    EXPECT_EQ(lookups, 0);
    manager->getWebProxyAddressSync("https://a.example/");
    manager->getWebProxyAddressSync("https://b.example/");
    manager->refresh();
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(manager->records().size(), 2u);
    // The platform now says direct: the whole cache goes.
    changed = true;
    manager->refresh();
    EXPECT_EQ(lookups, 5);
    EXPECT_TRUE(manager->records().empty());
}
