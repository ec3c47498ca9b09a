// Table migration on a real file: backups, copies back, and the versioned
// migration records in the key-value store.
#include "core/store/TableMigrator.h"
#include "StoreTestSupport.h"
#include "core/store/DBWrapper.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/IKeyValueStore.h"
#include "core/store/ScopedTransaction.h"

#include <gtest/gtest.h>

#include <map>

using namespace DatabaseWrapper;
using storetest::onDatabase;

namespace {

class MemoryKeyValueStore : public IKeyValueStore {
public:
    std::string getValue(const std::string& key) override
    {
        auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
        std::function<void()>, bool urgent) override
    {
        ++setValuesCalls;
        EXPECT_FALSE(shouldPersist);
        EXPECT_TRUE(urgent);
        for (const auto& [key, value] : pairs)
            values[key] = value;
    }

    std::map<std::string, std::string> values;
    int setValuesCalls = 0;
};

Schemas table(const std::string& name, std::vector<std::pair<std::string, std::string>> columns)
{
    Schemas schema;
    schema.tableName = name;
    schema.columns = std::move(columns);
    return schema;
}

class TableMigratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = DBWrapper::DBWrapperBuilder(
            std::make_unique<storetest::RecordingTracker>(errors), dir.file("migrate.db"), {});
        db->createTables({table("People", {{"ID", "TEXT"}, {"NAME", "TEXT"}})}, {});
        db->setInitialised();
        ASSERT_TRUE(onDatabase(*db, [&] {
            return db->_insertIntoDatabase("People",
                {{{"ID", DBType("1")}, {"NAME", DBType("Ann")}}, {{"ID", DBType("2")}, {"NAME", DBType("Bob")}}}, true,
                true);
        }));
    }
    void TearDown() override
    {
        db->stop();
        db->deinit();
    }

    std::vector<std::string> rows(const std::string& name, const std::string& columnName)
    {
        const auto results = onDatabase(*db, [&] { return db->_fetchFromDatabase(name, {}, 0, "", false); });
        std::vector<std::string> texts;
        const int index = getResultIndex(columnName, results);
        const size_t width = results.columnNames.size();
        for (size_t r = 0; width != 0 && r < results.values.size() / width; ++r)
            texts.push_back(index < 0 ? "" : results.values[r * width + index].stringValue);
        return texts;
    }

    storetest::TempDir dir;
    std::shared_ptr<storetest::RecordingTracker::Log> errors = std::make_shared<storetest::RecordingTracker::Log>();
    std::shared_ptr<IDBWrapper> db;
};

TEST_F(TableMigratorTest, TableOperationsBackUpCopyAndReport)
{
    const auto people = table("People", {{"ID", "TEXT"}, {"NAME", "TEXT"}, {"AGE", "INTEGER DEFAULT 7"}});
    EXPECT_TRUE(onDatabase(*db, [&] { return db->backupAndCreateNewTablesSync({people}); }));
    EXPECT_TRUE(rows("People", "ID").empty());
    EXPECT_EQ(rows("_migrate_People", "NAME"), (std::vector<std::string>{"Ann", "Bob"}));
    // Copying with a bad expression fails and keeps the backup.
    EXPECT_FALSE(onDatabase(*db, [&] {
        return db->simpleCopyTableContents("People", {{"ID", "ID"}, {"NAME", "NO_SUCH_COLUMN"}});
    }));
    EXPECT_EQ(rows("_migrate_People", "NAME").size(), 2u);
    EXPECT_FALSE(onDatabase(*db, [&] { return db->simpleCopyTableContents("People", {}); }));
    EXPECT_TRUE(onDatabase(*db, [&] {
        return db->simpleCopyTableContents("People", {{"ID", "ID"}, {"NAME", "upper(NAME)"}});
    }));
    EXPECT_EQ(rows("People", "NAME"), (std::vector<std::string>{"ANN", "BOB"}));
    EXPECT_EQ(rows("People", "AGE"), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(rows("_migrate_People", "NAME").empty());

    // A missing table fails at its rename; the tables after it are still done.
    EXPECT_FALSE(onDatabase(*db, [&] {
        return db->backupAndCreateNewTablesSync({table("Missing", {{"A", "TEXT"}}), people});
    }));
    EXPECT_EQ(rows("_migrate_People", "NAME"), (std::vector<std::string>{"ANN", "BOB"}));
    // Running it again drops the old backup first.
    EXPECT_TRUE(onDatabase(*db, [&] { return db->backupAndCreateNewTablesSync({people}); }));

    EXPECT_TRUE(onDatabase(*db, [&] { return db->dropAndCreateTablesSync({}); }));
    EXPECT_FALSE(onDatabase(*db, [&] {
        return db->dropAndCreateTablesSync({table("Bad", {{"", "NOT VALID"}}), table("People", {{"ID", "TEXT"}})});
    }));
    EXPECT_TRUE(rows("People", "ID").empty());
    onDatabase(*db, [&] { db->vacuum(); });

    const auto failures = errors->snapshot();
    // The read of the dropped backup is a reported failure too.
    const std::vector<std::pair<std::string, std::string>> expected = {{"insert", "People"}, {"insert", "People"},
        {"select", "_migrate_People"}, {"create", "Missing"}, {"create", "Bad"}};
    ASSERT_EQ(failures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(failures[i].operation, expected[i].first);
        EXPECT_EQ(failures[i].table, expected[i].second);
    }
}

TEST_F(TableMigratorTest, AFailedStepLeavesItsTableAsItWas)
{
    const auto invalid = table("People", {{"ID", "TEXT"}, {"", "NOT VALID"}});
    const auto other = table("Other", {{"A", "TEXT"}});
    struct Case {
        std::string name;
        std::function<bool()> step;
        bool outerTransaction;
        std::string operation;
    };
    const std::vector<Case> cases = {
        {"drop and create", [&] { return db->dropAndCreateTablesSync({invalid}); }, false, "create"},
        {"back up and create", [&] { return db->backupAndCreateNewTablesSync({invalid}); }, false, "create"},
        {"back up and create in the caller's transaction",
            [&] {
                const bool created = db->dropAndCreateTablesSync({other});
                return created && db->backupAndCreateNewTablesSync({other, invalid});
            },
            true, "create"},
        {"copy back in the caller's transaction",
            [&] {
                const bool backedUp
                    = db->backupAndCreateNewTablesSync({table("People", {{"ID", "TEXT"}, {"NAME", "TEXT"}})});
                return backedUp && db->simpleCopyTableContents("People", {{"ID", "ID"}, {"NAME", "NO_SUCH_COLUMN"}});
            },
            true, "insert"},
    };
    for (const auto& c : cases) {
        errors->errors.clear();
        const bool result = onDatabase(*db, [&] {
            ScopedTransaction outer(db.get(), "outer", c.outerTransaction);
            const bool stepResult = c.step();
            outer.success = true;
            return stepResult;
        });
        EXPECT_FALSE(result) << c.name;
        const std::string kept = c.operation == "insert" ? "_migrate_People" : "People";
        EXPECT_EQ(rows(kept, "NAME"), (std::vector<std::string>{"Ann", "Bob"})) << c.name;
        const auto failures = errors->snapshot();
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_EQ(failures[0].operation, c.operation);
        EXPECT_EQ(failures[0].table, "People");
        if (c.operation == "insert") {
            // The copy is undone as a whole and keeps its backup for another try.
            EXPECT_TRUE(rows("People", "NAME").empty()) << c.name;
            ASSERT_TRUE(onDatabase(*db, [&] {
                return db->dropAndCreateTablesSync({table("People", {{"ID", "TEXT"}, {"NAME", "TEXT"}})});
            }));
            ASSERT_TRUE(onDatabase(*db, [&] {
                return db->simpleCopyTableContents("People", {{"ID", "ID"}, {"NAME", "NAME"}});
            }));
        }
    }
    // The step that succeeded inside the caller's transaction stays.
    EXPECT_FALSE(onDatabase(*db, [&] { return db->_fetchFromDatabase("_migrate_Other", {}, 0, "", false); }).failed);
    EXPECT_FALSE(onDatabase(*db, [&] { return db->_fetchFromDatabase("Other", {}, 0, "", false); }).failed);
}

TEST_F(TableMigratorTest, MigrationsRunOnceInOrderAndRecordThemselves)
{
    auto store = std::make_shared<MemoryKeyValueStore>();
    store->values["migrate_table_Applied"] = "12";
    store->values["migrate_table_Negative"] = "-3";
    std::vector<std::string> calls;
    auto creator = [&](std::string label, bool outcome) {
        return [&calls, label, outcome](const std::vector<std::string>& tables) {
            calls.push_back(label + ":" + std::to_string(tables.size()));
            return outcome;
        };
    };

    {
        TableMigrator empty(store);
        EXPECT_EQ(empty.migrate(5), 0);
        EXPECT_EQ(store->setValuesCalls, 1);
    }

    TableMigrator migrator(store);
    migrator.setDefaultCreateFunction(creator("default", true));
    migrator.addSingleTableMigration(12, 100, "Applied", nullptr, creator("applied", true));
    migrator.addSingleTableMigration(1, 100, "Negative", nullptr, creator("negative", true));
    migrator.addSingleTableMigration(1, 3, "TooOld", nullptr, creator("old", true));
    bool peopleDone = false;
    migrator.addSingleTableMigration(
        2, 100, "People", [&](bool ok) { peopleDone = ok; }, nullptr);
    migrator.addMigration(DBTablesMigration(13, 100, "Applied", {"A", "B"}, nullptr, creator("pair", true)));
    EXPECT_EQ(migrator.migrate(5), 3);
    EXPECT_TRUE(peopleDone);
    EXPECT_EQ(calls, (std::vector<std::string>{"default:1", "pair:2"}));
    EXPECT_EQ(store->values["migrate_table_People"], "2");
    EXPECT_EQ(store->values["migrate_table_Applied"], "13");
    EXPECT_EQ(store->values.count("migrate_table_TooOld"), 0u);

    // A failed step stops the run and records nothing of it.
    calls.clear();
    TableMigrator failing(store);
    failing.addSingleTableMigration(1, 100, "First", nullptr, creator("first", true));
    failing.addSingleTableMigration(1, 100, "Second", nullptr, creator("second", false));
    failing.addSingleTableMigration(1, 100, "Third", nullptr, creator("third", true));
    failing.addSingleTableMigration(1, 100, "NoCreator", nullptr, nullptr);
    EXPECT_EQ(failing.migrate(5), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:1", "second:1"}));
    EXPECT_EQ(store->values.count("migrate_table_First"), 0u);

    TableMigrator noCreator(store);
    bool outcome = true;
    noCreator.addSingleTableMigration(
        1, 100, "NoCreator", [&](bool ok) { outcome = ok; }, nullptr);
    EXPECT_EQ(noCreator.migrate(5), -1);
    EXPECT_FALSE(outcome);
}

} // namespace
