// The network front with a scripted HTTP client: the sign-in road, device
// record and toggles, re-registration, user settings, events, connections
// and dispatch.
#include "NetworkTestSupport.h"

#include "core/network/MicroServices.h"
#include "core/network/ProxyManager.h"
#include "core/runtime/TimeUtils.h"

using namespace network;
using namespace nettest;

namespace {

const std::string kUserId = "0d5a2c77-1f4e-4b6a-9c3d-8e2f1a0b7c55";
const std::string kDeviceUrl = "https://reg.example/goltry/api/v1/devices/d1";

std::string deviceRecord(const std::string& extra = "")
{
    return R"({"webSocketUrl": "wss://ws.example/v1", "url": ")" + kDeviceUrl + R"(", "userId": ")" + kUserId
        + R"(", "customerCompanyName": "Acme", "features": {"user": [
            {"key": "k1", "val": "v1"}, {"key": "k2", "val": true}, {"val": "x"}], "developer": [], "other": 1})"
        + extra + "}";
}

struct Front : ::testing::Test {
    ScopedLogCapture logs;
    ConnectionFactory connections;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
    std::shared_ptr<FakeAuthentication> auth = std::make_shared<FakeAuthentication>();
    std::shared_ptr<NetworkManager> front;
    Codes codes;

    void SetUp() override
    {
        core->start();
        front = std::make_shared<NetworkManager>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            nullptr, "https://reg.example/goltry/api/v1", http, auth);
        core->networkManager = front;
    }

    std::vector<RestRequest> requestsTo(const std::function<bool(const RestRequest&)>& match)
    {
        std::vector<RestRequest> found;
        for (const auto& request : http->requests())
            if (match(request))
                found.push_back(request);
        return found;
    }
    std::vector<RestRequest> puts()
    {
        return requestsTo([](const RestRequest& r) { return r.method == PUT; });
    }
    std::vector<RestRequest> posts()
    {
        return requestsTo([](const RestRequest& r) { return r.method == POST; });
    }
};

RestResponse registrationScript(const RestRequest& request, const std::string& record)
{
    if (request.url == NetworkManager::RegionDiscoveryUrl)
        return json(200, R"({"countryCode": "US"})");
    return json(200, record);
}

} // namespace

TEST_F(Front, ConstructionAndAccessors)
{
    auto plain = std::make_shared<NetworkManager>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "", http, auth);
    EXPECT_EQ(plain->getGoltryUrl(), NetworkManager::DefaultGoltryUrl);
    EXPECT_EQ(plain->getMicroServices()->getEndpointUrl(DeviceRegistration, false),
        plain->getMicroServices()->getEndpointUrl(DeviceRegistration, true));
    EXPECT_EQ(front->getGoltryUrl(), "https://reg.example/goltry/api/v1");
    // Without managers it makes its own.
    auto own = std::make_shared<NetworkManager>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "", nullptr, nullptr);
    EXPECT_TRUE(own->getAuthenticationManager());
    EXPECT_EQ(own->getDeviceUrl(), "");
    EXPECT_EQ(front->getDeviceType(), "MAC");
    EXPECT_TRUE(front->getSelfUserId().isNull());
    EXPECT_FALSE(front->getGoltryCoBrandingInformation());
    EXPECT_EQ(front->getServiceName(IdentityLookup), "Directory Service");
    EXPECT_EQ(front->generateTrackingId().rfind("CLIENT_", 0), 0u);
}

TEST_F(Front, FirstRegistrationStoresTheRecordAndConnects)
{
    front->initNetworkManager();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections.at(0)->parameters.isMain);
    http->script([](const RestRequest& request) { return registrationScript(request, deviceRecord()); });
    front->login("", Token, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{0});

    auto registration = posts();
    ASSERT_EQ(registration.size(), 1u);
    EXPECT_EQ(registration[0].url, "https://reg.example/goltry/api/v1");
    EXPECT_EQ(registration[0].action, "devices");
    const auto& body = registration[0].body;
    // Only a country code came back: both codes go as null.
    EXPECT_TRUE(body.at("countryCode").is_null());
    EXPECT_TRUE(body.at("regionCode").is_null());
    EXPECT_EQ(body.at("userid").as_string(), "signed.in@example.com");
    EXPECT_EQ(body.at("systemVersion").as_string(), "42");
    EXPECT_FALSE(body.at("capabilities").at("sdpSupported").as_bool());
    EXPECT_EQ(body.serialize().find("deviceType"), 2u);

    EXPECT_EQ(front->getCountryCode(), "US");
    EXPECT_EQ(front->getSelfUserId().toTeliqString(), kUserId);
    EXPECT_EQ(front->getDeviceUrl(), kDeviceUrl);
    EXPECT_EQ(front->getGoltryCoBrandingInformation()->customerCompanyName, "Acme");
    const auto stored = web::json::value::parse(core->store->getValue("Devices"));
    EXPECT_TRUE(stored.has_field("features"));
    EXPECT_EQ(core->store->getValue("k1"), "v1");
    EXPECT_EQ(core->store->getValue("k2"), "");
    EXPECT_EQ(core->appEvents(), std::vector<ApplicationEvent>{FeatureFlagsUpdated});
    EXPECT_TRUE(connections.at(0)->has("connect:token"));
}

TEST_F(Front, FailedRegistrationDoesNotConnect)
{
    front->initNetworkManager();
    http->script([](const RestRequest& request) {
        if (request.url == NetworkManager::RegionDiscoveryUrl)
            return RestResponse(500, "t", 0, "down");
        return RestResponse(200, "t", 0, "no body");
    });
    front->login("", Token, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{3000});
    EXPECT_FALSE(connections.at(0)->has("connect:token"));
    EXPECT_TRUE(logs.capture->waitFor("Failed to register devices and therefore won't attempt to connect to Halcyn."));
    EXPECT_EQ(logs.capture->count("Failed to fetch region info, using defaults."), 1);
}

TEST_F(Front, RecordWithoutWebSocketAddressIsRefusedButItsTogglesAreKept)
{
    front->persistDevices(web::json::value::parse(R"({"url": "https://x/", "features": {"user": []}})"));
    front->parseFeatureFlagsJson(web::json::value::parse(R"({"features": {}})"));
    EXPECT_EQ(core->store->getValue("Devices"), "");
    EXPECT_EQ(front->getDeviceUrl(), "");
    EXPECT_EQ(core->appEvents().size(), 1u);
    // A record whose members have other types than read is refused too.
    front->persistDevices(web::json::value::parse(
        R"({"webSocketUrl": "wss://w/", "serviceHostMap": {"hostCatalog": ["not", "an", "object"]}})"));
    EXPECT_EQ(core->store->getValue("Devices"), "");
    EXPECT_TRUE(logs.capture->waitFor("GOLTRY info received from the server is invalid."));
}

TEST_F(Front, MalformedStoredRecordIsDiscardedAndTheDeviceRegisteredAnew)
{
    for (const std::string& stored : {std::string("{not json"),
             std::string(R"({"webSocketUrl": "wss://w/", "serviceHostMap": {"hostCatalog": 5}})")}) {
        core->store->setValue("Devices", stored, true, nullptr, true);
        front->initNetworkManager();
        EXPECT_EQ(core->store->getValue("Devices"), "");
    }
    EXPECT_TRUE(logs.capture->waitFor("Failed to read back device info from the database: "));
    http->script([](const RestRequest& request) { return registrationScript(request, deviceRecord()); });
    front->login("", Token, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{0});
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_TRUE(puts().empty());
}

TEST_F(Front, StoredRecordIsReRegisteredWithOneFreshRetry)
{
    core->store->setValue("Devices", deviceRecord(), true, nullptr, true);
    front->initNetworkManager();
    EXPECT_EQ(front->getDeviceUrl(), kDeviceUrl);
    std::atomic<int> putCount{0};
    http->script([&putCount](const RestRequest& request) {
        if (request.url == NetworkManager::RegionDiscoveryUrl)
            return json(200, R"({"countryCode": "DE", "regionCode": "EU-WEST"})");
        if (++putCount == 1)
            return json(404, R"({"message": "no such device"})");
        return json(200, deviceRecord());
    });
    front->login("", Token, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{0});
    auto sent = puts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, kDeviceUrl);
    EXPECT_EQ(sent[0].body.at("countryCode").as_string(), "DE");
    EXPECT_EQ(sent[0].body.at("deviceType").as_string(), "MAC");
    EXPECT_FALSE(sent[0].body.has_field("features"));
    // The retry sends a first-registration body with the codes it had sent.
    EXPECT_EQ(sent[1].body.at("regionCode").as_string(), "EU-WEST");
    EXPECT_TRUE(sent[1].body.has_field("capabilities"));
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(connections.at(0)->has("connect:token"));

    // Refreshed a moment ago: the next asks nothing.
    Codes again;
    front->reRegisterGoltry(again.callback());
    ASSERT_TRUE(again.waitCount(1));
    EXPECT_EQ(again.codes(), std::vector<int>{0});
    EXPECT_EQ(puts().size(), 2u);
    EXPECT_TRUE(logs.capture->waitFor("GOLTRY was refreshed recently, ignoring current requests: "));
}

TEST_F(Front, ReRegistrationErrors)
{
    core->store->setValue("Devices", deviceRecord(), true, nullptr, true);
    front->initNetworkManager();
    const struct {
        int status;
        int expectedCode;
        size_t expectedPuts;
        // A success whose record is refused ({} has no "webSocketUrl") is no refresh either.
    } cases[] = {{404, 2, 2}, {400, 2, 2}, {500, 2, 1}, {200, 2, 1}};
    for (const auto& c : cases) {
        auto fresh = std::make_shared<NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "", http, auth);
        core->networkManager = fresh;
        fresh->initNetworkManager();
        const size_t before = puts().size();
        http->script([&c](const RestRequest& request) {
            if (request.url == NetworkManager::RegionDiscoveryUrl)
                return json(200, "{}");
            return json(c.status, "{}");
        });
        Codes result;
        fresh->reRegisterGoltry(result.callback());
        ASSERT_TRUE(result.waitCount(1));
        EXPECT_EQ(result.codes(), std::vector<int>{c.expectedCode}) << c.status;
        EXPECT_EQ(puts().size() - before, c.expectedPuts) << c.status;
    }
    auto empty = std::make_shared<NetworkManager>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "", http, auth);
    Codes none;
    empty->reRegisterGoltry(none.callback());
    ASSERT_TRUE(none.waitCount(1));
    EXPECT_EQ(none.codes(), std::vector<int>{1});
}

TEST_F(Front, ClockSetBackStillReRegisters)
{
    core->store->setValue("Devices", deviceRecord(), true, nullptr, true);
    front->initNetworkManager();
    http->script([](const RestRequest& request) {
        if (request.url == NetworkManager::RegionDiscoveryUrl)
            return json(200, "{}");
        return json(200, deviceRecord());
    });
    Codes first;
    front->reRegisterGoltry(first.callback());
    ASSERT_TRUE(first.waitCount(1));
    ASSERT_EQ(puts().size(), 1u);

    const auto saved = TimeUtils::overrideable::g_getNowFunc;
    TimeUtils::overrideable::g_getNowFunc = [] { return 1000L; };
    Codes second;
    front->reRegisterGoltry(second.callback());
    const bool answered = second.waitCount(1);
    TimeUtils::overrideable::g_getNowFunc = saved;
    ASSERT_TRUE(answered);
    EXPECT_EQ(second.codes(), std::vector<int>{0});
    // Not reported as a skipped success: the refresh was sent.
    EXPECT_EQ(puts().size(), 2u);
    EXPECT_TRUE(logs.capture->waitFor("Assertion failed: timeSinceLastRefresh >= 0"));
}

TEST_F(Front, UserSettingsRequests)
{
    core->store->setValue("Devices", deviceRecord(), true, nullptr, true);
    front->initNetworkManager();
    http->script([](const RestRequest& request) {
        if (request.method == GET && request.action.find("mention-notifications") != std::string::npos)
            return json(200, R"({"key": "mention-notifications", "val": "on"})");
        if (request.method == GET)
            return json(200, R"({"val": 5})");
        if (request.action.ends_with("/developer"))
            return RestResponse(200, "t", 0, "no body");
        return json(200, "{}");
    });
    std::vector<std::pair<std::string, int>> reads;
    std::mutex mutex;
    Signal readSignal;
    auto read = [&](const std::string& value, int status) {
        {
            std::lock_guard lock(mutex);
            reads.emplace_back(value, status);
        }
        readSignal.notify();
    };
    front->getGOLTRYUserSetting("mention-notifications", read);
    front->getGOLTRYUserSetting("plain", read);
    ASSERT_TRUE(readSignal.waitFor([&] {
        std::lock_guard lock(mutex);
        return reads.size() == 2;
    }));
    Codes saves;
    front->saveGOLTRYUserSetting("k", "v", saves.callback());
    front->saveGOLTRYDevSetting("dk", "dv", saves.callback());
    front->saveGOLTRYUserSettings({{"a", "1"}, {"b", "2"}, {"c", "3"}}, saves.callback());
    front->deleteGOLTRYUserSetting("k", saves.callback());
    front->saveGOLTRYUserSetting("quiet", "v", nullptr);
    ASSERT_TRUE(saves.waitCount(4));
    auto sorted = saves.codes();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 0, 0, 1}));

    std::lock_guard lock(mutex);
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::pair<std::string, int>>{{"", 1}, {"on", 0}}));
    const std::string prefix = "/features/users/" + kUserId;
    std::map<std::string, RestRequest> byAction;
    for (const auto& request : http->requests())
        if (request.service == Feature)
            byAction.emplace(request.action + (request.method == DELETE ? "#delete" : ""), request);
    EXPECT_EQ(byAction.at(prefix + "/user/mention-notifications").headers.at("Cache-Control"), "no-cache");
    EXPECT_TRUE(byAction.at(prefix + "/user/plain").headers.empty());
    const auto& dev = byAction.at(prefix + "/developer").body;
    EXPECT_EQ(dev.at("type").as_string(), "DEV");
    EXPECT_TRUE(dev.at("mutable").as_bool());
    EXPECT_EQ(dev.at("key").as_string(), "dk");
    EXPECT_EQ(byAction.at(prefix + "/user").body.at("type").as_string(), "USER");
    const auto& bulk = byAction.at(prefix + "/toggles").body.as_array();
    ASSERT_EQ(bulk.size(), 3u);
    EXPECT_EQ(bulk.at(2).at("key").as_string(), "c");
    EXPECT_EQ(byAction.at(prefix + "/user/k#delete").method, DELETE);
}

TEST_F(Front, NetworkAndPowerEventsReachTheirReceivers)
{
    front->initNetworkManager();
    front->getProxyManager()->getStatusForProxy("https://a/", "", Normal);
    front->onNetworkEventHappened(NetworkProxySettingsChanged, 0);
    EXPECT_EQ(front->getProxyManager()->getCached("https://a/"), nullptr);
    front->onNetworkEventHappened(NetworkLost, 0);
    front->onNetworkEventHappened(static_cast<NetworkEvent>(9), 0);
    front->onPowerEventHappened(PowerDidWake);
    EXPECT_EQ(http->clears, 2);
    EXPECT_EQ(http->events(),
        (std::vector<NetworkEvent>{NetworkProxySettingsChanged, NetworkLost, static_cast<NetworkEvent>(9)}));
    EXPECT_EQ(
        connections.at(0)->recorded(), (std::vector<std::string>{"network:2", "network:0", "network:9", "power:1"}));
    EXPECT_TRUE(logs.capture->waitFor("Network event happend: UnknowNetworkEvent"));
    front->signout();
    EXPECT_EQ(http->shutdowns, 1);
    EXPECT_TRUE(connections.at(0)->has("signout"));
}

TEST_F(Front, MainConnectionStateBecomesNetworkEvents)
{
    front->initNetworkManager();
    const auto& notify = connections.at(0)->parameters.connectionEventFunction;
    const auto proxy = connections.at(0)->proxyId;
    for (auto event :
        {ConnectionLost, CertsRejected, ConnectionRestored, Connecting, static_cast<HalcynConnectionEvent>(8)})
        notify(proxy, event, 0);
    EXPECT_EQ(core->netEvents(),
        (std::vector<NetworkEvent>{
            HalcynConnectionLost, HalcynCertsRejected, HalcynConnectionRestored, HalcynConnecting}));
}

TEST_F(Front, PerClientConnectionsAndHandles)
{
    front->initNetworkManager();
    std::vector<int> events;
    auto handleA = front->createHalcynConnectionManager(
        "wss://board.example/x",
        [&](const teliq::guid&, const HalcynConnectionEvent& e, const NetworkEventArgs&) { events.push_back(e); },
        [](const teliq::guid&, const web::json::value&) {});
    auto handleB = front->createHalcynConnectionManager(
        "wss://board.example/x", [](auto&, auto&, auto&) {}, [](auto&, auto&) {});
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_NE(handleA->getProxyId(), handleB->getProxyId());
    EXPECT_FALSE(connections.at(1)->parameters.isMain);
    connections.at(1)->parameters.connectionEventFunction(handleA->getProxyId(), ConnectionLost, 0);
    EXPECT_EQ(events, std::vector<int>{ConnectionLost});
    EXPECT_TRUE(core->netEvents().empty());

    handleA->sendMessage("hello");
    front->sendMessage("main", teliq::guid());
    EXPECT_TRUE(connections.at(1)->has("send:hello"));
    EXPECT_TRUE(connections.at(0)->has("send:main"));

    const auto proxyA = handleA->getProxyId();
    auto connectionA = connections.at(1);
    handleA.reset();
    ASSERT_TRUE(connectionA->signedOut.waitFor([&] { return connectionA->has("signout"); }));
    front->sendMessage("late", proxyA);
    EXPECT_TRUE(logs.capture->waitFor("Proxy not found: " + proxyA.toTeliqString()));
    front->relinquishHandle(teliq::guid::generateGuid());
    EXPECT_TRUE(logs.capture->waitFor("Could not find proxy ID for handle ID "));
    front->forceHalcynConnect();
    EXPECT_TRUE(connections.at(0)->has("force"));

    // The last handle's sign-out runs as a task: the test ends only after it
    // ran, or the program would end with the task still queued.
    auto connectionB = connections.at(2);
    handleB.reset();
    ASSERT_TRUE(connectionB->signedOut.waitFor([&] { return connectionB->has("signout"); }));
}

namespace {
class Listener : public INetworkManagerCallback {
public:
    explicit Listener(bool throws = false)
        : mThrows(throws)
    {
    }
    void onHalcynEventArrived(const web::json::value& event) override
    {
        {
            std::lock_guard lock(mMutex);
            mTypes.push_back(event.at("data").at("eventType").as_string());
        }
        signal.notify();
        if (mThrows)
            throw std::runtime_error("listener failed");
    }
    std::vector<std::string> types()
    {
        std::lock_guard lock(mMutex);
        return mTypes;
    }
    Signal signal;

private:
    bool mThrows;
    std::mutex mMutex;
    std::vector<std::string> mTypes;
};

web::json::value eventOf(const std::string& typeJson)
{
    return web::json::value::parse(R"({"data": {"eventType": )" + typeJson + "}}");
}
} // namespace

TEST_F(Front, EventsReachListenersByTheirTypesFirstSegment)
{
    front->initNetworkManager();
    auto conversation = std::make_shared<Listener>();
    auto both = std::make_shared<Listener>();
    auto full = std::make_shared<Listener>();
    auto gone = std::make_shared<Listener>();
    front->registerCallback(conversation, {"conversation"});
    front->registerCallback(both, {"conversation", "calendar"});
    front->registerCallback(full, {"conversation.activity"});
    front->registerCallback(gone, {"calendar"});
    gone.reset();
    const auto& deliver = connections.at(0)->parameters.eventFunction;
    const auto proxy = connections.at(0)->proxyId;
    for (const auto& type :
        {R"("conversation.activity")", R"("calendar")", R"("conversation.a.b")", R"(".x")", R"(5)", R"(null)"})
        deliver(proxy, eventOf(type));
    deliver(proxy, web::json::value::parse(R"({"data": "text"})"));
    ASSERT_TRUE(both->signal.waitFor([&] { return both->types().size() == 3; }));
    ASSERT_TRUE(conversation->signal.waitFor([&] { return conversation->types().size() == 2; }));
    auto types = both->types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"calendar", "conversation.a.b", "conversation.activity"}));
    EXPECT_TRUE(full->types().empty());
}

TEST_F(Front, AThrowingListenerEndsThatEventsDispatchOnly)
{
    front->initNetworkManager();
    auto thrower = std::make_shared<Listener>(true);
    auto after = std::make_shared<Listener>();
    front->registerCallback(thrower, {"status"});
    front->registerCallback(after, {"status"});
    const auto& deliver = connections.at(0)->parameters.eventFunction;
    deliver(connections.at(0)->proxyId, eventOf(R"("status.start_typing")"));
    EXPECT_TRUE(logs.capture->waitFor("Exception during halcyn notifications: listener failed"));
    EXPECT_TRUE(after->types().empty());
}

TEST_F(Front, OverrideOnlyInDeveloperBuilds)
{
    front->overrideMicroServices({{Avatar, "https://dev.example/avatar"}});
    EXPECT_NE(front->getEndpointUrl(Avatar), "https://dev.example/avatar");
    EXPECT_TRUE(logs.capture->waitFor("Overriding of the micro services not allowed."));
    core->version = "1.0.0.1";
    front->overrideMicroServices({{Avatar, "https://dev.example/avatar"}});
    EXPECT_EQ(front->getEndpointUrl(Avatar), "https://dev.example/avatar");
    front->onApplicationDiagnosticsRequired();
    EXPECT_TRUE(logs.capture->waitFor("MicroServices: {"));
}

TEST_F(Front, ARejectedCodeEndsTheRoadButATokenFailureDoesNot)
{
    front->initNetworkManager();
    auth->loginResult = 7;
    http->script([](const RestRequest& request) { return registrationScript(request, deviceRecord()); });
    front->login("code", AuthorizationCode, codes.callback());
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{7});
    EXPECT_TRUE(http->requests().empty());
    front->login("", Token, codes.callback());
    ASSERT_TRUE(codes.waitCount(2));
    EXPECT_EQ(codes.codes().back(), 0);
    EXPECT_EQ(posts().size(), 1u);
}
