// Sleep and wake from the login manager's signal, on a private message bus
// that stands in for the system bus: each reaches every service in list
// order.
#include "FrameworkTestSupport.h"

#include "core/framework/BasicServices.h"
#include "core/framework/PowerEvents.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

using namespace fwtest;

extern char** environ;

namespace {

// The bus address the program's environment names as the system bus; set
// before main, so before any thread reads the environment.
const std::string gSystemBus = [] {
    if (home().root.empty())
        return std::string();
    const std::string address = "unix:path=" + home().root + "/system_bus_socket";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    return address;
}();

// A message bus of our own at that address, ended with the test.
class PrivateBus {
public:
    PrivateBus()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::vector<std::string> args
            = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3", "--address=" + gSystemBus};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Ready once it prints its address; bounded.
        pollfd fd{fds[0], POLLIN, 0};
        char line[512];
        mReady = mPid > 0 && ::poll(&fd, 1, 10000) == 1 && ::read(fds[0], line, sizeof line) > 0;
        ::close(fds[0]);
    }
    ~PrivateBus()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGTERM);
            int status = 0;
            ::waitpid(mPid, &status, 0);
        }
    }
    bool ready() const { return mReady; }

    // Sends PrepareForSleep as the login manager does.
    bool prepareForSleep(bool goingToSleep)
    {
        sd_bus* bus = nullptr;
        bool sent = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, gSystemBus.c_str()) >= 0
            && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0
            && sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0
            && sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   "b", goingToSleep ? 1 : 0)
                >= 0;
        if (bus)
            sd_bus_flush_close_unref(bus);
        return sent;
    }

private:
    pid_t mPid = -1;
    bool mReady = false;
};

// Records the power events a service receives, with its name, in one log.
struct PowerLog {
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
};

class PowerService : public BasicService {
public:
    PowerService(std::string name, std::shared_ptr<PowerLog> log)
        : BasicService(name)
        , mLog(std::move(log))
    {
    }
    void onPowerEventHappened(PowerEvent event) override { mLog->add(serviceName() + ":" + std::to_string(event)); }

private:
    std::shared_ptr<PowerLog> mLog;
};

class PowerFramework : public CoreFramework {
public:
    ServicePtr createSearchService() override
    {
        (void)shared_from_this();
        return std::make_shared<PowerService>("search", log);
    }
    ServicePtr createNotesService() override
    {
        (void)shared_from_this();
        return std::make_shared<PowerService>("notes", log);
    }
    std::shared_ptr<PowerLog> log = std::make_shared<PowerLog>();
};

} // namespace

TEST(Power, SleepAndWakeFromTheLoginManagerReachEveryServiceInListOrder)
{
    localcloud::LocalCloud::instance().reset();
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    auto framework = std::make_shared<PowerFramework>();
    ASSERT_TRUE(startFramework(framework));
    auto log = framework->log;
    PowerEvents events(framework);
    ASSERT_TRUE(events.start());

    // start() returns once the bus has the monitor's match.
    auto arrived = [&log](size_t n) { return log->copy().size() >= n; };
    ASSERT_TRUE(bus.prepareForSleep(true));
    ASSERT_TRUE(log->signal.waitFor([&] { return arrived(2); }));
    const auto asleep = log->copy();
    EXPECT_EQ(asleep, (std::vector<std::string>{"search:0", "notes:0"}));

    const size_t before = log->copy().size();
    ASSERT_TRUE(bus.prepareForSleep(false));
    ASSERT_TRUE(log->signal.waitFor([&] { return arrived(before + 2); }));
    const auto awake = log->copy();
    EXPECT_EQ(awake.at(before), "search:1");
    EXPECT_EQ(awake.at(before + 1), "notes:1");

    events.stop();
    framework->exit(false);
}
