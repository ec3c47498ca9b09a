// The response and result records and the retryable request record.
#include "core/model/Result.h"
#include "core/network/HttpRequest.h"
#include "core/network/MicroServices.h"
#include "core/network/RestResponse.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <regex>

using namespace network;

namespace {
struct FixedRandom {
    explicit FixedRandom(std::function<int32_t(int32_t, int32_t, bool)> draw)
        : saved(teliq::overrideable::g_randFunc)
    {
        teliq::overrideable::g_randFunc = std::move(draw);
    }
    ~FixedRandom() { teliq::overrideable::g_randFunc = saved; }
    std::function<int32_t(int32_t, int32_t, bool)> saved;
};

std::shared_ptr<MicroServices> legacyWith(const std::string& servicesJson)
{
    auto catalogue = std::make_shared<MicroServices>("");
    catalogue->updateServiceUrls(web::json::value::parse(servicesJson));
    return catalogue;
}

RestRequest get(MicroService service, bool retryable = true)
{
    RestRequest request(GET, service, "items", web::json::value::null(), {}, {});
    request.retryable = retryable;
    return request;
}
} // namespace

TEST(RestResponseRecord, ErrorRuleAndEffectiveStatus)
{
    const struct {
        uint16_t status;
        bool error;
    } cases[] = {{0, true}, {199, true}, {200, false}, {299, false}, {300, true}, {65535, true}};
    for (const auto& c : cases) {
        RestResponse response(c.status, "t", 0, "m");
        EXPECT_EQ(response.errorHappened(), c.error) << c.status;
        EXPECT_EQ(response.dataType(), RestResponse::DataType::none);
    }
    EXPECT_EQ(RestResponse(0, "t", 0, "m").effectiveStatusCode(), 1503);
    EXPECT_EQ(teliq::Result::BuildResult(RestResponse(0, "t", 0, false, "m")).httpStatusCode, 1503);
    EXPECT_EQ(RestResponse(404, "t", 7, std::string("m")).retryAfter(), 7u);
}

TEST(RestResponseRecord, JsonFormReadsTheServicesErrorOnlyOnFailure)
{
    const auto body = web::json::value::parse(R"({"message": "gone", "errorCode": 123})");
    RestResponse failed(body, "t", 404, true, false);
    EXPECT_TRUE(failed.errorHappened());
    EXPECT_TRUE(failed.retryable());
    EXPECT_EQ(failed.message(), "gone");
    EXPECT_EQ(failed.errorCode(), 123);
    RestResponse ok(body, "t", 200, false);
    EXPECT_EQ(ok.message(), "");
    EXPECT_EQ(ok.errorCode(), 0);
    RestResponse textCode(web::json::value::parse(R"({"errorCode": "123"})"), "t", 500, false);
    EXPECT_EQ(textCode.errorCode(), 0);
    // Copies share the body.
    RestResponse copy(ok);
    EXPECT_EQ(&copy.json(), &ok.json());
    auto retry = RestResponse::retryErrorWithStatus(200, "x", true, "t");
    EXPECT_TRUE(retry.errorHappened());
    EXPECT_TRUE(retry.retryable());
    EXPECT_TRUE(retry.isClientError());
    // Without a body the shared null value comes back.
    EXPECT_TRUE(RestResponse(500, "t", 0, "m").json().is_null());
    EXPECT_TRUE(RestResponse().errorHappened());
    EXPECT_EQ(RestResponse().effectiveStatusCode(), 1503);
}

TEST(ResultRecord, Factories)
{
    auto client = teliq::Result::FailedResultClientError(7);
    EXPECT_TRUE(client.errorHappened());
    EXPECT_TRUE(client.isClientError);
    EXPECT_EQ(client.errorCode, 7);
    EXPECT_EQ(client.httpStatusCode, 0);
    auto status = teliq::Result::FailedResultWithStatusCode(409, 3);
    EXPECT_EQ(status.httpStatusCode, 409);
    EXPECT_FALSE(status.isClientError);
    EXPECT_FALSE(teliq::Result().errorHappened());
}

TEST(UrlHelpers, BaseAndTrackingId)
{
    EXPECT_EQ(getBaseFromUrl("https://h.example:8443/a/b?c=d"), "https://h.example:8443/");
    EXPECT_EQ(getBaseFromUrl("https://h.example/a"), "https://h.example/");
    EXPECT_EQ(getBaseFromUrl("https://bad host/"), "");
    EXPECT_TRUE(std::regex_match(generateTrackingId(false), std::regex("CLIENT_[0-9a-f-]{36}")));
    EXPECT_TRUE(std::regex_match(generateTrackingId(true), std::regex("ITCLIENT_[0-9a-f-]{36}")));
}

TEST(RequestRecord, LoneLegacyAddressIsQueuedFourTimesAndWaitsGrow)
{
    auto catalogue
        = legacyWith(R"({"webSocketUrl": "wss://w/v1", "services": {"avatarServiceUrl": "https://av.example/v1"}})");
    HttpRequest request(false, catalogue, get(Avatar));
    EXPECT_EQ(request.mUrlsToTry.size(), 4u);
    EXPECT_EQ(request.getBaseUri(), "https://av.example/v1");
    EXPECT_EQ(request.mRestRequest.trackingId.rfind("CLIENT_", 0), 0u);

    std::vector<int64_t> waits;
    FixedRandom lowest([](int32_t low, int32_t high, bool) { return low == high ? low : low; });
    HttpRequest attempt = request;
    int retries = 0;
    while (attempt.shouldRetry(false)) {
        waits.push_back(attempt.getReconnectSleepTime());
        attempt = attempt.buildRetry(false, false);
        ASSERT_FALSE(attempt.getBaseUri().empty());
        ++retries;
    }
    EXPECT_EQ(retries, 3);
    EXPECT_EQ(waits, (std::vector<int64_t>{3, 6, 11}));
}

TEST(RequestRecord, RetryDecisionTable)
{
    auto two = legacyWith(R"({"webSocketUrl": "wss://w/v1", "serviceCollection": {"services": [
        {"serviceName": "avatar", "logicalNames": [], "serviceUrls": [
            {"baseUrl": "https://a1.example/v1"}, {"baseUrl": "https://a2.example/v1"}]}]}})");
    const struct {
        HttpMethod method;
        bool retryable;
        bool clientError;
        bool expected;
    } cases[] = {
        {GET, true, false, true},
        {HEAD, true, false, true},
        {POST, true, false, false},
        {POST, true, true, true},
        {PUT, false, true, true},
        {GET, false, false, false},
    };
    for (const auto& c : cases) {
        RestRequest rest(c.method, Avatar, "x", web::json::value::null(), {}, {});
        rest.retryable = c.retryable;
        HttpRequest request(false, two, rest);
        EXPECT_EQ(request.shouldRetry(c.clientError), c.expected) << c.method << c.retryable << c.clientError;
    }
    HttpRequest request(false, two, get(Avatar));
    auto next = request.buildRetry(false, false);
    EXPECT_EQ(next.getBaseUri(), "https://a2.example/v1");
    EXPECT_FALSE(next.shouldRetry(false));
    // Five copies end every retry.
    HttpRequest capped(false, two, get(Avatar));
    for (int i = 0; i < 5; ++i)
        capped = capped.buildRetry(true, true);
    EXPECT_FALSE(capped.shouldRetry(true));
}

TEST(RequestRecord, HostCatalogueRetryMovesToAnotherHost)
{
    auto catalogue = std::make_shared<MicroServices>("");
    catalogue->updateServiceUrls(web::json::value::parse(R"({"webSocketUrl": "wss://w/v1", "serviceHostMap": {
        "serviceLinks": {"avatar": "https://p.example:8443/avatar/api/v1/"},
        "hostCatalog": {"p.example": [{"host": "a.example", "priority": 1}, {"host": "b.example", "priority": 2}]}}})"));
    HttpRequest request(false, catalogue, get(Avatar));
    EXPECT_EQ(request.mDefaultUrl, "https://p.example:8443/avatar/api/v1/");
    EXPECT_EQ(request.getBaseUri(), "https://a.example:8443/avatar/api/v1/");
    EXPECT_TRUE(request.shouldRetry(true));
    EXPECT_FALSE(request.shouldRetry(false));
    auto same = request.buildRetry(false, true);
    EXPECT_EQ(same.getBaseUri(), request.getBaseUri());
    auto moved = request.buildRetry(false, false);
    EXPECT_EQ(moved.getBaseUri(), "https://b.example:8443/avatar/api/v1/");
    auto none = moved.buildRetry(false, false);
    EXPECT_EQ(none.getBaseUri(), "");
    EXPECT_FALSE(none.shouldRetry(true));
}

TEST(RequestRecord, RedirectAndLogLine)
{
    RestRequest rest(static_cast<HttpMethod>(7), "https://x.example/base", "act", web::json::value::null(), {}, {});
    rest.trackingId = "given";
    HttpRequest request(true, std::make_shared<MicroServices>(""), rest);
    EXPECT_EQ(request.getCasablancaMethod(), "GET");
    EXPECT_EQ(request.mRestRequest.trackingId, "given");
    EXPECT_EQ(request.toString("first", {StructuredLog::KeyValue("extra", 1)}),
        R"({"id":"first","uri":"https://x.example/base","defaultUrl":"","currentUrl":"","action":"act",)"
        R"("retryable":false,"trackingId":"given","extra":1})");
    HttpRequest redirected = request;
    redirected.redirect("https://y.example/moved");
    EXPECT_EQ(redirected.getBaseUri(), "https://y.example/moved");
    EXPECT_NE(redirected.toString("r").find(R"("redirectUrl":"https://y.example/moved")"), std::string::npos);
    auto retry = redirected.buildRetry(false, false);
    EXPECT_TRUE(retry.mRedirectUrl.empty());
    EXPECT_NE(retry.toString("r").find(R"("retryCount":1)"), std::string::npos);
    EXPECT_NE(retry.toString("r").find(R"("visitedUrls":[])"), std::string::npos);
}
