// The HTTP client against the local stand-in over real HTTPS.
#include "HttpTestSupport.h"

#include "core/network/CertificateContext.h"
#include "core/network/CertificateTables.h"
#include "core/network/HttpRequest.h"
#include "core/network/NetworkTelemetry.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace network;
using namespace network::test;

namespace {

web::json::value rule(const std::string& path)
{
    web::json::value value = web::json::value::object();
    value["path"] = web::json::value::string(path);
    return value;
}

web::json::value jsonAnswer(const std::string& path, int status, const std::string& body, int times = 1)
{
    auto value = rule(path);
    value["status"] = status;
    value["body"] = web::json::value::string(body);
    value["times"] = times;
    return value;
}

web::json::value redirectAnswer(const std::string& path, int status, const std::string& location, int times = 1)
{
    auto value = rule(path);
    web::json::value redirect = web::json::value::object();
    redirect["status"] = status;
    redirect["location"] = web::json::value::string(location);
    value["redirect"] = redirect;
    value["times"] = times;
    return value;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    auto text = readFile(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The test CA's certificate as the certificate context decodes it.
cert::CertificateInfo caCertificate(const std::string& caFile)
{
    FILE* file = std::fopen(caFile.c_str(), "r");
    X509* ca = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    auto info = std::make_shared<cert::CertificateChainInfo>();
    int size = i2d_X509(ca, nullptr);
    std::vector<unsigned char> der(static_cast<size_t>(size));
    unsigned char* cursor = der.data();
    i2d_X509(ca, &cursor);
    X509_free(ca);
    info->certificateChain.push_back(der);
    cert::CertificateContext context(info);
    return context.certificates().at(0);
}

// The stand-in stops before the program exits.
class LocalCloudEnvironment : public ::testing::Environment {
public:
    void TearDown() override { localcloud::LocalCloud::shutdownInstance(); }
};
[[maybe_unused]] auto* const gLocalCloudEnvironment = ::testing::AddGlobalTestEnvironment(new LocalCloudEnvironment);

} // namespace

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            cloud = &localcloud::LocalCloud::instance();
        } catch (const std::exception& e) {
            GTEST_FAIL() << "the local stand-in is not available: " << e.what();
        }
        cloud->reset();
        setTrustedCaFile(cloud->caFile());
        services = std::make_shared<MicroServices>("");
        services->overrideMicroServices({{Conversation, cloud->baseUrl() + "/conversation/api/v1/"}});
        auth = std::make_shared<StandInAuthenticationManager>(*cloud);
        timers = std::make_shared<TimerManager>();
        manager = std::make_shared<HttpRequestManager>(services, nullptr, auth, nullptr, timers, false, "1.2.3");
        manager->setDeviceUrl("https://127.0.0.1/devices/d1");
        savedKnownRoots = cert::certificateKnownRoots;
        savedPins = cert::teliqPublicKeys;
        savedRand = teliq::overrideable::g_randFunc;
    }

    void TearDown() override
    {
        if (manager)
            manager->shutdown();
        manager.reset();
        cert::certificateKnownRoots = savedKnownRoots;
        cert::teliqPublicKeys = savedPins;
        teliq::overrideable::g_randFunc = savedRand;
        setTrustedCaFile("");
        for (const auto& path : files)
            std::remove(path.c_str());
    }

    RestRequest conversationGet(const std::string& action)
    {
        return RestRequest(GET, Conversation, action, web::json::value::null(), {}, {});
    }

    RestResponse rest(const RestRequest& request)
    {
        auto recorder = restRecorder();
        manager->httpRestRequest(request, restCallback(recorder));
        EXPECT_TRUE(recorder->waitFinal());
        EXPECT_EQ(recorder->finals(), 1);
        return recorder->last();
    }

    std::shared_ptr<Recorder<DownloadCall>> download(
        const std::string& url, const std::string& file = {}, DataTransferRequest::Transform transform = {})
    {
        auto recorder = std::make_shared<Recorder<DownloadCall>>();
        if (file.empty())
            manager->downloadContentToMemory(DataTransferRequest(url, transform, {}), downloadCallback(recorder));
        else
            manager->downloadContentToFile(DataTransferRequest(url, file, transform, {}), downloadCallback(recorder));
        EXPECT_TRUE(recorder->waitFinal());
        return recorder;
    }

    std::string tempFile(const std::string& name)
    {
        auto path = (std::filesystem::temp_directory_path() / ("teliq-net-" + std::to_string(::getpid()) + "-" + name))
                        .string();
        files.push_back(path);
        return path;
    }

    localcloud::LocalCloud* cloud = nullptr;
    std::shared_ptr<MicroServices> services;
    std::shared_ptr<StandInAuthenticationManager> auth;
    std::shared_ptr<TimerManager> timers;
    std::shared_ptr<HttpRequestManager> manager;
    std::vector<std::string> savedKnownRoots;
    std::vector<std::string> savedPins;
    std::function<int32_t(int32_t, int32_t, bool)> savedRand;
    std::vector<std::string> files;
};

TEST_F(HttpClientTest, JsonAnswerCarriesBodyHeadersAndTheCommonHeadersWithTheToken)
{
    auto answer = jsonAnswer("/conversation/api/v1/rooms", 201, R"({"items":[1,2]})");
    answer["headers"] = web::json::value::object();
    answer["headers"]["Content-Type"] = web::json::value::string("application/json; charset=utf-8");
    cloud->addFailure(answer);

    auto response = rest(conversationGet("rooms"));
    EXPECT_FALSE(response.errorHappened());
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.json().at("items").size(), 2u);
    EXPECT_FALSE(response.headers().empty());

    auto seen = cloud->requests("/conversation/api/v1/rooms");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + auth->token());
    EXPECT_EQ(seen[0].header("Norvane-Device-URL"), "https://127.0.0.1/devices/d1");
    EXPECT_EQ(seen[0].header("User-Agent"), "teliqmac/1.2.3");
    EXPECT_EQ(seen[0].header("TrackingID").rfind("CLIENT_", 0), 0u);
    EXPECT_EQ(manager->outstandingRequestCount(), 0u);
}

TEST_F(HttpClientTest, EveryRedirectKindIsFollowedToTheLocationAlone)
{
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        cloud->clearRequests();
        cloud->addFailure(redirectAnswer("/conversation/api/v1/old", status, "/moved/here?x=1"));
        cloud->addFailure(jsonAnswer("/moved/here", 200, R"({"ok":true})"));
        auto response = rest(conversationGet("old"));
        EXPECT_FALSE(response.errorHappened());
        EXPECT_TRUE(response.json().at("ok").as_bool());
        auto moved = cloud->requests("/moved");
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].path, "/moved/here");
        EXPECT_EQ(moved[0].query, "x=1");
    }
}

TEST_F(HttpClientTest, RedirectToAnotherHostCarriesNeitherTokenNorDeviceAddress)
{
    cloud->addFailure(redirectAnswer("/conversation/api/v1/avatar", 302, cloud->transferBaseUrl() + "/cdn/a.json"));
    cloud->addFailure(jsonAnswer("/cdn/a.json", 200, R"({"ok":true})"));
    auto response = rest(conversationGet("avatar"));
    EXPECT_FALSE(response.errorHappened());

    auto transfer = cloud->requests("/cdn/", "127.0.0.2");
    ASSERT_EQ(transfer.size(), 1u);
    EXPECT_FALSE(transfer[0].hasHeader("Authorization"));
    EXPECT_FALSE(transfer[0].hasHeader("Norvane-Device-URL"));
    EXPECT_TRUE(transfer[0].hasHeader("TrackingID"));
}

TEST_F(HttpClientTest, RedirectLoopEndsWithOneFailure)
{
    cloud->addFailure(redirectAnswer("/conversation/api/v1/loop", 302, "/conversation/api/v1/loop", 0));
    auto response = rest(conversationGet("loop"));
    EXPECT_TRUE(response.errorHappened());
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(cloud->requests("/conversation/api/v1/loop").size(), HttpRequestManager::kMaxRedirects + 1);
}

TEST_F(HttpClientTest, RedirectFromHttpsToHttpIsRefused)
{
    const std::string plain = "http://127.0.0.1:" + std::to_string(cloud->port()) + "/plain";
    cloud->addFailure(redirectAnswer("/conversation/api/v1/down", 307, plain));
    auto response = rest(conversationGet("down"));
    EXPECT_TRUE(response.errorHappened());
    EXPECT_EQ(response.status(), 307);
    EXPECT_TRUE(cloud->requests("/plain").empty());
}

TEST_F(HttpClientTest, UnauthorizedRefreshesTheTokenOnceAndResends)
{
    cloud->addFailure(jsonAnswer("/conversation/api/v1/me", 401, R"({"message":"expired"})"));
    cloud->addFailure(jsonAnswer("/conversation/api/v1/me", 200, R"({"id":"u"})"));
    const std::string before = auth->token();
    auto response = rest(conversationGet("me"));
    EXPECT_FALSE(response.errorHappened());
    EXPECT_EQ(auth->mRefreshes.load(), 1);
    auto seen = cloud->requests("/conversation/api/v1/me");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + before);
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + auth->token());
    EXPECT_NE(before, auth->token());
}

TEST_F(HttpClientTest, UnauthorizedAfterRefreshOrFailedRefreshEndsWithoutStatus)
{
    cloud->addFailure(jsonAnswer("/conversation/api/v1/me", 401, R"({"message":"no"})", 2));
    auto twice = rest(conversationGet("me"));
    EXPECT_TRUE(twice.errorHappened());
    EXPECT_EQ(twice.effectiveStatusCode(), 1503);

    auth->mFailRefresh = true;
    cloud->addFailure(jsonAnswer("/conversation/api/v1/me", 401, R"({"message":"no"})"));
    auto failed = rest(conversationGet("me"));
    EXPECT_TRUE(failed.errorHappened());
    EXPECT_EQ(failed.effectiveStatusCode(), 1503);
}

TEST_F(HttpClientTest, TooManyRequestsHandsRetryAfterToTheCaller)
{
    auto answer = rule("/conversation/api/v1/busy");
    answer["retry_after"] = 30;
    cloud->addFailure(answer);
    auto request = conversationGet("busy");
    request.retryable = true;
    auto response = rest(request);
    EXPECT_TRUE(response.errorHappened());
    EXPECT_EQ(response.status(), 429);
    EXPECT_EQ(response.retryAfter(), 30u);
    EXPECT_FALSE(response.retryable());
    EXPECT_EQ(cloud->requests("/conversation/api/v1/busy").size(), 1u);
}

TEST_F(HttpClientTest, RetryableGetIsRetriedAfterAServerFailure)
{
    teliq::overrideable::g_randFunc = [](int32_t, int32_t, bool) { return -1; };
    cloud->addFailure(jsonAnswer("/conversation/api/v1/flaky", 503, R"({"message":"down"})"));
    cloud->addFailure(jsonAnswer("/conversation/api/v1/flaky", 200, R"({"ok":true})"));
    auto request = conversationGet("flaky");
    request.retryable = true;
    auto response = rest(request);
    EXPECT_FALSE(response.errorHappened());
    EXPECT_EQ(cloud->requests("/conversation/api/v1/flaky").size(), 2u);
}

TEST_F(HttpClientTest, FailuresWithoutAResponse)
{
    // A dropped connection, then an address where nothing listens.
    auto drop = rule("/conversation/api/v1/dropped");
    drop["drop"] = web::json::value::boolean(true);
    cloud->addFailure(drop);
    auto dropped = rest(conversationGet("dropped"));
    EXPECT_TRUE(dropped.errorHappened());
    EXPECT_TRUE(dropped.retryable());
    EXPECT_FALSE(dropped.sslError());

    RestRequest nowhere(GET, "https://127.0.0.1:1/", "x", web::json::value::null(), {}, {});
    auto refused = rest(nowhere);
    EXPECT_TRUE(refused.errorHappened());
    EXPECT_TRUE(refused.retryable());
    EXPECT_FALSE(manager->hasSharedClient("https://127.0.0.1:1/"));

    auto post = RestRequest(POST, Conversation, "posted", web::json::value::object(), {}, {});
    post.retryable = true;
    cloud->addFailure(jsonAnswer("/conversation/api/v1/posted", 503, R"({"message":"down"})"));
    auto notRetried = rest(post);
    EXPECT_EQ(notRetried.status(), 503);
    EXPECT_EQ(cloud->requests("/conversation/api/v1/posted").size(), 1u);
}

TEST_F(HttpClientTest, PinningRefusesAKnownRootWithoutAMatchingPin)
{
    const auto ca = caCertificate(cloud->caFile());
    cert::certificateKnownRoots = {ca.mSha256};
    cert::teliqPublicKeys = {std::string(540, 'a')};
    cloud->addFailure(jsonAnswer("/conversation/api/v1/pinned", 200, R"({"ok":true})", 0));
    auto refused = rest(conversationGet("pinned"));
    EXPECT_TRUE(refused.errorHappened());
    EXPECT_TRUE(refused.sslError());
    EXPECT_TRUE(cloud->requests("/conversation/api/v1/pinned").empty());

    manager->clearSharedHTTPClients();
    cert::teliqPublicKeys = {ca.mPublicKey};
    auto accepted = rest(conversationGet("pinned"));
    EXPECT_FALSE(accepted.errorHappened());
}

TEST_F(HttpClientTest, WithoutTheTestCaTheStandInIsRefused)
{
    setTrustedCaFile("");
    auto response = rest(conversationGet("rooms"));
    EXPECT_TRUE(response.errorHappened());
    EXPECT_TRUE(response.sslError());
}

TEST_F(HttpClientTest, DownloadsWithAndWithoutLength)
{
    const auto blob = pattern(200000);
    cloud->putBlob("d.bin", blob);
    for (const std::string query : {"", "?chunked=1"}) {
        SCOPED_TRACE(query);
        auto recorder = download(cloud->baseUrl() + "/files/d.bin" + query);
        std::vector<unsigned char> received;
        for (const auto& call : recorder->calls())
            received.insert(received.end(), call.data.begin(), call.data.end());
        EXPECT_EQ(received, blob);
        EXPECT_EQ(recorder->finals(), 1);
        EXPECT_TRUE(recorder->last().finished);
        EXPECT_FALSE(recorder->last().result.isError);
        EXPECT_EQ(recorder->last().progress, 100);
        const auto calls = recorder->calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_LE(calls[calls.size() - 2].progress, query.empty() ? 99 : 100);
    }
}

TEST_F(HttpClientTest, DownloadToFileReplacesTheFileAndSendsNoTokenToTheTransferHost)
{
    const auto blob = pattern(300000, 3);
    cloud->putBlob("f.bin", blob);
    const auto path = tempFile("f.bin");
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(500000, 'x');
    }
    auto recorder = download(cloud->transferBaseUrl() + "/files/f.bin?sig=secret", path);
    EXPECT_FALSE(recorder->last().result.isError);
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_EQ(readBytes(path), blob);

    auto seen = cloud->requests("/files/f.bin", "127.0.0.2");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_FALSE(seen[0].hasHeader("Norvane-Device-URL"));
}

TEST_F(HttpClientTest, FailedDownloadsReportOnceAndLeaveNoFile)
{
    const auto path = tempFile("missing.bin");
    auto missing = download(cloud->baseUrl() + "/files/none.bin", path);
    EXPECT_EQ(missing->finals(), 1);
    EXPECT_EQ(missing->last().result.errorCode, 1001);
    EXPECT_EQ(missing->last().result.httpStatusCode, 404);
    EXPECT_FALSE(std::filesystem::exists(path));

    auto nowhere = download("https://127.0.0.1:1/files/x.bin");
    EXPECT_EQ(nowhere->last().result.errorCode, 1001);

    auto empty = std::make_shared<Recorder<DownloadCall>>();
    manager->downloadContentToMemory(DataTransferRequest("", {}, {}), downloadCallback(empty));
    ASSERT_EQ(empty->finals(), 1);
    EXPECT_EQ(empty->last().result.errorCode, 1510);
}

TEST_F(HttpClientTest, DownloadToMemoryThatLosesAPieceFails)
{
    cloud->putBlob("p.bin", pattern(150000));
    int pieces = 0;
    auto recorder = download(cloud->baseUrl() + "/files/p.bin", {}, [&pieces](const std::vector<unsigned char>& piece) {
        if (++pieces == 2)
            throw std::runtime_error("cannot decrypt");
        return piece;
    });
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_TRUE(recorder->last().result.isError);
}

TEST_F(HttpClientTest, DownloadFollowsRedirectsAndRefreshesTheTokenOnce)
{
    const auto blob = pattern(1000);
    cloud->putBlob("r.bin", blob);
    cloud->addFailure(redirectAnswer("/files/old.bin", 302, "r.bin"));
    cloud->addFailure(jsonAnswer("/files/r.bin", 401, R"({"message":"expired"})"));
    auto recorder = download(cloud->baseUrl() + "/files/old.bin");
    EXPECT_FALSE(recorder->last().result.isError);
    EXPECT_EQ(auth->mRefreshes.load(), 1);
    std::vector<unsigned char> received;
    for (const auto& call : recorder->calls())
        received.insert(received.end(), call.data.begin(), call.data.end());
    EXPECT_EQ(received, blob);

    cloud->addFailure(redirectAnswer("/files/loop.bin", 307, "/files/loop.bin", 0));
    auto loop = download(cloud->baseUrl() + "/files/loop.bin");
    EXPECT_TRUE(loop->last().result.isError);
    EXPECT_EQ(loop->finals(), 1);
    EXPECT_LE(cloud->requests("/files/loop.bin").size(), HttpRequestManager::kMaxRedirects + 1);
}

struct UploadCase {
    const char* name;
    size_t size;
    bool fromFile;
    bool transformed;
};

class UploadTest : public HttpClientTest, public ::testing::WithParamInterface<UploadCase> { };

TEST_P(UploadTest, StoresTheContentAndReportsOnce)
{
    const auto& param = GetParam();
    const auto content = pattern(param.size, 11);
    DataTransferRequest::Transform transform;
    auto expected = content;
    if (param.transformed) {
        transform = [](const std::vector<unsigned char>& block) {
            auto out = block;
            for (auto& b : out)
                b ^= 0x5a;
            return out;
        };
        expected = transform(content);
    }
    const std::string url = cloud->transferBaseUrl() + "/uploads/" + param.name + "?sig=secret";
    auto recorder = std::make_shared<Recorder<UploadCall>>();
    if (param.fromFile) {
        const auto path = tempFile(param.name);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
        manager->uploadContentFromFile(DataTransferRequest(url, path, transform, {}), uploadCallback(recorder));
    } else {
        manager->uploadContentFromMemory(DataTransferRequest(url, content, transform, {}), uploadCallback(recorder));
    }
    ASSERT_TRUE(recorder->waitFinal());
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_FALSE(recorder->last().result.isError);
    EXPECT_EQ(recorder->last().percent, 100);
    auto stored = cloud->getBlob(param.name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, expected);
    auto seen = cloud->requests(std::string("/uploads/") + param.name, "127.0.0.2");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
}

INSTANTIATE_TEST_SUITE_P(Uploads, UploadTest,
    ::testing::Values(UploadCase{"empty-file", 0, true, false}, UploadCase{"empty-memory", 0, false, false},
        UploadCase{"small-file", 1000, true, true}, UploadCase{"small-memory", 1000, false, true},
        UploadCase{"large-file", 3 * 1024 * 1024 + 17, true, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(HttpClientTest, UploadRefusedByTheServerFails)
{
    auto refusal = rule("/uploads/refused");
    refusal["status"] = 500;
    cloud->addFailure(refusal);
    auto recorder = std::make_shared<Recorder<UploadCall>>();
    manager->uploadContentFromMemory(
        DataTransferRequest(cloud->baseUrl() + "/uploads/refused", pattern(100), {}, {}), uploadCallback(recorder));
    ASSERT_TRUE(recorder->waitFinal());
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_TRUE(recorder->last().result.isError);
    EXPECT_EQ(recorder->last().result.httpStatusCode, 500);
}

TEST_F(HttpClientTest, FailedEncryptionNeverSendsThePlainFile)
{
    const auto content = pattern(400000, 5);
    const auto path = tempFile("secret.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    auto calls = std::make_shared<std::atomic<int>>(0);
    DataTransferRequest::Transform transform = [calls](const std::vector<unsigned char>& block) {
        if (++*calls >= 2)
            return std::vector<unsigned char>();
        auto out = block;
        for (auto& b : out)
            b = static_cast<unsigned char>(~b);
        return out;
    };
    auto recorder = std::make_shared<Recorder<UploadCall>>();
    manager->uploadContentFromFile(
        DataTransferRequest(cloud->baseUrl() + "/uploads/secret.bin", path, transform, {}), uploadCallback(recorder));
    ASSERT_TRUE(recorder->waitFinal());
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_TRUE(recorder->last().result.isError);
    EXPECT_FALSE(cloud->getBlob("secret.bin").has_value());
    for (const auto& seen : cloud->requests("/uploads/secret.bin")) {
        const std::string plainStart(content.begin(), content.begin() + 64);
        EXPECT_EQ(seen.body.find(plainStart), std::string::npos);
    }
}

TEST_F(HttpClientTest, ShutdownCancelsWhatIsInFlightAndRefusesNewCalls)
{
    auto slow = jsonAnswer("/conversation/api/v1/slow", 200, R"({"ok":true})");
    slow["delay_ms"] = 20000;
    cloud->addFailure(slow);
    auto recorder = restRecorder();
    manager->httpRestRequest(conversationGet("slow"), restCallback(recorder));
    // Without a proxy manager the client is made and the request sent before the call returns.
    EXPECT_EQ(manager->outstandingRequestCount(), 1u);
    manager->shutdown();
    EXPECT_EQ(manager->outstandingRequestCount(), 0u);
    manager->httpRestRequest(conversationGet("rooms"), restCallback(recorder));
    EXPECT_FALSE(recorder->waitFinal(std::chrono::seconds(2)));
}

// Requests that fail after their manager is gone: their errors are collected,
// so the program is not killed over an error nobody observed.
TEST_F(HttpClientTest, DestroyingTheManagerWithRequestsInFlightLeavesNoErrorUncollected)
{
    auto dropped = rule("/conversation/api/v1/dropped");
    dropped["delay_ms"] = 5000; // long enough that every request is still out when the manager goes
    dropped["drop"] = web::json::value::boolean(true);
    dropped["times"] = 0;
    cloud->addFailure(dropped);
    struct Finished {
        std::mutex mutex;
        std::condition_variable condition;
        int count = 0;
    };
    auto finished = std::make_shared<Finished>();
    const auto saved = network::overrideable::g_casablancaHttpRequestFunc;
    network::overrideable::g_casablancaHttpRequestFunc =
        [finished](const HttpClientPtr& client, const web::http::http_request& request,
            const CancellationSourcePtr& source, const HttpRequest& record, const ResponseContinuation& continuation) {
            defaultCasablancaHttpRequestFunc(
                client, request, source, record, [continuation, finished](pplx::task<web::http::http_response> task) {
                    continuation(task);
                    std::lock_guard<std::mutex> lock(finished->mutex);
                    ++finished->count;
                    finished->condition.notify_all();
                });
        };
    constexpr int kRequests = 3;
    auto recorder = restRecorder();
    for (int i = 0; i < kRequests; ++i)
        manager->httpRestRequest(conversationGet("dropped"), restCallback(recorder));
    EXPECT_EQ(manager->outstandingRequestCount(), static_cast<size_t>(kRequests));
    manager.reset();
    {
        std::unique_lock<std::mutex> lock(finished->mutex);
        EXPECT_TRUE(finished->condition.wait_for(lock, kWait, [&] { return finished->count == kRequests; }));
    }
    network::overrideable::g_casablancaHttpRequestFunc = saved;
    // The answers were for a manager that is gone.
    EXPECT_EQ(recorder->finals(), 0);
}

TEST_F(HttpClientTest, ACallbackThatThrowsIsCalledOnce)
{
    cloud->addFailure(jsonAnswer("/conversation/api/v1/rooms", 200, R"({"ok":true})"));
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto recorder = restRecorder();
    manager->httpRestRequest(conversationGet("rooms"), [calls, recorder](const RestResponse& response) {
        recorder->add(response, true);
        ++*calls;
        throw std::runtime_error("caller fault");
    });
    ASSERT_TRUE(recorder->waitFinal());
    // A second call would come from the same continuation, before this download's answer.
    cloud->putBlob("after.bin", pattern(10));
    download(cloud->baseUrl() + "/files/after.bin");
    EXPECT_EQ(calls->load(), 1);

    auto uploads = std::make_shared<Recorder<UploadCall>>();
    manager->uploadContentFromMemory(DataTransferRequest(cloud->baseUrl() + "/uploads/t.bin", pattern(10), {}, {}),
        [uploads](int percent, bool finished, const teliq::Result& result) {
            uploads->add(UploadCall{percent, finished, result}, finished);
            throw std::runtime_error("caller fault");
        });
    ASSERT_TRUE(uploads->waitFinal());
    EXPECT_EQ(uploads->finals(), 1);
    EXPECT_FALSE(uploads->last().result.isError);
}

TEST_F(HttpClientTest, AFifthTimedRetryUsesTheLastWait)
{
    // Waits of 0 or 1 second: the jitter takes the base wait back.
    teliq::overrideable::g_randFunc = [](int32_t, int32_t maximum, bool) { return -2 * maximum; };
    auto savedAssert = teliq::overrideable::g_teliqAssertFunc;
    auto asserted = std::make_shared<std::atomic<int>>(0);
    teliq::overrideable::g_teliqAssertFunc = [asserted](const std::string&, int32_t, const std::string&,
                                                 const std::string&, const std::string&) { ++*asserted; };
    cloud->addFailure(jsonAnswer("/conversation/api/v1/six", 503, R"({"message":"down"})", 0));

    auto rest = conversationGet("six");
    rest.retryable = true;
    HttpRequest request(false, services, rest);
    request.mUrlsToTry.assign(6, cloud->baseUrl() + "/conversation/api/v1/");
    auto recorder = restRecorder();
    manager->httpRestRequest(request, restCallback(recorder));
    ASSERT_TRUE(recorder->waitFinal());
    EXPECT_EQ(recorder->finals(), 1);
    EXPECT_EQ(recorder->last().status(), 503);
    EXPECT_EQ(cloud->requests("/conversation/api/v1/six").size(), 6u);
    EXPECT_GE(asserted->load(), 1);
    teliq::overrideable::g_teliqAssertFunc = savedAssert;
}

namespace {

// Records the text fields written into staged telemetry records.
class RecordingTelemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string&,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
    void updateString(const std::string& record, const std::string& id, const std::string& key,
        const std::string& value, bool flag) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        updates.push_back(record + "|" + id + "|" + key + "|" + value + "|" + (flag ? "1" : "0"));
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return updates;
    }

private:
    std::mutex mutex;
    std::vector<std::string> updates;
};

class TelemetryCore : public ICoreFramework {
public:
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
};

} // namespace

TEST_F(HttpClientTest, TransfersRecordTheirCdnTrackingId)
{
    auto core = std::make_shared<TelemetryCore>();
    auto networkTelemetry
        = std::make_shared<NetworkTelemetry>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    manager = std::make_shared<HttpRequestManager>(services, nullptr, auth, networkTelemetry, timers, false, "1.2.3");

    cloud->putBlob("t.bin", pattern(100));
    auto tagged = rule("/files/t.bin");
    tagged["headers"] = web::json::value::object();
    tagged["headers"]["X-Trans-Id"] = web::json::value::string("cdn-42");
    cloud->addFailure(tagged);

    const auto id = teliq::guid::generateGuid();
    auto recorder = std::make_shared<Recorder<DownloadCall>>();
    manager->downloadContentToMemory(
        DataTransferRequest(cloud->baseUrl() + "/files/t.bin", {}, DataTransferTelemetry{id, "files", "download"}),
        downloadCallback(recorder));
    ASSERT_TRUE(recorder->waitFinal());
    EXPECT_FALSE(recorder->last().result.isError);
    EXPECT_EQ(recorder->last().cdnId, "cdn-42");
    const auto updates = core->telemetry->all();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], "file_transfer_record|" + id.toTeliqString() + "|storage_tracking_id|cdn-42|0");
}
