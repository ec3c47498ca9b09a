// Settings behind the cache, refresh tokens, high-water marks and the
// installation's identities in the shared database, on real files.
#include "DataWarehouseTestSupport.h"
#include "StoreTestSupport.h"

using namespace dwtest;

namespace {
const std::string kUser = "0d5a2c77-1f4e-4b6a-9c3d-8e2f1a0b7c55";

// Sets a value from inside the settings load, once its read of the table has
// begun: the moment the interface thread may write a setting.
struct WriteDuringRead {
    DataWarehouse* store;
    bool armed = true;

    static int onStatement(unsigned, void* context, void* statement, void*)
    {
        auto& self = *static_cast<WriteDuringRead*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (self.armed && sql != nullptr && std::string(sql) == "SELECT * FROM KeyValue") {
            self.armed = false;
            self.store->setValue("theme", "dark", true, nullptr, false);
        }
        return 0;
    }
};

struct SignedIn : ::testing::Test {
    TempDir dir;
    Session session{dir.path()};
    DataWarehouse& store = *session.store;

    void SetUp() override
    {
        ASSERT_TRUE(session.start());
        ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
    }

    RawDb userFile()
    {
        session.drainUser();
        return RawDb(
            dir.path() + "/" + kUser + "/teliq_persistent_store.db", session.core->getEncryptionKeyForDatabase(kUser));
    }

    template <typename T> T read(std::function<void(std::function<void(T)>)> start)
    {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        start([promise](T value) { promise->set_value(value); });
        return waitFor(future);
    }
    // Reads go in front of waiting writes, so the writes are waited for first.
    std::pair<std::string, teliq::Result> sharedRead(void (DataWarehouse::*get)(IDataWarehouse::SharedValueCallback))
    {
        onDatabase(*session.store->mSharedDB.load(), [] {});
        auto promise = std::make_shared<std::promise<std::pair<std::string, teliq::Result>>>();
        auto future = promise->get_future();
        (store.*get)([promise](const std::string& value, const teliq::Result& result) {
            promise->set_value({value, result});
        });
        return waitFor(future);
    }
    // A read that must succeed.
    std::string shared(void (DataWarehouse::*get)(IDataWarehouse::SharedValueCallback))
    {
        auto [value, result] = sharedRead(get);
        EXPECT_FALSE(result.isError) << result.message;
        return value;
    }
    void wait(std::function<void(std::function<void()>)> start)
    {
        auto promise = std::make_shared<std::promise<void>>();
        auto future = promise->get_future();
        start([promise] { promise->set_value(); });
        waitFor(future);
    }
};
} // namespace

TEST_F(SignedIn, SettingsAreServedFromMemoryAndWrittenBehind)
{
    EXPECT_EQ(store.getValue("never-written"), "");
    store.setValue("theme", "dark", false, nullptr, false);
    EXPECT_EQ(store.getValue("theme"), "dark");
    wait([&](auto done) { store.setValue("theme", "light", true, done, true); });
    store.setValues({{"a", "1"}, {"b", "2"}}, false, nullptr, false);

    bool called = false;
    store.setValues(
        {}, true, [&called] { called = true; }, false);
    auto file = userFile();
    EXPECT_EQ(file.rows("SELECT VALUE, SHOULD_PERSIST FROM KeyValue WHERE KEY='theme'"),
        (std::vector<std::vector<std::string>>{{"light", "1"}}));
    EXPECT_EQ(file.value("SELECT VALUE FROM KeyValue WHERE KEY='b'"), "2");
    EXPECT_FALSE(called);
}

TEST(DataWarehouseKeyValues, WithoutUserDatabaseOnlyTheCacheChanges)
{
    TempDir dir;
    RegisteredLog log;
    Session session(dir.path());
    ASSERT_TRUE(session.start());
    auto& store = *session.store;
    bool called = false;
    store.setValue(
        "RefreshToken", "secret-token-value", true, [&called] { called = true; }, true);
    EXPECT_EQ(store.getValue("RefreshToken"), "secret-token-value");
    EXPECT_FALSE(called);
    EXPECT_EQ(log.log->count("data will be lost. Key: RefreshToken"), 1u);
    EXPECT_EQ(log.log->count("secret-token-value"), 0u);
    EXPECT_GE(log.log->count("before config store has been read"), 1u);
}

TEST_F(SignedIn, RefreshTokensLiveOnlyInTheUserDatabase)
{
    RegisteredLog log;
    store.storeRefreshTokens("general-1", "kms-1");
    EXPECT_EQ(store.getRefreshTokens(), std::make_pair(std::string("general-1"), std::string("kms-1")));
    EXPECT_EQ(store.getRefreshToken(), "");
    EXPECT_EQ(log.log->count("Load Refresh Token. TokenValid: No"), 1u);
    EXPECT_EQ(userFile().value("SELECT SHOULD_PERSIST FROM KeyValue WHERE KEY='KMSRefreshTokenKey'"), "1");
    RawDb sharedFile(dir.path() + "/teliq_shared_store.db");
    EXPECT_EQ(sharedFile.value("SELECT COUNT(*) FROM KeyValue WHERE VALUE LIKE '%-1'"), "0");
}

TEST_F(SignedIn, SignOutClearsEveryTokenAndThePreviousUser)
{
    store.storeRefreshTokens("general-1", "kms-1");
    store.setValue("RefreshToken", "single-1", true, nullptr, true);
    store.storePreviousUserAsync();
    EXPECT_EQ(shared(&DataWarehouse::getPreviousUserAsync), kUser);
    wait([&](auto done) { store.clearPreviousUserAsync(done); });
    EXPECT_EQ(shared(&DataWarehouse::getPreviousUserAsync), "");
    EXPECT_EQ(store.getRefreshToken(), "");
    EXPECT_EQ(store.getRefreshTokens(), std::make_pair(std::string(), std::string()));
    auto file = userFile();
    EXPECT_EQ(file.value("SELECT COUNT(*) FROM KeyValue WHERE KEY LIKE '%RefreshToken%' AND VALUE != ''"), "0");

    // Signed out, with the user database closed: clearing still calls back.
    store.storePreviousUserAsync();
    store.deinit();
    wait([&](auto done) { store.clearPreviousUserAsync(done); });
    EXPECT_EQ(shared(&DataWarehouse::getPreviousUserAsync), "");
}

TEST_F(SignedIn, StoredIdentitiesOfTheInstallation)
{
    EXPECT_EQ(shared(&DataWarehouse::getInstallationIdAsync), "");
    EXPECT_EQ(shared(&DataWarehouse::getPreLoginIdAsync), "");
    store.storeInstallationIdAsync("install-1");
    store.storePreLoginIdAsync("pre-1");
    EXPECT_EQ(shared(&DataWarehouse::getInstallationIdAsync), "install-1");
    EXPECT_EQ(shared(&DataWarehouse::getPreLoginIdAsync), "pre-1");
    wait([&](auto done) { store.clearPreLoginIdAsync(done); });
    EXPECT_EQ(shared(&DataWarehouse::getPreLoginIdAsync), "");
    RawDb sharedFile(dir.path() + "/teliq_shared_store.db");
    EXPECT_EQ(sharedFile.value("SELECT COUNT(*) FROM KeyValue WHERE KEY='PreLoginId'"), "0");

    const std::vector<std::pair<std::string, bool>> agreements{
        {"Accepted", true}, {"accepted", false}, {"Accepted.", false}, {"Accepted ", false}, {"", false}};
    auto accepted = [&] {
        onDatabase(*session.store->mSharedDB.load(), [] {});
        return read<bool>([&](std::function<void(bool)> done) {
            store.getUserEulaAgreementAsync([done](bool value, const teliq::Result& result) {
                EXPECT_FALSE(result.isError);
                done(value);
            });
        });
    };
    EXPECT_FALSE(accepted());
    for (const auto& [value, expected] : agreements) {
        store.storeUserEulaAgreementAsync(value);
        EXPECT_EQ(accepted(), expected) << value;
    }
}

TEST_F(SignedIn, HighWaterMarksParseStrictlyAndOnlyMoveForward)
{
    for (auto mark :
        {HighWaterMark::Conversation, HighWaterMark::Mention, HighWaterMark::Flags, HighWaterMark::Meetings})
        EXPECT_EQ(store.getHighWaterMark(mark), 0);

    const std::vector<std::pair<std::string, long>> stored{{"1498213689000", 1498213689000}, {" 42", 42}, {"42 ", 0},
        {"-5", -5}, {"abc", 0}, {"99999999999999999999", 0}, {"", 0}};
    for (const auto& [text, expected] : stored) {
        store.setValue("MentionHighWaterMark", text, false, nullptr, false);
        EXPECT_EQ(store.getHighWaterMark(HighWaterMark::Mention), expected) << "'" << text << "'";
    }

    RegisteredLog log;
    EXPECT_EQ(store.setHighWaterMark(HighWaterMark::Conversation, -3), 0);
    EXPECT_EQ(store.setHighWaterMark(HighWaterMark::Conversation, 100), 100);
    EXPECT_EQ(store.setHighWaterMark(HighWaterMark::Conversation, 100), 100);
    EXPECT_EQ(store.setHighWaterMark(HighWaterMark::Conversation, 50), 100);
    EXPECT_EQ(store.getValue("ConversationHighWaterMark"), "100");
    EXPECT_EQ(
        log.log->count("Updating high watermark for key: ConversationHighWaterMark with current value: 0 to 100"), 1u);
    EXPECT_EQ(log.log->count("Updating high watermark"), 1u);
    EXPECT_EQ(log.log->count("to a lower value than before"), 2u);
    EXPECT_EQ(userFile().value("SELECT VALUE FROM KeyValue WHERE KEY='ConversationHighWaterMark'"), "100");

    AssertRecorder asserts;
    EXPECT_EQ(store.getHighWaterMark(static_cast<HighWaterMark>(7)), 0);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"false"});
}

TEST(KeyValueCache, AValueSetWhileTheSettingsAreReadSurvivesTheLoad)
{
    for (const bool clearing : {false, true}) {
        SCOPED_TRACE(clearing ? "load that clears the cache" : "load that adds to the cache");
        TempDir dir;
        storetest::OpenedHandles handles;
        Session session(dir.path());
        ASSERT_TRUE(session.start());
        ASSERT_EQ(session.signIn(kUser), std::make_pair(true, false));
        auto& store = *session.store;
        store.setValue("theme", "light", true, nullptr, false);
        session.drainUser();
        const std::string path = dir.path() + "/" + kUser + "/teliq_persistent_store.db";
        sqlite3* handle = handles.handle(path);
        ASSERT_NE(handle, nullptr);

        WriteDuringRead write{&store};
        const bool loaded = onDatabase(*store.mUserDB.load(), [&] {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &WriteDuringRead::onStatement, &write);
            const bool result = store.getKeyValuesSync(clearing);
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            return result;
        });
        EXPECT_TRUE(loaded);
        EXPECT_FALSE(write.armed);
        EXPECT_EQ(store.getValue("theme"), "dark");
        // The write queued by that setValue stores what the cache holds.
        session.drainUser();
        RawDb file(path, session.core->getEncryptionKeyForDatabase(kUser));
        EXPECT_EQ(file.value("SELECT VALUE FROM KeyValue WHERE KEY='theme'"), "dark");
    }
}

TEST_F(SignedIn, AFailedSettingsLoadKeepsTheCache)
{
    store.setValue("kept", "k1", true, nullptr, false);
    store.setValue("transient", "t1", false, nullptr, false);
    ASSERT_TRUE(userFile().exec("ALTER TABLE KeyValue RENAME TO KeyValueAway"));
    for (const bool clearing : {false, true}) {
        SCOPED_TRACE(clearing);
        EXPECT_FALSE(onDatabase(*session.store->mUserDB.load(), [&] { return store.getKeyValuesSync(clearing); }));
        EXPECT_EQ(store.getValue("kept"), "k1");
        EXPECT_EQ(store.getValue("transient"), "t1");
    }
}

TEST_F(SignedIn, AFailedSharedReadIsNotAnEmptyValue)
{
    store.storeInstallationIdAsync("install-1");
    store.storePreLoginIdAsync("pre-1");
    store.storePreviousUserAsync();
    store.storeUserEulaAgreementAsync("Accepted");
    onDatabase(*session.store->mSharedDB.load(), [] {});
    RawDb sharedFile(dir.path() + "/teliq_shared_store.db");
    ASSERT_TRUE(sharedFile.exec("ALTER TABLE KeyValue RENAME TO KeyValueAway"));
    for (auto get : {&DataWarehouse::getInstallationIdAsync, &DataWarehouse::getPreLoginIdAsync,
             &DataWarehouse::getPreviousUserAsync}) {
        const auto [value, result] = sharedRead(get);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(value, "");
    }
    auto promise = std::make_shared<std::promise<teliq::Result>>();
    auto future = promise->get_future();
    store.getUserEulaAgreementAsync([promise](bool, const teliq::Result& result) { promise->set_value(result); });
    EXPECT_TRUE(waitFor(future).isError);

    ASSERT_TRUE(sharedFile.exec("ALTER TABLE KeyValueAway RENAME TO KeyValue"));
    EXPECT_EQ(shared(&DataWarehouse::getInstallationIdAsync), "install-1");
}
