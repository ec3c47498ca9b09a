// The database key file: round trip, format, rights, the atomic write, the
// legacy file, and which failures drop the database and which keep it.
#include "FrameworkTestSupport.h"

#include "core/encryption/DatabaseKeyWrap.h"
#include "core/framework/DatabaseKeyFile.h"
#include "core/store/IDataWarehouse.h"

#include <fstream>
#include <sys/stat.h>

using namespace fwtest;
using databasekey::ReadStatus;

namespace {

struct KeyFile : ::testing::Test {
    std::string path = home().root + "/keys-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string user = "12345678901234567890";
    std::string folder() const { return path + "/" + user + "/"; }
    void SetUp() override { std::filesystem::create_directories(folder()); }
    void TearDown() override { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream file(folder() + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

} // namespace

TEST_F(KeyFile, CreatedKeyReadsBackFromAFileOfTheUserAlone)
{
    const auto key = databasekey::createKey(path, user);
    ASSERT_EQ(key.size(), 32u);
    const auto read = databasekey::readKey(path, user);
    EXPECT_EQ(read.status, ReadStatus::Ok);
    EXPECT_EQ(read.key, key);
    const std::string file = folder() + databasekey::kKeyFileName;
    EXPECT_EQ(std::filesystem::file_size(file), 48u);
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Written beside and renamed: nothing of the temporary file is left.
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    // A new key replaces the old one whole.
    const auto second = databasekey::createKey(path, user);
    EXPECT_NE(second, key);
    EXPECT_EQ(databasekey::readKey(path, user).key, second);
}

TEST_F(KeyFile, WrittenUnderTheWrapSettingsSoOldFilesStillOpen)
{
    // A file wrapped with the default settings, as earlier versions wrote it.
    std::vector<unsigned char> key(32, 7);
    const std::string text = "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc=";
    ASSERT_EQ(encryption::keyWrapSettings().encryptionKey, encryption::defaultKeyWrapSettings().encryptionKey);
    write(databasekey::kKeyFileName,
        encryption::wrapDatabaseKey(std::vector<unsigned char>(text.begin(), text.end()), user));
    const auto read = databasekey::readKey(path, user);
    EXPECT_EQ(read.status, ReadStatus::Ok);
    EXPECT_EQ(read.key, key);
}

TEST_F(KeyFile, LegacyFileIsReadWhenAloneAndRemovedByANewKey)
{
    const std::vector<unsigned char> raw(32, 9);
    write(databasekey::kLegacyKeyFileName, encryption::wrapDatabaseKey(raw, user));
    const auto read = databasekey::readKey(path, user);
    EXPECT_EQ(read.status, ReadStatus::Ok);
    EXPECT_EQ(read.key, raw);
    databasekey::createKey(path, user);
    EXPECT_FALSE(std::filesystem::exists(folder() + databasekey::kLegacyKeyFileName));
}

TEST_F(KeyFile, WhatDropsTheDatabaseAndWhatKeepsIt)
{
    struct Case {
        const char* what;
        std::function<void(KeyFile&)> prepare;
        ReadStatus expected;
    };
    const std::vector<Case> cases = {
        {"no file", [](KeyFile&) {}, ReadStatus::Missing},
        {"empty file", [](KeyFile& t) { t.write(databasekey::kKeyFileName, {}); }, ReadStatus::Invalid},
        {"8192 bytes", [](KeyFile& t) { t.write(databasekey::kKeyFileName, std::vector<unsigned char>(8192, 1)); },
            ReadStatus::Invalid},
        // 8191 bytes are read and fail to decrypt.
        {"8191 bytes", [](KeyFile& t) { t.write(databasekey::kKeyFileName, std::vector<unsigned char>(8191, 1)); },
            ReadStatus::Invalid},
        {"another user's key",
            [](KeyFile& t) {
                std::filesystem::create_directories(t.path + "/99999999999999999999");
                databasekey::createKey(t.path, "99999999999999999999");
                std::filesystem::copy_file(t.path + "/99999999999999999999/" + databasekey::kKeyFileName,
                    t.folder() + databasekey::kKeyFileName);
            },
            ReadStatus::Invalid},
        // A key file that exists but cannot be read now (here a folder in its
        // place, which opens and fails to read) keeps the database.
        {"unreadable", [](KeyFile& t) { std::filesystem::create_directory(t.folder() + databasekey::kKeyFileName); },
            ReadStatus::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        c.prepare(*this);
        const auto read = databasekey::readKey(path, user);
        EXPECT_EQ(read.status, c.expected);
        EXPECT_TRUE(read.key.empty());
    }
}

TEST_F(KeyFile, AKeyThatCannotBeReadNowKeepsTheUserDatabase)
{
    // Through the store: the user database stays on disk and opens again
    // with its data once the key can be read.
    ScopedLogCapture logs;
    auto framework = startFramework(std::make_shared<CoreFramework>());
    ASSERT_TRUE(framework);
    const std::string name = "4242";
    auto store = framework->getDataWarehouse().get_shared();
    Outcome<bool> opened;
    store->init(name, [&opened](bool ok, bool) { opened.set(ok); });
    ASSERT_TRUE(opened.wait());
    ASSERT_TRUE(opened.value());
    Outcome<bool> written;
    store->setValue(
        "kept", "yes", true, [&written] { written.set(true); }, true);
    ASSERT_TRUE(written.wait());
    store->deinit();

    const std::string keyFile = home().dataFolder() + "/" + name + "/" + databasekey::kKeyFileName;
    const std::string moved = keyFile + ".aside";
    std::filesystem::rename(keyFile, moved);
    std::filesystem::create_directory(keyFile);
    Outcome<bool> refused;
    store->init(name, [&refused](bool ok, bool) { refused.set(ok); });
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.value());
    EXPECT_TRUE(std::filesystem::exists(home().dataFolder() + "/" + name + "/teliq_persistent_store.db"));

    std::filesystem::remove(keyFile);
    std::filesystem::rename(moved, keyFile);
    const int loads = logs.capture->count("KeyValues Loaded from DB");
    Outcome<bool> reopened;
    store->init(name, [&reopened](bool ok, bool) { reopened.set(ok); });
    ASSERT_TRUE(reopened.wait());
    EXPECT_TRUE(reopened.value());
    ASSERT_TRUE(logs.capture->waitFor("KeyValues Loaded from DB", loads + 1));
    EXPECT_EQ(store->getValue("kept"), "yes");
    framework->exit(false);
}
