// The start-up load of the room list, to the callback, on a keyed store of
// --rooms rooms with --participants members each and --messages messages
// (defaults 2,000, 50 and 1,000,000), generated once into a temporary folder.
// Baseline: the same rows read with plain SELECTs through the same
// connection, without building rooms.
#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/MessageFlag.h"
#include "core/model/Team.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

namespace {
long gRooms = 2000;
long gParticipants = 50;
long gMessages = 1000000;
constexpr long kPeople = 5000;

std::string guidText(uint32_t kind, uint64_t n)
{
    char text[64]; // room for any 64-bit n
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
    return text;
}

class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        std::lock_guard lock(mutex_);
        auto& contact = contacts_[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& people, bool) override
    {
        std::vector<std::shared_ptr<model::Contact>> result;
        result.reserve(people.size());
        for (const auto& p : people) {
            auto contact = getContact(p.id, false);
            contact->setDisplayName(p.displayName);
            result.push_back(contact);
        }
        return result;
    }

private:
    std::mutex mutex_;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts_;
};

class Conversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override
    {
        std::lock_guard lock(mutex);
        if (deferredDone)
            deferredDone->set_value();
        deferredDone.reset();
    }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid& id, const std::string&) override
    {
        return std::make_shared<model::Conversation>(id);
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }

    std::mutex mutex;
    std::unique_ptr<std::promise<void>> deferredDone;
};

class Teams : public ITeamService {
public:
    void addRoomsToTeam(
        const std::shared_ptr<model::Team>&, const std::vector<std::shared_ptr<model::Conversation>>&, bool) override
    {
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
};

class Devices : public IAuxiliaryDeviceService {
public:
    void createOrUpdateAuxiliaryDevices(const std::vector<transport::AdapterAuxiliaryDevice>&, bool, bool) override { }
};

class BenchFramework : public ICoreFramework {
public:
    explicit BenchFramework(std::string folder)
        : folder_(std::move(folder))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers_; }
    std::string getDatabasePath() override { return folder_; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return files_; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return key_; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return key_; }
    teliq::handle<IContactService> getContactService() override { return std::shared_ptr<IContactService>(contacts); }
    teliq::handle<IConversationService> getConversationService() override
    {
        return std::shared_ptr<IConversationService>(conversations);
    }
    teliq::handle<ITeamService> getTeamService() override { return std::shared_ptr<ITeamService>(teams); }
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return std::shared_ptr<IAuxiliaryDeviceService>(devices);
    }

    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Conversations> conversations = std::make_shared<Conversations>();
    std::shared_ptr<Teams> teams = std::make_shared<Teams>();
    std::shared_ptr<Devices> devices = std::make_shared<Devices>();

private:
    std::string folder_;
    std::shared_ptr<TimerManager> timers_ = std::make_shared<TimerManager>();
    std::shared_ptr<FileUtils> files_ = std::make_shared<FileUtils>();
    std::vector<unsigned char> key_ = std::vector<unsigned char>(32, 0x5a);
};

class BenchWarehouse : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    using DataWarehouse::mUserDB;
};

template <typename Work> void onDatabase(DatabaseWrapper::IDBWrapper& db, Work work)
{
    std::promise<void> done;
    db.createDatabaseTask(
        "bench",
        [&] {
            work();
            done.set_value();
        },
        NORMAL, GENERAL_TASK);
    done.get_future().wait();
}

struct Store {
    std::string folder;
    std::shared_ptr<BenchFramework> core;
    std::shared_ptr<BenchWarehouse> store;

    Store()
    {
        folder = (std::filesystem::temp_directory_path() / "teliq-initial-state-bench").string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        core = std::make_shared<BenchFramework>(folder);
        store = std::make_shared<BenchWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        std::promise<bool> started;
        store->initDataWarehouse([&started](bool ok) { started.set_value(ok); });
        started.get_future().wait();
        std::promise<void> signedIn;
        store->init("bench-user", [&signedIn](bool, bool) { signedIn.set_value(); });
        signedIn.get_future().wait();
        generate();
    }
    ~Store()
    {
        store->deinit();
        store.reset();
        std::filesystem::remove_all(folder);
    }

    void insert(const std::string& table, DatabaseWrapper::IDBWrapper::Rows& rows)
    {
        if (rows.empty())
            return;
        onDatabase(*store->mUserDB.load(), [&] { store->mUserDB->_insertIntoDatabase(table, rows, false, true); });
        rows.clear();
    }

    void generate()
    {
        const auto begin = std::chrono::steady_clock::now();
        DatabaseWrapper::IDBWrapper::Rows rows;
        for (long p = 0; p < kPeople; ++p)
            rows.push_back({{"ACTOR_UUID", guidText(3, p)}, {"DISPLAY_NAME", "Person " + std::to_string(p)},
                {"EMAIL", "p" + std::to_string(p) + "@example.test"}, {"TYPE", "USER"}, {"OBJECT_TYPE", "person"}});
        insert("Actor", rows);

        const long perRoom = std::max(1L, gMessages / std::max(1L, gRooms));
        const int64_t base = 1700000000000;
        for (long r = 0; r < gRooms; ++r) {
            const int64_t newest = base + perRoom * 1000 + r;
            rows.push_back({{"CONVERSATION_ID", guidText(1, r)}, {"TITLE", "Room " + std::to_string(r)},
                {"METADATA",
                    "{\"intervals\":[{\"lowerTime\":" + std::to_string(base)
                        + ",\"upperTime\":" + std::to_string(newest) + "}]}"},
                {"FLOATS_TO_TOP_MESSAGE_ID", guidText(2, static_cast<uint64_t>(r) * perRoom + perRoom - 1)},
                {"ORGANIZATION_POLICIES", std::string("{\"organizationPolicies\":[]}")},
                {"KMS_RESOURCE_URL", std::string("kms://resource")}});
        }
        insert("Conversation", rows);

        for (long r = 0; r < gRooms; ++r) {
            for (long p = 0; p < gParticipants; ++p)
                rows.push_back({{"CONVERSATION_ID", guidText(1, r)}, {"ACTOR_UUID", guidText(3, (r * 7 + p) % kPeople)},
                    {"IS_MODERATOR", p == 0 ? 1 : 0}, {"LASTACK_ACTIVITY_TIME", base}});
            if (rows.size() >= 50000)
                insert("Participant", rows);
        }
        insert("Participant", rows);

        for (long r = 0; r < gRooms; ++r) {
            for (long m = 0; m < perRoom; ++m) {
                const uint64_t n = static_cast<uint64_t>(r) * perRoom + m;
                rows.push_back({{"MESSAGE_ID", guidText(2, n)}, {"CONVERSATION_ID", guidText(1, r)},
                    {"MESSAGE_PUBLISHED_TIME", base + m * 1000 + r}, {"MESSAGE_TYPE", 1},
                    {"MESSAGE_DATA", "Message number " + std::to_string(n)}, {"SENDER_ID", guidText(3, n % kPeople)},
                    {"IS_DECRYPTED", 1}, {"HAS_CONTENT", 0}});
                if (rows.size() >= 50000)
                    insert("Message", rows);
            }
        }
        insert("Message", rows);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::fprintf(stderr, "Generated %ld rooms, %ld participants each, %ld messages in %.1f s\n", gRooms,
            gParticipants, perRoom * gRooms, seconds);
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

void BM_InitialStateToCallback(benchmark::State& state)
{
    auto& s = store();
    size_t rooms = 0;
    for (auto _ : state) {
        auto deferred = std::make_unique<std::promise<void>>();
        auto deferredDone = deferred->get_future();
        {
            std::lock_guard lock(s.core->conversations->mutex);
            s.core->conversations->deferredDone = std::move(deferred);
        }
        std::promise<void> called;
        const auto begin = std::chrono::steady_clock::now();
        s.store->getConversationsAsync(
            0, [&](int, std::vector<std::shared_ptr<model::Conversation>>&& loaded, const auto&, const auto&) {
                rooms = loaded.size();
                called.set_value();
            });
        called.get_future().wait();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        deferredDone.wait(); // the deferred task is not part of the figure
    }
    state.counters["rooms"] = static_cast<double>(rooms);
}
BENCHMARK(BM_InitialStateToCallback)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same rows through plain SELECTs on the database thread: actors,
// policies, rooms, the newest message of each room, the floats-to-top
// message by id, participants and teams.
void BM_RawSelectsOfTheSameRows(benchmark::State& state)
{
    auto& s = store();
    auto& db = *s.store->mUserDB.load(); // the store keeps it open
    size_t cells = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        onDatabase(db, [&] {
            cells = 0;
            cells += db._fetchFromDatabase("Actor", {}, 0, "", false).values.size();
            cells += db._fetchFromDatabase("DataRetentionPolicy", {}, 0, "", false).values.size();
            auto rooms = db._fetchFromDatabase("Conversation", {}, 0, "", false);
            cells += rooms.values.size();
            const int idColumn = DatabaseWrapper::getResultIndex("CONVERSATION_ID", rooms);
            const int floatsColumn = DatabaseWrapper::getResultIndex("FLOATS_TO_TOP_MESSAGE_ID", rooms);
            const size_t columns = rooms.columnNames.size();
            for (size_t row = 0; columns && row < rooms.values.size() / columns; ++row) {
                const auto& id = rooms.values[row * columns + idColumn].stringValue;
                const auto& floatsToTop = rooms.values[row * columns + floatsColumn].stringValue;
                auto newest = db._fetchFromDatabase(
                    "Message", {{"CONVERSATION_ID", id, DatabaseWrapper::Equal}}, 1, "MESSAGE_PUBLISHED_TIME", true);
                cells += newest.values.size();
                // Like the load: the floats-to-top message is read only when it is not the newest.
                const int messageId = DatabaseWrapper::getResultIndex("MESSAGE_ID", newest);
                if (messageId >= 0 && !newest.values.empty() && newest.values[messageId].stringValue != floatsToTop)
                    cells += db._fetchFromDatabase("Message",
                                   {{"CONVERSATION_ID", id, DatabaseWrapper::Equal},
                                       {"MESSAGE_ID", floatsToTop, DatabaseWrapper::Equal}},
                                   0, "", false)
                                 .values.size();
            }
            cells += db._fetchFromDatabase("Participant",
                           {"CONVERSATION_ID", "ACTOR_UUID", "IS_MODERATOR", "IS_READER", "LASTACK_ACTIVITY_TIME"},
                           std::string(), 0, "", false)
                         .values.size();
            cells += db._fetchFromDatabase("Team", {}, 0, "", false).values.size();
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RawSelectsOfTheSameRows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Takes --rooms=N, --participants=N and --messages=N off the command line.
void takeSizeFlags(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        long* target = nullptr;
        const char* value = nullptr;
        for (auto [name, flag] : {std::pair{"--rooms=", &gRooms}, std::pair{"--participants=", &gParticipants},
                 std::pair{"--messages=", &gMessages}}) {
            if (std::strncmp(argv[i], name, std::strlen(name)) == 0) {
                target = flag;
                value = argv[i] + std::strlen(name);
            }
        }
        if (target)
            *target = std::strtol(value, nullptr, 10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}
} // namespace

int main(int argc, char** argv)
{
    takeSizeFlags(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    store();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
