// The presence service against baselines measured in the same run, so the
// figures read as ratios:
// - one refresh of 5,000 watched contacts: the stand-in's answers (fetched
//   once, replayed by the adapter) parsed, stored in the presence cache, told
//   to every watcher and the presence-text timer planned, against parsing the
//   same answers alone (goal: at most 3);
// - the same refresh of 5,000 against 1,000 watched contacts (goal: at most
//   6; the timer is planned about once per refresh, not after every batch).
#include "core/model/Contact.h"
#include "core/model/IContactService.h"
#include "core/network/NetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/network/tests/HttpTestSupport.h"
#include "core/people/PresenceAdapter.h"
#include "core/people/PresenceService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ssl.hpp>

#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>

namespace {

constexpr int kMany = 5000;
constexpr int kFew = 1000;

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

// Every id is a user of the directory.
class Users : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        std::lock_guard lock(mMutex);
        auto& contact = mContacts[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    teliq::guid getSelfContactId() override { return self; }
    teliq::guid self = teliq::guid::generateGuid();

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> mContacts;
};

// The real timer manager, counting the timers armed.
class CountingTimers : public TimerManager {
public:
    using TimerManager::create;
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        const uint64_t id = TimerManager::create(delayMs, periodMs, std::move(callback));
        std::lock_guard lock(mutex);
        ++armed;
        condition.notify_all();
        return id;
    }
    std::mutex mutex;
    std::condition_variable condition;
    uint64_t armed = 0;
};

class BenchCore : public ICoreFramework, public std::enable_shared_from_this<BenchCore> {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(users));
    }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        const std::string value = key == "user-presence-enabled" ? "True" : "true";
        if (callback)
            callback(value, 0);
        return value;
    }
    bool IsLoggedIn() override { return true; }

    std::shared_ptr<CountingTimers> timers = std::make_shared<CountingTimers>();
    std::shared_ptr<QuietTelemetry> telemetry = std::make_shared<QuietTelemetry>();
    std::shared_ptr<Users> users = std::make_shared<Users>();
};

// The stand-in's answers, by the first id of their batch.
using Answers = std::map<teliq::guid, std::string>;

// Answers each fetch from the recorded answers, parsed as the real adapter
// parses them, on the caller's thread.
class ReplayAdapter : public transport::IPresenceAdapter {
public:
    explicit ReplayAdapter(const Answers& answers)
        : mAnswers(answers)
    {
    }
    void onHalcynEventArrived(const web::json::value&) override { }
    void getPresences(const std::vector<teliq::guid>& ids, PresencesCallback completion) override
    {
        std::vector<transport::AdapterPresence> records;
        auto found = ids.empty() ? mAnswers.end() : mAnswers.find(ids.front());
        if (found == mAnswers.end()) {
            completion(records, true);
            return;
        }
        transport::PresenceAdapter::parseResponse(web::json::value::parse(found->second), records);
        completion(records, false);
    }
    void subscribe(const std::vector<teliq::guid>&, PresencesCallback completion) override { completion({}, false); }
    void setPresence(
        const teliq::guid&, transport::PresenceState, uint64_t, int64_t, std::function<void(bool)>) override
    {
    }

private:
    const Answers& mAnswers;
};

class ReplayService : public PresenceService {
public:
    ReplayService(teliq::handle<ICoreFramework> core, const Answers& answers)
        : PresenceService(std::move(core))
        , mAnswers(answers)
    {
    }
    std::shared_ptr<transport::IPresenceAdapter> createAdapterInstance() override
    {
        return std::make_shared<ReplayAdapter>(mAnswers);
    }

private:
    const Answers& mAnswers;
};

// Counts the watch calls with a known presence.
struct Watchers {
    std::mutex mutex;
    std::condition_variable condition;
    size_t told = 0;
    void add()
    {
        std::lock_guard lock(mutex);
        ++told;
        condition.notify_all();
    }
};

// Users with presence at the stand-in, and its answers to their fetches in
// batches of 50 in ascending id order, as the batcher asks.
struct Recorded {
    std::vector<teliq::guid> people;
    Answers answers;
    std::vector<std::string> texts;
};

Recorded record(int count)
{
    auto& cloud = localcloud::LocalCloud::instance();
    web::json::value body = web::json::value::object();
    body["count"] = web::json::value::number(count);
    body["presence"] = web::json::value::boolean(true);
    Recorded out;
    const auto made = cloud.admin("POST", "/admin/people/seed", body);
    for (const auto& id : made.at("users").as_array())
        out.people.emplace_back(id.as_string());
    std::sort(out.people.begin(), out.people.end());

    const std::string token = cloud.createToken(out.people.front().toTeliqString()).accessToken;
    web::http::client::http_client_config config;
    const std::string ca = cloud.caFile();
    config.set_ssl_context_callback([ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
    web::http::client::http_client client(cloud.baseUrl() + "/oltrin/api/v1/", config);
    for (size_t i = 0; i < out.people.size(); i += PresenceBatcher::kBatchSize) {
        web::json::value subjects = web::json::value::array();
        for (size_t j = i; j < std::min(i + PresenceBatcher::kBatchSize, out.people.size()); ++j)
            subjects[j - i] = web::json::value::string(out.people[j].toTeliqString());
        web::json::value request = web::json::value::object();
        request["subjects"] = subjects;
        web::http::http_request post(web::http::methods::POST);
        post.set_request_uri("compositions");
        post.headers().add("Authorization", "Bearer " + token);
        post.set_body(request);
        const std::string text = client.request(post).get().extract_string().get();
        out.answers[out.people[i]] = text;
        out.texts.push_back(text);
    }
    return out;
}

Recorded& recorded(int count)
{
    static std::map<int, Recorded> cache;
    auto found = cache.find(count);
    if (found == cache.end())
        found = cache.emplace(count, record(count)).first;
    return found->second;
}

void BM_PresenceRefresh(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto& data = recorded(count);
    auto core = std::make_shared<BenchCore>();
    auto service = std::make_shared<ReplayService>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), data.answers);
    service->initService();
    auto watchers = std::make_shared<Watchers>();
    auto watches = service->startWatching(data.people, [watchers](const model::Presence& presence) {
        if (presence.state != model::Unknown)
            watchers->add();
    });
    for (auto _ : state) {
        state.PauseTiming();
        service->presenceModel()->clear();
        uint64_t armedBefore;
        {
            std::lock_guard lock(watchers->mutex);
            watchers->told = 0;
        }
        {
            std::lock_guard lock(core->timers->mutex);
            armedBefore = core->timers->armed;
        }
        state.ResumeTiming();
        service->refreshPresences();
        {
            std::unique_lock lock(watchers->mutex);
            if (!watchers->condition.wait_for(
                    lock, std::chrono::minutes(1), [&] { return watchers->told >= data.people.size(); }))
                state.SkipWithError("not every watcher was told");
        }
        // The presence-text timer is planned once the batches are stored.
        std::unique_lock lock(core->timers->mutex);
        if (!core->timers->condition.wait_for(
                lock, std::chrono::minutes(1), [&] { return core->timers->armed > armedBefore + 1; }))
            state.SkipWithError("the presence-text timer was not planned");
    }
}

void BM_PresenceParseAlone(benchmark::State& state)
{
    auto& data = recorded(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        size_t parsed = 0;
        for (const auto& text : data.texts) {
            std::vector<transport::AdapterPresence> records;
            transport::PresenceAdapter::parseResponse(web::json::value::parse(text), records);
            parsed += records.size();
        }
        benchmark::DoNotOptimize(parsed);
    }
}

BENCHMARK(BM_PresenceRefresh)->Arg(kMany)->Arg(kFew)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PresenceParseAlone)->Arg(kMany)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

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
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    network::setTrustedCaFile(cloud.caFile());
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
        const double x = find(a + "/");
        const double y = find(b + "/");
        if (x > 0 && y > 0)
            std::cout << a << " / " << b << " = " << x / y << goal << "\n";
    };
    const std::string many = "/" + std::to_string(kMany);
    const std::string few = "/" + std::to_string(kFew);
    std::cout << "\nRatios\n";
    ratio("BM_PresenceRefresh" + many, "BM_PresenceParseAlone" + many, " (goal: at most 3)");
    ratio("BM_PresenceRefresh" + many, "BM_PresenceRefresh" + few, " (goal: at most 6)");
    localcloud::LocalCloud::shutdownInstance();
    return 0;
}
