// The telemetry queue, the back-fill entries and the manual reset of the user
// database, on real files.
#include "DataWarehouseTestSupport.h"

#include "core/store/TelemetryJson.h"

#include <fstream>

using namespace dwtest;

namespace {
const std::string kUser = "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";
const teliq::guid kRoom("1b4e28ba-2fa1-41d2-883f-0016d3cca427");

struct Queues : ::testing::Test {
    TempDir dir;
    Session session{dir.path()};
    DataWarehouse& store = *session.store;

    void SetUp() override
    {
        ASSERT_TRUE(session.start());
        ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    }

    std::string userPath() const { return dir.path() + "/" + kUser + "/teliq_persistent_store.db"; }

    std::vector<model::TelemetryEventContextWithKey> loadTelemetry(const std::string& defaultVersion = "9.9")
    {
        auto promise = std::make_shared<std::promise<std::vector<model::TelemetryEventContextWithKey>>>();
        auto future = promise->get_future();
        store.getTelemetryAsync(
            [promise](const std::vector<model::TelemetryEventContextWithKey>& records) { promise->set_value(records); },
            defaultVersion);
        return waitFor(future);
    }

    std::vector<Sync::BackFillEntry> loadBackFill()
    {
        session.drainUser(); // the load is urgent and would overtake waiting writes
        auto promise = std::make_shared<std::promise<std::vector<Sync::BackFillEntry>>>();
        auto future = promise->get_future();
        store.getSyncBackFillEntriesAsync(
            [promise](const std::vector<Sync::BackFillEntry>& entries) { promise->set_value(entries); });
        return waitFor(future);
    }

    static std::shared_ptr<model::TelemetryEventContext> context(const std::string& type, const std::string& version)
    {
        auto context = std::make_shared<model::TelemetryEventContext>();
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
        context->eventTree->attachString("name", type);
        context->eventTree->attachInteger("count", 3);
        context->eventType = type;
        context->submittable = true;
        context->clientTimestamp = "2026-12-17T10:00:00Z";
        context->clientVersion = version;
        return context;
    }
};

Sync::BackFillEntry entry(const teliq::guid& room, int64_t from, int64_t to)
{
    Sync::BackFillEntry e;
    e.conversationId = room;
    e.from = from;
    e.to = to;
    return e;
}

std::vector<std::tuple<std::string, int64_t, int64_t>> flat(const std::vector<Sync::BackFillEntry>& entries)
{
    std::vector<std::tuple<std::string, int64_t, int64_t>> result;
    for (const auto& e : entries)
        result.emplace_back(e.conversationId.toTeliqString(), e.from, e.to);
    std::sort(result.begin(), result.end());
    return result;
}
} // namespace

TEST_F(Queues, TelemetryRecordsAreKeptReplacedAndRemoved)
{
    RegisteredLog log;
    EXPECT_TRUE(loadTelemetry().empty());
    store.addTelemetryEvent("T", "1", context("first", "1.0"));
    store.addTelemetryEvent("T", "1", context("second", "1.1"));
    store.addTelemetryEvent("T", "2", context("other", ""));
    store.addTelemetryEvent("T", "3", nullptr);
    EXPECT_EQ(log.log->count("Failed to add telemetry event due empty context: T, 3"), 1u);

    auto records = loadTelemetry();
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.recordId < b.recordId; });
    EXPECT_EQ(records[0].recordType, "T");
    EXPECT_EQ(records[0].context->eventType, "second");
    EXPECT_EQ(records[0].context->clientVersion, "1.1");
    EXPECT_TRUE(records[0].context->submittable);
    EXPECT_EQ(records[0].context->clientTimestamp, "2026-12-17T10:00:00Z");
    EXPECT_EQ(records[0].context->serializedEvent, R"({"count":3,"name":"second"})");
    EXPECT_EQ(records[0].context->eventTree, nullptr);
    EXPECT_EQ(records[1].context->clientVersion, "9.9");
    EXPECT_EQ(log.log->count("Empty client Version in telemetry context;  using default version"), 1u);

    {
        RawDb raw(userPath(), session.core->getEncryptionKeyForDatabase(kUser));
        ASSERT_TRUE(raw.exec("UPDATE TelemetryTable SET TELEMETRY_RECORD_SUBMITTABLE=2 WHERE TELEMETRY_RECORD_ID='2'"));
    }
    records = loadTelemetry();
    for (const auto& record : records)
        EXPECT_TRUE(record.context->submittable) << record.recordId;

    store.removeTelemetryEvents({});
    store.removeTelemetryEvents({{"T", "1"}, {"T", "7"}});
    records = loadTelemetry();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recordId, "2");
}

TEST_F(Queues, BackFillEntriesAreKeyedByRoomAndStart)
{
    EXPECT_TRUE(loadBackFill().empty());
    store.addSyncBackFillEntries({});
    store.addSyncBackFillEntries({entry(kRoom, 100, 500)});
    store.addSyncBackFillEntries({entry(kRoom, 100, 300), entry(kRoom, 50, 300)});
    const auto room = kRoom.toTeliqString();
    using Rows = std::vector<std::tuple<std::string, int64_t, int64_t>>;
    EXPECT_EQ(flat(loadBackFill()), (Rows{{room, 50, 300}, {room, 100, 300}}));

    store.removeSyncBackFillEntries({entry(kRoom, 100, 500)}); // no longer the stored end: stays
    EXPECT_EQ(flat(loadBackFill()).size(), 2u);
    store.removeSyncBackFillEntries({entry(kRoom, 100, 300)});
    EXPECT_EQ(flat(loadBackFill()), (Rows{{room, 50, 300}}));

    {
        RawDb raw(userPath(), session.core->getEncryptionKeyForDatabase(kUser));
        ASSERT_TRUE(raw.exec("INSERT INTO SyncBackFill (CONVERSATION_ID, FROM_TIME, TO_TIME) VALUES ('nope', 7, 9)"));
    }
    auto entries = loadBackFill();
    EXPECT_EQ(flat(entries), (Rows{{teliq::guid().toTeliqString(), 7, 9}, {room, 50, 300}}));
    for (const auto& e : entries) {
        EXPECT_FALSE(e.isActive);
        EXPECT_EQ(e.retryCount, 0);
        EXPECT_EQ(e.nextRetryTime, 0);
    }
}

TEST_F(Queues, ResetRemovesTheUserDatabaseAndReportsIt)
{
    RegisteredLog log;
    std::ofstream(userPath() + "-journal") << "journal";
    store.removeUserDatabase();
    ASSERT_TRUE(session.core->telemetry->waitForEvent("UserResetDatabase"));
    EXPECT_FALSE(std::filesystem::exists(userPath()));
    EXPECT_FALSE(std::filesystem::exists(userPath() + "-journal"));
    {
        std::lock_guard lock(session.core->telemetry->mutex);
        const auto& fields = session.core->telemetry->events.back().fields;
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], (model::TelemetryEventNode::Field{"success", true}));
        EXPECT_EQ(fields[1], (model::TelemetryEventNode::Field{"database_was_corrupted", false}));
        EXPECT_EQ(fields[2].first, "db_size_bytes");
        EXPECT_GT(std::get<double>(fields[2].second), 0.0);
        EXPECT_EQ(fields[3], (model::TelemetryEventNode::Field{"journal_size_bytes", 7.0}));
    }
    EXPECT_EQ(session.core->waitForEvents(), std::vector<ApplicationEvent>{DatabaseResetCompleted});

    // The store stays reset: nothing reaches a database any more.
    EXPECT_EQ(store.getPerformanceCounters().tasksCreated, 0u);
    EXPECT_FALSE(store.isTaskQueueEmpty());
    EXPECT_FALSE(store.checkIsUserDBCorrupt());
    bool called = false;
    store.getSyncBackFillEntriesAsync([&called](auto&) { called = true; });
    store.getTelemetryAsync([&called](auto&) { called = true; }, "1");
    store.addSyncBackFillEntries({entry(kRoom, 1, 2)});
    store.addTelemetryEvent("T", "1", context("x", "1"));
    EXPECT_FALSE(called);
    EXPECT_FALSE(std::filesystem::exists(userPath()));
    store.removeUserDatabase(); // again: nothing left to remove
}

TEST_F(Queues, ResetThatCannotRemoveTheFileSaysSo)
{
    RegisteredLog log;
    session.core->fileUtils->refuseRemoval(userPath());
    store.removeUserDatabase();
    ASSERT_TRUE(session.core->telemetry->waitForEvent("UserResetDatabase"));
    EXPECT_TRUE(std::filesystem::exists(userPath()));
    {
        std::lock_guard lock(session.core->telemetry->mutex);
        const auto& fields = session.core->telemetry->events.back().fields;
        EXPECT_EQ(fields[0], (model::TelemetryEventNode::Field{"success", false}));
        EXPECT_EQ(fields[3], (model::TelemetryEventNode::Field{"journal_size_bytes", -1.0}));
    }
    EXPECT_TRUE(session.core->events().empty());
    EXPECT_EQ(log.log->count("Unable to remove the user database when resetting DB"), 1u);
}

TEST(DataWarehouseTelemetryJson, PlainValuesBecomeOneObject)
{
    EXPECT_EQ(defaultTelemetryTreeToJsonText(nullptr), "null");
    auto node = std::make_shared<model::TelemetryEventNode>();
    EXPECT_EQ(defaultTelemetryTreeToJsonText(node), "null");
    node->attachString("s", "a\"b");
    node->attachInteger("i", -4);
    node->attachBoolean("b", true);
    node->attachDouble("d", 1.5);
    EXPECT_EQ(defaultTelemetryTreeToJsonText(node), R"({"b":true,"d":1.5,"i":-4,"s":"a\"b"})");
}
