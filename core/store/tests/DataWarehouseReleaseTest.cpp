// Writes handed to the store just before its user database is released: at
// exit, and when a stored sign-in reopens the database and has to drop and
// re-create it. Each case runs several rounds on fresh files, half of them
// while the new database is still setting up, half once it runs.
#include "DataWarehouseTestSupport.h"

using namespace dwtest;

namespace {
const std::string kUser = "0c6f1e2a-3b4d-4e5f-8a9b-1c2d3e4f5a6b";
constexpr int kRounds = 6;
constexpr int kSettings = 25;

std::string userDbPath(const TempDir& dir)
{
    return dir.path() + "/" + kUser + "/teliq_persistent_store.db";
}

std::string tag(int round, int index)
{
    return "r" + std::to_string(round) + "-" + std::to_string(index);
}

// A sign-in's tokens and a run of settings, as fast as callers can hand them over.
void burst(IDataWarehouse& store, int round)
{
    store.storeRefreshTokens("general-" + tag(round, 0), "kms-" + tag(round, 0));
    for (int i = 0; i < kSettings; ++i)
        store.setValue("setting-" + std::to_string(i), tag(round, i), true, nullptr, i % 3 == 0);
    store.setValues({{"pair-a", tag(round, 100)}, {"pair-b", tag(round, 101)}}, true, nullptr, false);
}

void expectBurstInFile(const std::string& path, const std::vector<unsigned char>& key, int round)
{
    RawDb raw(path, key);
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='CloudAppsRefreshTokenKey'"), "general-" + tag(round, 0));
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='KMSRefreshTokenKey'"), "kms-" + tag(round, 0));
    for (int i = 0; i < kSettings; ++i)
        EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='setting-" + std::to_string(i) + "'"), tag(round, i))
            << i;
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='pair-b'"), tag(round, 101));
}

void expectBurstInStore(IDataWarehouse& store, int round)
{
    EXPECT_EQ(store.getRefreshTokens(), std::make_pair("general-" + tag(round, 0), "kms-" + tag(round, 0)));
    for (int i = 0; i < kSettings; ++i)
        EXPECT_EQ(store.getValue("setting-" + std::to_string(i)), tag(round, i)) << i;
    EXPECT_EQ(store.getValue("pair-a"), tag(round, 100));
}

// Starts a sign-in and returns its outcome to come.
std::future<std::pair<bool, bool>> beginSignIn(DataWarehouse& store)
{
    auto promise = std::make_shared<std::promise<std::pair<bool, bool>>>();
    auto future = promise->get_future();
    store.init(kUser, [promise](bool ready, bool kept) { promise->set_value({ready, kept}); });
    return future;
}
} // namespace

TEST(DataWarehouseRelease, WritesHandedOverJustBeforeExitAreInTheFile)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        std::vector<unsigned char> key;
        {
            Session session(dir.path());
            ASSERT_TRUE(session.start());
            auto store = session.store;
            auto signedIn = beginSignIn(*store);
            const bool settingUp = round % 2 == 0;
            if (!settingUp) {
                ASSERT_EQ(waitFor(signedIn), std::make_pair(true, false));
            }
            burst(*store, round);
            // Kept at the next start: a conversation mark means no drop there.
            store->setHighWaterMark(HighWaterMark::Conversation, 1498213689000 + round);
            store->deinit();
            if (settingUp) { // the sign-in had accepted work too: it ran to its end
                EXPECT_EQ(waitFor(signedIn), std::make_pair(true, false));
            }
            key = session.core->getEncryptionKeyForDatabase(kUser);
        }
        expectBurstInFile(userDbPath(dir), key, round);

        Session fresh(dir.path());
        fresh.core->setKey(kUser, key);
        ASSERT_TRUE(fresh.start());
        EXPECT_EQ(fresh.signIn(kUser), std::make_pair(true, true));
        expectBurstInStore(*fresh.store, round);
        EXPECT_EQ(fresh.store->getHighWaterMark(HighWaterMark::Conversation), 1498213689000 + round);
    }
}

// A stored sign-in that reopens the database of a sign-in made moments before
// finds no conversation mark, so it drops and re-creates the database: what
// the first sign-in handed over is carried into the new one.
TEST(DataWarehouseRelease, WritesHandedOverBeforeAReopenThatDropsAreCarriedOver)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        RegisteredLog log;
        std::vector<unsigned char> key;
        {
            Session session(dir.path());
            ASSERT_TRUE(session.start());
            auto store = session.store;
            auto first = beginSignIn(*store);
            const bool settingUp = round % 2 == 0;
            if (!settingUp) {
                ASSERT_EQ(waitFor(first), std::make_pair(true, false));
            }
            burst(*store, round);
            auto second = beginSignIn(*store);
            if (settingUp) {
                EXPECT_EQ(waitFor(first), std::make_pair(true, false));
            }
            ASSERT_EQ(waitFor(second), std::make_pair(true, false));
            session.drainUser();
            expectBurstInStore(*store, round);
            store->deinit();
            key = session.core->getEncryptionKeyForDatabase(kUser);
        }
        EXPECT_EQ(log.log->count("Found Conversation HWM == 0, dropping and re-creating databases."), 1u);
        expectBurstInFile(userDbPath(dir), key, round);

        // Read back by a fresh store, which drops the mark-less file once more.
        Session fresh(dir.path());
        fresh.core->setKey(kUser, key);
        ASSERT_TRUE(fresh.start());
        EXPECT_EQ(fresh.signIn(kUser), std::make_pair(true, false));
        expectBurstInStore(*fresh.store, round);
    }
}

// The settings loads run on the database thread; a value handed over just
// before one, whose write still waits behind it, is newer than its row: a
// load keeps it, and the load of a drop carries it over when it persists.
TEST(DataWarehouseRelease, ASettingStillQueuedOutlivesASettingsLoad)
{
    TempDir dir;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    auto& store = *session.store;
    store.setValue("replaced", "old", true, nullptr, false);
    session.drainUser();
    onDatabase(*store.mUserDB.load(), [&store] {
        store.setValue("replaced", "new", true, nullptr, false);
        store.setValue("carried", "c1", true, nullptr, false);
        EXPECT_TRUE(store.getKeyValuesSync(false));
        EXPECT_EQ(store.getValue("replaced"), "new");
        EXPECT_TRUE(store.getKeyValuesSync(true));
        EXPECT_EQ(store.getValue("replaced"), "new");
        EXPECT_EQ(store.getValue("carried"), "c1");
    });
    session.drainUser();
    const auto key = session.core->getEncryptionKeyForDatabase(kUser);
    store.deinit();
    RawDb raw(userDbPath(dir), key);
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='replaced'"), "new");
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='carried'"), "c1");
}

namespace {
class CountingTracker : public IDatabaseErrorTracker {
public:
    explicit CountingTracker(std::shared_ptr<std::vector<std::pair<std::string, int>>> errors)
        : mErrors(std::move(errors))
    {
    }
    void addError(const std::string& operation, int code, const std::string&, long long, long long) override
    {
        mErrors->emplace_back(operation, code);
    }

private:
    std::shared_ptr<std::vector<std::pair<std::string, int>>> mErrors;
};

DatabaseWrapper::IDBWrapper::Rows keyValueRow(const std::string& key)
{
    return {{{"KEY", DatabaseWrapper::DBType(key)}, {"VALUE", DatabaseWrapper::DBType(std::string("v"))}}};
}
} // namespace

// A connection closed after its queued work: the tasks held back by set-up
// run once set-up was declared done, and only then; what cannot run within
// the limit is dropped, logged and reported as a failed insert.
TEST(DataWarehouseRelease, AConnectionClosesOnlyAfterItsQueuedWork)
{
    TempDir dir;
    RegisteredLog log;
    DatabaseWrapper::Schemas keyValue;
    keyValue.tableName = "KeyValue";
    keyValue.columns
        = {{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"KEY", "TEXT UNIQUE NOT NULL"}, {"VALUE", "TEXT"}};
    auto errors = std::make_shared<std::vector<std::pair<std::string, int>>>();
    auto open = [&](const std::string& path) {
        auto db = DatabaseWrapper::DBWrapper::DBWrapperBuilder(std::make_unique<CountingTracker>(errors), path, {});
        db->createTables({keyValue}, {});
        return db;
    };
    const auto rows = [](const std::string& path, const std::string& key) {
        RawDb raw(path);
        return raw.value("SELECT COUNT(*) FROM KeyValue WHERE KEY='" + key + "'");
    };
    const auto dropped = [](const std::string& path) { return "1 queued database tasks could not run before " + path; };

    const std::string unready = dir.path() + "/unready.db";
    {
        // Not declared ready: set-up runs, the held-back write does not.
        auto db = open(unready);
        db->insertIntoDatabase("KeyValue", keyValueRow("held"), false, nullptr, NORMAL, true);
        db->stopAfterQueuedTasks(std::chrono::seconds(20));
        db->deinit();
    }
    EXPECT_EQ(rows(unready, "held"), "0");
    EXPECT_EQ(log.log->count(dropped(unready)), 1u);
    ASSERT_EQ(errors->size(), 1u);
    EXPECT_EQ(errors->back(), std::make_pair(std::string("insert"), SQLITE_ABORT));

    const std::string ready = dir.path() + "/ready.db";
    {
        // Declared ready: the held-back write and those queued after it run.
        auto db = open(ready);
        db->insertIntoDatabase("KeyValue", keyValueRow("held"), false, nullptr, NORMAL, true);
        db->setInitialised();
        db->insertIntoDatabase("KeyValue", keyValueRow("urgent"), false, nullptr, URGENT, true);
        db->insertIntoDatabase("KeyValue", keyValueRow("normal"), false, nullptr, NORMAL, true);
        db->stopAfterQueuedTasks(std::chrono::seconds(20));
        db->deinit();
    }
    EXPECT_EQ(rows(ready, "held"), "1");
    EXPECT_EQ(rows(ready, "urgent"), "1");
    EXPECT_EQ(rows(ready, "normal"), "1");
    EXPECT_EQ(errors->size(), 1u);

    const std::string blocked = dir.path() + "/blocked.db";
    {
        // A worker held past the limit: the write behind it is dropped. The
        // worker is let go once the drop has been logged.
        auto db = open(blocked);
        db->setInitialised();
        auto release = std::make_shared<std::promise<void>>();
        auto released = release->get_future().share();
        auto started = std::make_shared<std::promise<void>>();
        auto startedFuture = started->get_future();
        db->createDatabaseTask(
            "block",
            [started, released] {
                started->set_value();
                released.wait_for(kWait);
            },
            NORMAL, GENERAL_TASK);
        ASSERT_EQ(startedFuture.wait_for(kWait), std::future_status::ready);
        db->insertIntoDatabase("KeyValue", keyValueRow("behind"), false, nullptr, NORMAL, true);
        std::thread letGo([&log, &dropped, &blocked, release] {
            log.log->waitFor(dropped(blocked));
            release->set_value();
        });
        db->stopAfterQueuedTasks(std::chrono::milliseconds(50));
        letGo.join();
        db->deinit();
    }
    EXPECT_EQ(rows(blocked, "behind"), "0");
    EXPECT_EQ(log.log->count(dropped(blocked)), 1u);
    EXPECT_EQ(errors->size(), 2u);
}
