// The contact service against baselines measured in the same run, so the
// figures read as ratios:
// - 10,000 unknown contacts resolved through the contact service (batched
//   lookups at the stand-in's people directory over HTTPS, answers applied to
//   the model and the listeners told) against the same 200 requests of 50 ids
//   sent by a bare cpprestsdk client three at a time (goal: at most 1.3);
// - a local contact search over 50,000 contacts against a plain loop of
//   isPrefixWithSplit over the same names (goal: at most 1.5).
#include "core/network/NetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/network/tests/HttpTestSupport.h"
#include "core/people/ContactService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"
#include "localcloud/cpp/LocalCloud.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>

#include <condition_variable>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace {

constexpr int kUnknown = 10000;
constexpr int kLocal = 50000;

class QuietTelemetry : public ITelemetryService {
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
};

class BenchCore : public ICoreFramework, public std::enable_shared_from_this<BenchCore> {
public:
    void start()
    {
        store = IDataWarehouse::CreateInstance(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(shared_from_this())));
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(store); }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return teliq::handle<network::INetworkManager>(networkManager);
    }
    bool IsLoggedIn() override { return true; }

    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<QuietTelemetry> telemetry = std::make_shared<QuietTelemetry>();
    std::shared_ptr<IDataWarehouse> store;
    std::weak_ptr<network::INetworkManager> networkManager;
};

class SignedIn : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
};

// Counts the ids the listeners are told of.
class Counter : public IContactServiceCallback {
public:
    void onSelfUserAvailable(teliq::guid) override { }
    void onContactErrorHappened(teliq::guid, ContactError) override { }
    void onContactsChanged(const std::vector<teliq::guid>& ids) override
    {
        std::lock_guard lock(mutex);
        count += ids.size();
        condition.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::minutes(2), [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable condition;
    size_t count = 0;
};

struct Setup {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    std::shared_ptr<BenchCore> core = std::make_shared<BenchCore>();
    std::shared_ptr<SignedIn> auth;
    std::shared_ptr<network::NetworkManager> front;
    std::vector<teliq::guid> people;

    Setup()
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        core->start();
        auth = std::make_shared<SignedIn>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
        front->initNetworkManager();
        std::promise<int> signedIn;
        front->login("", network::AccessToken, [&signedIn](int code) { signedIn.set_value(code); });
        signedIn.get_future().wait_for(std::chrono::seconds(30));
        web::json::value body = web::json::value::object();
        body["count"] = web::json::value::number(kUnknown);
        const auto made = cloud.admin("POST", "/admin/people/seed", body);
        for (const auto& id : made.at("users").as_array())
            people.emplace_back(id.as_string());
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_ResolveUnknownContactsService(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state) {
        auto service
            = std::make_shared<ContactService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(s.core)));
        service->initService();
        auto counter = std::make_shared<Counter>();
        service->registerCallback(counter);
        for (const auto& id : s.people)
            service->getContact(id, true);
        if (!counter->waitFor(s.people.size()))
            state.SkipWithError("lookups did not complete");
    }
}

void BM_ResolveUnknownContactsBareClient(benchmark::State& state)
{
    auto& s = setup();
    web::http::client::http_client_config config;
    const std::string ca = s.cloud.caFile();
    config.set_ssl_context_callback([ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
    web::http::client::http_client client(s.cloud.baseUrl() + "/mirolt/v1/", config);
    std::vector<std::string> queries;
    for (size_t i = 0; i < s.people.size(); i += 50) {
        std::string ids;
        for (size_t j = i; j < std::min(i + 50, s.people.size()); ++j)
            ids += (ids.empty() ? "" : ",") + s.people[j].toTeliqString();
        queries.push_back("people/?showAllTypes=true&id=" + ids);
    }
    const std::string token = s.auth->token();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable condition;
        size_t next = 0, done = 0, failed = 0;
        std::function<void()> sendNext = [&] {
            size_t index;
            {
                std::lock_guard lock(mutex);
                if (next == queries.size())
                    return;
                index = next++;
            }
            web::http::http_request request(web::http::methods::GET);
            request.set_request_uri(queries[index]);
            request.headers().add("Authorization", "Bearer " + token);
            client.request(request)
                .then([](web::http::http_response response) { return response.extract_json(); })
                .then([&](pplx::task<web::json::value> body) {
                    bool ok = false;
                    try {
                        ok = body.get().has_field("items");
                    } catch (...) {
                    }
                    // The next request goes out before this one counts as
                    // done: the last count lets the waiting loop end, and
                    // with it the locals this continuation refers to.
                    sendNext();
                    std::lock_guard lock(mutex);
                    ++done;
                    failed += !ok;
                    condition.notify_all();
                });
        };
        for (int i = 0; i < 3; ++i)
            sendNext();
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return done == queries.size(); });
        if (failed)
            state.SkipWithError("bare requests failed");
    }
}

// 50,000 contacts with names of two words and addresses, in one model.
struct LocalSetup {
    std::shared_ptr<ContactService> service;
    std::vector<std::string> names;

    LocalSetup()
    {
        auto& s = setup();
        service
            = std::make_shared<ContactService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(s.core)));
        service->initService();
        static const char* first[]
            = {"Anna", "Bert", "Clara", "Dmitri", "Elena", "Farid", "Greta", "Hugo", "Ines", "Jonas", "Karin", "Liam"};
        static const char* last[] = {"Smith", "Nguyen", "Garcia", "Okafor", "Larsen", "Rossi", "Kowalski", "Tanaka",
            "Dubois", "Silva", "Novak", "Fischer", "Moreau"};
        std::vector<transport::AdapterParticipant> records;
        for (int i = 0; i < kLocal; ++i) {
            transport::AdapterParticipant p;
            p.id = teliq::guid::generateGuid();
            p.displayName = std::string(first[i % 12]) + " " + last[(i / 12) % 13] + std::to_string(i);
            p.email = "user" + std::to_string(i) + "@example.com";
            p.type = "person";
            names.push_back(p.displayName);
            records.push_back(std::move(p));
        }
        service->createOrUpdateContacts(records, false);
    }
};

LocalSetup& localSetup()
{
    static LocalSetup instance;
    return instance;
}

const std::string kQuery = "greta nov";

void BM_LocalSearchService(benchmark::State& state)
{
    auto& l = localSetup();
    for (auto _ : state) {
        size_t hits = 0;
        l.service->searchLocalContacts(kQuery, 0, 0, false, true, false,
            [&hits](const std::vector<SearchResult>& results, int64_t, bool) { hits = results.size(); });
        benchmark::DoNotOptimize(hits);
    }
}

void BM_LocalSearchPlainLoop(benchmark::State& state)
{
    auto& l = localSetup();
    for (auto _ : state) {
        size_t hits = 0;
        std::vector<HitPositionInfo> positions;
        for (const auto& name : l.names) {
            positions.clear();
            hits += StringUtils::isPrefixWithSplit(kQuery, name, positions, ".-_@");
        }
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_ResolveUnknownContactsService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ResolveUnknownContactsBareClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LocalSearchService)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LocalSearchPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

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
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, time] : reporter.times) {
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
    ratio("BM_ResolveUnknownContactsService", "BM_ResolveUnknownContactsBareClient", " (goal: at most 1.3)");
    ratio("BM_LocalSearchService", "BM_LocalSearchPlainLoop", " (goal: at most 1.5)");
    localcloud::LocalCloud::shutdownInstance();
    return 0;
}
