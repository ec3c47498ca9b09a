// From the framework's creation to "logged_in" for a returning user against
// the local stand-in, split into its steps (store open, token refresh,
// registration, then the event channel and the key-service channel), each
// as time since the start. The baseline is one bare HTTPS request to the
// stand-in on a new connection, so the figures read as multiples of it.
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/framework/CoreFramework.h"
#include "core/framework/CoreFrameworkCallbacks.h"
#include "core/framework/ServiceSettings.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RootLogger.h"
#include "localcloud/cpp/LocalCloud.h"

#include <benchmark/benchmark.h>
#include <cpprest/http_client.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The first time each marker was seen, by log line or notification.
class Marks : public teliq::Logger, public callbacks::CoreFramework {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        static const std::vector<std::pair<std::string, std::string>> markers = {
            {"/v1/region", "token"},
            {"Received response from GOLTRY", "registration"},
            {"Signed in.", "logged_in"},
            {"Key-service channel negotiated.", "keys"},
        };
        for (const auto& [text, name] : markers) {
            if (components.message.find(text) != std::string::npos)
                mark(name);
        }
    }
    void onFeatureFlagsUpdated() override { }
    void onDataWarehouseInitialized() override { mark("store"); }
    void onHalcynStateChanged(HalcynState state) override
    {
        if (state == HalcynStateConnected)
            mark("channel");
    }
    void mark(const std::string& name)
    {
        std::lock_guard lock(mMutex);
        mTimes.emplace(name, Clock::now());
        mSignal.notify_all();
    }
    bool waitFor(const std::vector<std::string>& names)
    {
        std::unique_lock lock(mMutex);
        return mSignal.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& name : names) {
                if (!mTimes.count(name))
                    return false;
            }
            return true;
        });
    }
    double since(const std::string& name, Clock::time_point start)
    {
        std::lock_guard lock(mMutex);
        auto it = mTimes.find(name);
        return it == mTimes.end() ? -1 : std::chrono::duration<double, std::milli>(it->second - start).count();
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mTimes.clear();
    }

private:
    std::mutex mMutex;
    std::condition_variable mSignal;
    std::map<std::string, Clock::time_point> mTimes;
};

std::string gRoot;
ServiceSettings gSettings;
std::shared_ptr<Marks> gMarks;

std::string dataFolder()
{
    return gRoot + "/data/Norvane Teliq";
}

std::shared_ptr<CoreFramework> start()
{
    auto framework = std::make_shared<CoreFramework>();
    framework->registerCallback(gMarks);
    if (!framework->init("1.2.3", "Linux", "en", "bench", dataFolder(), {}, "", gSettings.goltryUrl, nullptr, ""))
        return nullptr;
    gSettings.apply(*framework->getNetworkManager().get_shared());
    return framework;
}

void BM_StartToLoggedIn(benchmark::State& state)
{
    std::map<std::string, double> sums;
    for (auto _ : state) {
        gMarks->clear();
        const auto began = Clock::now();
        auto framework = start();
        if (!framework) {
            state.SkipWithError("start-up failed");
            return;
        }
        framework->attemptToLogin([](bool, bool) {});
        if (!gMarks->waitFor({"store", "token", "registration", "logged_in", "channel", "keys"})) {
            state.SkipWithError("sign-in did not finish");
            return;
        }
        const double loggedIn = gMarks->since("logged_in", began);
        state.SetIterationTime(loggedIn / 1000.0);
        for (const char* step : {"store", "token", "registration", "logged_in", "channel", "keys"})
            sums[step] += gMarks->since(step, began);
        framework->exit(false);
    }
    for (const auto& [step, sum] : sums)
        state.counters[step + std::string("_ms")] = sum / static_cast<double>(state.iterations());
}

void BM_BareHttpsRequest(benchmark::State& state)
{
    for (auto _ : state) {
        const web::uri uri(gSettings.regionUrl);
        web::http::client::http_client_config config;
        network::configureTls(config, uri.host(), nullptr);
        web::http::client::http_client client(uri.authority(), config);
        client.request(web::http::methods::GET, uri.resource().to_string()).get().extract_string().get();
    }
}

BENCHMARK(BM_StartToLoggedIn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_BareHttpsRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/teliq-framework-bench-XXXXXX";
    gRoot = ::mkdtemp(pattern);
    ::setenv("HOME", gRoot.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (gRoot + "/data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (gRoot + "/state").c_str(), 1);
    std::filesystem::create_directories(gRoot + "/data");
    benchmark::Initialize(&argc, argv);
    teliq::RootLogger::sharedInstance()->configLogger(gRoot + "/state/TeliqMacDesktop", 100, false, true);
    network::installHalcynConnectionManagerFactory();
    gMarks = std::make_shared<Marks>();
    teliq::RootLogger::sharedInstance()->registerLogger(gMarks);
    auto& cloud = localcloud::LocalCloud::instance();
    std::string error;
    if (!ServiceSettings::parse(cloud.settings().serialize(), gSettings, error)) {
        std::cerr << "settings: " << error << std::endl;
        return 1;
    }
    gSettings.applyGlobal();
    {
        // The user signs in once; every measured run is a returning user's start.
        const std::string email = "bench@example.com";
        cloud.createUser(email);
        auto framework = start();
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
        int code = -1;
        framework->login(readAuthorizationCode(framework->getAuthorizationUrl(email)), email, [&](int result) {
            std::lock_guard lock(mutex);
            code = result;
            done = true;
            signal.notify_all();
        });
        std::unique_lock lock(mutex);
        signal.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
        lock.unlock();
        if (code != 0 || !gMarks->waitFor({"keys"})) {
            std::cerr << "first sign-in failed: " << code << std::endl;
            return 1;
        }
        framework->exit(false);
    }
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto signedIn = reporter.times.find("BM_StartToLoggedIn/iterations:5/manual_time");
    const auto bare = reporter.times.find("BM_BareHttpsRequest/iterations:20/real_time");
    if (signedIn != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::cout << "start to logged_in / one bare HTTPS request: " << signedIn->second / bare->second << std::endl;
    teliq::RootLogger::sharedInstance()->unregisterLogger(gMarks);
    localcloud::LocalCloud::shutdownInstance();
    std::error_code ignored;
    std::filesystem::remove_all(gRoot, ignored);
    return 0;
}
