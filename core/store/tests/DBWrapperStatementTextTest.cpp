// The exact statement texts the connection hands to SQLite, recorded through
// SQLite's statement trace on a real file, and the log lines of the
// connection's main events.
#include "StoreTestSupport.h"
#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DBWrapper.h"
#include "core/store/DBWrapperException.h"
#include "core/store/SQLiteHooks.h"
#include "core/store/ScopedTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <string_view>

using namespace DatabaseWrapper;
using storetest::onDatabase;

namespace {

Schemas schemaOf(const std::string& name, std::vector<std::pair<std::string, std::string>> columns)
{
    Schemas schema;
    schema.tableName = name;
    schema.columns = std::move(columns);
    return schema;
}

const Schemas kKeyValue = schemaOf("KeyValue",
    {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"KEY", "TEXT UNIQUE NOT NULL"}, {"VALUE", "TEXT"},
        {"SHOULD_PERSIST", "INTEGER DEFAULT 0"}});
const Schemas kMessage = schemaOf("Message",
    {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"MESSAGE_ID", "TEXT"}, {"CONVERSATION_ID", "TEXT"},
        {"MESSAGE_PUBLISHED_TIME", "INTEGER"}});
const Schemas kSearch = schemaOf("Search", {{"BODY", ""}, {"prefix", "='2 3'"}});

// Every statement run SQLite starts on a traced connection, in order; SQLite's
// own inner statements (of triggers and full-text tables) are left out.
struct StatementLog {
    std::mutex mutex;
    std::vector<std::string> statements;

    static int record(unsigned, void* context, void*, void* text)
    {
        auto* log = static_cast<StatementLog*>(context);
        if (std::string_view(static_cast<const char*>(text)).starts_with("--"))
            return 0;
        std::lock_guard lock(log->mutex);
        log->statements.emplace_back(static_cast<const char*>(text));
        return 0;
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(statements, {});
    }
};

// Keeps every log line while it lives.
class LogLines : public teliq::Logger {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(components.level + " " + components.message);
        changed_.notify_all();
    }
    // Writes a marker through the logger and waits (bounded) until it has
    // passed, so every line logged before it has arrived.
    std::vector<std::string> settle()
    {
        const std::string marker = "log-marker-" + std::to_string(++markers_);
        TELIQ_LOG(Info, marker);
        std::unique_lock lock(mutex_);
        const bool arrived = changed_.wait_for(lock, storetest::kWait,
            [&] { return std::find(lines_.begin(), lines_.end(), "Info " + marker) != lines_.end(); });
        EXPECT_TRUE(arrived);
        auto lines = std::exchange(lines_, {});
        std::erase(lines, "Info " + marker);
        return lines;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int markers_ = 0;
};

class StatementTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedOpen = ::overrideable::gSQLiteOpenFunc;
        ::overrideable::gSQLiteOpenFunc = [this](const char* path, sqlite3** handle) {
            const int result = sqlite3_open(path, handle);
            if (*handle != nullptr)
                sqlite3_trace_v2(*handle, SQLITE_TRACE_STMT, &StatementLog::record, &trace);
            return result;
        };
        db = DBWrapper::DBWrapperBuilder(
            std::make_unique<storetest::RecordingTracker>(errors), dir.file("statements.db"), {});
        ::overrideable::gSQLiteOpenFunc = savedOpen;
    }
    void TearDown() override
    {
        ::overrideable::gSQLiteOpenFunc = savedOpen;
        db->stop();
        db->deinit();
    }

    std::function<int(const char*, sqlite3**)> savedOpen;
    storetest::TempDir dir;
    std::shared_ptr<storetest::RecordingTracker::Log> errors = std::make_shared<storetest::RecordingTracker::Log>();
    StatementLog trace;
    std::shared_ptr<IDBWrapper> db;
};

TEST_F(StatementTextTest, StatementsAreWrittenExactly)
{
    db->createTables({kKeyValue, kMessage}, {kSearch});
    db->createIndex("Message", {"CONVERSATION_ID", "MESSAGE_PUBLISHED_TIME DESC"});
    db->createDeleteTrigger("Message", "MESSAGE_ID", "Search", "BODY");
    db->setInitialised();
    storetest::drain(*db);
    EXPECT_EQ(trace.take(),
        (std::vector<std::string>{
            "CREATE TABLE IF NOT EXISTS KeyValue(_id INTEGER PRIMARY KEY AUTOINCREMENT,KEY TEXT UNIQUE NOT "
            "NULL,VALUE TEXT,SHOULD_PERSIST INTEGER DEFAULT 0)",
            "CREATE TABLE IF NOT EXISTS Message(_id INTEGER PRIMARY KEY AUTOINCREMENT,MESSAGE_ID "
            "TEXT,CONVERSATION_ID TEXT,MESSAGE_PUBLISHED_TIME INTEGER)",
            "CREATE VIRTUAL TABLE IF NOT EXISTS Search USING fts5(BODY ,prefix ='2 3')",
            "CREATE INDEX IF NOT EXISTS MessageCONVERSATION_IDMESSAGE_PUBLISHED_TIMEDESC_index ON "
            "Message(CONVERSATION_ID,MESSAGE_PUBLISHED_TIME DESC)",
            "CREATE TRIGGER IF NOT EXISTS MessageMESSAGE_IDSearchBODY\nBEFORE DELETE ON Message\nFOR EACH ROW "
            "BEGIN\n  DELETE FROM Search WHERE BODY = OLD.MESSAGE_ID;\nEND;",
        }));

    using Rows = IDBWrapper::Rows;
    using W = IDBWrapper::WhereList;
    const Rows twoRows
        = {{{"KEY", DBType("a")}, {"VALUE", DBType("1")}}, {{"KEY", DBType("b")}, {"VALUE", DBType("2")}}};
    const teliq::guid roomA("00000000-0000-0000-0000-00000000000a");
    const teliq::guid roomB("00000000-0000-0000-0000-00000000000b");
    DBWhereQuery quoted;
    quoted.groups = {{std::make_shared<DBWhereCondition>("KEY", DBType("a'b"), Equal)}};

    struct Case {
        std::string name;
        std::function<void()> run;
        std::vector<std::string> statements;
    };
    const std::vector<Case> cases = {
        {"insert with automatic key", [&] { db->_insertIntoDatabase("KeyValue", twoRows, false, false); },
            {"INSERT OR REPLACE INTO KeyValue (_id,KEY,VALUE) VALUES (NULL, ?1,?2)",
                "INSERT OR REPLACE INTO KeyValue (_id,KEY,VALUE) VALUES (NULL, ?1,?2)"}},
        {"insert of a batch in a transaction", [&] { db->_insertIntoDatabase("KeyValue", twoRows, true, true); },
            {"BEGIN TRANSACTION", "INSERT OR REPLACE INTO KeyValue (KEY,VALUE) VALUES(?1,?2)",
                "INSERT OR REPLACE INTO KeyValue (KEY,VALUE) VALUES(?1,?2)", "COMMIT TRANSACTION"}},
        {"one row opens no transaction", [&] { db->_insertIntoDatabase("KeyValue", {twoRows.front()}, false, true); },
            {"INSERT OR REPLACE INTO KeyValue (_id,KEY,VALUE) VALUES (NULL, ?1,?2)"}},
        {"fetch of a whole table", [&] { db->_fetchFromDatabase("KeyValue", W{}, 0, "KEY", false); },
            {"select count(*) from KeyValue", "SELECT * FROM KeyValue ORDER BY KEY ASC"}},
        {"fetch with conditions and a limit",
            [&] {
                db->_fetchFromDatabase("KeyValue",
                    W{{"VALUE", DBType(1), GreaterThan}, {"KEY", DBType("a"), Equal},
                        {"KEY", DBType::textList({"b", "c"}), In}},
                    5, "", true);
            },
            {"SELECT * FROM KeyValue WHERE  ( KEY = ?2 OR KEY IN(?3, ?4) )  AND  ( VALUE > ?1 )  LIMIT 5"}},
        {"fetch of chosen columns with a where text",
            [&] {
                db->_fetchFromDatabase(
                    "KeyValue", std::vector<std::string>{"KEY", "VALUE"}, quoted.getQueryString(), 0, "_id", true);
            },
            {"SELECT KEY,VALUE FROM KeyValue WHERE ( KEY = 'a''b' )  ORDER BY _id DESC"}},
        {"delete of groups in one transaction",
            [&] {
                db->_deleteFromDatabase(
                    "KeyValue", {{{"KEY", DBType("a"), Equal}}, {{"KEY", DBType("b"), Equal}}}, true);
            },
            {"BEGIN TRANSACTION", "DELETE FROM KeyValue WHERE  ( KEY = ?1 ) ",
                "DELETE FROM KeyValue WHERE  ( KEY = ?1 ) ", "COMMIT TRANSACTION"}},
        {"delete with a where text", [&] { db->deleteFromDatabase("KeyValue", quoted.getQueryString(), true); },
            {"BEGIN TRANSACTION", "DELETE FROM KeyValue WHERE ( KEY = 'a''b' ) ", "COMMIT TRANSACTION"}},
        {"retention delete",
            [&] {
                db->deleteDataPastRetentionDate({roomA, roomB}, "Message", -5);
            },
            {"BEGIN TRANSACTION",
                "DELETE FROM Message WHERE CONVERSATION_ID IN( '00000000-0000-0000-0000-00000000000a', "
                "'00000000-0000-0000-0000-00000000000b') AND Message.MESSAGE_PUBLISHED_TIME < -5",
                "COMMIT TRANSACTION"}},
        {"unique index",
            [&] {
                db->createUniqueIndex("KeyValue", {"KEY", "VALUE"});
            },
            {"CREATE UNIQUE INDEX IF NOT EXISTS KeyValueKEYVALUE_uindex ON KeyValue( KEY, VALUE)"}},
        {"drop and create",
            [&] {
                db->dropAndCreateTablesSync({schemaOf("T", {{"A", "TEXT"}})});
            },
            {"SAVEPOINT teliq_schema_step;", "DROP TABLE IF EXISTS T;", "CREATE TABLE IF NOT EXISTS T(A TEXT);",
                "RELEASE teliq_schema_step;"}},
        {"back up and create",
            [&] {
                db->backupAndCreateNewTablesSync({schemaOf("T", {{"A", "TEXT"}, {"B", "TEXT"}})});
            },
            {"SAVEPOINT teliq_schema_step;", "DROP TABLE IF EXISTS _migrate_T;", "ALTER TABLE T RENAME TO _migrate_T;",
                "CREATE TABLE IF NOT EXISTS T(A TEXT,B TEXT);", "RELEASE teliq_schema_step;"}},
        {"copy back",
            [&] {
                db->simpleCopyTableContents("T", {{"A", "A"}, {"B", "upper(A)"}});
            },
            {"SAVEPOINT teliq_schema_step;", "INSERT INTO T (A, B) SELECT A, upper(A) FROM _migrate_T;",
                "DROP TABLE IF EXISTS _migrate_T;", "RELEASE teliq_schema_step;"}},
        {"compact", [&] { db->vacuum(); }, {"VACUUM"}},
    };
    for (const auto& c : cases) {
        onDatabase(*db, c.run);
        EXPECT_EQ(trace.take(), c.statements) << c.name;
    }
    EXPECT_TRUE(errors->snapshot().empty());
}

TEST_F(StatementTextTest, MainEventsAreLogged)
{
    auto lines = std::make_shared<LogLines>();
    teliq::RootLogger::sharedInstance()->registerLogger(lines);
    struct Unregister {
        std::shared_ptr<LogLines> lines;
        ~Unregister() { teliq::RootLogger::sharedInstance()->unregisterLogger(lines); }
    } unregister{lines};
    storetest::AssertRecorder asserts;
    db->createTables({kKeyValue, schemaOf("Broken", {{"", "NOT VALID"}})}, {});
    db->setInitialised();
    storetest::drain(*db);
    auto* wrapper = dynamic_cast<DBWrapper*>(db.get());
    ASSERT_NE(wrapper, nullptr);

    // The clock only moves when a case moves it.
    auto savedClock = TimeUtils::overrideable::g_getNowFunc;
    std::atomic<int64_t> now{1000};
    // While set, each read of the clock on that one thread moves it on by the step.
    std::atomic<int64_t> stepMs{0};
    std::atomic<std::thread::id> steppingThread;
    TimeUtils::overrideable::g_getNowFunc
        = [&] { return std::this_thread::get_id() == steppingThread.load() ? now += stepMs.load() : now.load(); };
    struct RestoreClock {
        decltype(savedClock)& saved;
        ~RestoreClock() { TimeUtils::overrideable::g_getNowFunc = saved; }
    } restoreClock{savedClock};

    struct Case {
        std::string name;
        std::function<void()> run;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"transaction of exactly 250 ms",
            [&] {
                onDatabase(*db, [&] {
                    ScopedTransaction transaction(db.get(), "quick", true);
                    now += 250;
                    transaction.success = true;
                });
            },
            {}},
        {"transaction of 251 ms",
            [&] {
                onDatabase(*db, [&] {
                    ScopedTransaction transaction(db.get(), std::vector<std::string>{"slow", "T"}, true);
                    now += 251;
                    transaction.success = true;
                });
            },
            {"Warn Transaction: slow::T took 251 ms"}},
        {"transaction left unmarked",
            [&] {
                onDatabase(*db, [&] {
                    ScopedTransaction transaction(db.get(), "undone", true);
                    now += 3;
                });
            },
            {"Warn Transaction: undone was rolled back. Time taken: 3 ms"}},
        {"disabled transaction",
            [&] { onDatabase(*db, [&] { ScopedTransaction transaction(db.get(), "off", false); }); }, {}},
        {"operation timer at and above its threshold",
            [&] {
                {
                    ScopedDBOperationTimer timer(100, {"at", "threshold"});
                    now += 100;
                }
                ScopedDBOperationTimer timer(100, {"above", "threshold"});
                now += 101;
            },
            {"Warn above threshold took 101 ms"}},
        {"insert slower than its threshold",
            [&] {
                onDatabase(*db, [&] {
                    steppingThread = std::this_thread::get_id();
                    stepMs = 300;
                    db->_insertIntoDatabase("KeyValue", {{{"KEY", DBType("slow")}}}, false, false);
                    stepMs = 0;
                });
            },
            {"Warn Insertion into KeyValue with 1 arguments took 300 ms"}},
        {"empty insert", [&] { onDatabase(*db, [&] { db->_insertIntoDatabase("KeyValue", {}, false, true); }); },
            {"Error Assertion failed: !arguments.empty()",
                "Warn Ignoring insert operation due to empty argument for table KeyValue"}},
        {"refused insert",
            [&] {
                onDatabase(*db, [&] {
                    db->_insertIntoDatabase("KeyValue", {{{"VALUE", DBType("no key")}}}, true, false);
                });
            },
            {"Warn SQL error happened during insert, Error within SQL execution, Issue with step within "
             "InsertIntoDatabase: KeyValue, error_code: 1299 (SQLITE_CONSTRAINT_NOTNULL)"}},
        {"nested begin",
            [&] {
                onDatabase(*db, [&] {
                    db->startTransaction();
                    db->startTransaction();
                    db->rollbackTransaction();
                });
            },
            {"Warn Failed to execute query BEGIN TRANSACTION error: cannot start a transaction within a transaction",
                "Warn SQL error happened beginning transaction, Failed to execute DB query, error_code: 1 "
                "(SQLITE_ERROR)"}},
        {"fetch with an invalid operator",
            [&] {
                const auto results = onDatabase(*db, [&] {
                    return db->_fetchFromDatabase("KeyValue",
                        IDBWrapper::WhereList{{"KEY", DBType(1), static_cast<DBOperatorType>(7)}}, 0, "", false);
                });
                EXPECT_TRUE(results.failed);
                EXPECT_EQ(results.errorCode, SQLITE_RANGE);
            },
            {"Warn Invalid operator in fetchFromDatabase",
                "Warn Issue with bind statement for FetchFromDatabase on KeyValue: Error within SQL execution, Issue "
                "with integer bind statement for FetchFromDatabase: KeyValue, error_code: 25 (SQLITE_RANGE)"}},
        {"fetch with an empty image",
            [&] {
                const auto results = onDatabase(*db, [&] {
                    return db->_fetchFromDatabase("KeyValue",
                        IDBWrapper::WhereList{{"VALUE", DBType(std::make_shared<std::vector<unsigned char>>()), Equal}},
                        0, "", false);
                });
                EXPECT_TRUE(results.failed);
                EXPECT_TRUE(results.values.empty());
            },
            {"Warn Bind Error: Empty image in bind statement for FetchFromDatabase, KeyValue"}},
        {"zero-length blob",
            [&] {
                const auto results = onDatabase(*db, [&] {
                    wrapper->executeDatabaseQuery("INSERT INTO KeyValue(KEY, VALUE) VALUES('blob', X'')", true);
                    return db->_fetchFromDatabase("KeyValue", std::vector<std::string>{"VALUE"},
                        IDBWrapper::WhereList{{"KEY", DBType("blob"), Equal}}, 0, "", false);
                });
                ASSERT_EQ(results.values.size(), 1u);
                EXPECT_EQ(results.values[0].kind, DBType::Blob);
                EXPECT_TRUE(results.values[0].blobValue.empty());
            },
            {"Warn Blob seems to be invalid when reading back from the DB."}},
        {"corrupt tables",
            [&] {
                onDatabase(*db, [&] {
                    wrapper->handleDBFailures("select", SQLITE_CORRUPT, "A");
                    wrapper->handleDBFailures("select", SQLITE_CORRUPT, "A");
                    wrapper->handleDBFailures("select", SQLITE_CORRUPT, "B");
                });
            },
            {"Error Corrupt tables: (1) -> [A, ]", "Error Corrupt tables: (2) -> [A, A, ]",
                "Error Corrupt tables: (3) -> [A, A, B, ]"}},
        {"off the database thread",
            [&] {
                try {
                    wrapper->executeDatabaseQuery("SELECT 1", true);
                    ADD_FAILURE() << "no exception";
                } catch (const DBWrapperException& exception) {
                    EXPECT_EQ(exception.code, 102);
                    EXPECT_EQ(exception.getLoggableError(),
                        "Failed to execute DB query, error_code: 102 (SQLITE_ERROR_UNKNOWN)");
                }
            },
            {"Error Database access on an incorrect thread", "Error Assertion failed: runningOnCorectThread"}},
    };
    const auto creation = lines->settle();
    EXPECT_NE(std::find_if(creation.begin(), creation.end(),
                  [](const std::string& line) {
                      return line.starts_with("Warn SQL error happened while creating tables: Failed to execute DB "
                                              "query, error_code: 1 (SQLITE_ERROR)");
                  }),
        creation.end());
    for (const auto& c : cases) {
        c.run();
        EXPECT_EQ(lines->settle(), c.lines) << c.name;
    }

    // Diagnostics name every task kind in byte order.
    auto other = DBWrapper::DBWrapperBuilder(
        std::make_unique<storetest::RecordingTracker>(errors), dir.file("diagnostics.db"), {});
    other->createDatabaseTask(
        "b", [] {}, NORMAL, GENERAL_TASK);
    other->createDatabaseTask(
        "b", [] {}, NORMAL, GENERAL_TASK);
    other->createDatabaseTask(
        "a", [] {}, NORMAL, GENERAL_TASK);
    lines->settle();
    other->onApplicationDiagnosticsRequired();
    EXPECT_EQ(lines->settle(),
        (std::vector<std::string>{"Info Database operations: [a:1,b:2]", "Info Number of currently queued tasks: 3"}));
    other->stop();
    // A stopped pool drops new work silently; the task is still counted.
    std::atomic<bool> ranAfterStop{false};
    other->createDatabaseTask(
        "stopped", [&] { ranAfterStop = true; }, NORMAL, GENERAL_TASK);
    EXPECT_EQ(other->getPerformanceCounters().tasksCreated.load(), 4u);
    other->deinit();
    EXPECT_FALSE(ranAfterStop);
    other->onApplicationDiagnosticsRequired();
    other->createDatabaseTask(
        "late", [] {}, NORMAL, GENERAL_TASK);
    other->deinit();
    const auto late = lines->settle();
    ASSERT_EQ(late.size(), 6u);
    EXPECT_TRUE(late[0].starts_with("Debug Deiniting DBWrapper: ")) << late[0];
    EXPECT_EQ(late[1], "Info Database operations: [a:1,b:2,stopped:1]");
    EXPECT_EQ(late[2], "Info Number of currently queued tasks: 0");
    EXPECT_EQ(late[3], "Error Thread pool is nullptr.");
    EXPECT_TRUE(late[4].starts_with("Debug Deiniting DBWrapper: ")) << late[4];
    EXPECT_EQ(late[5], "Error Deinit called while threadpool is nullptr");
}

TEST(OpenLogTest, OpeningIsLogged)
{
    auto lines = std::make_shared<LogLines>();
    teliq::RootLogger::sharedInstance()->registerLogger(lines);
    storetest::TempDir dir;
    auto errors = std::make_shared<storetest::RecordingTracker::Log>();
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"plain.db",
            {"Debug Attempting to open database: " + dir.file("plain.db"),
                "Debug Opened database: " + dir.file("plain.db")}},
        {"missing/inner.db",
            {"Debug Attempting to open database: " + dir.file("missing/inner.db"),
                "Error Couldn't open the persistent database, error_code: 14 (SQLITE_CANTOPEN)",
                "Error Failed to open database: " + dir.file("missing/inner.db")
                    + ", error_code: 14 (SQLITE_CANTOPEN)"}},
    };
    for (const auto& c : cases) {
        lines->settle();
        auto db
            = DBWrapper::DBWrapperBuilder(std::make_unique<storetest::RecordingTracker>(errors), dir.file(c.file), {});
        EXPECT_EQ(lines->settle(), c.lines) << c.file;
        db->stop();
        db->deinit();
    }
    teliq::RootLogger::sharedInstance()->unregisterLogger(lines);
}

} // namespace
