#include "core/runtime/Hooks.h"
#include "core/runtime/ReqestsLimiter.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void expectSameRequest(const network::RestRequest& a, const network::RestRequest& b)
{
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.service, b.service);
    EXPECT_EQ(a.action, b.action);
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.headers, b.headers);
    EXPECT_EQ(a.acceptableStatusCodes, b.acceptableStatusCodes);
    EXPECT_EQ(a.trackingId, b.trackingId);
    EXPECT_EQ(a.useSharedClient, b.useSharedClient);
    EXPECT_EQ(a.resendAfterTokenRefresh, b.resendAfterTokenRefresh);
    EXPECT_EQ(a.retryable, b.retryable);
    EXPECT_EQ(a.timeout, b.timeout);
    EXPECT_EQ(a.eventName, b.eventName);
}

TEST(RestRequest, DefaultsAndCopies)
{
    web::json::value body;
    body["text"] = web::json::value::string("hi");
    const std::map<std::string, std::string> headers{{"X-A", "1"}};

    network::RestRequest byAddress(network::POST, "https://example.test/base", "status/typing", body, headers, {409});
    EXPECT_EQ(byAddress.service, network::Unknown);
    EXPECT_EQ(byAddress.url, "https://example.test/base");
    EXPECT_EQ(byAddress.acceptableStatusCodes, std::vector<uint16_t>{409});
    EXPECT_TRUE(byAddress.useSharedClient);
    EXPECT_TRUE(byAddress.resendAfterTokenRefresh);
    EXPECT_FALSE(byAddress.retryable);
    EXPECT_EQ(byAddress.timeout, 240);
    EXPECT_TRUE(byAddress.trackingId.empty());
    EXPECT_TRUE(byAddress.eventName.empty());

    // An empty address is the same as catalogue service 0.
    network::RestRequest emptyAddress(network::GET, std::string(), "a", body, {}, {});
    network::RestRequest serviceZero(network::GET, network::Unknown, "a", body, {}, {});
    expectSameRequest(emptyAddress, serviceZero);

    network::RestRequest named(network::PUT, network::Conversation, "x", body, "sendIsTyping", headers, {});
    EXPECT_EQ(named.eventName, "sendIsTyping");
    EXPECT_TRUE(named.url.empty());
    network::RestRequest unnamedEmpty(network::PUT, network::Conversation, "x", body, "", headers, {});
    network::RestRequest unnamed(network::PUT, network::Conversation, "x", body, headers, {});
    expectSameRequest(unnamedEmpty, unnamed);

    named.timeout = 20;
    named.useSharedClient = false;
    named.resendAfterTokenRefresh = false;
    named.retryable = true;
    named.trackingId = "track";
    const network::RestRequest copy(named);
    expectSameRequest(copy, named);
}

TEST(DataTransferRequest, FormsAndTransformCopies)
{
    const network::DataTransferTelemetry telemetry{
        teliq::guid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), "files", "upload"};
    const auto reverse
        = [](const std::vector<unsigned char>& in) { return std::vector<unsigned char>(in.rbegin(), in.rend()); };

    network::DataTransferRequest plain("https://cdn.test/a", nullptr, telemetry);
    EXPECT_TRUE(plain.data.empty());
    EXPECT_TRUE(plain.localPath.empty());
    EXPECT_FALSE(plain.transform);
    EXPECT_EQ(plain.timeout, 240);
    EXPECT_EQ(plain.telemetry.id, telemetry.id);
    const network::DataTransferRequest plainCopy(plain);
    EXPECT_FALSE(plainCopy.transform);

    network::DataTransferRequest file("https://cdn.test/b", std::string("/tmp/x"), reverse, telemetry, 60);
    EXPECT_EQ(file.localPath, "/tmp/x");
    EXPECT_TRUE(file.data.empty());
    EXPECT_EQ(file.timeout, 60);

    network::DataTransferRequest memory("https://cdn.test/c", std::vector<unsigned char>{1, 2, 3}, reverse, telemetry);
    EXPECT_EQ(memory.data, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_TRUE(memory.localPath.empty());
    const network::DataTransferRequest copy(memory);
    ASSERT_TRUE(copy.transform);
    EXPECT_EQ(copy.transform(copy.data), (std::vector<unsigned char>{3, 2, 1}));
    EXPECT_EQ(copy.telemetry.service, "files");
    EXPECT_EQ(copy.telemetry.eventName, "upload");
}

// Replaces the wall-clock and assertion hooks for one test.
class HookedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedNow = TimeUtils::overrideable::g_getNowFunc;
        savedAssert = teliq::overrideable::g_teliqAssertFunc;
        TimeUtils::overrideable::g_getNowFunc = [this] { return now; };
        teliq::overrideable::g_teliqAssertFunc
            = [this](const std::string&, int32_t, const std::string&, const std::string& expression,
                  const std::string&) { asserted.push_back(expression); };
    }
    void TearDown() override
    {
        TimeUtils::overrideable::g_getNowFunc = savedNow;
        teliq::overrideable::g_teliqAssertFunc = savedAssert;
    }

    long now = 1500000000000;
    std::vector<std::string> asserted;
    decltype(TimeUtils::overrideable::g_getNowFunc) savedNow;
    decltype(teliq::overrideable::g_teliqAssertFunc) savedAssert;
};

using NowHook = HookedClock;

TEST_F(NowHook, GetNowGoesThroughTheHook)
{
    now = 42;
    EXPECT_EQ(TimeUtils::getNowUTC(), 42);
    TimeUtils::overrideable::g_getNowFunc = nullptr;
    const long wall = TimeUtils::getNowUTC();
    EXPECT_GT(wall, 1500000000000);
    EXPECT_LT(wall, 32503680000000); // before the year 3000
}

using Limiter = HookedClock;

TEST_F(Limiter, OneRequestInFlightAndThirtySecondWindow)
{
    teliq::test::RegisteredSink log;
    Utils::ReqestsLimiter limiter;
    const teliq::guid a("00000000-0000-0000-0000-00000000000a");
    const teliq::guid b("00000000-0000-0000-0000-00000000000b");

    EXPECT_TRUE(limiter.testIfRequestAllowed(a));
    EXPECT_FALSE(limiter.testIfRequestAllowed(a));
    ASSERT_TRUE(log.sink->waitFor(
        "Ignoring request for an ID " + a.toTeliqString() + " as the request hasn't been processed yet"));
    // Pending stays pending however long it takes.
    now += 3600000;
    EXPECT_FALSE(limiter.testIfRequestAllowed(a));
    EXPECT_TRUE(limiter.testIfRequestAllowed(b));

    now -= 3600000;
    limiter.releasePendingState(a);
    now += 30000;
    EXPECT_FALSE(limiter.testIfRequestAllowed(a));
    ASSERT_TRUE(log.sink->waitFor(
        "Ignoring request for an ID " + a.toTeliqString() + " as the same ID was requested less than 30 secs ago."));
    now += 1;
    EXPECT_TRUE(limiter.testIfRequestAllowed(a));

    // A second release of an idle id changes nothing and reports nothing.
    limiter.releasePendingState(a);
    limiter.releasePendingState(a);
    EXPECT_TRUE(asserted.empty());
}

TEST_F(Limiter, ReleaseOfUnknownIdIsReported)
{
    Utils::ReqestsLimiter limiter;
    const teliq::guid never("00000000-0000-0000-0000-0000000000cc");
    limiter.releasePendingState(never);
    EXPECT_EQ(asserted, std::vector<std::string>{"it != mPendingRequests.end()"});
    // Still no entry: the first test is allowed.
    EXPECT_TRUE(limiter.testIfRequestAllowed(never));
}

TEST_F(Limiter, ConcurrentTestsAllowOne)
{
    Utils::ReqestsLimiter limiter;
    const teliq::guid id("00000000-0000-0000-0000-0000000000dd");
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                if (limiter.testIfRequestAllowed(id))
                    ++allowed;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(allowed.load(), 1);
}

} // namespace
