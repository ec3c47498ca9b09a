// The rooms and sync managers, each figure beside a baseline of the same run:
// - merging 2,000 rooms of 20 activities (parsing, the rooms manager's merge
//   into the model, and the store writes of rooms, people and messages, waited
//   for) against parsing the same JSON and inserting the same rows into a
//   keyed SQLite file in one transaction (goal: within 3x). The rooms carry
//   plain titles and decrypted messages, so no key work is measured;
// - a full initial sync of 2,000 rooms from the local stand-in, reporting its
//   time and the number of requests it made.
#include "core/conversation/ConversationParser.h"
#include "core/conversation/tests/SyncTestSupport.h"
#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/runtime/TimeUtils.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>

namespace {

constexpr int kRooms = 2000;
constexpr int kActivities = 20;

// Milliseconds of the timed part of each benchmark's last round, for the ratios.
std::map<std::string, double> gMs;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string guidText()
{
    return teliq::guid::generateGuid().toTeliqString();
}

std::string person(const std::string& id)
{
    return R"({"objectType": "person", "id": ")" + id
        + R"(", "displayName": "Some Person", "emailAddress": "some.person@example.com", "type": "PERSON"})";
}

std::string iso(int64_t ms)
{
    return TimeUtils::fromUnixEpochToZulu(ms);
}

// A room list as the service sends it: plain titles, two people, posts.
std::string roomList(const std::string& self)
{
    int64_t published = 1700000000000;
    std::string text = R"({"items": [)";
    for (int r = 0; r < kRooms; ++r) {
        const std::string id = guidText();
        const std::string peer = guidText();
        if (r)
            text += ",";
        text += R"({"objectType": "conversation", "id": ")" + id + R"(", "displayName": "Room )" + std::to_string(r)
            + R"(", "published": ")" + iso(published) + R"(", "lastReadableActivityDate": ")"
            + iso(published + kActivities * 1000) + R"(", "tags": ["JOINED"], "participants": {"items": [)"
            + person(self) + "," + person(peer) + R"(]}, "activities": {"items": [)";
        for (int a = 0; a < kActivities; ++a) {
            published += 1000;
            if (a)
                text += ",";
            text += R"({"objectType": "activity", "id": ")" + guidText() + R"(", "verb": "post", "published": ")"
                + iso(published) + R"(", "actor": )" + person(a % 2 ? self : peer)
                + R"(, "object": {"objectType": "comment", "displayName": "message )" + std::to_string(a)
                + R"("}, "target": {"objectType": "conversation", "id": ")" + id + R"("}})";
        }
        text += "]}}";
    }
    return text + "]}";
}

// Fetched posts become decrypted plain messages of the room.
class PlainMessages : public IConversationMessageManager {
public:
    explicit PlainMessages(std::weak_ptr<model::IConversationModel> model)
        : mModel(std::move(model))
    {
    }
    void init() override { }
    std::vector<std::shared_ptr<model::Message>> addFetchedActivities(const std::shared_ptr<model::Conversation>& room,
        const std::vector<transport::AdapterActivity>& activities, bool) override
    {
        std::vector<std::shared_ptr<model::Message>> messages;
        messages.reserve(activities.size());
        for (const auto& activity : activities) {
            auto message = std::make_shared<model::Message>(model::NormalMessage, activity.activityId,
                activity.displayName, model::RichText, std::make_shared<model::Contact>(activity.actor.id), nullptr,
                std::string(), activity.published, true, false, false, false, std::vector<model::SharedContent>(), "");
            messages.push_back(message);
        }
        return mModel.lock()->addMessagesToConversation(room, messages, false, false, {}, {}, false);
    }

private:
    std::weak_ptr<model::IConversationModel> mModel;
};

struct MergeWorld {
    mgrtest::Session session;
    std::unique_ptr<synctest::SyncWorld> world;

    MergeWorld()
    {
        session.signIn(false);
        world = std::make_unique<synctest::SyncWorld>(session);
        // The merge's own message manager: plain, decrypted messages.
        world->factory->messages = std::make_shared<PlainMessages>(world->model);
    }
    // Waits until the store has done everything queued so far.
    void drainStore()
    {
        std::promise<void> done;
        session.core->store->setValue(
            "_benchKey_", "_benchValue_", false, [&] { done.set_value(); }, false);
        done.get_future().wait();
    }
};

void BM_ParseAndRawInsertBaseline(benchmark::State& state)
{
    const std::string self = guidText();
    const auto folder = std::filesystem::temp_directory_path() / ("teliq-sync-bench-" + guidText());
    std::filesystem::create_directories(folder);
    const std::vector<unsigned char> key(32, 9);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = roomList(self);
        const auto path = (folder / (guidText() + ".db")).string();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_key_v2(db, nullptr, key.data(), int(key.size()));
        sqlite3_exec(db,
            "CREATE TABLE rooms (id TEXT PRIMARY KEY, title TEXT, readable INTEGER);"
            "CREATE TABLE people (room TEXT, person TEXT, PRIMARY KEY (room, person));"
            "CREATE TABLE messages (id TEXT PRIMARY KEY, room TEXT, sender TEXT, text TEXT, published INTEGER);",
            nullptr, nullptr, nullptr);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        std::vector<transport::AdapterConversation> rooms;
        transport::ConversationParser::parseConversations(web::json::value::parse(text), rooms);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* room = nullptr;
        sqlite3_stmt* person = nullptr;
        sqlite3_stmt* message = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO rooms VALUES (?, ?, ?)", -1, &room, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO people VALUES (?, ?)", -1, &person, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (?, ?, ?, ?, ?)", -1, &message, nullptr);
        for (const auto& r : rooms) {
            const std::string id = r.conversationId.toTeliqString();
            sqlite3_bind_text(room, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(room, 2, r.displayName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(room, 3, r.lastReadableActivityDate);
            sqlite3_step(room);
            sqlite3_reset(room);
            for (const auto& p : r.participants) {
                const std::string pid = p.id.toTeliqString();
                sqlite3_bind_text(person, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(person, 2, pid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(person);
                sqlite3_reset(person);
            }
            for (const auto& a : r.activities) {
                const std::string mid = a.activityId.toTeliqString();
                const std::string sender = a.actor.id.toTeliqString();
                sqlite3_bind_text(message, 1, mid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 2, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 3, sender.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(message, 4, a.displayName.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(message, 5, a.published);
                sqlite3_step(message);
                sqlite3_reset(message);
            }
        }
        sqlite3_finalize(room);
        sqlite3_finalize(person);
        sqlite3_finalize(message);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        gMs["baseline"] = msSince(start);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_ParseAndRawInsertBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergeRooms(benchmark::State& state)
{
    MergeWorld merge;
    const std::string self = merge.session.self.toTeliqString();
    for (auto _ : state) {
        state.PauseTiming();
        // New rooms each round: every round merges 2,000 rooms new to the model.
        const std::string text = roomList(self);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        std::vector<transport::AdapterConversation> rooms;
        transport::ConversationParser::parseConversations(web::json::value::parse(text), rooms);
        const auto result = merge.world->rooms->onConversationsArrived(rooms, int64_t(0));
        const double merged = msSince(start);
        merge.drainStore();
        gMs["merge"] = msSince(start);
        gMs["mergeInMemory"] = merged;
        benchmark::DoNotOptimize(result.messagesAdded);
    }
}
BENCHMARK(BM_MergeRooms)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullSyncFromStandIn(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<mgrtest::Session>();
        session->signIn(true);
        session->seed(kRooms, kActivities);
        auto world = std::make_unique<synctest::SyncWorld>(*session);
        session->cloud.clearRequests();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        world->sync->onNetworkEvent(HalcynConnectionRestored, NetworkEventArgsFlags::NotBuffered);
        const bool ended
            = world->listener->signal.waitFor([&] { return world->ends() >= 1; }, std::chrono::seconds(600));
        gMs["fullSync"] = msSince(start);

        state.PauseTiming();
        if (!ended)
            state.SkipWithError("the sync did not end");
        gMs["fullSyncRequests"] = double(session->cloud.requests("/conversation/api/v1/").size());
        state.counters["requests"] = gMs["fullSyncRequests"];
        state.counters["rooms"] = double(world->model->getConversations().size());
        world.reset();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullSyncFromStandIn)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gMs.count("baseline") && gMs.count("merge") && gMs["baseline"] > 0)
        std::printf("merge of %d rooms of %d activities: %.2fx parsing and raw inserts (goal: within 3x)\n", kRooms,
            kActivities, gMs["merge"] / gMs["baseline"]);
    if (gMs.count("mergeInMemory") && gMs["baseline"] > 0)
        std::printf("  of which the merge into memory: %.2fx, waiting for the store writes: %.2fx\n",
            gMs["mergeInMemory"] / gMs["baseline"], (gMs["merge"] - gMs["mergeInMemory"]) / gMs["baseline"]);
    if (gMs.count("fullSync"))
        std::printf("full sync of %d rooms from the stand-in: %.0f ms, %.0f requests\n", kRooms, gMs["fullSync"],
            gMs["fullSyncRequests"]);
    return 0;
}
