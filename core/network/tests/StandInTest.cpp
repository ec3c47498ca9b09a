// The network front, its checks and the ping client against the local
// stand-in over real HTTPS on 127.0.0.1, through the real HTTP client.
#include "HttpTestSupport.h"
#include "NetworkTestSupport.h"

#include "core/network/HttpPingRequestManager.h"
#include "core/network/LoginManager.h"
#include "core/network/MicroServices.h"
#include "core/network/ProxyManager.h"
#include "core/network/ServiceReachabilityManager.h"
#include "core/network/TeliqStatusUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace network;
using namespace nettest;

namespace {

// The stand-in's token as the sign-in layer would hold it.
class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
};

struct StandIn : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    ScopedLogCapture logs;
    ConnectionFactory connections;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<NetworkManager> front;

    // The addresses point at the stand-in for the test and back afterwards.
    const std::string savedRegion = NetworkManager::RegionDiscoveryUrl;
    const std::string savedStatus = statusUri;
    const std::string savedIncidents = incidentsUrl;
    const std::string savedBroker = AuthBrokerReachabilityCheckAction::authBrokerUrl;
    const std::string savedFiles = FileSpaceReachabilityCheckAction::fileDownloadUrl;
    const std::vector<std::string> savedComponents = TeliqStatusUtils::componentIds;

    void TearDown() override
    {
        NetworkManager::RegionDiscoveryUrl = savedRegion;
        statusUri = savedStatus;
        incidentsUrl = savedIncidents;
        AuthBrokerReachabilityCheckAction::authBrokerUrl = savedBroker;
        FileSpaceReachabilityCheckAction::fileDownloadUrl = savedFiles;
        TeliqStatusUtils::componentIds = savedComponents;
    }

    void SetUp() override
    {
        cloud.reset();
        setTrustedCaFile(cloud.caFile());
        const auto& settings = cloud.settings();
        NetworkManager::RegionDiscoveryUrl = settings.at("regionUrl").as_string();
        statusUri = settings.at("statusUri").as_string();
        incidentsUrl = settings.at("incidentsUrl").as_string();
        AuthBrokerReachabilityCheckAction::authBrokerUrl = settings.at("authBrokerUrl").as_string();
        FileSpaceReachabilityCheckAction::fileDownloadUrl = settings.at("fileDownloadUrl").as_string();
        TeliqStatusUtils::componentIds.clear();
        for (const auto& id : settings.at("statusComponentIds").as_array())
            TeliqStatusUtils::componentIds.push_back(id.as_string());
        core->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = makeFront();
    }

    std::shared_ptr<NetworkManager> makeFront()
    {
        auto made
            = std::make_shared<NetworkManager>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
                nullptr, cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = made;
        return made;
    }

    int signIn(const std::shared_ptr<NetworkManager>& networkManager)
    {
        networkManager->initNetworkManager();
        Codes codes;
        networkManager->login("", AccessToken, codes.callback());
        EXPECT_TRUE(codes.waitCount(1));
        return codes.codes().empty() ? -1 : codes.codes().front();
    }
};

} // namespace

TEST_F(StandIn, RegistrationThenReRegistration)
{
    ASSERT_EQ(signIn(front), 0);
    auto registrations = cloud.requests("/goltry/api/v1/devices");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].method, "POST");
    EXPECT_EQ(registrations[0].header("Authorization"), "Bearer " + auth->token());
    const auto body = web::json::value::parse(registrations[0].body);
    EXPECT_EQ(body.at("userid").as_string(), "signed.in@example.com");
    EXPECT_EQ(body.at("countryCode").as_string(), "US");
    EXPECT_FALSE(front->getSelfUserId().isNull());
    EXPECT_TRUE(front->getMicroServices()->getHostCatalog());
    EXPECT_EQ(front->getEndpointUrl(Conversation), cloud.baseUrl() + "/conversation/api/v1/");
    EXPECT_TRUE(connections.at(0)->has("connect:" + auth->token()));

    // The next start re-registers the stored device at its own address.
    auto next = makeFront();
    ASSERT_EQ(signIn(next), 0);
    auto puts = cloud.requests("/goltry/api/v1/devices/");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(next->getSelfUserId(), front->getSelfUserId());
}

TEST_F(StandIn, ALostDeviceIsRegisteredAgainWithOneRetry)
{
    ASSERT_EQ(signIn(front), 0);
    auto next = makeFront();
    next->initNetworkManager();
    const std::string devicePath = web::json::value::parse(core->store->getValue("Devices")).at("url").as_string();
    cloud.addFailure(web::json::value::parse(R"({"method": "PUT", "path_prefix": "/goltry/api/v1/devices/",
        "status": 404, "times": 1})"));
    Codes codes;
    next->login("", AccessToken, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{0});
    auto puts = cloud.requests("/goltry/api/v1/devices/");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_TRUE(web::json::value::parse(puts[1].body).has_field("capabilities"));
    EXPECT_NE(devicePath, "");
}

TEST_F(StandIn, UserTogglesRoundTrip)
{
    ASSERT_EQ(signIn(front), 0);
    Codes saves;
    front->saveGOLTRYUserSetting("theme", "dark", saves.callback());
    ASSERT_TRUE(saves.waitCount(1));
    front->saveGOLTRYUserSettings({{"a", "1"}, {"b", "2"}}, saves.callback());
    ASSERT_TRUE(saves.waitCount(2));
    EXPECT_EQ(saves.codes(), (std::vector<int>{0, 0}));

    auto read = [&](const std::string& key) {
        std::pair<std::string, int> answer{"unset", -1};
        Signal done;
        front->getGOLTRYUserSetting(key, [&](const std::string& value, int status) {
            answer = {value, status};
            done.notify();
        });
        EXPECT_TRUE(done.waitFor([&] { return answer.second != -1; }));
        return answer;
    };
    EXPECT_EQ(read("theme"), (std::pair<std::string, int>{"dark", 0}));
    EXPECT_EQ(read("b"), (std::pair<std::string, int>{"2", 0}));
    front->deleteGOLTRYUserSetting("theme", saves.callback());
    ASSERT_TRUE(saves.waitCount(3));
    EXPECT_EQ(read("theme"), (std::pair<std::string, int>{"", 1}));

    // The toggles come back with the next registration and become settings.
    auto next = makeFront();
    ASSERT_EQ(signIn(next), 0);
    EXPECT_EQ(core->store->getValue("a"), "1");
}

TEST_F(StandIn, StatusPageAndActivation)
{
    ASSERT_EQ(signIn(front), 0);
    auto status
        = std::make_shared<TeliqStatusUtils>(teliq::handle<INetworkManager>(std::shared_ptr<INetworkManager>(front)),
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    std::vector<TeliqStatus> components;
    bool ok = false;
    Signal done;
    std::atomic<int> calls{0};
    status->fetchTeliqStatus([&](const auto& list, const auto&, bool success) {
        components = list;
        ok = success;
        ++calls;
        done.notify();
    });
    ASSERT_TRUE(done.waitFor([&] { return calls == 1; }));
    EXPECT_TRUE(ok);
    ASSERT_EQ(components.size(), 5u);
    EXPECT_EQ(components[3].component, CloudComponent4);
    EXPECT_EQ(components[0].state, 0);
    EXPECT_TRUE(logs.capture->waitFor("Overall Health: All Systems Operational"));

    cloud.createUser("known@example.com");
    auto login
        = std::make_shared<LoginManager>(teliq::handle<INetworkManager>(std::shared_ptr<INetworkManager>(front)));
    std::vector<std::pair<UserAccountStatus, FennoxResponse>> answers;
    std::mutex mutex;
    for (const char* email : {"fresh@example.com", "known@example.com"}) {
        Signal answered;
        size_t before = answers.size();
        login->getActivationStatus(email, "prelogin-1", [&](UserAccountStatus s, uint16_t, const FennoxResponse& r) {
            std::lock_guard lock(mutex);
            answers.emplace_back(s, r);
            answered.notify();
        });
        ASSERT_TRUE(answered.waitFor([&] {
            std::lock_guard lock(mutex);
            return answers.size() > before;
        }));
    }
    EXPECT_EQ(answers[0].first, NoPassword);
    EXPECT_TRUE(answers[0].second.userCreated);
    EXPECT_EQ(answers[1].first, HasPassword);
    auto sent = cloud.requests("/fennox/admin/api/v1/users/activations");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("X-Prelogin-UserId"), "prelogin-1");
    EXPECT_NE(web::json::value::parse(sent[0].body).at("reqId").as_string(),
        web::json::value::parse(sent[1].body).at("reqId").as_string());

    cloud.addFailure(web::json::value::parse(R"({"path": "/index.json", "status": 503, "body": "{}"})"));
    calls = 0;
    status->fetchTeliqStatus([&](const auto&, const auto&, bool success) {
        ok = success;
        ++calls;
        done.notify();
    });
    ASSERT_TRUE(done.waitFor([&] { return calls == 1; }));
    EXPECT_FALSE(ok);
}

TEST_F(StandIn, ReachabilityOfTheStandInsServices)
{
    ASSERT_EQ(signIn(front), 0);
    auto manager = std::make_shared<ServiceReachabilityManager>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    std::mutex mutex;
    std::map<std::string, ServerHealthStatus> results;
    std::vector<ServersReachabilityStatus> completions;
    Signal done;
    manager->setServiceCallback([&](const std::string& name, ServerHealthStatus status) {
        std::lock_guard lock(mutex);
        results[name] = status;
    });
    manager->setCompletionCallback([&](ServersReachabilityStatus status) {
        {
            std::lock_guard lock(mutex);
            completions.push_back(status);
        }
        done.notify();
    });
    teliq::handle<INetworkManager> handle{std::shared_ptr<INetworkManager>(front)};
    std::vector<std::shared_ptr<ReachabilityCheckAction>> probes = {
        std::make_shared<MicroServiceReachabilityCheckAction>(handle, Conversation),
        std::make_shared<MicroServiceReachabilityCheckAction>(handle, Admin),
        std::make_shared<FileSpaceReachabilityCheckAction>(handle),
        std::make_shared<AuthBrokerReachabilityCheckAction>(handle),
        std::make_shared<HalcynReachabilityCheckAction>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core))),
    };
    manager->checkServicesReachabilityImpl(probes, std::chrono::seconds(5));
    ASSERT_TRUE(done.waitFor([&] {
        std::lock_guard lock(mutex);
        return completions.size() == 1;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(completions[0], AllReachable);
        EXPECT_EQ(results.size(), 5u);
    }
    cloud.addFailure(web::json::value::parse(R"({"path": "/conversation/api/v1/ping", "status": 500, "times": 0})"));
    manager->checkServicesReachabilityImpl(probes, std::chrono::seconds(5));
    ASSERT_TRUE(done.waitFor([&] {
        std::lock_guard lock(mutex);
        return completions.size() == 2;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions[1], CriticalUnreachable);
    EXPECT_EQ(results["Conversation"], Error);
    // The event follows the completion report; the HTTP client's own failure
    // records may come in between.
    std::vector<SentEvent> checks;
    ASSERT_TRUE(core->telemetry->signal().waitFor([&] {
        checks.clear();
        for (const auto& event : core->telemetry->events())
            if (event.type == "HealthCheck")
                checks.push_back(event);
        return checks.size() == 2;
    }));
    EXPECT_EQ(checks.back().json.at(0).second, R"({"services":["Conversation"]})");
}

namespace {
// A tiny HTTP CONNECT proxy on 127.0.0.1 that counts its tunnels.
class ConnectProxy {
public:
    ConnectProxy()
    {
        mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(mListen, 8);
        socklen_t length = sizeof(address);
        getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { serve(); });
    }
    ~ConnectProxy()
    {
        mStop = true;
        shutdown(mListen, SHUT_RDWR);
        close(mListen);
        mThread.join();
        for (auto& tunnel : mTunnels)
            tunnel.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort); }
    std::atomic<int> tunnels{0};

private:
    void serve()
    {
        while (!mStop) {
            const int client = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            mTunnels.emplace_back([this, client] { tunnel(client); });
        }
    }
    void tunnel(int client)
    {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1)
            head += c;
        int port = 0;
        if (sscanf(head.c_str(), "CONNECT 127.0.0.1:%d", &port) != 1) {
            close(client);
            return;
        }
        const int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(upstream);
            close(client);
            return;
        }
        ++tunnels;
        const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        send(client, ok, sizeof(ok) - 1, MSG_NOSIGNAL);
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        char buffer[16384];
        while (!mStop && poll(fds, 2, 200) >= 0) {
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
                    closed = n <= 0 || send(fds[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
                }
            }
            if (closed)
                break;
        }
        close(upstream);
        close(client);
    }

    int mListen = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::vector<std::thread> mTunnels;
};
} // namespace

TEST_F(StandIn, PingsDirectAndThroughAProxy)
{
    ASSERT_EQ(signIn(front), 0);
    ConnectProxy proxy;
    auto pings = std::make_shared<HttpPingRequestManager>(front->getMicroServices(), "9.9.9", core->timers);
    pings->mRetryPause = std::chrono::milliseconds(10);
    // A service's own address is pinged at its "ping" path.
    const std::string address = front->getEndpointUrl(Conversation);
    std::mutex mutex;
    std::vector<PingResult> results;
    Signal done;
    auto handler = [&](const PingResult& result) {
        {
            std::lock_guard lock(mutex);
            results.push_back(result);
        }
        done.notify();
    };
    const bool asIs = false;
    pings->httpPingRestRequest(
        address, "", [] { return false; }, handler, asIs);
    pings->httpPingRestRequest(
        address, proxy.url(), [] { return false; }, handler, asIs);
    ASSERT_TRUE(done.waitFor([&] {
        std::lock_guard lock(mutex);
        return results.size() == 2;
    }));
    for (const auto& result : results) {
        EXPECT_FALSE(result.error);
        EXPECT_TRUE(result.reachable);
        EXPECT_EQ(result.statusCode, 200);
    }
    EXPECT_EQ(proxy.tunnels, 1);
    auto recorded = cloud.requests("/conversation/api/v1/ping");
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].header("User-Agent"), "teliqmac/9.9.9");

    // A refused proxy fails, and is retried while the caller allows, after a pause.
    std::atomic<int> retries{0};
    pings->httpPingRestRequest(
        address, "http://127.0.0.1:1", [&] { return ++retries < 3; }, handler, asIs);
    ASSERT_TRUE(done.waitFor([&] {
        std::lock_guard lock(mutex);
        return results.size() == 3;
    }));
    EXPECT_TRUE(results[2].error);
    EXPECT_EQ(retries, 3);
}

TEST_F(StandIn, AFailedHostIsPassedOverByLaterRequests)
{
    // A catalogue of this test's own: the service's primary host is served by
    // 127.0.0.2 first and 127.0.0.1 second.
    auto catalogue = std::make_shared<MicroServices>("");
    catalogue->updateServiceUrls(web::json::value::parse(R"({"webSocketUrl": "wss://127.0.0.1/v1",
        "serviceHostMap": {"serviceLinks": {"avatar": ")"
        + cloud.baseUrl() + R"(/avatar/api/v1/"},
        "hostCatalog": {"127.0.0.1": [{"host": "127.0.0.2", "priority": 0}, {"host": "127.0.0.1", "priority": 1}]}}})"));
    cloud.addFailure(web::json::value::parse(R"({"path": "/avatar/api/v1/ping", "host": "127.0.0.2", "drop": true,
        "times": 0})"));
    auto proxies = std::make_shared<ProxyManager>(teliq::handle<ICoreFramework>(), nullptr, nullptr);
    auto http = std::make_shared<HttpRequestManager>(
        catalogue, proxies, auth, front->getNetworkTelemetry(), core->timers, false, "1");
    auto send = [&] {
        auto recorder = network::test::restRecorder();
        RestRequest request(GET, Avatar, "ping", web::json::value::null(), {}, {});
        request.retryable = true;
        http->httpRestRequest(request, network::test::restCallback(recorder));
        EXPECT_TRUE(recorder->waitFinal());
        return recorder->last();
    };
    EXPECT_TRUE(send().errorHappened());
    cloud.clearRequests();
    auto second = send();
    EXPECT_FALSE(second.errorHappened());
    auto recorded = cloud.requests("/avatar/api/v1/ping");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].host, "127.0.0.1");
    http->shutdown();
}

TEST_F(StandIn, AMalformedRegistrationAnswerIsNoRegistration)
{
    front->initNetworkManager();
    cloud.addFailure(web::json::value::parse(R"({"method": "POST", "path": "/goltry/api/v1/devices", "status": 200,
        "headers": {"Content-Type": "application/json"},
        "body": "{\"url\": 5, \"features\": {\"user\": [{\"key\": \"kept\", \"val\": \"yes\"}]}}"})"));
    Codes codes;
    front->login("", AccessToken, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{3000});
    EXPECT_EQ(core->store->getValue("Devices"), "");
    EXPECT_FALSE(connections.at(0)->has("connect:" + auth->token()));
    // Its toggles still count; the next sign-in registers the device properly.
    EXPECT_EQ(core->store->getValue("kept"), "yes");
    Codes again;
    front->login("", AccessToken, again.callback());
    ASSERT_TRUE(again.waitCount(1));
    EXPECT_EQ(again.codes(), std::vector<int>{0});
    EXPECT_NE(core->store->getValue("Devices"), "");
}
