// Application start and sign-in on real database files: a first start, a
// second start, an older schema that migrates, one that cannot, a migration
// that fails, a damaged file, a wrong or missing key and unsafe identities.
#include "DataWarehouseTestSupport.h"
#include "StoreTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace dwtest;

namespace {
const std::string kUser = "5b0e3d40-9a7e-4a43-b1e2-6c0f2b9d7e11";

std::string userDbPath(const TempDir& dir)
{
    return dir.path() + "/" + kUser + "/teliq_persistent_store.db";
}

std::string sharedDbPath(const TempDir& dir)
{
    return dir.path() + "/teliq_shared_store.db";
}

void writeGarbage(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 4096; ++i)
        out.put(static_cast<char>(i * 7 + 3));
}

size_t count(RawDb& db, const std::string& sql)
{
    return static_cast<size_t>(std::stoul(db.value("SELECT COUNT(*) FROM (" + sql + ")")));
}

// A first run that leaves a signed-in user's database with some data behind.
std::vector<unsigned char> firstRun(const TempDir& dir, bool withConversationMark = true)
{
    Session session(dir.path());
    EXPECT_TRUE(session.start());
    EXPECT_EQ(session.signIn(kUser), std::make_pair(true, false));
    auto& store = *session.store;
    store.setValue("kept", "k1", true, nullptr, false);
    store.setValue("transient", "t1", false, nullptr, false);
    store.storeRefreshTokens("general-token", "kms-token");
    if (withConversationMark)
        store.setHighWaterMark(HighWaterMark::Conversation, 1498213689000);
    store.storeUserEulaAgreementAsync("Accepted");
    store.storePreviousUserAsync();
    session.drainUser();
    onDatabase(*store.mUserDB.load(), [&store] {
        store.mUserDB->_insertIntoDatabase("EncryptionKey",
            {{{"ENCRYPTION_KEY", std::string("{\"k\":\"jwk\"}")}, {"ENCRYPTION_KEY_URI", std::string("kms://key/1")}}},
            false, true);
        store.mUserDB->_insertIntoDatabase("Conversation",
            {{{"CONVERSATION_ID", std::string("room-1")}, {"TITLE", std::string("Room one")}}}, false, true);
        store.mUserDB->_insertIntoDatabase("Actor",
            {{{"ACTOR_UUID", std::string("actor-1")}, {"DISPLAY_NAME", std::string("Ann")}, {"EXPIRES", 5}}}, false,
            true);
    });
    onDatabase(*store.mSharedDB.load(), [] {});
    return session.core->getEncryptionKeyForDatabase(kUser);
}
} // namespace

TEST(DataWarehouseStartup, FirstStartInAnEmptyFolderCreatesBothDatabases)
{
    TempDir dir;
    RegisteredLog log;
    Session session(dir.path());
    AssertRecorder asserts;
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(std::filesystem::exists(sharedDbPath(dir)));
    EXPECT_GE(log.log->count("Did not found shared database, creating a new one."), 1u);
    // Six of the seven services do not exist in this test; start-up goes on.
    EXPECT_EQ(asserts.expressions().size(), 6u);

    EXPECT_EQ(session.signIn(kUser), std::make_pair(true, false));
    EXPECT_EQ(session.store->getUserDatabaseFullPath(), userDbPath(dir));
    const auto key = session.core->getEncryptionKeyForDatabase(kUser);
    ASSERT_EQ(key.size(), 32u);
    session.store->deinit();

    RawDb user(userDbPath(dir), key);
    EXPECT_EQ(count(user,
                  "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND name "
                  "NOT LIKE 'MessageSearch_%'"),
        27u);
    EXPECT_EQ(count(user, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE '%_index'"), 10u);
    EXPECT_EQ(count(user, "SELECT name FROM sqlite_master WHERE type='trigger'"), 12u);
    EXPECT_EQ(user.value("SELECT VALUE FROM KeyValue WHERE KEY='DATABASE_VERSION'"),
        std::to_string(session.store->getGeneratedDatabaseVersion()));
    EXPECT_EQ(user.value("SELECT VALUE FROM KeyValue WHERE KEY='DATABASE_VERSION_NUMBER'"), "200");

    // The shared database is a plain SQLite file with one table.
    RawDb shared(sharedDbPath(dir));
    EXPECT_EQ(count(shared, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 1u);
}

// The store's folders and databases hold the user's id, identifiers and
// tokens: other users of the machine can read none of them, also when an
// earlier version left them readable.
TEST(DataWarehouseStartup, FoldersAndDatabasesAreTheUsersAlone)
{
    namespace fs = std::filesystem;
    struct RestoreMask {
        mode_t saved = ::umask(022);
        ~RestoreMask() { ::umask(saved); }
    } mask;
    TempDir dir;
    const std::string data = dir.path() + "/store";
    const std::string userFolder = data + "/" + kUser;
    const std::vector<std::pair<std::string, fs::perms>> expected{
        {data, fs::perms::owner_all},
        {userFolder, fs::perms::owner_all},
        {data + "/teliq_shared_store.db", fs::perms::owner_read | fs::perms::owner_write},
        {userFolder + "/teliq_persistent_store.db", fs::perms::owner_read | fs::perms::owner_write},
    };
    auto run = [&] {
        Session session(data);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.signIn(kUser).first);
        onDatabase(*session.store->mSharedDB.load(), [] {});
        auto octal = [](fs::perms perms) {
            std::ostringstream text;
            text << std::oct << static_cast<unsigned>(perms & fs::perms::all);
            return text.str();
        };
        for (const auto& [path, perms] : expected)
            EXPECT_EQ(octal(fs::status(path).permissions()), octal(perms)) << path;
    };
    {
        SCOPED_TRACE("first start");
        run();
    }
    for (const auto& [path, perms] : expected) {
        const auto wider = perms == fs::perms::owner_all ? fs::perms(0755) : fs::perms(0644);
        fs::permissions(path, wider, fs::perm_options::replace);
    }
    {
        SCOPED_TRACE("start with files left readable");
        run();
    }
}

TEST(DataWarehouseStartup, UserDatabaseOpensOnlyWithItsKey)
{
    TempDir dir;
    const auto key = firstRun(dir);
    const std::vector<std::pair<std::vector<unsigned char>, bool>> cases{
        {{}, false}, {std::vector<unsigned char>(32, 0x42), false}, {key, true}};
    for (const auto& [tried, opens] : cases) {
        auto db = DatabaseWrapper::DBWrapper::DBWrapperBuilder(nullptr, userDbPath(dir), tried);
        EXPECT_EQ(db->isOpen(), opens) << tried.size();
        db->deinit();
    }
    // Without the key the file's bytes hold no readable text.
    std::ifstream in(userDbPath(dir), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(bytes.find("general-token"), std::string::npos);
}

TEST(DataWarehouseStartup, SecondStartKeepsEverything)
{
    TempDir dir;
    const auto key = firstRun(dir);
    RegisteredLog log;
    Session session(dir.path());
    session.core->setKey(kUser, key);
    ASSERT_TRUE(session.start());
    EXPECT_TRUE(log.log->waitFor("Managed to open shared database, proceeding with normal login."));
    EXPECT_EQ(session.signIn(kUser), std::make_pair(true, true));
    auto& store = *session.store;
    EXPECT_EQ(store.getValue("kept"), "k1");
    EXPECT_EQ(store.getValue("transient"), "t1");
    EXPECT_EQ(store.getRefreshTokens(), std::make_pair(std::string("general-token"), std::string("kms-token")));
    EXPECT_EQ(store.getHighWaterMark(HighWaterMark::Conversation), 1498213689000);
    EXPECT_EQ(log.log->count("No tables migrated."), 1u);
    EXPECT_EQ(log.log->count("DB_SCHEMA: "), 0u);

    std::promise<std::string> previous;
    auto future = previous.get_future();
    store.getPreviousUserAsync(
        [&previous](const std::string& user, const teliq::Result&) { previous.set_value(user); });
    EXPECT_EQ(waitFor(future), kUser);
}

TEST(DataWarehouseStartup, OlderSchemaIsMigratedInPlace)
{
    TempDir dir;
    const auto key = firstRun(dir);
    {
        // Make the file look like one of schema number 190: Conversation
        // without its newest column, Actor with its rows, old telemetry rows.
        RawDb raw(userDbPath(dir), key);
        ASSERT_TRUE(raw.exec("UPDATE KeyValue SET VALUE='190' WHERE KEY='DATABASE_VERSION_NUMBER';"
                             "UPDATE KeyValue SET VALUE='12345' WHERE KEY='DATABASE_VERSION';"
                             "ALTER TABLE Conversation DROP COLUMN ORGANIZATION_POLICIES;"
                             "INSERT INTO TelemetryTable (TELEMETRY_RECORD_TYPE, TELEMETRY_RECORD_ID) VALUES ('t','1');"
                             "INSERT INTO Message (MESSAGE_ID, CONVERSATION_ID) VALUES ('m0','room-1');"
                             "INSERT INTO Participant (CONVERSATION_ID, ACTOR_UUID) VALUES ('room-1','actor-1');"
                             "DROP INDEX MessageCONVERSATION_IDMESSAGE_PUBLISHED_TIMEDESC_index;"))
            << raw.lastError;
    }
    RegisteredLog log;
    Session session(dir.path());
    session.core->setKey(kUser, key);
    ASSERT_TRUE(session.start());
    EXPECT_EQ(session.signIn(kUser), std::make_pair(true, true));
    EXPECT_EQ(log.log->count("Migration succeeded, 9 tables migrated."), 1u);
    EXPECT_GE(log.log->count("DB_SCHEMA: Changed SQL definition of table Conversation"), 1u);
    const uint64_t generated = session.store->getGeneratedDatabaseVersion();
    session.store->deinit();

    RawDb raw(userDbPath(dir), key);
    const std::vector<std::pair<std::string, std::string>> keys{{"migrate_table_TelemetryTable", "2"},
        {"migrate_table_EncryptionKey", "1"}, {"migrate_table_DataRetentionPolicy", "1"},
        {"migrate_table_scheduled meeting list", "2"}, {"migrate_table_Message", "1"},
        {"migrate_table_Conversation", "1"}, {"migrate_table_Actor", "1"}, {"migrate_table_SyncBackFill", "2"},
        {"DATABASE_VERSION_NUMBER", "200"}, {"DATABASE_VERSION", std::to_string(generated)}, {"kept", "k1"}};
    for (const auto& [k, v] : keys)
        EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='" + k + "'"), v) << k;
    EXPECT_EQ(raw.value("SELECT TITLE FROM Conversation WHERE CONVERSATION_ID='room-1'"), "Room one");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Conversation WHERE ORGANIZATION_POLICIES IS NULL"), "1");
    EXPECT_EQ(raw.value("SELECT DISPLAY_NAME FROM Actor WHERE ACTOR_UUID='actor-1'"), "Ann");
    EXPECT_GT(std::stoll(raw.value("SELECT EXPIRES FROM Actor WHERE ACTOR_UUID='actor-1'")), 1000000000000LL);
    EXPECT_EQ(raw.value("SELECT ENCRYPTION_KEY_URI FROM EncryptionKey"), "kms://key/1");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM TelemetryTable"), "0");
    // Rebuilding the rooms must not take their messages and members along.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Message WHERE CONVERSATION_ID='room-1'"), "1");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Participant WHERE CONVERSATION_ID='room-1'"), "1");
    EXPECT_EQ(count(raw, "SELECT name FROM sqlite_master WHERE name LIKE '_migrate_%'"), 0u);
    // Rebuilt tables lose their triggers and indexes; they are back.
    EXPECT_EQ(count(raw, "SELECT name FROM sqlite_master WHERE type='trigger'"), 12u);
    EXPECT_EQ(count(raw, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE '%_index'"), 10u);
    ASSERT_TRUE(raw.exec("INSERT INTO Message (MESSAGE_ID, CONVERSATION_ID) VALUES ('m1','room-1');"
                         "DELETE FROM Conversation WHERE CONVERSATION_ID='room-1';"));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Message"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Participant"), "0");
}

TEST(DataWarehouseStartup, FailedMigrationIsRolledBackAndNotStampedCurrent)
{
    TempDir dir;
    const auto key = firstRun(dir);
    {
        // The copy of Conversation's rows cannot succeed: a column is missing.
        RawDb raw(userDbPath(dir), key);
        ASSERT_TRUE(raw.exec("UPDATE KeyValue SET VALUE='196' WHERE KEY='DATABASE_VERSION_NUMBER';"
                             "ALTER TABLE Conversation DROP COLUMN ACL_URL;"))
            << raw.lastError;
    }
    RegisteredLog log;
    Session session(dir.path());
    session.core->setKey(kUser, key);
    ASSERT_TRUE(session.start());
    EXPECT_EQ(session.signIn(kUser), std::make_pair(true, false));
    EXPECT_EQ(log.log->count("Migration failed; every change of this run is rolled back."), 1u);
    EXPECT_EQ(log.log->count("Migration succeeded"), 0u);
    auto& store = *session.store;
    EXPECT_EQ(store.getValue("migrate_table_Conversation"), "");
    EXPECT_EQ(store.getValue("kept"), "k1");
    const auto newKey = session.core->getEncryptionKeyForDatabase(kUser);
    session.store->deinit();

    // A new database of the current schema, with what must survive carried over.
    RawDb raw(userDbPath(dir), newKey);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM KeyValue WHERE KEY LIKE 'migrate_table_%'"), "0");
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='DATABASE_VERSION_NUMBER'"), "200");
    EXPECT_EQ(raw.value("SELECT ENCRYPTION_KEY_URI FROM EncryptionKey"), "kms://key/1");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Conversation"), "0");
    EXPECT_TRUE(raw.exec("SELECT ACL_URL, ORGANIZATION_POLICIES FROM Conversation"));
}

// A migration whose commit cannot take the file (another connection reads
// it) is a failed migration: nothing of it is kept and the connection is
// left outside any transaction.
TEST(DataWarehouseStartup, MigrationThatCannotBeCommittedFails)
{
    TempDir dir;
    storetest::OpenedHandles handles;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    auto& store = *session.store;
    sqlite3* handle = handles.handle(userDbPath(dir));
    ASSERT_NE(handle, nullptr);
    storetest::OtherConnection reader(userDbPath(dir), session.core->getEncryptionKeyForDatabase(kUser));
    ASSERT_EQ(reader.exec("INSERT INTO TelemetryTable (TELEMETRY_RECORD_TYPE, TELEMETRY_RECORD_ID) VALUES ('t','1')"),
        SQLITE_OK);

    RegisteredLog log;
    ASSERT_TRUE(reader.beginRead());
    const auto [migrated, stillInTransaction] = onDatabase(*store.mUserDB.load(), [&] {
        // Waiting out the whole busy time would only make the test slow.
        sqlite3_busy_timeout(handle, 10);
        const int32_t count = store.migrateTables(190);
        return std::make_pair(count, sqlite3_get_autocommit(handle) == 0);
    });
    ASSERT_TRUE(reader.endRead());
    EXPECT_EQ(migrated, -1);
    EXPECT_FALSE(stillInTransaction);
    EXPECT_EQ(log.log->count("Migration could not be committed; every change of this run is rolled back."), 1u);
    EXPECT_EQ(log.log->count("Migration succeeded"), 0u);
    // The telemetry table would have been made anew.
    session.drainUser();
    EXPECT_EQ(reader.value("SELECT COUNT(*) FROM TelemetryTable"), "1");
}

TEST(DataWarehouseStartup, UnmigratableDatabaseIsDroppedCarryingWhatMustSurvive)
{
    struct Case {
        const char* name;
        std::string damage;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"old number", "UPDATE KeyValue SET VALUE='150' WHERE KEY='DATABASE_VERSION_NUMBER';",
            "; can't migrate; dropping and re-creating databases."},
        {"no conversation mark", "DELETE FROM KeyValue WHERE KEY='ConversationHighWaterMark';",
            "Found Conversation HWM == 0, dropping and re-creating databases."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto key = firstRun(dir);
        {
            RawDb raw(userDbPath(dir), key);
            ASSERT_TRUE(raw.exec(c.damage)) << raw.lastError;
        }
        RegisteredLog log;
        Session session(dir.path());
        session.core->setKey(kUser, key);
        session.core->installationId = "install-7";
        ASSERT_TRUE(session.start());
        EXPECT_EQ(session.signIn(kUser), std::make_pair(true, false));
        EXPECT_EQ(log.log->count(c.reason), 1u);
        auto& store = *session.store;
        EXPECT_EQ(store.getValue("kept"), "k1");
        EXPECT_EQ(store.getValue("transient"), "");
        EXPECT_EQ(store.getRefreshTokens(), std::make_pair(std::string("general-token"), std::string("kms-token")));
        EXPECT_EQ(store.getHighWaterMark(HighWaterMark::Conversation), 0);
        onDatabase(*store.mSharedDB.load(), [] {});
        const auto newKey = session.core->getEncryptionKeyForDatabase(kUser);
        EXPECT_NE(newKey, key);
        session.store->deinit();

        RawDb raw(userDbPath(dir), newKey);
        EXPECT_EQ(raw.value("SELECT SHOULD_PERSIST FROM KeyValue WHERE KEY='kept'"), "1");
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM KeyValue WHERE KEY='transient'"), "0");
        EXPECT_EQ(raw.value("SELECT ENCRYPTION_KEY FROM EncryptionKey"), "{\"k\":\"jwk\"}");
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Conversation"), "0");
        RawDb shared(sharedDbPath(dir));
        EXPECT_EQ(shared.value("SELECT VALUE FROM KeyValue WHERE KEY='EulaAccepted'"), "Accepted");
        EXPECT_EQ(shared.value("SELECT VALUE FROM KeyValue WHERE KEY='InstallationId'"), "install-7");
        EXPECT_EQ(shared.value("SELECT COUNT(*) FROM KeyValue WHERE KEY='PreviousUser'"), "0");
    }
}

// A drop that cannot read what the new databases must carry over would lose
// it: the user database is kept as it is, and the store does not start.
TEST(DataWarehouseStartup, ADropThatCannotReadWhatItCarriesOverKeepsTheDatabase)
{
    struct Case {
        const char* name;
        std::string userDamage;
        bool agreementUnreadable;
    };
    const std::vector<Case> cases{
        {"the stored keys", "ALTER TABLE EncryptionKey RENAME TO EncryptionKeyAway;", false},
        {"the agreement", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto key = firstRun(dir);
        {
            RawDb raw(userDbPath(dir), key);
            ASSERT_TRUE(raw.exec("UPDATE KeyValue SET VALUE='150' WHERE KEY='DATABASE_VERSION_NUMBER';" + c.userDamage))
                << raw.lastError;
        }
        Session session(dir.path());
        session.core->setKey(kUser, key);
        ASSERT_TRUE(session.start());
        if (c.agreementUnreadable) {
            RawDb shared(sharedDbPath(dir));
            ASSERT_TRUE(shared.exec("ALTER TABLE KeyValue RENAME TO KeyValueAway")) << shared.lastError;
        }
        EXPECT_EQ(session.signIn(kUser), std::make_pair(false, false));
        EXPECT_EQ(session.core->getEncryptionKeyForDatabase(kUser), key);
        session.store->deinit();

        RawDb raw(userDbPath(dir), key);
        EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='kept'"), "k1");
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM Conversation"), "1");
    }
}

TEST(DataWarehouseStartup, ADropThatCannotReadTheSettingsKeepsThemAndDoesNotDrop)
{
    TempDir dir;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    auto& store = *session.store;
    store.storeRefreshTokens("general-token", "kms-token");
    store.setValue("transient", "t1", false, nullptr, false);
    session.drainUser();
    const auto key = session.core->getEncryptionKeyForDatabase(kUser);
    {
        RawDb raw(userDbPath(dir), key);
        ASSERT_TRUE(raw.exec("ALTER TABLE KeyValue RENAME TO KeyValueAway")) << raw.lastError;
    }
    auto promise = std::make_shared<std::promise<std::pair<bool, bool>>>();
    auto future = promise->get_future();
    onDatabase(*store.mUserDB.load(), [&] {
        store.dropAndRecreateDatabases(true, [promise](bool ready, bool kept) { promise->set_value({ready, kept}); });
    });
    EXPECT_EQ(waitFor(future), std::make_pair(false, false));
    EXPECT_EQ(store.getRefreshTokens(), std::make_pair(std::string("general-token"), std::string("kms-token")));
    EXPECT_EQ(store.getValue("transient"), "t1");
    EXPECT_EQ(session.core->getEncryptionKeyForDatabase(kUser), key);
    session.store->deinit();
    RawDb raw(userDbPath(dir), key);
    EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValueAway WHERE KEY='KMSRefreshTokenKey'"), "kms-token");
}

TEST(DataWarehouseStartup, DamagedOrUnreadableUserDatabaseIsMadeAnew)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&, FakeCoreFramework&, const std::vector<unsigned char>&)> prepare;
        const char* line;
    };
    const std::vector<Case> cases{
        {"corrupted file",
            [](const TempDir& dir, FakeCoreFramework& core, const std::vector<unsigned char>& key) {
                writeGarbage(userDbPath(dir));
                core.setKey(kUser, key);
            },
            "does not seem to be intact"},
        {"wrong key",
            [](const TempDir&, FakeCoreFramework& core, const std::vector<unsigned char>&) {
                core.setKey(kUser, std::vector<unsigned char>(32, 0x11));
            },
            "does not seem to be intact"},
        {"no key", [](const TempDir&, FakeCoreFramework&, const std::vector<unsigned char>&) {},
            "Unable to read key for database, dropping user DB entirely and creating a new one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto key = firstRun(dir);
        std::ofstream(userDbPath(dir) + "-journal") << "stale";
        RegisteredLog log;
        Session session(dir.path());
        c.prepare(dir, *session.core, key);
        ASSERT_TRUE(session.start());
        EXPECT_EQ(session.signIn(kUser), std::make_pair(true, false));
        EXPECT_EQ(log.log->count(c.line), 1u);
        EXPECT_FALSE(std::filesystem::exists(userDbPath(dir) + "-journal"));
        EXPECT_EQ(session.store->getValue("kept"), "");
        EXPECT_EQ(session.store->getValue("DATABASE_VERSION_NUMBER"), "200");
        const auto newKey = session.core->getEncryptionKeyForDatabase(kUser);
        session.store->deinit();
        RawDb raw(userDbPath(dir), newKey);
        EXPECT_EQ(raw.value("SELECT VALUE FROM KeyValue WHERE KEY='DATABASE_VERSION_NUMBER'"), "200");
        // The shared database was not touched.
        RawDb shared(sharedDbPath(dir));
        EXPECT_EQ(shared.value("SELECT VALUE FROM KeyValue WHERE KEY='PreviousUser'"), kUser);
    }
}

TEST(DataWarehouseStartup, DamagedSharedDatabaseIsMadeAnew)
{
    TempDir dir;
    writeGarbage(sharedDbPath(dir));
    RegisteredLog log;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    EXPECT_EQ(log.log->count("Could not open shared database for reading/writing."), 1u);
    onDatabase(*session.store->mSharedDB.load(), [] {});
    RawDb shared(sharedDbPath(dir));
    EXPECT_EQ(shared.value("SELECT COUNT(*) FROM KeyValue"), "0");
}

TEST(DataWarehouseStartup, FailuresEndInOneFalseCallback)
{
    {
        // The damaged shared database cannot be removed.
        TempDir dir;
        writeGarbage(sharedDbPath(dir));
        Session session(dir.path());
        session.core->fileUtils->refuseRemoval(sharedDbPath(dir));
        EXPECT_FALSE(session.start());
    }
    {
        // No key can be made for a new user database.
        TempDir dir;
        Session session(dir.path());
        ASSERT_TRUE(session.start());
        session.core->refuseNewKeys = true;
        EXPECT_EQ(session.signIn(kUser), std::make_pair(false, false));
    }
    {
        // A damaged user database that cannot be removed.
        TempDir dir;
        firstRun(dir);
        Session session(dir.path());
        session.core->setKey(kUser, std::vector<unsigned char>(32, 1));
        session.core->fileUtils->refuseRemoval(userDbPath(dir));
        ASSERT_TRUE(session.start());
        EXPECT_EQ(session.signIn(kUser), std::make_pair(false, false));
        EXPECT_TRUE(std::filesystem::exists(userDbPath(dir)));
    }
}

TEST(DataWarehouseStartup, IdentityThatCouldLeaveTheFolderIsRefused)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/db");
    const std::string victim = dir.path() + "/teliq_persistent_store.db";
    std::ofstream(victim) << "not the store's";
    Session session(dir.path() + "/db");
    ASSERT_TRUE(session.start());
    for (const std::string identity : {"..", "../db", "", ".", "a/../.."}) {
        EXPECT_EQ(session.signIn(identity), std::make_pair(false, false)) << identity;
        EXPECT_TRUE(std::filesystem::exists(victim)) << identity;
    }
    EXPECT_EQ(session.store->mUserDB.load(), nullptr);
}

TEST(DataWarehouseStartup, DeinitStopsTheUserDatabase)
{
    TempDir dir;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    auto& store = *session.store;
    store.setValue("late", "v", false, nullptr, false);
    store.deinit();
    EXPECT_EQ(store.mUserDB.load(), nullptr);
    EXPECT_FALSE(store.isTaskQueueEmpty());
    EXPECT_FALSE(store.checkIsUserDBCorrupt());
    EXPECT_EQ(store.getPerformanceCounters().tasksCreated, 0u);
    store.deinit(); // a second call only logs
}

TEST(DataWarehouseStartup, CreateInstanceMakesAnIndependentSharedStore)
{
    TempDir dir;
    auto core = std::make_shared<FakeCoreFramework>(dir.path());
    auto first = IDataWarehouse::CreateInstance(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    auto second = IDataWarehouse::CreateInstance(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    ASSERT_NE(first, second);
    auto concrete = std::dynamic_pointer_cast<DataWarehouse>(first);
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->shared_from_this(), concrete);
    EXPECT_TRUE(concrete->tableSchemas().empty());
    EXPECT_EQ(first->getPerformanceCounters().tasksCreated, 0u);
    EXPECT_FALSE(first->isTaskQueueEmpty());

    std::promise<bool> started;
    auto future = started.get_future();
    first->initDataWarehouse([&started](bool ok) { started.set_value(ok); });
    EXPECT_TRUE(waitFor(future));
    EXPECT_EQ(concrete->tableSchemas().size(), 26u);
    first->removeUserDatabase(); // before any sign-in: nothing happens
    std::promise<std::pair<bool, bool>> signedIn;
    auto signedInFuture = signedIn.get_future();
    first->init(kUser, [&signedIn](bool ready, bool kept) { signedIn.set_value({ready, kept}); });
    EXPECT_EQ(waitFor(signedInFuture), std::make_pair(true, false));
    first->deinit();
}

// Which stored versions are kept and migrated, and which are dropped.
TEST(DataWarehouseStartup, VersionRuleKeepsFrom190OrTheCarriedOverIdentifier)
{
    struct Case {
        std::string number;
        std::string identifier; // empty: this program's own
        std::pair<bool, bool> result;
        size_t schemaAssertions;
    };
    const std::vector<Case> cases{
        {"200", "", {true, true}, 0},
        {"200", "12345", {true, true}, 1},
        {"190", "12345", {true, true}, 0},
        {"189", "12345", {true, false}, 0},
        {"0", std::to_string(DataWarehouse::kCarriedOverVersion), {true, true}, 0},
        {"abc", "12345", {true, false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number + " / " + c.identifier);
        TempDir dir;
        const auto key = firstRun(dir);
        if (!c.identifier.empty() || c.number != "200") {
            RawDb raw(userDbPath(dir), key);
            std::string sql = "UPDATE KeyValue SET VALUE='" + c.number + "' WHERE KEY='DATABASE_VERSION_NUMBER';";
            if (!c.identifier.empty())
                sql += "UPDATE KeyValue SET VALUE='" + c.identifier + "' WHERE KEY='DATABASE_VERSION';";
            ASSERT_TRUE(raw.exec(sql)) << raw.lastError;
        }
        AssertRecorder asserts;
        Session session(dir.path());
        session.core->setKey(kUser, key);
        ASSERT_TRUE(session.start());
        EXPECT_EQ(session.signIn(kUser), c.result);
        const auto expressions = asserts.expressions();
        EXPECT_EQ(std::count(expressions.begin(), expressions.end(), "numberOfTables > 0"),
            static_cast<long>(c.schemaAssertions));
        EXPECT_EQ(session.store->getValue("DATABASE_VERSION_NUMBER"), "200");
        EXPECT_EQ(
            session.store->getValue("DATABASE_VERSION"), std::to_string(session.store->getGeneratedDatabaseVersion()));
    }
}

// Whoever is told the user database is ready reads settings at once (the
// high-water marks): on every road to a ready database the settings are in
// memory by then, a new file's as well as a kept one's.
TEST(DataWarehouseStartup, ReadyIsReportedOnlyWithTheSettingsLoaded)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&, FakeCoreFramework&)> prepare;
    };
    const std::vector<Case> cases{
        {"no file", [](const TempDir&, FakeCoreFramework&) {}},
        {"kept file", [](const TempDir& dir, FakeCoreFramework& core) { core.setKey(kUser, firstRun(dir)); }},
        {"damaged file",
            [](const TempDir& dir, FakeCoreFramework& core) {
                core.setKey(kUser, firstRun(dir));
                writeGarbage(userDbPath(dir));
            }},
        {"no key", [](const TempDir& dir, FakeCoreFramework&) { firstRun(dir); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session session(dir.path());
        c.prepare(dir, *session.core);
        ASSERT_TRUE(session.start());
        RegisteredLog log;
        auto early = std::make_shared<std::promise<size_t>>();
        auto earlyFuture = early->get_future();
        auto store = session.store;
        store->init(kUser, [store, early, log = log.log](bool ready, bool) {
            store->getValue("MeetingsHighWaterMark");
            early->set_value(ready ? log->count("before config store has been read") : 99u);
        });
        EXPECT_EQ(waitFor(earlyFuture), 0u);
        session.drainUser();
    }
}
