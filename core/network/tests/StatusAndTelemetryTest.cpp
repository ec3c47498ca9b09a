// The status page's reading, the activation lookup's failures and the
// failure telemetry, with a scripted HTTP client.
#include "NetworkTestSupport.h"

#include "core/network/HttpRequest.h"
#include "core/network/LoginManager.h"
#include "core/network/MicroServices.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/TeliqStatusUtils.h"

using namespace network;
using namespace nettest;

namespace {
struct Scripted : ::testing::Test {
    ScopedLogCapture logs;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
    std::shared_ptr<FakeAuthentication> auth = std::make_shared<FakeAuthentication>();
    std::shared_ptr<NetworkManager> front;
    teliq::handle<INetworkManager> handle;
    teliq::handle<ICoreFramework> coreHandle;

    void SetUp() override
    {
        core->start();
        coreHandle = teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core));
        front = std::make_shared<NetworkManager>(coreHandle, nullptr, "", http, auth);
        core->networkManager = front;
        handle = teliq::handle<INetworkManager>(std::shared_ptr<INetworkManager>(front));
    }
};
} // namespace

TEST_F(Scripted, StatusPageReadsEachElementsOwnFields)
{
    const auto savedIds = TeliqStatusUtils::componentIds;
    TeliqStatusUtils::componentIds = {"id0", "id1", "id2", "id3", "id4", "id5", "id6"};
    http->script([](const RestRequest& request) {
        EXPECT_FALSE(request.useSharedClient);
        EXPECT_EQ(request.timeout, 20);
        return json(200, R"({"components": [
            {"id": "id0", "name": "Messaging", "description": "chat", "status": "operational"},
            {"id": "id1", "name": "Calling", "description": null, "status": "partial_outage"},
            {"id": "id3", "name": "Ignored", "status": "operational"},
            {"id": "zzz", "status": "major_outage"}],
            "incidents": [
            {"status": "investigating", "name": "Slow", "id": "abc"},
            {"status": "resolved", "name": "Old", "id": "def"},
            {"status": "monitoring", "name": "No id"},
            {"name": "No status", "id": "ghi"}]})");
    });
    auto status = std::make_shared<TeliqStatusUtils>(handle, coreHandle);
    std::vector<TeliqStatus> components;
    std::vector<TeliqCloudIncident> incidents;
    Signal done;
    std::atomic<int> calls{0};
    status->fetchTeliqStatus([&](const auto& c, const auto& i, bool ok) {
        EXPECT_TRUE(ok);
        components = c;
        incidents = i;
        ++calls;
        done.notify();
    });
    ASSERT_TRUE(done.waitFor([&] { return calls == 1; }));
    TeliqStatusUtils::componentIds = savedIds;
    ASSERT_EQ(components.size(), 3u);
    // A missing or null field is empty: never the element before's value.
    EXPECT_EQ(components[1].description, "");
    EXPECT_EQ(components[1].state, 1);
    EXPECT_EQ(components[2].name, "");
    EXPECT_EQ(components[2].component, CloudComponentOther);
    EXPECT_EQ(components[2].state, 2);
    ASSERT_EQ(incidents.size(), 2u);
    EXPECT_EQ(incidents[0].url, incidentsUrl + "/abc/");
    EXPECT_EQ(incidents[1].name, "No id");
    EXPECT_EQ(incidents[1].url, "");
    EXPECT_TRUE(logs.capture->waitFor("Teliq Service: Ignored- status: operational"));
    EXPECT_EQ(logs.capture->count("Overall Health: "), 0);
}

TEST_F(Scripted, StatusPageFailuresReportFalse)
{
    const struct {
        std::function<RestResponse()> answer;
        std::string logged;
    } cases[] = {
        {[] { return json(503, "{}"); }, "Status page lookup failed with code: 503"},
        {[] { return RestResponse(200, "t", 0, "no body"); }, "Status page lookup failed with code: 200"},
        {[] { return RestResponse(0, "t", 0, "no answer"); }, "Status page lookup failed with code: 1503"},
    };
    auto status = std::make_shared<TeliqStatusUtils>(handle, coreHandle);
    for (const auto& c : cases) {
        http->script([&](const RestRequest&) { return c.answer(); });
        std::atomic<int> calls{0};
        std::atomic<bool> ok{true};
        Signal done;
        status->fetchTeliqStatus([&](const auto&, const auto&, bool success) {
            ok = success;
            ++calls;
            done.notify();
        });
        ASSERT_TRUE(done.waitFor([&] { return calls == 1; }));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(logs.capture->waitFor(c.logged)) << c.logged;
    }
}

TEST_F(Scripted, ActivationLookupFailures)
{
    auto login = std::make_shared<LoginManager>(handle);
    const struct {
        std::function<RestResponse()> answer;
        UserAccountStatus status;
        uint16_t code;
    } cases[] = {
        {[] { return RestResponse(0, "t", 0, "no answer"); }, LookupFailed, 1503},
        {[] { return json(404, R"({"message": "nope"})"); }, LookupFailed, 404},
        {[] {
             RestResponse refused(0, "t", 0, "refused");
             refused.setSslError(true);
             return refused;
         },
            SslError, 1503},
        {[] { return json(200, R"({"hasPassword": "true", "sso": true})"); }, HasPassword, 0},
        {[] { return RestResponse(200, "t", 0, "no body"); }, NoPassword, 0},
    };
    for (const auto& c : cases) {
        http->script([&](const RestRequest&) { return c.answer(); });
        std::atomic<int> calls{0};
        UserAccountStatus status = NoPassword;
        uint16_t code = 9;
        FennoxResponse record;
        Signal done;
        login->getActivationStatus("a@example.com", "p", [&](UserAccountStatus s, uint16_t k, const FennoxResponse& r) {
            status = s;
            code = k;
            record = r;
            ++calls;
            done.notify();
        });
        ASSERT_TRUE(done.waitFor([&] { return calls == 1; }));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(record.statusCode, c.code);
        EXPECT_FALSE(record.hasPassword);
    }
    const auto sent = http->requests().back();
    EXPECT_EQ(sent.service, Admin);
    EXPECT_EQ(sent.action, "users/activations");
    EXPECT_EQ(sent.headers.at("X-Prelogin-UserId"), "p");
}

TEST_F(Scripted, FailureTelemetryRules)
{
    auto telemetry = front->getNetworkTelemetry();
    auto catalogue = front->getMicroServices();
    auto request = [&](MicroService service, const std::string& name, bool tokenRefreshed = false) {
        RestRequest rest(GET, service, "x", web::json::value::null(), name, {}, {});
        HttpRequest record(false, catalogue, rest);
        record.mTokenRefreshed = tokenRefreshed;
        return record;
    };
    telemetry->reportError(request(Metrics, "upload"), 500, true, "e", 0);
    telemetry->reportError(request(Conversation, ""), 500, false, "e", 0);
    telemetry->reportError(request(Conversation, "send"), 401, false, "e", 0);
    telemetry->reportError(request(Conversation, "send"), 401, false, "e", 0);
    telemetry->reportError(request(Conversation, "send", true), 401, false, "e", 7);
    RestRequest explicitRest(GET, "https://x.example/", "", web::json::value::null(), {}, {});
    telemetry->reportError(HttpRequest(false, catalogue, explicitRest), 503, true, "down", 0);
    telemetry->reportError(DataTransferRequest("https://x/", {}, {{}, "", "download"}), 1);
    telemetry->reportError(DataTransferRequest("https://x/", {}, {{}, "Files", "download"}), 2);
    const auto events = core->telemetry->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<int>(events[0].fields.at(1).second), 401);
    EXPECT_EQ(std::get<std::string>(events[0].fields.at(4).second), "Conversation");
    EXPECT_EQ(std::get<int>(events[0].fields.at(6).second), 7);
    EXPECT_EQ(std::get<std::string>(events[1].fields.at(4).second), "");
    EXPECT_EQ(events[2].fields.size(), 3u);
    for (const auto& event : events)
        EXPECT_EQ(event.type, "Failures");
}
