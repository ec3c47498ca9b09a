// Entry point of the Norvane Teliq desktop client. Until the window exists it
// starts the core, signs in (the previous user, or with /signInEmail= the
// user whose sign-in page hands back its code at once), says on the terminal
// what the client is doing and runs until SIGINT or SIGTERM.
//
// Switches: /serviceSettings=<file> points the client at another deployment
// of the service (the local stand-in's settings JSON: its CA is trusted in
// addition to the system store, checks stay on); /signInEmail=<address>.
#include "core/constants/SystemUtils.h"
#include "core/conversation/ConversationServiceFactories.h"
#include "core/conversation/ImageServiceFactory.h"
#include "core/conversation/SearchServiceFactory.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/framework/CoreFramework.h"
#include "core/framework/CoreFrameworkCallbacks.h"
#include "core/framework/CrashHandler.h"
#include "core/framework/PowerEvents.h"
#include "core/framework/ServiceSettings.h"
#include "core/notes/NotesServiceFactories.h"
#include "core/people/PeopleServiceFactories.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/teams/TeamServiceFactories.h"
#include "platform/network/ProxyLookup.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr const char* kVersion = "0.1.0";

// Told when the logger lets go of its sinks at exit, which happens after the
// shut-down line reached the log file.
class ExitLatch : public teliq::Logger {
public:
    explicit ExitLatch(std::promise<void> released)
        : released_(std::move(released))
    {
    }
    ~ExitLatch() override { released_.set_value(); }
    void logMessage(const std::string&, const teliq::LogComponents&) override { }

private:
    std::promise<void> released_;
};

// The terminal that started us, kept before standard error moves to the log folder.
int gTerminal = -1;

void say(const std::string& text)
{
    const std::string line = "Norvane Teliq: " + text + "\n";
    if (gTerminal >= 0 && ::write(gTerminal, line.data(), line.size()) < 0)
        return;
}

class TerminalReporter : public callbacks::CoreFramework {
public:
    void onFeatureFlagsUpdated() override { }
    void onHalcynStateChanged(HalcynState state) override
    {
        if (state == HalcynStateConnected)
            say("event channel connected");
        else if (state == HalcynStateConnecting)
            say("event channel connecting");
        else
            say("event channel disconnected");
    }
    void onRefreshTokenExpired() override { say("the stored sign-in has expired; sign in again"); }
    void onCoreFrameworkInitialisationFailed() override { say("the user's database could not be opened"); }
    void onApplicationStartupFailed() override { say("the service refused the sign-in"); }
};

std::string dataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base = xdg && *xdg ? xdg : FileUtils().getHomeDirectory() + "/.local/share";
    return base + "/Norvane Teliq";
}

} // namespace

int main(int argc, char** argv)
{
    auto& switches = SystemUtils::CommandLineParser::Instance();
    switches.parse(argc, argv);

    // SIGINT and SIGTERM are taken by sigwait below; blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    gTerminal = ::dup(STDERR_FILENO);
    FileUtils files;
    crashhandler::install(files.getHomeDirectory() + "/NorvaneTeliq", kVersion);

    // configLogger creates the folder, for the user alone, when it is missing.
    const auto folder = files.getLogDirectory();
    auto* logger = teliq::RootLogger::sharedInstance();
    // Standard output and error go to the capture file unless a test harness runs us.
    const bool redirect = std::getenv("XCInjectBundleInto") == nullptr;
    std::cerr << "Norvane Teliq: log in " << folder << "/" << SystemUtils::getTeliqLogName();
    if (redirect)
        std::cerr << ", standard output and error in " << folder << "/" << SystemUtils::teliqCoutLogName;
    std::cerr << std::endl;
    logger->configLogger(folder, 100, redirect, true);
    TELIQ_LOG(Info, "Norvane Teliq started, logging to " + folder);

    ServiceSettings settings;
    bool haveSettings = false;
    if (const std::string path = switches.getValue("/serviceSettings"); !path.empty()) {
        std::string error;
        if (!ServiceSettings::load(path, settings, error)) {
            say("the service settings cannot be used: " + error);
            return 2;
        }
        settings.applyGlobal();
        haveSettings = true;
    }

    network::installHalcynConnectionManagerFactory();
    auto framework = std::make_shared<CoreFramework>();
    // The services built so far in the layers above the framework.
    ServiceFactories factories;
    conversation::addImageServiceFactory(factories);
    conversation::addConversationServiceFactory(factories);
    teams::addTeamServiceFactory(factories);
    conversation::addSearchServiceFactory(factories);
    people::addServiceFactories(factories);
    notes::addServiceFactories(factories);
    framework->setServiceFactories(std::move(factories));
    auto reporter = std::make_shared<TerminalReporter>();
    framework->registerCallback(reporter);
    std::vector<std::string> excluded;
    if (const char* text = std::getenv("ExcludeVersionsFromUpdate")) {
        std::string all = text;
        size_t start = 0;
        while (start <= all.size()) {
            const size_t end = std::min(all.find('#', start), all.size());
            if (end > start)
                excluded.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    const bool started = framework->init(
        kVersion, "Linux", "en", "Unknown-model", dataFolder(), excluded, "",
        haveSettings ? settings.goltryUrl : std::string(),
        [](const std::string& address) { return platform::lookupSystemProxy(address); }, "");
    int status = 0;
    if (!started) {
        say("the local store could not be started; see the log");
        status = 1;
    } else {
        say("started");
        if (haveSettings)
            settings.apply(*framework->getNetworkManager().get_shared());
        const std::string email = switches.getValue("/signInEmail");
        std::weak_ptr<CoreFramework> weak = framework;
        framework->attemptToLogin([weak, email](bool found, bool) {
            auto self = weak.lock();
            if (!self)
                return;
            if (found) {
                say("signing in as the previous user");
                return;
            }
            if (email.empty()) {
                say("no previous user; start with /signInEmail=<address> to sign in");
                return;
            }
            say("signing in as " + email);
            const std::string code = readAuthorizationCode(self->getAuthorizationUrl(email));
            if (code.empty()) {
                say("the sign-in page handed back no code");
                return;
            }
            self->login(code, email, [](int result) {
                if (result != 0)
                    say("sign-in failed with code " + std::to_string(result));
            });
        });
        // Sleep and wake reach the services; without a system bus the client runs without them.
        PowerEvents power(framework);
        power.start();
        say("running; Ctrl-C stops");
        // The state is shown as it changes; the wait for a stop signal is the loop's clock.
        auto shown = framework->getApplicationLifecycleState();
        const timespec tick{0, 250 * 1000 * 1000};
        while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) {
            const auto now = framework->getApplicationLifecycleState();
            if (now != shown && now == logged_in)
                say("signed in");
            shown = now;
        }
        say("stopping");
        power.stop();
        framework->exit(false);
        say("stopped");
    }
    framework.reset();

    std::promise<void> released;
    auto done = released.get_future();
    logger->registerLogger(std::make_shared<ExitLatch>(std::move(released)));
    logger->prepareExit();
    // Bounded: a stuck disk must not keep the process from ending.
    done.wait_for(std::chrono::seconds(5));
    return status;
}
