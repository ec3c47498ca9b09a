// The event channel's cost, beside a baseline measured in the same run:
// - throughput: a burst of events pushed by the stand-in, received by a
//   listener in this process through teliq-mac-halcyn and the shared-memory
//   channel, against the same burst read by a websocket client of this
//   process;
// - latency of one event from the push until it reaches the listener, the
//   same two ways; the p50 and p99 counters are in microseconds.
// The stand-in pushes each event through its admin call, from 4 threads, so
// the producer bounds both figures alike.
#include "core/eventchannel/HalcynProcess.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/containerstream.h>
#include <cpprest/ws_client.h>

#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class BenchCore : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return mTimers; }

private:
    std::shared_ptr<TimerManager> mTimers = std::make_shared<TimerManager>();
};

// Counts arrivals and remembers when the latest one came.
class Arrivals {
public:
    void arrived()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCount;
        mLast = Clock::now();
        mCondition.notify_all();
    }
    // Waits (bounded) until count events arrived in all; the time of the last.
    Clock::time_point waitFor(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait_for(lock, std::chrono::seconds(60), [&] { return mCount >= count; });
        return mLast;
    }
    uint64_t count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    uint64_t mCount = 0;
    Clock::time_point mLast;
};

class Receiver : public network::IHalcynManagerCallback {
public:
    explicit Receiver(Arrivals& arrivals)
        : mArrivals(arrivals)
    {
    }
    void onHalcynConnectionLost(const network::HalcynDisconnectReason&) override { }
    void onHalcynConnected() override { }
    void onFailedToCreateConnection(const network::HalcynResponse&) override { }
    void onHalcynEventArrived(const std::string& message) override
    {
        if (message.find("halcyn.buffer_state") == std::string::npos)
            mArrivals.arrived();
    }

private:
    Arrivals& mArrivals;
};

struct User {
    std::string id;
    std::string token;
};

User newUser(const std::string& name)
{
    auto& cloud = localcloud::LocalCloud::instance();
    static int counter = 0;
    const auto user
        = cloud.createUser(name + std::to_string(++counter) + "_" + std::to_string(getpid()) + "@example.com");
    return {user.at("id").as_string(), cloud.createToken(user.at("id").as_string()).accessToken};
}

std::string channelUrl()
{
    return "wss://127.0.0.1:" + std::to_string(localcloud::LocalCloud::instance().port())
        + "/v1/events?bufferStates=true";
}

web::json::value eventBody(const User& user, int number)
{
    web::json::value data = web::json::value::object();
    data["eventType"] = web::json::value::string("conversation.activity");
    data["number"] = web::json::value::number(number);
    data["text"] = web::json::value::string(std::string(512, 'x'));
    web::json::value event = web::json::value::object();
    event["data"] = data;
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user.id);
    body["event"] = event;
    return body;
}

void pushBurst(const User& user, int count)
{
    std::vector<std::thread> threads;
    std::atomic<int> next{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                localcloud::LocalCloud::instance().admin("POST", "/admin/events", eventBody(user, i));
        });
    }
    for (auto& thread : threads)
        thread.join();
}

// One way of receiving the user's events.
struct Path {
    virtual ~Path() = default;
    User user;
    Arrivals arrivals;
};

struct HelperPath : Path {
    std::shared_ptr<BenchCore> core = std::make_shared<BenchCore>();
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>(arrivals);
    std::shared_ptr<network::HalcynProcess> process;

    HelperPath()
    {
        user = newUser("bench_helper");
        network::setTrustedCaFile(localcloud::LocalCloud::instance().caFile());
        process = std::make_shared<network::HalcynProcess>(
            core, std::static_pointer_cast<network::IHalcynManagerCallback>(receiver));
        if (process->initialise() != 0)
            throw std::runtime_error("the helper did not start");
        process->connectToHalcyn(channelUrl(), user.token, "", "1.0", true);
        waitUntilAuthorised();
    }
    ~HelperPath() override { process->terminate(); }

    void waitUntilAuthorised()
    {
        // Pushes until one arrives: the connection is then authorised.
        for (int attempt = 0; attempt < 200 && arrivals.count() == 0; ++attempt) {
            localcloud::LocalCloud::instance().admin("POST", "/admin/events", eventBody(user, -1));
            arrivals.waitFor(1);
        }
    }
};

struct DirectPath : Path {
    std::unique_ptr<web::websockets::client::websocket_callback_client> client;

    DirectPath()
    {
        user = newUser("bench_direct");
        web::websockets::client::websocket_client_config config;
        const std::string caFile = localcloud::LocalCloud::instance().caFile();
        config.set_ssl_context_callback(
            [caFile](boost::asio::ssl::context& context) { context.load_verify_file(caFile); });
        client = std::make_unique<web::websockets::client::websocket_callback_client>(config);
        client->set_message_handler([this](const web::websockets::client::websocket_incoming_message& message) {
            concurrency::streams::container_buffer<std::string> buffer;
            message.body().read_to_end(buffer).get();
            if (buffer.collection().find("halcyn.buffer_state") == std::string::npos)
                arrivals.arrived();
        });
        client->connect(web::uri(channelUrl())).get();
        web::json::value data = web::json::value::object();
        data["token"] = web::json::value::string("Bearer " + user.token);
        web::json::value auth = web::json::value::object();
        auth["data"] = data;
        auth["id"] = web::json::value::string("bench");
        auth["type"] = web::json::value::string("authorization");
        web::websockets::client::websocket_outgoing_message message;
        message.set_utf8_message(auth.serialize());
        client->send(message).get();
        for (int attempt = 0; attempt < 200 && arrivals.count() == 0; ++attempt) {
            localcloud::LocalCloud::instance().admin("POST", "/admin/events", eventBody(user, -1));
            arrivals.waitFor(1);
        }
    }
    ~DirectPath() override { client->close().wait(); }
};

template <class P> void throughput(benchmark::State& state)
{
    P path;
    constexpr int kBurst = 500;
    uint64_t expected = path.arrivals.count();
    for (auto _ : state) {
        const auto start = Clock::now();
        pushBurst(path.user, kBurst);
        expected += kBurst;
        const auto last = path.arrivals.waitFor(expected);
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

template <class P> void latency(benchmark::State& state)
{
    P path;
    std::vector<double> samples;
    uint64_t expected = path.arrivals.count();
    for (auto _ : state) {
        const auto start = Clock::now();
        localcloud::LocalCloud::instance().admin("POST", "/admin/events", eventBody(path.user, 0));
        ++expected;
        const auto arrival = path.arrivals.waitFor(expected);
        const double micros = std::chrono::duration<double, std::micro>(arrival - start).count();
        samples.push_back(micros);
        state.SetIterationTime(micros / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}

void BM_Throughput_DirectWebsocket(benchmark::State& state)
{
    throughput<DirectPath>(state);
}
void BM_Throughput_ThroughHelper(benchmark::State& state)
{
    throughput<HelperPath>(state);
}
void BM_Latency_DirectWebsocket(benchmark::State& state)
{
    latency<DirectPath>(state);
}
void BM_Latency_ThroughHelper(benchmark::State& state)
{
    latency<HelperPath>(state);
}

BENCHMARK(BM_Throughput_DirectWebsocket)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput_ThroughHelper)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Latency_DirectWebsocket)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Latency_ThroughHelper)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
