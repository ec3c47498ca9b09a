// The HTTP client against baselines measured in the same run, on the local
// stand-in over HTTPS, so the figures read as ratios:
// - a REST round trip through HttpRequestManager against the same request on
//   a bare cpprestsdk client (goal: at most 1.2);
// - a 100 MB download to a file against curl on the same address (goal: at
//   most 1.5);
// - 200 small downloads started at once against the same 200 one after the
//   other (all must complete: the pool must not starve).
#include "core/network/HttpRequestManager.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/MicroServices.h"
#include "core/network/RestResponse.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>

using namespace network;

namespace {

constexpr size_t kLargeSize = 100 * 1024 * 1024;
constexpr int kSmallCount = 200;

class BenchAuthentication : public IAuthenticationManager {
public:
    explicit BenchAuthentication(std::string token)
        : mToken(std::move(token))
    {
    }
    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        web::http::oauth2::experimental::oauth2_config config(
            "client", "secret", "https://127.0.0.1/a", "https://127.0.0.1/t", "https://127.0.0.1/r");
        config.set_bearer_auth(true);
        return config;
    }
    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
    {
        return web::http::oauth2::experimental::oauth2_token(mToken);
    }
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(1); }

private:
    std::string mToken;
};

struct Setup {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    std::shared_ptr<MicroServices> services;
    std::shared_ptr<HttpRequestManager> manager;
    std::string token;
    std::string folder;

    Setup()
    {
        cloud.reset();
        setTrustedCaFile(cloud.caFile());
        auto user = cloud.createUser("bench@example.com").at("id").as_string();
        token = cloud.createToken(user).accessToken;
        services = std::make_shared<MicroServices>("");
        services->overrideMicroServices({{Conversation, cloud.baseUrl() + "/conversation/api/v1/"}});
        manager = std::make_shared<HttpRequestManager>(services, nullptr, std::make_shared<BenchAuthentication>(token),
            nullptr, std::make_shared<TimerManager>(), false, "bench");
        web::json::value answer = web::json::value::object();
        answer["path"] = web::json::value::string("/conversation/api/v1/ping");
        answer["status"] = 200;
        answer["body"] = web::json::value::string(R"({"ok":true})");
        answer["times"] = 0;
        cloud.addFailure(answer);
        std::vector<unsigned char> large(kLargeSize);
        for (size_t i = 0; i < large.size(); ++i)
            large[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
        cloud.putBlob("large.bin", large);
        std::vector<unsigned char> small(4096, 7);
        for (int i = 0; i < kSmallCount; ++i)
            cloud.putBlob("small" + std::to_string(i) + ".bin", small);
        folder = (std::filesystem::temp_directory_path() / ("teliq-net-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
    }
    ~Setup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

// Waits for the final call of a download; false when it failed or took longer than two minutes.
bool downloadToFile(HttpRequestManager& manager, const std::string& url, const std::string& path)
{
    auto done = std::make_shared<std::promise<bool>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    manager.downloadContentToFile(DataTransferRequest(url, path, {}, {}),
        [done, once](int, teliq::NamedBool<teliq::FinishedBoolTag> finished, const std::vector<unsigned char>&,
            const std::string&, const teliq::Result& result) {
            if ((finished || result.isError) && !once->exchange(true))
                done->set_value(!result.isError);
        });
    auto future = done->get_future();
    return future.wait_for(std::chrono::minutes(2)) == std::future_status::ready && future.get();
}

void BM_RestRoundTripClient(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        std::promise<bool> done;
        s.manager->httpRestRequest(RestRequest(GET, Conversation, "ping", web::json::value::null(), {}, {}),
            [&done](const RestResponse& response) { done.set_value(!response.errorHappened()); });
        if (!done.get_future().get())
            state.SkipWithError("request failed");
    }
}

void BM_RestRoundTripBareClient(benchmark::State& state)
{
    auto& s = setup();
    web::http::client::http_client_config config;
    const std::string ca = s.cloud.caFile();
    config.set_ssl_context_callback([ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
    config.set_max_redirects(0);
    web::http::client::http_client client(s.cloud.baseUrl() + "/conversation/api/v1/", config);
    for (auto _ : state) {
        web::http::http_request request(web::http::methods::GET);
        request.set_request_uri("ping");
        request.headers().add("Authorization", "Bearer " + s.token);
        auto response = client.request(request).get();
        auto body = response.extract_json().get();
        benchmark::DoNotOptimize(body);
        if (response.status_code() != 200)
            state.SkipWithError("request failed");
    }
}

void BM_Download100MBClient(benchmark::State& state)
{
    auto& s = setup();
    const std::string path = s.folder + "/client.bin";
    for (auto _ : state) {
        if (!downloadToFile(*s.manager, s.cloud.transferBaseUrl() + "/files/large.bin", path))
            state.SkipWithError("download failed");
    }
}

void BM_Download100MBCurl(benchmark::State& state)
{
    auto& s = setup();
    const std::string path = s.folder + "/curl.bin";
    const std::string command = "curl -s -f --cacert '" + s.cloud.caFile() + "' -o '" + path + "' '"
        + s.cloud.transferBaseUrl() + "/files/large.bin'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed (is curl installed?)");
    }
}

void BM_Parallel200Downloads(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        std::vector<std::future<bool>> results;
        std::mutex mutex;
        std::condition_variable condition;
        int finished = 0;
        int failed = 0;
        for (int i = 0; i < kSmallCount; ++i) {
            auto once = std::make_shared<std::atomic<bool>>(false);
            s.manager->downloadContentToMemory(
                DataTransferRequest(s.cloud.transferBaseUrl() + "/files/small" + std::to_string(i) + ".bin", {}, {}),
                [&, once](int, teliq::NamedBool<teliq::FinishedBoolTag> done, const std::vector<unsigned char>&,
                    const std::string&, const teliq::Result& result) {
                    if ((done || result.isError) && !once->exchange(true)) {
                        std::lock_guard<std::mutex> lock(mutex);
                        ++finished;
                        failed += result.isError ? 1 : 0;
                        condition.notify_all();
                    }
                });
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (!condition.wait_for(lock, std::chrono::minutes(2), [&] { return finished == kSmallCount; }))
            state.SkipWithError("parallel downloads did not complete: the pool starved");
        else if (failed > 0)
            state.SkipWithError("some parallel downloads failed");
    }
}

void BM_Sequential200Downloads(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        for (int i = 0; i < kSmallCount; ++i) {
            std::promise<bool> done;
            auto once = std::make_shared<std::atomic<bool>>(false);
            s.manager->downloadContentToMemory(
                DataTransferRequest(s.cloud.transferBaseUrl() + "/files/small" + std::to_string(i) + ".bin", {}, {}),
                [&done, once](int, teliq::NamedBool<teliq::FinishedBoolTag> finished, const std::vector<unsigned char>&,
                    const std::string&, const teliq::Result& result) {
                    if ((finished || result.isError) && !once->exchange(true))
                        done.set_value(!result.isError);
                });
            if (!done.get_future().get()) {
                state.SkipWithError("download failed");
                break;
            }
        }
    }
}

BENCHMARK(BM_RestRoundTripClient)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RestRoundTripBareClient)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Download100MBClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download100MBCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Parallel200Downloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sequential200Downloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, time] : t) {
            if (name.rfind(prefix, 0) == 0)
                return time;
        }
        return 0.0;
    };
    auto ratio = [&](const std::string& a, const std::string& b, const char* goal) {
        const double x = find(a);
        const double y = find(b);
        if (x > 0 && y > 0)
            std::cout << a << " / " << b << " = " << x / y << goal << "\n";
    };
    std::cout << "\nRatios\n";
    ratio("BM_RestRoundTripClient", "BM_RestRoundTripBareClient", " (goal: at most 1.2)");
    ratio("BM_Download100MBClient", "BM_Download100MBCurl", " (goal: at most 1.5)");
    ratio("BM_Parallel200Downloads", "BM_Sequential200Downloads", " (parallel against sequential)");
    localcloud::LocalCloud::shutdownInstance();
    return 0;
}
