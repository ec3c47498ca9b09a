// The room and message store against raw SQLite on the same keyed file: a
// store of --rooms rooms with --participants participants each and
// --messages messages, all in the full-text index, made once in a temporary
// folder. Printed at the end as ratios (store / raw) measured in this run.
//
//   room_store_bench [--rooms=2000] [--participants=50] [--messages=1000000] [benchmark flags]
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>

namespace {

int gRooms = 2000;
int gParticipants = 50;
int gMessages = 1000000;
constexpr auto kWait = std::chrono::seconds(600);
const std::string kUser = "6a1c0e55-7f3b-4c2d-9e8f-0a1b2c3d4e5f";

teliq::guid idOf(uint32_t kind, uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
    return teliq::guid(std::string(text));
}

// A vocabulary with a few common and many rare words.
std::string wordOf(std::mt19937& random)
{
    static const std::vector<std::string> common{"meeting", "report", "design", "review", "launch", "budget"};
    if (random() % 4 == 0)
        return common[random() % common.size()];
    return "w" + std::to_string(random() % 20000);
}

std::string sentence(std::mt19937& random)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += (i ? " " : "") + wordOf(random);
    return text;
}

class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        std::lock_guard lock(mutex);
        auto& contact = contacts[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& participants, bool) override
    {
        std::vector<std::shared_ptr<model::Contact>> result;
        for (const auto& participant : participants)
            result.push_back(getContact(participant.id, false));
        return result;
    }
    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
};

class Conversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        std::lock_guard lock(mutex);
        auto& room = rooms[id];
        if (!room)
            room = std::make_shared<model::Conversation>(id);
        return room;
    }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return messages; // kept out of memory, so every search reads its messages
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid& id, const std::string&) override
    {
        return getConversation(id);
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return 0; }
    bool isRetentionFeatureFlagEnabled() override { return true; }
    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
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
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(contacts));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(conversations));
    }

    std::string folder;
    std::vector<unsigned char> key;
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<NoTelemetry> telemetry = std::make_shared<NoTelemetry>();
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Conversations> conversations = std::make_shared<Conversations>();
};

class Warehouse : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    // Waits until every task queued so far (and those they queued) has run.
    void drain()
    {
        for (int i = 0; i < 2; ++i) {
            auto promise = std::make_shared<std::promise<void>>();
            auto future = promise->get_future();
            mUserDB->createDatabaseTask(
                "drain", [promise] { promise->set_value(); }, NORMAL, GENERAL_TASK);
            if (future.wait_for(kWait) != std::future_status::ready)
                throw std::runtime_error("the store did not finish in time");
        }
    }
};

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The signed-in store, its file made once, and a raw connection to it.
struct Fixture {
    std::string folder;
    std::shared_ptr<Core> core;
    std::shared_ptr<Warehouse> store;
    sqlite3* raw = nullptr;
    uint64_t nextMessage = 0;
    std::mt19937 random{42};

    Fixture()
    {
        std::random_device device;
        folder = (std::filesystem::temp_directory_path() / ("teliq-room-bench-" + std::to_string(device()))).string();
        std::filesystem::create_directories(folder);
        core = std::make_shared<Core>(folder);
        store = std::make_shared<Warehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        std::promise<bool> started;
        store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        std::promise<bool> signedIn;
        store->init(kUser, [&](bool ready, bool) { signedIn.set_value(ready); });
        if (!started.get_future().get() || !signedIn.get_future().get())
            throw std::runtime_error("the store did not start");
        store->drain();
        sqlite3_open((folder + "/" + kUser + "/teliq_persistent_store.db").c_str(), &raw);
        sqlite3_key(raw, core->key.data(), static_cast<int>(core->key.size()));
        sqlite3_busy_timeout(raw, 60000);
        generate();
    }
    ~Fixture()
    {
        sqlite3_close(raw);
        store->deinit();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void exec(const std::string& sql)
    {
        check(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), raw, sql.c_str());
    }

    // Rooms, people, participants and messages written straight into the
    // store's tables, each search row under its message's _id as the store
    // keeps them.
    void generate()
    {
        const auto start = std::chrono::steady_clock::now();
        exec("BEGIN");
        sqlite3_stmt* room = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO Conversation (CONVERSATION_ID, TITLE) VALUES (?, ?)", -1, &room, nullptr);
        sqlite3_stmt* participant = nullptr;
        sqlite3_prepare_v2(
            raw, "INSERT INTO Participant (CONVERSATION_ID, ACTOR_UUID) VALUES (?, ?)", -1, &participant, nullptr);
        for (int r = 0; r < gRooms; ++r) {
            const std::string roomId = idOf(1, r).toTeliqString();
            sqlite3_bind_text(room, 1, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(room, 2, ("Room " + std::to_string(r)).c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(room), raw, "room");
            sqlite3_reset(room);
            for (int p = 0; p < gParticipants; ++p) {
                sqlite3_bind_text(participant, 1, roomId.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(
                    participant, 2, idOf(9, (r * 7 + p) % (gRooms * 5)).toTeliqString().c_str(), -1, SQLITE_TRANSIENT);
                check(sqlite3_step(participant), raw, "participant");
                sqlite3_reset(participant);
            }
        }
        sqlite3_finalize(room);
        sqlite3_finalize(participant);
        exec("COMMIT");
        for (int done = 0; done < gMessages;) {
            const int batch = std::min(50000, gMessages - done);
            rawInsert(batch, false);
            done += batch;
        }
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cerr << "Generated " << gRooms << " rooms, " << gRooms * gParticipants << " participants and " << gMessages
                  << " messages in " << seconds << " s\n";
    }

    struct Row {
        teliq::guid roomId;
        teliq::guid messageId;
        int64_t time;
        std::string text;
    };

    std::vector<Row> nextRows(int count)
    {
        std::vector<Row> rows;
        rows.reserve(count);
        for (int i = 0; i < count; ++i, ++nextMessage)
            rows.push_back({idOf(1, nextMessage % gRooms), idOf(2, nextMessage),
                static_cast<int64_t>(1600000000000 + nextMessage * 1000), sentence(random)});
        return rows;
    }

    // The rows the store writes for these messages, in the store's order
    // (room by room), by prepared statements in one transaction.
    void rawInsert(std::vector<Row> rows)
    {
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.roomId < b.roomId; });
        exec("BEGIN");
        sqlite3_stmt* message = nullptr;
        check(sqlite3_prepare_v2(raw,
                  "INSERT OR REPLACE INTO Message (_id, MESSAGE_ID, CONVERSATION_ID, MESSAGE_PUBLISHED_TIME, "
                  "MESSAGE_DATA, ENCRYPTION_KEY_URL, IS_DECRYPTED, SENDER_ID, OBJECT_ID, MESSAGE_TYPE, HAS_CONTENT, "
                  "IS_SELF_MENTIONED, IS_FLAGGED, MESSAGE_AUX_INFO) VALUES (NULL, ?1, ?2, ?3, ?4, ?5, 1, ?6, '', 1, 0, "
                  "0, 0, '')",
                  -1, &message, nullptr),
            raw, "prepare message");
        sqlite3_stmt* search = nullptr;
        check(sqlite3_prepare_v2(raw,
                  "INSERT OR REPLACE INTO MessageSearch (rowid, MESSAGE_ID, CONVERSATION_ID, MESSAGE_PUBLISHED_TIME, "
                  "MESSAGE_DATA, HAS_CONTENT, SENDER_ID) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                  -1, &search, nullptr),
            raw, "prepare search");
        for (const auto& row : rows) {
            const std::string messageId = row.messageId.toTeliqString();
            const std::string roomId = row.roomId.toTeliqString();
            const std::string sender = idOf(9, row.time % 1000).toTeliqString();
            const std::string markup = "<p>" + row.text + "</p>";
            sqlite3_bind_text(message, 1, messageId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 2, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(message, 3, row.time);
            sqlite3_bind_text(message, 4, markup.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 5, "kms://key/1", -1, SQLITE_STATIC);
            sqlite3_bind_text(message, 6, sender.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(message), raw, "message");
            sqlite3_reset(message);
            sqlite3_bind_int64(search, 1, sqlite3_last_insert_rowid(raw));
            sqlite3_bind_text(search, 2, messageId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(search, 3, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(search, 4, row.time);
            sqlite3_bind_text(search, 5, row.text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(search, 6, sender.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(search), raw, "search");
            sqlite3_reset(search);
        }
        sqlite3_finalize(message);
        sqlite3_finalize(search);
        exec("COMMIT");
    }
    void rawInsert(int count, bool) { rawInsert(nextRows(count)); }

    IDataWarehouse::MessagesByRoom storeBatch(const std::vector<Row>& rows)
    {
        std::map<teliq::guid, std::vector<std::shared_ptr<model::Message>>> byRoom;
        for (const auto& row : rows) {
            byRoom[row.roomId].push_back(std::make_shared<model::Message>(model::NormalMessage, row.messageId,
                "<p>" + row.text + "</p>", model::RichText, std::make_shared<model::Contact>(idOf(9, row.time % 1000)),
                nullptr, "kms://key/1", row.time, true, false, false, false, std::vector<model::SharedContent>(), ""));
        }
        return {byRoom.begin(), byRoom.end()};
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

std::map<std::string, double> gMedians;

const std::string kWord = "budget";

void BM_SearchStore(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        std::promise<size_t> done;
        f.store->searchMessagesAsync(
            kWord, false, 50, 0, {}, [&](const std::vector<MessageSearchresult>& hits, long, const teliq::Result&) {
                done.set_value(hits.size());
            });
        auto future = done.get_future();
        if (future.wait_for(kWait) != std::future_status::ready || future.get() != 50)
            state.SkipWithError("search failed");
    }
}

void BM_SearchRaw(benchmark::State& state)
{
    auto& f = fixture();
    const std::string sql = "SELECT *,highlight(MessageSearch, 4, '<.<!!>.>', '<!<..>!>') FROM MessageSearch WHERE "
                            "( HAS_CONTENT = 0 ) AND ( MessageSearch MATCH '\""
        + kWord + "\"*' ) ORDER BY MESSAGE_PUBLISHED_TIME DESC LIMIT 50";
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(f.raw, sql.c_str(), -1, &statement, nullptr), f.raw, "search");
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            ++rows;
        }
        sqlite3_finalize(statement);
        if (rows != 50)
            state.SkipWithError("raw search failed");
    }
}

void BM_StoreBatch(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = f.nextRows(1000);
        state.ResumeTiming();
        f.store->storeMessagesAsync(f.storeBatch(rows));
        f.store->drain();
    }
}

void BM_StoreBatchRaw(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = f.nextRows(1000);
        state.ResumeTiming();
        f.rawInsert(rows);
    }
}

// 1,000 messages of two rooms go through the retention pass, and with them
// their search rows, mentions, flags and content through the triggers.
void BM_RetentionDelete1000(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const teliq::guid roomA = idOf(3, f.nextMessage), roomB = idOf(4, f.nextMessage);
        auto rows = f.nextRows(1000);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].roomId = i % 2 ? roomA : roomB;
        f.rawInsert(rows);
        std::vector<std::shared_ptr<model::Conversation>> rooms;
        for (const auto& id : {roomA, roomB}) {
            auto room = f.core->conversations->getConversation(id);
            room->setDataRetentionUrl("https://retention.test/0");
            rooms.push_back(room);
        }
        state.ResumeTiming();
        f.store->removeDataPastRetentionDateAsync(rooms);
        f.store->drain();
        state.PauseTiming();
        if (std::stoi([&] {
                sqlite3_stmt* statement = nullptr;
                sqlite3_prepare_v2(f.raw,
                    ("SELECT COUNT(*) FROM MessageSearch WHERE CONVERSATION_ID = '" + roomA.toTeliqString() + "'")
                        .c_str(),
                    -1, &statement, nullptr);
                sqlite3_step(statement);
                std::string count = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                sqlite3_finalize(statement);
                return count;
            }())
            != 0)
            state.SkipWithError("search rows survived");
        state.ResumeTiming();
    }
}

// The same delete, raw, with the same triggers.
void BM_RetentionDelete1000Raw(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const teliq::guid roomA = idOf(5, f.nextMessage), roomB = idOf(6, f.nextMessage);
        auto rows = f.nextRows(1000);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].roomId = i % 2 ? roomA : roomB;
        f.rawInsert(rows);
        state.ResumeTiming();
        f.exec("BEGIN");
        f.exec("DELETE FROM Message WHERE CONVERSATION_ID IN ('" + roomA.toTeliqString() + "', '"
            + roomB.toTeliqString() + "') AND MESSAGE_PUBLISHED_TIME < 9000000000000");
        f.exec("COMMIT");
    }
}

BENCHMARK(BM_SearchStore)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchRaw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreBatch)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoreBatchRaw)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RetentionDelete1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RetentionDelete1000Raw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Keeps the medians for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.aggregate_name == "median")
                gMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

bool takeFlag(const char* arg, const char* name, int& value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    value = std::atoi(arg + length + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0
            && (takeFlag(argv[i], "--rooms", gRooms) || takeFlag(argv[i], "--participants", gParticipants)
                || takeFlag(argv[i], "--messages", gMessages)))
            continue;
        rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [](const std::string& a, const std::string& b) {
        return gMedians.count(a) && gMedians.count(b) && gMedians[b] > 0 ? gMedians[a] / gMedians[b] : 0.0;
    };
    std::cout << "\nRatios (store / raw, medians), " << gMessages << " messages in " << gRooms << " rooms:\n"
              << "  search, first 50 hits:        " << ratio("BM_SearchStore", "BM_SearchRaw") << " (target <= 2)\n"
              << "  store 1,000 messages:         " << ratio("BM_StoreBatch", "BM_StoreBatchRaw")
              << " (target <= 1.5)\n"
              << "  retention delete of 1,000:    " << ratio("BM_RetentionDelete1000", "BM_RetentionDelete1000Raw")
              << " (absolute " << gMedians["BM_RetentionDelete1000"] << " ms, target < 1000 ms)\n";
    benchmark::Shutdown();
    return 0;
}
