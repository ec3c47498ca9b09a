// The search service, each figure beside a baseline measured in the same run
// and printed at the end as a ratio:
// - one keystroke's local search (the room search over 10,000 rooms and the
//   message search of a keyed store of --messages messages, 1,000,000 by
//   default) through the search service, the conversation model and the
//   store, against a raw title loop of isPrefixWithSplit plus the raw FTS5
//   query on the same file (target within 1.5x);
// - merging 10 (and 100) server pages of 100 message hits into a session,
//   against a raw hash-set deduplication that builds the same hits and keeps
//   the returned ones (target within 2x per page at both sizes: no quadratic
//   growth).
// The store is generated once per run in a temporary folder, in one
// transaction.
//
//   search_bench [--messages=1000000] [benchmark flags]
#include "core/conversation/ConversationModel.h"
#include "core/conversation/SearchService.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <unordered_set>

namespace {

int gMessages = 1000000;
constexpr int kRooms = 10000;
constexpr auto kWait = std::chrono::seconds(600);
const std::string kUser = "6a1c0e55-7f3b-4c2d-9e8f-0a1b2c3d4e5f";
// A word of a quarter of the rooms' titles and of many messages.
const std::string kQuery = "budget";
constexpr uint32_t kRoomLimit = 20;
constexpr uint32_t kMessageLimit = 50;

teliq::guid idOf(uint32_t kind, uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
    return teliq::guid(std::string(text));
}

std::string wordOf(std::mt19937& random)
{
    static const std::vector<std::string> common{"meeting", "report", "design", "review", "launch", "budget"};
    if (random() % 4 == 0)
        return common[random() % common.size()];
    return "w" + std::to_string(random() % 20000);
}

const char* const kWords[] = {"Weekly", "Planning", "Design", "Review", "Sales", "Standup", "Budget", "Launch",
    "Support", "Roadmap", "Hiring", "Retro"};

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

class People : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        return std::make_shared<model::Contact>(id);
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
};

class Teams : public ITeamService {
public:
    void addRoomsToTeam(
        const std::shared_ptr<model::Team>&, const std::vector<std::shared_ptr<model::Conversation>>&, bool) override
    {
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
};

class NoTelemetry : public ITelemetryService {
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

// The conversation service as the search reaches it: the model's searches.
class Rooms : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        auto m = model.lock();
        return m ? m->getConversation(id) : nullptr;
    }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid&, const std::string&) override
    {
        return nullptr;
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
    void searchRoomsLocally(
        const std::string& query, int64_t startFrom, uint32_t limit, LocalSearchCallback callback) override
    {
        model.lock()->searchRooms(query, startFrom, limit, std::move(callback));
    }
    void searchMessagesLocally(const std::string& query, bool files, int64_t startFrom, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, LocalSearchCallback callback) override
    {
        model.lock()->searchMessages(query, files, startFrom, limit, modifiers, std::move(callback));
    }
    std::weak_ptr<model::ConversationModel> model;
};

class Core : public ICoreFramework {
public:
    explicit Core(std::string folder)
        : folder(std::move(folder))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
    std::string getDatabasePath() override { return folder; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return fileUtils; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return key; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override
    {
        key.assign(32, 0);
        std::random_device random;
        for (auto& byte : key)
            byte = static_cast<unsigned char>(random());
        return key;
    }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(people));
    }
    teliq::handle<ITeamService> getTeamService() override
    {
        return teliq::handle<ITeamService>(std::shared_ptr<ITeamService>(teams));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(rooms));
    }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(store); }

    std::string folder;
    std::vector<unsigned char> key;
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<NoTelemetry> telemetry = std::make_shared<NoTelemetry>();
    std::shared_ptr<People> people = std::make_shared<People>();
    std::shared_ptr<Teams> teams = std::make_shared<Teams>();
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>();
    std::shared_ptr<IDataWarehouse> store;
};

// A search service without a server: the merge benchmark feeds it replies.
class QuietSearchService : public SearchService {
public:
    using SearchService::SearchService;
    std::shared_ptr<ISearchAdapter> createAdapterInstance() override { return nullptr; }
};

// The signed-in store with its generated messages, the model with its
// rooms, a raw connection to the same file, and the search service.
struct Fixture {
    std::string folder;
    std::shared_ptr<Core> core;
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<SearchService> service;
    std::vector<std::string> titles;
    sqlite3* raw = nullptr;

    Fixture()
    {
        std::random_device device;
        folder = (std::filesystem::temp_directory_path() / ("teliq-search-bench-" + std::to_string(device()))).string();
        std::filesystem::create_directories(folder);
        core = std::make_shared<Core>(folder);
        const teliq::handle<ICoreFramework> handle{std::static_pointer_cast<ICoreFramework>(core)};
        core->store = std::make_shared<DataWarehouse>(handle, &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        std::promise<bool> started;
        core->store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        std::promise<bool> signedIn;
        core->store->init(kUser, [&](bool ready, bool) { signedIn.set_value(ready); });
        if (!started.get_future().get() || !signedIn.get_future().get())
            throw std::runtime_error("the store did not start");
        check(sqlite3_open((folder + "/" + kUser + "/teliq_persistent_store.db").c_str(), &raw), raw, "open");
        sqlite3_key(raw, core->key.data(), static_cast<int>(core->key.size()));
        sqlite3_busy_timeout(raw, 60000);
        generate();

        model = std::make_shared<model::ConversationModel>(handle);
        core->rooms->model = model;
        for (int i = 0; i < kRooms; ++i) {
            auto room = model->createConversation(0, 0);
            room->setConversationId(idOf(1, i));
            titles.push_back(std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] + " " + std::to_string(i));
            room->setTitle(titles.back());
            room->isTitleDecrypted = true;
            model->addConversationToMemory(room);
        }
        service = std::make_shared<QuietSearchService>(handle);
        service->initService();
    }
    ~Fixture()
    {
        service.reset();
        model.reset();
        sqlite3_close(raw);
        core->store->deinit();
        core->store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void exec(const std::string& sql) { check(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), raw, "exec"); }

    // The messages and their search rows, as the store keeps them, in one
    // transaction.
    void generate()
    {
        const auto start = std::chrono::steady_clock::now();
        std::mt19937 random(42);
        exec("BEGIN");
        sqlite3_stmt* message = nullptr;
        check(sqlite3_prepare_v2(raw,
                  "INSERT INTO Message (_id, MESSAGE_ID, CONVERSATION_ID, MESSAGE_PUBLISHED_TIME, MESSAGE_DATA, "
                  "ENCRYPTION_KEY_URL, IS_DECRYPTED, SENDER_ID, OBJECT_ID, MESSAGE_TYPE, HAS_CONTENT, "
                  "IS_SELF_MENTIONED, IS_FLAGGED, MESSAGE_AUX_INFO) VALUES (NULL, ?1, ?2, ?3, ?4, 'kms://key/1', 1, "
                  "?5, '', 1, 0, 0, 0, '')",
                  -1, &message, nullptr),
            raw, "prepare message");
        sqlite3_stmt* search = nullptr;
        check(sqlite3_prepare_v2(raw,
                  "INSERT INTO MessageSearch (rowid, MESSAGE_ID, CONVERSATION_ID, MESSAGE_PUBLISHED_TIME, "
                  "MESSAGE_DATA, HAS_CONTENT, SENDER_ID) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                  -1, &search, nullptr),
            raw, "prepare search");
        std::string text;
        for (int n = 0; n < gMessages; ++n) {
            text.clear();
            for (int w = 0; w < 8; ++w)
                text += (w ? " " : "") + wordOf(random);
            const std::string messageId = idOf(2, n).toTeliqString();
            const std::string roomId = idOf(1, n % kRooms).toTeliqString();
            const std::string sender = idOf(9, n % 1000).toTeliqString();
            const std::string markup = "<p>" + text + "</p>";
            const int64_t time = 1600000000000 + int64_t{n} * 1000;
            sqlite3_bind_text(message, 1, messageId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 2, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(message, 3, time);
            sqlite3_bind_text(message, 4, markup.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 5, sender.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(message), raw, "message");
            sqlite3_reset(message);
            sqlite3_bind_int64(search, 1, sqlite3_last_insert_rowid(raw));
            sqlite3_bind_text(search, 2, messageId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(search, 3, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(search, 4, time);
            sqlite3_bind_text(search, 5, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(search, 6, sender.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(search), raw, "search");
            sqlite3_reset(search);
        }
        sqlite3_finalize(message);
        sqlite3_finalize(search);
        exec("COMMIT");
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cerr << "Generated " << gMessages << " messages in " << seconds << " s\n";
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

std::map<std::string, double> gMedians;

// One keystroke: the room search and the message search of the typed text,
// through the search service, until the message hits are delivered.
void BM_Keystroke(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        size_t rooms = 0;
        f.service->search(
            SearchType::Room, "rooms", kQuery, kRoomLimit, true,
            [&rooms](std::string, std::vector<SearchResult> hits, bool, bool) { rooms = hits.size(); }, {}, true, 0, 3);
        std::promise<size_t> done;
        f.service->search(
            SearchType::Content, "messages", kQuery, kMessageLimit, true,
            [&done](std::string, std::vector<SearchResult> hits, bool, bool) { done.set_value(hits.size()); }, {}, true,
            0, 3);
        auto future = done.get_future();
        if (future.wait_for(kWait) != std::future_status::ready || future.get() != kMessageLimit || rooms == 0)
            state.SkipWithError("the keystroke's search failed");
    }
}

// The same work raw: the title loop and the FTS5 query the store runs.
void BM_KeystrokeRaw(benchmark::State& state)
{
    auto& f = fixture();
    const std::string sql = "SELECT *,highlight(MessageSearch, 4, '<.<!!>.>', '<!<..>!>') FROM MessageSearch WHERE "
                            "( HAS_CONTENT = 0 ) AND ( MessageSearch MATCH '\""
        + kQuery + "\"*' ) ORDER BY MESSAGE_PUBLISHED_TIME DESC LIMIT " + std::to_string(kMessageLimit);
    std::vector<HitPositionInfo> hits;
    for (auto _ : state) {
        int found = 0;
        for (const auto& title : f.titles) {
            hits.clear();
            found += StringUtils::isPrefixWithSplit(kQuery, title, hits, "");
        }
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(f.raw, sql.c_str(), -1, &statement, nullptr), f.raw, "search");
        uint32_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            ++rows;
        }
        sqlite3_finalize(statement);
        if (rows != kMessageLimit || found == 0)
            state.SkipWithError("the raw search failed");
    }
}

// Server pages of 100 message hits, each half new, half already returned.
struct Pages {
    std::vector<std::vector<transport::AdapterActivity>> pages;
    explicit Pages(int count)
    {
        const teliq::guid room = idOf(1, 0);
        uint64_t next = 0;
        for (int p = 0; p < count; ++p) {
            std::vector<transport::AdapterActivity> page;
            for (int i = 0; i < 100; ++i) {
                transport::AdapterActivity a;
                // Every other hit repeats one of the previous page.
                a.activityId = idOf(3, i % 2 && p > 0 ? next - 100 + i : next + i);
                a.conversationId = room;
                a.published = 1600000000000 - int64_t(next + i) * 1000;
                a.displayName = "budget report " + std::to_string(next + i);
                page.push_back(std::move(a));
            }
            next += 100;
            pages.push_back(std::move(page));
        }
    }
};

constexpr uint32_t kMergeLimit = 50;

void BM_MergePages(benchmark::State& state)
{
    const Pages input(static_cast<int>(state.range(0)));
    auto core = std::make_shared<Core>(std::string());
    auto service = std::make_shared<QuietSearchService>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
    service->initService();
    for (auto _ : state) {
        state.PauseTiming();
        service->closeSearchSession("f");
        service->searchServerForFiles("f", kMergeLimit, nullptr, {});
        state.ResumeTiming();
        size_t delivered = 0;
        for (const auto& page : input.pages)
            service->processServerSideResults("f", "", kMergeLimit, {}, page, {}, true,
                [&delivered](std::string, std::vector<SearchResult> hits, bool, bool) { delivered += hits.size(); });
        benchmark::DoNotOptimize(delivered);
    }
    state.counters["per_page"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(input.pages.size()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same merge raw: a hash set of the returned ids, the same hits built,
// a page of them handed over and kept, the rest held back.
void BM_MergePagesRaw(benchmark::State& state)
{
    const Pages input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_set<teliq::guid> returnedIds;
        std::vector<SearchResult> returned;
        std::vector<SearchResult> held;
        size_t delivered = 0;
        for (const auto& page : input.pages) {
            std::vector<SearchResult> fresh;
            fresh.reserve(page.size());
            for (const auto& a : page) {
                if (returnedIds.count(a.activityId))
                    continue;
                std::vector<HitPositionInfo> positions;
                StringUtils::isPrefixWithSplit("", a.displayName, positions, "");
                fresh.emplace_back(a.activityId, a.conversationId, FileHit, a.displayName, std::string(),
                    std::move(positions), std::vector<HitPositionInfo>());
            }
            std::vector<SearchResult> out;
            if (fresh.size() > kMergeLimit) {
                out.assign(fresh.begin(), fresh.begin() + kMergeLimit);
                for (const auto& hit : out) {
                    returnedIds.insert(hit.itemId);
                    returned.push_back(hit);
                }
                held.assign(fresh.begin() + kMergeLimit, fresh.end());
            } else {
                out = std::move(fresh);
            }
            delivered += out.size();
        }
        benchmark::DoNotOptimize(delivered);
        benchmark::DoNotOptimize(returned.data());
    }
}

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KeystrokeRaw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MergePages)
    ->ArgName("pages")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MergePagesRaw)
    ->ArgName("pages")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.aggregate_name == "median")
                gMedians[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)]
                    = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--messages=", 11) == 0) {
            gMessages = std::atoi(argv[i] + 11);
            continue;
        }
        rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [](const std::string& a, const std::string& b) {
        return gMedians.count(a) && gMedians.count(b) && gMedians[b] > 0 ? gMedians[a] / gMedians[b] : 0.0;
    };
    std::cout << "\nRatios (service / raw, medians), " << gMessages << " messages, " << kRooms << " rooms:\n"
              << "  one keystroke's local search:   " << ratio("BM_Keystroke", "BM_KeystrokeRaw")
              << " (target <= 1.5)\n"
              << "  merge of 10 pages of 100 hits:  " << ratio("BM_MergePages/pages:10", "BM_MergePagesRaw/pages:10")
              << " (target <= 2)\n"
              << "  merge of 100 pages of 100 hits: " << ratio("BM_MergePages/pages:100", "BM_MergePagesRaw/pages:100")
              << " (target <= 2)\n";
    benchmark::Shutdown();
    return 0;
}
