// Protocol links: held while the event channel is not connected (a later link
// replaces an earlier one), offered when it connects before the services hear
// of the connection, dropped after that whether taken or not; offered at once
// while connected, up to the first service that takes it. The diagnostics
// event reaches every service in list order and the listeners.
#include "FrameworkTestSupport.h"

#include "core/framework/BasicServices.h"
#include "core/network/NetworkEvent.h"

using namespace fwtest;

namespace {

struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;
    Signal signal;
    void add(const std::string& what)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(what);
        }
        signal.notify();
    }
    std::vector<std::string> copy()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool waitFor(const std::string& what)
    {
        return signal.waitFor([&] {
            const auto all = copy();
            return std::find(all.begin(), all.end(), what) != all.end();
        });
    }
};

// Records the links it is offered and the event-channel events it hears;
// takes the links that start with its prefix.
class LinkService : public BasicService {
public:
    LinkService(std::string name, std::string takes, std::shared_ptr<EventLog> log)
        : BasicService(std::move(name))
        , mTakes(std::move(takes))
        , mLog(std::move(log))
    {
    }
    bool processProtocolUri(const std::string& uri) override
    {
        mLog->add(serviceName() + " link " + uri);
        return !mTakes.empty() && uri.rfind(mTakes, 0) == 0;
    }
    void onApplicationDiagnosticsRequired() override { mLog->add(serviceName() + " diagnostics"); }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs) override
    {
        if (event == HalcynConnectionRestored)
            mLog->add(serviceName() + " connected");
        if (event == HalcynConnectionLost)
            mLog->add(serviceName() + " lost");
    }

private:
    std::string mTakes;
    std::shared_ptr<EventLog> mLog;
};

class LinkFramework : public CoreFramework {
public:
    // Search comes before notes in the service list.
    ServicePtr createSearchService() override
    {
        (void)shared_from_this();
        return std::make_shared<LinkService>("search", "norvaneteliq://search", log);
    }
    ServicePtr createNotesService() override
    {
        (void)shared_from_this();
        return std::make_shared<LinkService>("notes", "norvaneteliq://", log);
    }
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

} // namespace

TEST(ProtocolLinks, AreHeldUntilTheEventChannelConnectsAndThenOfferedOnce)
{
    localcloud::LocalCloud::instance().reset();
    auto framework = std::make_shared<LinkFramework>();
    ASSERT_TRUE(startFramework(framework));
    auto log = framework->log;

    // Not connected: held, the later link replacing the earlier.
    framework->processProtocolUri("https://other.example.com/first");
    framework->processProtocolUri("https://other.example.com/second");
    EXPECT_TRUE(log->copy().empty());

    // Connected: the held link goes to every service (none takes it) before
    // any service hears of the connection.
    framework->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(log->waitFor("notes connected"));
    EXPECT_EQ(log->copy(),
        (std::vector<std::string>{"search link https://other.example.com/second",
            "notes link https://other.example.com/second", "search connected", "notes connected"}));

    // Dropped although nobody took it: a new connection offers nothing. Each
    // event is handled on a task of its own, so the next is posted once the
    // services have heard the last.
    framework->onNetworkEventHappened(HalcynConnectionLost, 0);
    ASSERT_TRUE(log->waitFor("notes lost"));
    framework->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(log->signal.waitFor([&] { return log->copy().size() >= 8; }));
    for (size_t i = 4; i < log->copy().size(); ++i)
        EXPECT_EQ(log->copy()[i].find(" link "), std::string::npos) << log->copy()[i];
    EXPECT_EQ(log->copy().back(), "notes connected");

    // While connected a link is offered at once, up to the first service
    // that takes it.
    const size_t before = log->copy().size();
    framework->processProtocolUri("norvaneteliq://search/abc");
    framework->processProtocolUri("norvaneteliq://notes/xyz");
    const auto after = log->copy();
    ASSERT_EQ(after.size(), before + 3);
    EXPECT_EQ(after[before], "search link norvaneteliq://search/abc");
    EXPECT_EQ(after[before + 1], "search link norvaneteliq://notes/xyz");
    EXPECT_EQ(after[before + 2], "notes link norvaneteliq://notes/xyz");

    // A link that arrives while the channel is lost waits for the next connection.
    framework->onNetworkEventHappened(HalcynConnectionLost, 0);
    ASSERT_TRUE(log->signal.waitFor([&] { return log->copy().size() >= before + 5; }));
    framework->processProtocolUri("norvaneteliq://search/later");
    EXPECT_EQ(log->copy().size(), before + 5);
    framework->onNetworkEventHappened(HalcynConnectionRestored, 0);
    ASSERT_TRUE(log->waitFor("search link norvaneteliq://search/later"));
    framework->exit(false);
}

namespace {
class DiagnosticsListener : public Listener {
public:
    void onApplicationDiagnosticsRequired() override { add("diagnostics"); }
};
} // namespace

TEST(Diagnostics, TheEventReachesEveryServiceInListOrderAndTheListeners)
{
    localcloud::LocalCloud::instance().reset();
    ScopedLogCapture logs;
    auto framework = std::make_shared<LinkFramework>();
    ASSERT_TRUE(startFramework(framework));
    auto listener = std::make_shared<DiagnosticsListener>();
    framework->registerCallback(listener);
    ASSERT_TRUE(logs.capture->waitFor("sessionId is "));

    // On the caller's thread: everything has happened when it returns.
    framework->onApplicationEventHappened(DiagnosticsRequired);
    EXPECT_EQ(framework->log->copy(), (std::vector<std::string>{"search diagnostics", "notes diagnostics"}));
    EXPECT_EQ(listener->count("diagnostics"), 1);
    // Log lines reach the capture on the logger's own thread.
    EXPECT_TRUE(logs.capture->waitFor("A request to collect diagnostic information"));
    EXPECT_TRUE(logs.capture->waitFor("CoreFramework Diagnostics, SessionId: " + framework->getSessionId()
        + ", OS version: Linux test, Halcyn Connection State: false, "));

    // After exit the event is still handled and logged; no service is left to hear it.
    framework->exit(false);
    framework->onApplicationEventHappened(DiagnosticsRequired);
    EXPECT_TRUE(logs.capture->waitFor("A request to collect diagnostic information", 2));
    EXPECT_EQ(listener->count("diagnostics"), 2);
    EXPECT_EQ(framework->log->copy().size(), 2u);
}
