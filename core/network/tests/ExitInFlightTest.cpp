// A program that ends while the HTTP client still has requests in flight
// (connecting, waiting for a slow answer, reading a body) ends cleanly: each
// run is a child process of this program that starts requests against the
// stand-in and exits at once.
#include "HttpTestSupport.h"

#include "core/network/HttpRequest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace network;
using namespace network::test;

namespace {

// The child's view of the stand-in, handed over in its environment.
constexpr const char* kBaseVariable = "TELIQ_EXIT_BASE_URL";
constexpr const char* kCaVariable = "TELIQ_EXIT_CA_FILE";
constexpr const char* kTokenVariable = "TELIQ_EXIT_TOKEN";
constexpr const char* kWayVariable = "TELIQ_EXIT_WAY";

// How the child ends.
enum class ExitWay {
    // The client is still alive when the process exits.
    ClientAlive = 0,
    // The owner shuts the client down and drops it, then the process exits.
    ShutDownAndDropped = 1,
    // The owner drops the client without shutting it down.
    Dropped = 2,
    // The client lives in static storage and goes with the other statics.
    StaticOwner = 3,
    // As ClientAlive, after the first answer: connections are up and the
    // slow requests are waiting at the server.
    AfterFirstAnswer = 4,
};
constexpr int kExitWays = 5;

class TokenAuthentication : public IAuthenticationManager {
public:
    explicit TokenAuthentication(std::string token)
        : mToken(std::move(token))
    {
    }
    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        web::http::oauth2::experimental::oauth2_config config(
            "client", "secret", "https://127.0.0.1/authorize", "https://127.0.0.1/token", "https://127.0.0.1/redirect");
        config.set_bearer_auth(true);
        return config;
    }
    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
    {
        return web::http::oauth2::experimental::oauth2_token(mToken);
    }
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(1); }

private:
    const std::string mToken;
};

std::shared_ptr<HttpRequestManager> gStaticClient;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs this program's child body with the environment; the wait status, or -1.
int runChild(const std::vector<std::string>& environment)
{
    const std::string filter = "--gtest_filter=ExitChildOnly.RequestsInFlight";
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> texts = environment;
    for (const char* inherited : {"PATH", "UBSAN_OPTIONS", "TELIQ_SOURCE_DIR"}) {
        if (const char* value = std::getenv(inherited))
            texts.push_back(std::string(inherited) + "=" + value);
    }
    // Work cut off by the exit is never freed; that is no fault of a program
    // that ends, so leak checks are off in the child (memory errors are not).
    const char* asan = std::getenv("ASAN_OPTIONS");
    texts.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool ended = false;
    if (pidfd >= 0) {
        pollfd wait{pidfd, POLLIN, 0};
        ended = ::poll(&wait, 1, 60000) == 1;
        ::close(pidfd);
    }
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return ended ? status : -1;
}

} // namespace

// Run only as the child of the test below.
TEST(ExitChildOnly, RequestsInFlight)
{
    const std::string base = variable(kBaseVariable);
    if (base.empty())
        return;
    const auto way = static_cast<ExitWay>(std::atoi(variable(kWayVariable).c_str()));
    setTrustedCaFile(variable(kCaVariable));
    auto services = std::make_shared<MicroServices>("");
    services->overrideMicroServices({{Conversation, base + "/conversation/api/v1/"}});
    auto client = std::make_shared<HttpRequestManager>(services, nullptr,
        std::make_shared<TokenAuthentication>(variable(kTokenVariable)), nullptr, std::make_shared<TimerManager>(),
        false, "1.2.3");
    if (way == ExitWay::StaticOwner)
        gStaticClient = client;

    auto answers = restRecorder();
    for (int i = 0; i < 4; ++i) {
        client->httpRestRequest(
            RestRequest(GET, Conversation, "slow/" + std::to_string(i), web::json::value::null(), {}, {}),
            restCallback(answers));
        client->httpRestRequest(
            RestRequest(GET, Conversation, "conversations", web::json::value::null(), {}, {}), restCallback(answers));
        client->downloadContentToMemory(DataTransferRequest(base + "/files/big.bin", {}, {}),
            [](int, teliq::NamedBool<teliq::FinishedBoolTag>, const std::vector<unsigned char>&, const std::string&,
                const teliq::Result&) {});
    }
    if (way == ExitWay::AfterFirstAnswer)
        answers->waitFinal();
    if (way == ExitWay::ShutDownAndDropped)
        client->shutdown();
    if (way == ExitWay::ShutDownAndDropped || way == ExitWay::Dropped || way == ExitWay::StaticOwner)
        client.reset();
    std::exit(0);
}

TEST(ExitWithRequestsInFlight, TheProgramEndsCleanly)
{
    localcloud::LocalCloud* cloud = nullptr;
    try {
        cloud = &localcloud::LocalCloud::instance();
    } catch (const std::exception& e) {
        GTEST_FAIL() << "the local stand-in is not available: " << e.what();
    }
    cloud->reset();
    const auto user = cloud->createUser("exit@example.com").at("id").as_string();
    const auto token = cloud->createToken(user).accessToken;
    cloud->putBlob("big.bin", pattern(8 * 1024 * 1024));
    web::json::value slow = web::json::value::object();
    slow["path_prefix"] = web::json::value::string("/conversation/api/v1/slow/");
    slow["delay_ms"] = 3000;
    slow["times"] = 0;
    cloud->addFailure(slow);

    for (int run = 0; run < 3 * kExitWays; ++run) {
        const int status = runChild({std::string(kBaseVariable) + "=" + cloud->baseUrl(),
            std::string(kCaVariable) + "=" + cloud->caFile(), std::string(kTokenVariable) + "=" + token,
            std::string(kWayVariable) + "=" + std::to_string(run % kExitWays)});
        ASSERT_NE(status, -1) << "run " << run << " did not end";
        EXPECT_FALSE(WIFSIGNALED(status)) << "run " << run << " (way " << run % kExitWays << ") ended by signal "
                                          << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << " (way " << run % kExitWays << ") status " << status;
    }
}
