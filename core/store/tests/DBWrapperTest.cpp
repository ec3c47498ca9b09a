// The connection on real database files: opening and keying, the task queue,
// reads, writes, schema statements and failure reporting.
#include "core/store/DBWrapper.h"
#include "StoreTestSupport.h"
#include "core/runtime/Guid.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DBWrapperException.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/SQLiteHooks.h"
#include "core/store/ScopedTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace DatabaseWrapper;
using storetest::onDatabase;

namespace {

const std::vector<unsigned char> kKey(32, 0x5a);

Schemas keyValueSchema()
{
    Schemas schema;
    schema.tableName = "KeyValue";
    schema.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"KEY", "TEXT UNIQUE NOT NULL"}, {"VALUE", "TEXT"},
        {"SHOULD_PERSIST", "INTEGER DEFAULT 0"}};
    return schema;
}

Schemas itemSchema()
{
    Schemas schema;
    schema.tableName = "Item";
    schema.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"NAME", "TEXT"}, {"RANK", "INTEGER"},
        {"SCORE", "REAL"}, {"DATA", "BLOB"}};
    return schema;
}

Schemas searchSchema()
{
    Schemas schema;
    schema.tableName = "Search";
    schema.columns = {{"BODY", ""}, {"prefix", "='2 3'"}};
    return schema;
}

IDBWrapper::Rows keyValueRows(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    IDBWrapper::Rows rows;
    for (const auto& [key, value] : pairs)
        rows.push_back({{"KEY", DBType(key)}, {"VALUE", DBType(value)}});
    return rows;
}

std::vector<std::string> column(const QueryResults& results, const std::string& name)
{
    std::vector<std::string> texts;
    const int index = getResultIndex(name, results);
    const size_t width = results.columnNames.size();
    for (size_t row = 0; width != 0 && row < results.values.size() / width; ++row)
        texts.push_back(index < 0 ? dummy.stringValue : results.values[row * width + index].stringValue);
    return texts;
}

class DBWrapperTest : public ::testing::Test {
protected:
    std::shared_ptr<IDBWrapper> open(const std::string& name, const std::vector<unsigned char>& key = {})
    {
        return DBWrapper::DBWrapperBuilder(std::make_unique<storetest::RecordingTracker>(errors), dir.file(name), key);
    }

    // A ready connection with the store's kind of tables.
    std::shared_ptr<IDBWrapper> ready(const std::string& name, const std::vector<unsigned char>& key = {})
    {
        auto db = open(name, key);
        db->createTables({keyValueSchema(), itemSchema()}, {searchSchema()});
        db->setInitialised();
        storetest::drain(*db);
        return db;
    }

    void close(std::shared_ptr<IDBWrapper>& db)
    {
        db->cancelAllTasks(GENERAL_TASK);
        db->stop();
        db->deinit();
        db.reset();
    }

    std::vector<storetest::TrackedError> reported() { return errors->snapshot(); }

    storetest::TempDir dir;
    std::shared_ptr<storetest::RecordingTracker::Log> errors = std::make_shared<storetest::RecordingTracker::Log>();
};

TEST_F(DBWrapperTest, OpensPlainAndKeyedFilesAndRefusesTheWrongOnes)
{
    // A keyed database that holds one row.
    auto keyed = ready("keyed.db", kKey);
    ASSERT_TRUE(keyed->isOpen());
    ASSERT_TRUE(onDatabase(*keyed, [&] {
        return keyed->_insertIntoDatabase(
            "KeyValue", keyValueRows({{"secret-marker", "visible-only-with-key"}}), false, false);
    }));
    close(keyed);

    {
        std::ifstream raw(dir.file("keyed.db"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
        EXPECT_EQ(bytes.find("visible-only-with-key"), std::string::npos);
    }
    {
        std::ofstream random(dir.file("random.db"), std::ios::binary);
        std::mt19937 generator(7);
        for (int i = 0; i < 8192; ++i)
            random.put(static_cast<char>(generator()));
    }

    struct Case {
        std::string file;
        std::vector<unsigned char> key;
        bool open;
    };
    const std::vector<Case> cases = {
        {"keyed.db", kKey, true},
        {"keyed.db", {}, false},
        {"keyed.db", std::vector<unsigned char>(32, 0x11), false},
        {"random.db", {}, false},
        {"random.db", kKey, false},
        {"fresh-plain.db", {}, true},
        {"fresh-keyed.db", kKey, true},
    };
    for (const auto& c : cases) {
        errors->errors.clear();
        auto db = open(c.file, c.key);
        EXPECT_EQ(db->isOpen(), c.open) << c.file;
        const auto failures = reported();
        if (c.open) {
            EXPECT_TRUE(failures.empty()) << c.file;
        } else {
            ASSERT_EQ(failures.size(), 1u) << c.file;
            EXPECT_EQ(failures[0].operation, "integrity");
            EXPECT_EQ(failures[0].code, SQLITE_NOTADB);
            EXPECT_EQ(failures[0].table, "n/a");
        }
        close(db);
    }

    auto again = ready("keyed.db", kKey);
    const auto rows = onDatabase(*again, [&] { return again->_fetchFromDatabase("KeyValue", {}, 0, "", false); });
    EXPECT_EQ(column(rows, "VALUE"), std::vector<std::string>{"visible-only-with-key"});
    close(again);
}

TEST_F(DBWrapperTest, MissingFolderFailsToOpenAndIsReported)
{
    auto db = open("no-such-folder/inner.db");
    EXPECT_FALSE(db->isOpen());
    const auto failures = reported();
    ASSERT_GE(failures.size(), 1u);
    EXPECT_EQ(failures[0].operation, "open");
    EXPECT_EQ(failures[0].code, SQLITE_CANTOPEN);
    EXPECT_EQ(failures[0].table, "n/a");
    EXPECT_EQ(failures[0].dbSize, -1);
    EXPECT_EQ(failures[0].journalSize, -1);
    close(db);
}

TEST_F(DBWrapperTest, ExtendedResultCodesAreReported)
{
    auto db = ready("codes.db");
    EXPECT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("KeyValue", keyValueRows({{"k", "v"}}), true, false);
    }));
    // A NOT NULL column left empty: the extended code, not the primary 19.
    EXPECT_FALSE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("KeyValue", {{{"VALUE", DBType("no key")}}}, true, false);
    }));
    const auto failures = reported();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].operation, "insert");
    EXPECT_EQ(failures[0].code, SQLITE_CONSTRAINT_NOTNULL);
    EXPECT_EQ(failures[0].table, "KeyValue");
    EXPECT_GT(failures[0].dbSize, 0);
    close(db);
}

TEST_F(DBWrapperTest, OrdinaryTasksWaitForInitialisersAndUrgentTasksGoFirst)
{
    auto db = open("queue.db");
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    db->createDatabaseTask("ordinary", record("ordinary-1"), NORMAL, GENERAL_TASK);
    db->createDatabaseTask("ordinary", record("ordinary-2"), NORMAL, GENERAL_TASK);
    db->createInitialiserDatabaseTask("init", record("init-1"), NORMAL, GENERAL_TASK);
    db->createTables({keyValueSchema()}, {});
    db->createInitialiserDatabaseTask("init", record("init-2"), NORMAL, GENERAL_TASK);
    // Once the last initialiser has run, the ordinary tasks are still held back.
    std::promise<void> initialised;
    db->createInitialiserDatabaseTask(
        "init", [&] { initialised.set_value(); }, NORMAL, GENERAL_TASK);
    ASSERT_EQ(initialised.get_future().wait_for(storetest::kWait), std::future_status::ready);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<std::string>{"init-1", "init-2"}));
    }
    db->setInitialised();
    storetest::drain(*db);

    // A blocked worker, then normal and urgent tasks behind it.
    std::promise<void> release;
    auto released = release.get_future().share();
    db->createDatabaseTask(
        "block", [released] { released.wait_for(storetest::kWait); }, NORMAL, GENERAL_TASK);
    db->createDatabaseTask("n", record("normal"), NORMAL, GENERAL_TASK);
    db->createDatabaseTask("u", record("urgent"), URGENT, GENERAL_TASK);
    EXPECT_TRUE(db->hasTasks());
    release.set_value();
    storetest::drain(*db);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(
            order, (std::vector<std::string>{"init-1", "init-2", "ordinary-1", "ordinary-2", "urgent", "normal"}));
    }
    EXPECT_FALSE(db->hasTasks());

    const auto counters = db->getPerformanceCounters();
    EXPECT_EQ(counters.tasksCreated.load(), 11u);
    EXPECT_TRUE(counters.tasksByName.empty());
    close(db);
}

TEST_F(DBWrapperTest, WorkOffTheDatabaseThreadIsRefused)
{
    auto db = ready("thread.db");
    storetest::AssertRecorder asserts;
    EXPECT_FALSE(db->_insertIntoDatabase("KeyValue", keyValueRows({{"k", "v"}}), false, false));
    EXPECT_FALSE(db->_deleteFromDatabase("KeyValue", {{}}, false));
    EXPECT_FALSE(db->deleteFromDatabase("KeyValue", "", false));
    EXPECT_FALSE(db->deleteDataPastRetentionDate({}, "Item", 0));
    const auto fetched = db->_fetchFromDatabase("KeyValue", {}, 0, "", false);
    EXPECT_TRUE(fetched.failed);
    EXPECT_EQ(fetched.errorCode, 102);
    db->createUniqueIndex("KeyValue", {"VALUE"});
    EXPECT_EQ(asserts.expressions().size(), 6u);
    for (const auto& expression : asserts.expressions())
        EXPECT_EQ(expression, "runningOnCorectThread");

    // Schema work off the thread is refused and reported with the refusal code.
    {
        storetest::AssertRecorder schemaAsserts;
        errors->errors.clear();
        db->createIndexSync("KeyValue", {"VALUE"});
        EXPECT_FALSE(db->dropAndCreateTablesSync({keyValueSchema()}));
        EXPECT_FALSE(db->backupAndCreateNewTablesSync({keyValueSchema()}));
        EXPECT_FALSE(db->simpleCopyTableContents("KeyValue", {{"KEY", "KEY"}}));
        EXPECT_EQ(schemaAsserts.expressions().size(), 4u);
        const std::vector<std::string> operations = {"create", "create", "create", "insert"};
        const auto failures = reported();
        ASSERT_EQ(failures.size(), operations.size());
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_EQ(failures[i].operation, operations[i]);
            EXPECT_EQ(failures[i].code, 102);
            EXPECT_EQ(failures[i].table, "KeyValue");
        }
    }

    const auto rows = onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "", false); });
    EXPECT_FALSE(rows.failed);
    EXPECT_TRUE(rows.values.empty());

    // After deinit nothing runs and nothing is reached.
    db->deinit();
    std::atomic<bool> ran{false};
    db->createDatabaseTask(
        "late", [&] { ran = true; }, NORMAL, GENERAL_TASK);
    EXPECT_FALSE(db->hasTasks());
    EXPECT_FALSE(db->_insertIntoDatabase("KeyValue", keyValueRows({{"k", "v"}}), false, false));
    EXPECT_FALSE(ran);
    EXPECT_EQ(db->getPerformanceCounters().tasksCreated.load(), 4u);
}

TEST_F(DBWrapperTest, LastReferenceReleasedOnTheDatabaseThread)
{
    // The connection's tracker tells when the connection is gone.
    struct SignallingTracker : IDatabaseErrorTracker {
        explicit SignallingTracker(std::promise<void>& gone)
            : gone(gone)
        {
        }
        ~SignallingTracker() override { gone.set_value(); }
        void addError(const std::string&, int, const std::string&, long long, long long) override { }
        std::promise<void>& gone;
    };
    std::promise<void> gone;
    auto db = DBWrapper::DBWrapperBuilder(std::make_unique<SignallingTracker>(gone), dir.file("last.db"), {});
    db->setInitialised();
    std::promise<void> holding;
    std::promise<void> release;
    std::weak_ptr<IDBWrapper> weak = db;
    db->createDatabaseTask(
        "hold",
        [weak, &holding, &release] {
            auto self = weak.lock();
            holding.set_value();
            release.get_future().wait_for(storetest::kWait);
        },
        NORMAL, GENERAL_TASK);
    ASSERT_EQ(holding.get_future().wait_for(storetest::kWait), std::future_status::ready);
    db.reset();
    release.set_value();
    EXPECT_EQ(gone.get_future().wait_for(storetest::kWait), std::future_status::ready);
}

TEST_F(DBWrapperTest, FetchesBindEveryKindAndReadEveryStorageType)
{
    auto db = ready("fetch.db");
    auto image = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3});
    const IDBWrapper::Rows items = {
        {{"NAME", DBType("alpha")}, {"RANK", DBType(1)}, {"SCORE", DBType(0.1f)}, {"DATA", DBType(image)}},
        {{"NAME", DBType("beta")}, {"RANK", DBType(2)}, {"SCORE", DBType(2.5f)}, {"DATA", DBType(image)}},
        {{"NAME", DBType("it's")}, {"RANK", DBType(3)}, {"SCORE", DBType(3.0f)}, {"DATA", DBType(image)}},
    };
    ASSERT_TRUE(onDatabase(*db, [&] { return db->_insertIntoDatabase("Item", items, false, true); }));
    ASSERT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("Item", {{{"NAME", DBType("gamma")}}}, false, false);
    }));

    using W = IDBWrapper::WhereList;
    struct Case {
        W where;
        unsigned long limit;
        std::string orderBy;
        bool descending;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {{}, 0, "RANK", false, {"gamma", "alpha", "beta", "it's"}},
        {{}, 2, "RANK", true, {"it's", "beta"}},
        {{{"NAME", DBType("it's"), Equal}}, 0, "", false, {"it's"}},
        {{{"NAME", DBType("alpha"), Equal}, {"NAME", DBType("beta"), Equal}}, 0, "RANK", false, {"alpha", "beta"}},
        {{{"RANK", DBType(1), GreaterThan}, {"NAME", DBType::textList({"beta", "gamma", "it's"}), In}}, 0, "RANK",
            false, {"beta", "it's"}},
        {{{"RANK", DBType(3), LessThan}, {"SCORE", DBType(2.0f), GreaterThan}}, 0, "", false, {"beta"}},
        {{{"NAME", DBType("NAME"), Equal}}, 0, "", false, {}},
        {{{"NAME", DBType("x' OR '1'='1"), Equal}}, 0, "", false, {}},
    };
    for (const auto& c : cases) {
        const auto results = onDatabase(
            *db, [&] { return db->_fetchFromDatabase("Item", c.where, c.limit, c.orderBy, c.descending); });
        EXPECT_FALSE(results.failed);
        EXPECT_EQ(column(results, "NAME"), c.names);
    }

    const auto all = onDatabase(*db, [&] { return db->_fetchFromDatabase("Item", {}, 0, "RANK", false); });
    ASSERT_EQ(all.columnNames, (std::vector<std::string>{"_id", "NAME", "RANK", "SCORE", "DATA"}));
    ASSERT_EQ(all.values.size(), 20u);
    // gamma: NULL columns read as empty text.
    EXPECT_EQ(all.values[2].kind, DBType::Text);
    EXPECT_EQ(all.values[2].intValue, 0);
    EXPECT_EQ(all.values[3].kind, DBType::Text);
    // alpha: integer, 32-bit float, blob.
    EXPECT_EQ(all.values[5 + 2].kind, DBType::Integer);
    EXPECT_EQ(all.values[5 + 3].kind, DBType::Float);
    EXPECT_EQ(all.values[5 + 3].floatValue, 0.1f);
    EXPECT_EQ(all.values[5 + 4].kind, DBType::Blob);
    EXPECT_EQ(all.values[5 + 4].blobValue, *image);

    const auto chosen = onDatabase(*db, [&] {
        return db->_fetchFromDatabase(
            "Item", std::vector<std::string>{"NAME", "RANK * 10 AS R"}, W{{"RANK", DBType(2), Equal}}, 0, "", false);
    });
    EXPECT_EQ(chosen.columnNames, (std::vector<std::string>{"NAME", "R"}));
    ASSERT_EQ(chosen.values.size(), 2u);
    EXPECT_EQ(chosen.values[1].intValue, 20);

    DBWhereQuery query;
    query.groups = {{std::make_shared<DBWhereCondition>("NAME", DBType("it's"), Equal), std::make_shared<DBOperator>(1),
        std::make_shared<DBWhereCondition>("RANK", DBType(1), Equal)}};
    const auto byText = onDatabase(*db, [&] {
        return db->_fetchFromDatabase("Item", std::vector<std::string>{"*"}, query.getQueryString(), 0, "RANK", false);
    });
    EXPECT_EQ(column(byText, "NAME"), (std::vector<std::string>{"alpha", "it's"}));

    // The asynchronous fetch hands its rows to a result task off the database thread.
    std::promise<std::pair<std::vector<std::string>, bool>> delivered;
    std::thread::id databaseThread = onDatabase(*db, [] { return std::this_thread::get_id(); });
    db->fetchFromDatabase(
        "Item", {{"RANK", DBType(2), Equal}},
        [&](const QueryResults& results) {
            delivered.set_value({column(results, "NAME"), std::this_thread::get_id() != databaseThread});
        },
        0, "", false);
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(storetest::kWait), std::future_status::ready);
    const auto [names, offThread] = future.get();
    EXPECT_EQ(names, std::vector<std::string>{"beta"});
    EXPECT_TRUE(offThread);
    EXPECT_TRUE(reported().empty());
    close(db);
}

TEST_F(DBWrapperTest, FailedReadsAreReportedAndNeverLookLikeEmptyResults)
{
    storetest::OpenedHandles handles;
    auto db = ready("fail.db");
    ASSERT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase(
            "Search", {{{"BODY", DBType("hello world")}}, {{"BODY", DBType("help me")}}}, true, true);
    }));
    using W = IDBWrapper::WhereList;
    const auto matched = onDatabase(*db, [&] {
        return db->_fetchFromDatabase("Search", W{{"BODY", DBType("hel*"), Match}}, 0, "", false);
    });
    EXPECT_FALSE(matched.failed);
    EXPECT_EQ(column(matched, "BODY").size(), 2u);

    // A full-text syntax error surfaces only while stepping.
    const auto syntax = onDatabase(*db, [&] {
        return db->_fetchFromDatabase("Search", W{{"BODY", DBType("\"unclosed"), Match}}, 0, "", false);
    });
    EXPECT_TRUE(syntax.failed);
    EXPECT_EQ(syntax.errorCode, SQLITE_ERROR);
    EXPECT_TRUE(syntax.values.empty());

    // The same for a ready where text.
    const auto syntaxText = onDatabase(*db, [&] {
        return db->_fetchFromDatabase(
            "Search", std::vector<std::string>{"*"}, " WHERE BODY MATCH '\"unclosed'", 0, "", false);
    });
    EXPECT_TRUE(syntaxText.failed);
    EXPECT_EQ(syntaxText.errorCode, SQLITE_ERROR);
    EXPECT_TRUE(syntaxText.values.empty());

    // A table that does not exist fails at prepare.
    const auto missing = onDatabase(*db, [&] { return db->_fetchFromDatabase("Nothing", W{}, 0, "", false); });
    EXPECT_TRUE(missing.failed);

    // An empty image cannot be bound.
    auto emptyImage = std::make_shared<std::vector<unsigned char>>();
    const auto image = onDatabase(*db, [&] {
        return db->_fetchFromDatabase("Item", W{{"DATA", DBType(emptyImage), Equal}}, 0, "", false);
    });
    EXPECT_TRUE(image.failed);

    // Another connection holds the file exclusively: the read is busy.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("fail.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO Search(BODY) VALUES('held');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    const auto busy = onDatabase(*db, [&] {
        // Waiting out the whole busy time would only make the test slow.
        sqlite3_busy_timeout(handles.handle(dir.file("fail.db")), 10);
        return db->_fetchFromDatabase("Search", W{}, 0, "", false);
    });
    EXPECT_TRUE(busy.failed);
    EXPECT_EQ(busy.errorCode & 0xff, SQLITE_BUSY);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    std::promise<bool> delivered;
    db->fetchFromDatabase(
        "Search", W{{"BODY", DBType("AND AND"), Match}},
        [&](const QueryResults& results) { delivered.set_value(results.failed); }, 0, "", false);
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(storetest::kWait), std::future_status::ready);
    EXPECT_TRUE(future.get());

    const auto failures = reported();
    ASSERT_EQ(failures.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"select", "Search"}, {"select", "Search"},
        {"select", "Nothing"}, {"select", "Item"}, {"select", "Search"}, {"select", "Search"}};
    for (size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failures[i].operation, expected[i].first);
        EXPECT_EQ(failures[i].table, expected[i].second);
    }
    EXPECT_EQ(failures[3].code, 0);
    EXPECT_FALSE(db->checkIsDBCorrupt());
    close(db);
}

TEST_F(DBWrapperTest, CorruptPagesFailTheReadAndMarkTheTable)
{
    auto db = ready("corrupt.db");
    IDBWrapper::Rows rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({{"NAME", DBType(std::string(300, static_cast<char>('a' + i % 26)))}, {"RANK", DBType(i)}});
    ASSERT_TRUE(onDatabase(*db, [&] { return db->_insertIntoDatabase("Item", rows, false, true); }));
    close(db);
    {
        // Garbage over a stretch of table pages, past the schema.
        std::fstream file(dir.file("corrupt.db"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(4096 * 8);
        const std::string garbage(4096 * 6, '\x7f');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    errors->errors.clear();
    db = ready("corrupt.db");
    const auto results = onDatabase(*db, [&] { return db->_fetchFromDatabase("Item", {}, 0, "", false); });
    EXPECT_TRUE(results.failed);
    EXPECT_EQ(results.errorCode, SQLITE_CORRUPT);
    EXPECT_TRUE(results.values.empty());
    EXPECT_TRUE(results.columnNames.empty());
    const auto failures = reported();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].operation, "select");
    EXPECT_EQ(failures[0].table, "Item");
    EXPECT_TRUE(db->checkIsDBCorrupt());
    close(db);
}

TEST_F(DBWrapperTest, InsertsReplaceOnKeysAndRollBackWholeBatches)
{
    auto db = ready("insert.db");
    auto fetchKeys = [&] {
        return column(
            onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "KEY", false); }), "VALUE");
    };
    ASSERT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("KeyValue", keyValueRows({{"a", "1"}, {"b", "2"}}), false, true);
    }));
    ASSERT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("KeyValue", keyValueRows({{"a", "replaced"}}), false, true);
    }));
    EXPECT_EQ(fetchKeys(), (std::vector<std::string>{"replaced", "2"}));

    const IDBWrapper::Rows secondRowFails
        = {{{"KEY", DBType("c")}, {"VALUE", DBType("3")}}, {{"KEY", DBType(std::string())}, {"VALUE", DBType("x")}}};
    IDBWrapper::Rows withNull = secondRowFails;
    withNull[1][0].second = DBType(std::make_shared<std::vector<unsigned char>>());
    // Batch in a transaction: the failing second row takes the first with it.
    EXPECT_FALSE(onDatabase(*db, [&] { return db->_insertIntoDatabase("KeyValue", withNull, false, true); }));
    EXPECT_EQ(fetchKeys(), (std::vector<std::string>{"replaced", "2"}));
    // Without a transaction the rows before the failure stay.
    EXPECT_FALSE(onDatabase(*db, [&] { return db->_insertIntoDatabase("KeyValue", withNull, false, false); }));
    EXPECT_EQ(fetchKeys(), (std::vector<std::string>{"replaced", "2", "3"}));

    // Rows that do not match the first row's columns are refused whole.
    const IDBWrapper::Rows mismatched
        = {{{"KEY", DBType("d")}, {"VALUE", DBType("4")}}, {{"VALUE", DBType("5")}, {"KEY", DBType("e")}}};
    EXPECT_FALSE(onDatabase(*db, [&] { return db->_insertIntoDatabase("KeyValue", mismatched, false, true); }));
    EXPECT_EQ(fetchKeys().size(), 3u);

    storetest::AssertRecorder asserts;
    std::promise<bool> done;
    db->insertIntoDatabase(
        "KeyValue", {}, false, [&] { done.set_value(true); }, NORMAL, true);
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(storetest::kWait), std::future_status::ready);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"!arguments.empty()"});

    std::promise<void> inserted;
    db->insertIntoDatabase(
        "KeyValue", keyValueRows({{"f", "6"}}), false, [&] { inserted.set_value(); }, URGENT, true);
    ASSERT_EQ(inserted.get_future().wait_for(storetest::kWait), std::future_status::ready);
    EXPECT_EQ(fetchKeys().size(), 4u);
    EXPECT_EQ(db->getPerformanceCounters().inserts.load(), 5u);
    close(db);
}

TEST_F(DBWrapperTest, DeletesByGroupsByTextAndByRetention)
{
    auto db = ready("delete.db");
    Schemas messages;
    messages.tableName = "Message";
    messages.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"MESSAGE_ID", "TEXT UNIQUE"},
        {"CONVERSATION_ID", "TEXT"}, {"MESSAGE_PUBLISHED_TIME", "INTEGER"}};
    Schemas mentions;
    mentions.tableName = "Mention";
    mentions.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"MESSAGE_ID", "TEXT"}};
    db->createTables({messages, mentions}, {});
    db->createDeleteTrigger("Message", "MESSAGE_ID", "Mention", "MESSAGE_ID");
    storetest::drain(*db);

    const teliq::guid roomA("00000000-0000-0000-0000-00000000000a");
    const teliq::guid roomB("00000000-0000-0000-0000-00000000000b");
    const teliq::guid roomC("00000000-0000-0000-0000-00000000000c");
    IDBWrapper::Rows rows;
    int n = 0;
    for (const auto& room : {roomA, roomB, roomC}) {
        for (int64_t time : {999, 1000}) {
            rows.push_back({{"MESSAGE_ID", DBType("m" + std::to_string(n++))},
                {"CONVERSATION_ID", DBType(room.toTeliqString())}, {"MESSAGE_PUBLISHED_TIME", DBType(time)}});
        }
    }
    ASSERT_TRUE(onDatabase(*db, [&] { return db->_insertIntoDatabase("Message", rows, false, true); }));
    IDBWrapper::Rows mentionRows;
    for (int i = 0; i < n; ++i)
        mentionRows.push_back({{"MESSAGE_ID", DBType("m" + std::to_string(i))}});
    ASSERT_TRUE(onDatabase(*db, [&] { return db->_insertIntoDatabase("Mention", mentionRows, false, true); }));

    auto ids = [&](const std::string& table) {
        return column(
            onDatabase(*db, [&] { return db->_fetchFromDatabase(table, {}, 0, "MESSAGE_ID", false); }), "MESSAGE_ID");
    };

    // Rooms a and b before 1000: m0 and m2; the trigger takes their mentions.
    EXPECT_TRUE(onDatabase(*db, [&] { return db->deleteDataPastRetentionDate({roomA, roomB}, "Message", 1000); }));
    EXPECT_EQ(ids("Message"), (std::vector<std::string>{"m1", "m3", "m4", "m5"}));
    EXPECT_EQ(ids("Mention"), (std::vector<std::string>{"m1", "m3", "m4", "m5"}));
    EXPECT_TRUE(onDatabase(*db, [&] { return db->deleteDataPastRetentionDate({}, "Message", 5000); }));
    EXPECT_EQ(ids("Message").size(), 4u);

    // Three groups of one key each, in one statement and one transaction.
    std::promise<std::thread::id> deleted;
    db->deleteFromDatabase(
        "Message",
        {{{"MESSAGE_ID", DBType("m1"), Equal}}, {{"MESSAGE_ID", DBType("m3"), Equal}},
            {{"MESSAGE_ID", DBType("nope"), Equal}}},
        [&] { deleted.set_value(std::this_thread::get_id()); }, true);
    auto deletedOn = deleted.get_future();
    ASSERT_EQ(deletedOn.wait_for(storetest::kWait), std::future_status::ready);
    EXPECT_EQ(deletedOn.get(), onDatabase(*db, [] { return std::this_thread::get_id(); }));
    EXPECT_EQ(ids("Message"), (std::vector<std::string>{"m4", "m5"}));
    EXPECT_EQ(ids("Mention"), (std::vector<std::string>{"m4", "m5"}));

    // A where text whose value could end the literal deletes nothing extra.
    DBWhereQuery query;
    query.groups = {{std::make_shared<DBWhereCondition>("MESSAGE_ID", DBType("m4' OR '1'='1"), Equal)}};
    EXPECT_TRUE(onDatabase(*db, [&] { return db->deleteFromDatabase("Message", query.getQueryString(), true); }));
    EXPECT_EQ(ids("Message"), (std::vector<std::string>{"m4", "m5"}));
    query.groups = {{std::make_shared<DBWhereCondition>("MESSAGE_ID", DBType("MESSAGE_ID"), Equal)}};
    EXPECT_TRUE(onDatabase(*db, [&] { return db->deleteFromDatabase("Message", query.getQueryString(), false); }));
    EXPECT_EQ(ids("Message"), (std::vector<std::string>{"m4", "m5"}));

    EXPECT_FALSE(onDatabase(*db, [&] { return db->deleteFromDatabase("Message", " WHERE NOPE = 1", true); }));
    EXPECT_FALSE(onDatabase(*db, [&] {
        return db->_deleteFromDatabase("Message", {{{"MESSAGE_ID", DBType("a"), Equal}}, {}}, true);
    }));
    EXPECT_EQ(ids("Message").size(), 2u);

    // One group without tuples, and an empty where text, delete every row.
    EXPECT_TRUE(onDatabase(*db, [&] { return db->_deleteFromDatabase("Mention", {{}}, false); }));
    EXPECT_TRUE(ids("Mention").empty());
    EXPECT_TRUE(onDatabase(*db, [&] { return db->deleteFromDatabase("Message", "", true); }));
    EXPECT_TRUE(ids("Message").empty());

    const auto failures = reported();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].operation, "delete");
    EXPECT_EQ(failures[0].table, "Message");
    close(db);
}

TEST_F(DBWrapperTest, ABatchDeleteRollsBackOnItsFirstFailedGroup)
{
    auto db = ready("delete-rollback.db");
    auto* wrapper = dynamic_cast<DBWrapper*>(db.get());
    ASSERT_NE(wrapper, nullptr);
    // The store's triggers can refuse a delete part-way through a batch.
    onDatabase(*db, [&] {
        wrapper->executeDatabaseQuery("CREATE TRIGGER Refuse BEFORE DELETE ON KeyValue WHEN OLD.KEY = 'kept' BEGIN "
                                      "SELECT RAISE(ABORT, 'refused'); END;",
            true);
    });
    struct Case {
        bool useTransaction;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {true, {"a", "b", "kept"}},
        {false, {"b", "kept"}},
    };
    for (const auto& c : cases) {
        errors->errors.clear();
        ASSERT_TRUE(onDatabase(*db, [&] {
            return db->_insertIntoDatabase(
                "KeyValue", keyValueRows({{"a", "1"}, {"b", "2"}, {"kept", "3"}}), false, true);
        }));
        const bool deleted = onDatabase(*db, [&] {
            return db->_deleteFromDatabase("KeyValue",
                {{{"KEY", DBType("a"), Equal}}, {{"KEY", DBType("kept"), Equal}}, {{"KEY", DBType("b"), Equal}}},
                c.useTransaction);
        });
        EXPECT_FALSE(deleted);
        EXPECT_EQ(
            column(onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "KEY", false); }), "KEY"),
            c.left)
            << c.useTransaction;
        const auto failures = reported();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].operation, "delete");
        EXPECT_EQ(failures[0].code, SQLITE_CONSTRAINT_TRIGGER);
        EXPECT_EQ(failures[0].table, "KeyValue");
    }
    close(db);
}

TEST_F(DBWrapperTest, SchemaStatementsAreIdempotentAndReportFailures)
{
    auto db = open("schema.db");
    Schemas broken;
    broken.tableName = "Broken";
    broken.columns = {{"A", "TEXT"}, {"", "NOT A CONSTRAINT"}};
    Schemas after;
    after.tableName = "After";
    after.columns = {{"A", "TEXT"}};
    db->createTables({keyValueSchema(), broken, after}, {searchSchema()});
    db->createTables({keyValueSchema()}, {});
    db->createIndex("KeyValue", {"VALUE", "SHOULD_PERSIST DESC"});
    db->createIndex("KeyValue", {"VALUE", "SHOULD_PERSIST DESC"});
    db->createIndex("KeyValue", {});
    db->setInitialised();
    onDatabase(*db, [&] { db->createUniqueIndex("After", {"A"}); });

    const auto objects = onDatabase(*db, [&] {
        return db->_fetchFromDatabase("sqlite_master", std::vector<std::string>{"name"},
            IDBWrapper::WhereList{{"type", DBType::textList({"table", "index"}), In}}, 0, "name", false);
    });
    const auto names = column(objects, "name");
    for (const std::string expected :
        {"KeyValue", "After", "Search", "KeyValueVALUESHOULD_PERSISTDESC_index", "AfterA_uindex"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(std::find(names.begin(), names.end(), "Broken"), names.end());

    const auto failures = reported();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].operation, "create");
    EXPECT_EQ(failures[0].table, "Broken");
    EXPECT_EQ(failures[1].operation, "create");
    EXPECT_EQ(failures[1].table, "KeyValue");

    // A queued schema task of a connection that is gone does nothing.
    auto gone = open("gone.db");
    gone->createIndex("KeyValue", {"VALUE"});
    gone->deinit();
    gone.reset();
    close(db);
}

TEST_F(DBWrapperTest, TransactionsAndFailureBookkeeping)
{
    auto db = ready("tx.db");
    onDatabase(*db, [&] {
        ScopedTransaction outer(db.get(), std::vector<std::string>{"outer", "scope"}, true);
        db->_insertIntoDatabase("KeyValue", keyValueRows({{"a", "1"}}), false, false);
        // A second BEGIN inside the open transaction is refused and reported.
        db->startTransaction();
    });
    EXPECT_TRUE(onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "", false); }).values.empty());
    {
        const auto failures = reported();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].operation, "transaction");
        EXPECT_EQ(failures[0].table, "");
    }
    onDatabase(*db, [&] {
        ScopedTransaction kept(db.get(), "kept", true);
        db->_insertIntoDatabase("KeyValue", keyValueRows({{"b", "2"}}), false, false);
        kept.success = true;
    });
    onDatabase(*db, [&] {
        ScopedTransaction disabled(db.get(), "disabled", false);
        db->_insertIntoDatabase("KeyValue", keyValueRows({{"c", "3"}}), false, false);
    });
    EXPECT_EQ(onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "", false); }).values.size(), 8u);

    auto* wrapper = dynamic_cast<DBWrapper*>(db.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_THROW(wrapper->executeDatabaseQuery("SELECT 1", true), DBWrapperException);
    EXPECT_NO_THROW(wrapper->executeDatabaseQuery("SELECT 1", false));
    onDatabase(*db, [&] {
        EXPECT_THROW(wrapper->executeDatabaseQuery(
                         "INSERT INTO KeyValue(KEY) VALUES('x');INSERT INTO Nope VALUES(1);INSERT INTO KeyValue(KEY) "
                         "VALUES('y');",
                         true),
            DBWrapperException);
    });
    const auto keys
        = column(onDatabase(*db, [&] { return db->_fetchFromDatabase("KeyValue", {}, 0, "KEY", false); }), "KEY");
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "x"}));

    EXPECT_FALSE(db->checkIsDBCorrupt());
    errors->errors.clear();
    onDatabase(*db, [&] {
        wrapper->handleDBFailures("select", SQLITE_CORRUPT_VTAB, "A");
        wrapper->handleDBFailures("select", SQLITE_CORRUPT, "A");
        wrapper->handleDBFailures("select", SQLITE_CORRUPT, "B");
    });
    EXPECT_TRUE(db->checkIsDBCorrupt());
    const auto failures = reported();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].journalSize, -1);
    EXPECT_GT(failures[0].dbSize, 0);
    db->onApplicationDiagnosticsRequired();
    close(db);
}

// Another connection holding a read transaction keeps a commit from taking
// the file: the write then fails as a whole, and the connection is left
// outside any transaction.
TEST_F(DBWrapperTest, ACommitThatCannotTakeTheFileFailsTheWriteAndEndsItsTransaction)
{
    storetest::OpenedHandles handles;
    auto db = ready("busy.db");
    sqlite3* handle = handles.handle(dir.file("busy.db"));
    ASSERT_NE(handle, nullptr);
    Schemas messages;
    messages.tableName = "Message";
    messages.columns = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"CONVERSATION_ID", "TEXT"},
        {"MESSAGE_PUBLISHED_TIME", "INTEGER"}};
    db->createTables({messages}, {});
    storetest::drain(*db);
    const teliq::guid room("00000000-0000-0000-0000-00000000000a");
    ASSERT_TRUE(onDatabase(*db, [&] {
        // Waiting out the whole busy time would only make the test slow.
        sqlite3_busy_timeout(handle, 10);
        return db->_insertIntoDatabase("KeyValue", keyValueRows({{"a", "1"}, {"b", "2"}}), false, true)
            && db->_insertIntoDatabase("Message",
                {{{"CONVERSATION_ID", DBType(room.toTeliqString())}, {"MESSAGE_PUBLISHED_TIME", DBType(int64_t(5))}}},
                false, true);
    }));

    struct Case {
        const char* name;
        std::function<bool()> write;
    };
    const std::vector<Case> cases{
        {"insert of two rows",
            [&] {
                return db->_insertIntoDatabase("KeyValue", keyValueRows({{"c", "3"}, {"d", "4"}}), false, true);
            }},
        {"delete of two groups",
            [&] {
                return db->_deleteFromDatabase(
                    "KeyValue", {{{"KEY", DBType("a"), Equal}}, {{"KEY", DBType("b"), Equal}}}, true);
            }},
        {"delete with a where text", [&] { return db->deleteFromDatabase("KeyValue", " WHERE KEY = 'a'", true); }},
        {"retention delete", [&] { return db->deleteDataPastRetentionDate({room}, "Message", 100); }},
    };
    storetest::OtherConnection other(dir.file("busy.db"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->errors.clear();
        ASSERT_TRUE(other.beginRead());
        const auto [written, stillInTransaction] = onDatabase(*db, [&] {
            const bool result = c.write();
            return std::make_pair(result, sqlite3_get_autocommit(handle) == 0);
        });
        ASSERT_TRUE(other.endRead());
        EXPECT_FALSE(written);
        EXPECT_FALSE(stillInTransaction);
        const auto failures = reported();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].operation, "transaction");
        EXPECT_EQ(failures[0].code, SQLITE_BUSY);
        // Nothing of the write is kept.
        EXPECT_EQ(other.value("SELECT group_concat(KEY) FROM (SELECT KEY FROM KeyValue ORDER BY KEY)"), "a,b");
        EXPECT_EQ(other.value("SELECT COUNT(*) FROM Message"), "1");
    }
    // The next transaction begins and commits as usual.
    errors->errors.clear();
    EXPECT_TRUE(onDatabase(*db, [&] {
        return db->_insertIntoDatabase("KeyValue", keyValueRows({{"e", "5"}, {"f", "6"}}), false, true);
    }));
    EXPECT_EQ(other.value("SELECT COUNT(*) FROM KeyValue"), "4");
    EXPECT_TRUE(reported().empty());
    close(db);
}

TEST_F(DBWrapperTest, AReaderThatLetsGoInTimeDoesNotFailAWrite)
{
    auto db = ready("passing.db");
    storetest::OtherConnection reader(dir.file("passing.db"));
    ASSERT_TRUE(reader.beginRead());
    std::promise<bool> written;
    db->createDatabaseTask(
        "write",
        [&] {
            written.set_value(db->_insertIntoDatabase("KeyValue", keyValueRows({{"a", "1"}, {"b", "2"}}), false, true));
        },
        NORMAL, GENERAL_TASK);
    // While the writer waits for the reader to let go it holds the file's
    // pending lock, which turns a new reader away.
    storetest::OtherConnection probe(dir.file("passing.db"));
    const auto deadline = std::chrono::steady_clock::now() + storetest::kWait;
    bool writerWaiting = false;
    while (!writerWaiting && std::chrono::steady_clock::now() < deadline) {
        writerWaiting = probe.exec("SELECT COUNT(*) FROM KeyValue") == SQLITE_BUSY;
        if (!writerWaiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reader.endRead());
    auto result = written.get_future();
    ASSERT_EQ(result.wait_for(storetest::kWait), std::future_status::ready);
    EXPECT_TRUE(writerWaiting);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(probe.value("SELECT COUNT(*) FROM KeyValue"), "2");
    EXPECT_TRUE(reported().empty());
    close(db);
}

TEST_F(DBWrapperTest, WorkQueuedForAConnectionThatIsGoneNeverRuns)
{
    auto db = ready("gone.db");
    // The close hook tells when the destruction has begun; result tasks are counted, not run.
    std::promise<void> closing;
    auto savedClose = ::overrideable::gSQLiteCloseFunc;
    ::overrideable::gSQLiteCloseFunc = [&](sqlite3* handle) {
        closing.set_value();
        return sqlite3_close(handle);
    };
    std::atomic<int> resultTasks{0};
    auto savedCreate = teliq::task::overrideable::g_createTask;
    teliq::task::overrideable::g_createTask = [&](const std::function<void()>&) { ++resultTasks; };
    struct Restore {
        decltype(savedClose)& close;
        decltype(savedCreate)& create;
        ~Restore()
        {
            ::overrideable::gSQLiteCloseFunc = close;
            teliq::task::overrideable::g_createTask = create;
        }
    } restore{savedClose, savedCreate};

    std::promise<void> holding;
    std::promise<void> release;
    auto released = release.get_future().share();
    db->createDatabaseTask(
        "hold",
        [&holding, released] {
            holding.set_value();
            released.wait_for(storetest::kWait);
        },
        NORMAL, GENERAL_TASK);
    ASSERT_EQ(holding.get_future().wait_for(storetest::kWait), std::future_status::ready);
    std::atomic<int> callbacks{0};
    db->fetchFromDatabase(
        "KeyValue", {}, [&](const QueryResults&) { ++callbacks; }, 0, "", false);
    db->insertIntoDatabase(
        "KeyValue", keyValueRows({{"late", "1"}}), false, [&] { ++callbacks; }, NORMAL, true);
    db->deleteFromDatabase(
        "Item", {{}}, [&] { ++callbacks; }, true);
    db->createIndex("KeyValue", {"VALUE"});

    // The last reference goes while the worker is held; the queued tasks run after the close.
    std::thread releaser([&] { db.reset(); });
    const bool closed = closing.get_future().wait_for(storetest::kWait) == std::future_status::ready;
    release.set_value();
    releaser.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(callbacks.load(), 0);
    EXPECT_EQ(resultTasks.load(), 0);

    ::overrideable::gSQLiteCloseFunc = savedClose;
    teliq::task::overrideable::g_createTask = savedCreate;
    auto reopened = ready("gone.db");
    const auto objects = onDatabase(*reopened, [&] {
        return reopened->_fetchFromDatabase("sqlite_master", std::vector<std::string>{"name"},
            IDBWrapper::WhereList{{"type", DBType("index"), Equal}}, 0, "", false);
    });
    const auto indexes = column(objects, "name");
    EXPECT_EQ(std::find(indexes.begin(), indexes.end(), "KeyValueVALUE_index"), indexes.end());
    EXPECT_TRUE(onDatabase(*reopened, [&] {
        return reopened->_fetchFromDatabase("KeyValue", {}, 0, "", false);
    }).values.empty());
    close(reopened);
}

} // namespace
