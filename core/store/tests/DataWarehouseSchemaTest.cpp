// The table definitions are a stored format: their texts and order decide the
// tables on disk and the schema version identifier every user database keeps.
#include "DataWarehouseTestSupport.h"

#include <algorithm>

using namespace dwtest;

namespace {
constexpr const char* kIdText = "INTEGER PRIMARY KEY AUTOINCREMENT";
// The identifier of the tables below, as stored by this program.
constexpr uint64_t kPinnedVersion = 14089069435057208513ull;

std::shared_ptr<TestWarehouse> builtStore()
{
    auto store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(), DataWarehouse::DatabaseFactory());
    store->setupInternals();
    return store;
}

std::string renderedSchema(const DataWarehouse& store, const std::string& table)
{
    for (const auto& schema : store.tableSchemas())
        if (schema.tableName == table)
            return schema.schema();
    for (const auto& schema : store.virtualTableSchemas())
        if (schema.tableName == table)
            return schema.schema();
    return "<missing>";
}
} // namespace

TEST(DataWarehouseSchema, ListsHoldEveryTableInStoredOrder)
{
    auto store = builtStore();
    store->setupInternals(); // a second run replaces, never appends
    std::vector<std::string> names;
    for (const auto& schema : store->tableSchemas())
        names.push_back(schema.tableName);
    const std::vector<std::string> expected{"Team", "TeamConversations", "Actor", "Avatar", "Mention", "Flag",
        "Message", "EncryptionKey", "TelemetryTable", "Participant", "Conversation", "DataRetentionPolicy",
        "ContentMetaData", "Content", "transcodedContentMetadata", "transcodedContent", "transcodedContentLRU",
        "Meeting", "CalendarParticipant", "ScheduledEvent", "AuxiliaryDevice", "SyncOperationEntry", "KeyValue",
        "CallHistory", "ContentAction", "SyncBackFill"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(store->virtualTableSchemas().size(), 1u);
    EXPECT_EQ(store->virtualTableSchemas()[0].tableName, "MessageSearch");
    for (const auto& schema : store->tableSchemas()) {
        EXPECT_TRUE(schema.schemaText.empty()) << schema.tableName;
        if (schema.tableName != "transcodedContentLRU") {
            EXPECT_EQ(schema.columns.front(), std::make_pair(std::string("_id"), std::string(kIdText)))
                << schema.tableName;
        }
    }
}

TEST(DataWarehouseSchema, RenderedTextsAreByteExact)
{
    auto store = builtStore();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"EncryptionKey",
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT,ENCRYPTION_KEY TEXT UNIQUE NOT NULL,ENCRYPTION_KEY_URI TEXT UNIQUE "
            "NOT NULL)"},
        {"Participant",
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT,CONVERSATION_ID TEXT NOT NULL,ACTOR_UUID TEXT, "
            "LASTACK_ACTIVITY_ID TEXT,LASTACK_ACTIVITY_TIME INTEGER NOT NULL DEFAULT 0,IS_MODERATOR INTEGER NOT NULL "
            "DEFAULT 0,IS_READER INTEGER NOT NULL DEFAULT 0, CONSTRAINT complexkey_ParticipantEntry UNIQUE "
            "(CONVERSATION_ID, ACTOR_UUID))"},
        {"MessageSearch",
            "(MESSAGE_ID  UNINDEXED,CONVERSATION_ID  UNINDEXED,MESSAGE_PUBLISHED_TIME  UNINDEXED,HAS_CONTENT  "
            "UNINDEXED,MESSAGE_DATA ,prefix='3,4,5' ,SENDER_ID  UNINDEXED)"},
        {"KeyValue",
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT,KEY TEXT UNIQUE NOT NULL,VALUE TEXT NOT NULL,SHOULD_PERSIST "
            "INTEGER DEFAULT 0)"},
        {"transcodedContentLRU", "(CONTENT_UUID TEXT UNIQUE NOT NULL,LAST_PREVIEWED INTEGER NOT NULL DEFAULT 0)"},
        {"SyncOperationEntry",
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT, SYNC_OPERATION_ID TEXT UNIQUE NOT NULL, RETRIES INTEGER NOT "
            "NULL DEFAULT 0, OPERATION_TYPE INTEGER, SYNC_STATE INTEGER NOT NULL DEFAULT 0, START_TIME INTEGER NOT "
            "NULL DEFAULT 0, DATA TEXT)"},
        {"SyncBackFill",
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT,CONVERSATION_ID TEXT NOT NULL,FROM_TIME INTEGER NOT NULL DEFAULT "
            "0,TO_TIME INTEGER NOT NULL DEFAULT 0, CONSTRAINT complexkey_SyncBackFillEntry UNIQUE (CONVERSATION_ID, "
            "FROM_TIME))"},
    };
    for (const auto& [table, text] : cases)
        EXPECT_EQ(renderedSchema(*store, table), text) << table;
    EXPECT_NE(
        renderedSchema(*store, "Team").find("TEAM_GENERAL_CONVERSATION_ID  TEXT UNIQUE NOT NULL"), std::string::npos);
    EXPECT_NE(renderedSchema(*store, "ContentMetaData").find(", REMOTE_LAST_MODIFIED TEXT)"), std::string::npos);
}

TEST(DataWarehouseSchema, SchemasAreLookedUpInListOrder)
{
    auto store = builtStore();
    auto found = store->getSchemas({"CalendarParticipant", "Meeting", "NoSuchTable", "MessageSearch"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].tableName, "Meeting");
    EXPECT_EQ(found[1].tableName, "CalendarParticipant");
}

// The identifier is stored in every user database; this program's value must
// not drift by accident.
TEST(DataWarehouseSchema, VersionIdentifierIsStableAndSensitiveToEveryText)
{
    auto store = builtStore();
    const uint64_t current = store->getGeneratedDatabaseVersion();
    EXPECT_EQ(current, store->getGeneratedDatabaseVersion());
    EXPECT_EQ(current, kPinnedVersion);

    struct Change {
        const char* what;
        std::function<void(TestWarehouse&)> apply;
    };
    const std::vector<Change> changes{
        {"one blank less", [](TestWarehouse& s) { s.mTableSchemas[0].columns[2].second = "TEXT UNIQUE NOT NULL"; }},
        {"two tables swapped", [](TestWarehouse& s) { std::swap(s.mTableSchemas[0], s.mTableSchemas[1]); }},
        {"a table renamed", [](TestWarehouse& s) { s.mTableSchemas[5].tableName = "Flags"; }},
        {"a full-text column", [](TestWarehouse& s) { s.mVirtualTableSchemas[0].columns[4].second = " UNINDEXED"; }},
    };
    for (const auto& change : changes) {
        auto changed = builtStore();
        change.apply(*changed);
        EXPECT_NE(changed->getGeneratedDatabaseVersion(), current) << change.what;
    }

    auto empty = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(), DataWarehouse::DatabaseFactory());
    EXPECT_EQ(empty->getGeneratedDatabaseVersion(), 200u);
}

TEST(DataWarehouseSchema, IdentityMustBeOneFolderName)
{
    const std::vector<std::pair<std::string, bool>> cases{{"3f1c2d4e-0000-4000-8000-00000000abcd", true},
        {"user@example.com", true}, {"", false}, {".", false}, {"..", false}, {"../other", false}, {"a/b", false},
        {"/etc", false}, {std::string("a\0b", 3), false}, {"..hidden", true}};
    for (const auto& [identity, valid] : cases)
        EXPECT_EQ(DataWarehouse::isValidUserIdentity(identity), valid) << identity;
}
