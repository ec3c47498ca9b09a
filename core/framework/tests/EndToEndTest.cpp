// The real core against the local stand-in: sign-in with an authorisation
// code, device registration, the event channel through its helper program,
// the key-service channel, then a restart that signs in from the stored
// refresh token, sign-out and exit; files where they belong and no token in
// any log file.
#include "FrameworkTestSupport.h"

#include "core/framework/DatabaseKeyFile.h"
#include "core/store/IDataWarehouse.h"

#include <sys/stat.h>

using namespace fwtest;

namespace {

std::vector<std::string> logFiles()
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home().logFolder())) {
        if (entry.is_regular_file())
            found.push_back(entry.path().string());
    }
    return found;
}

unsigned mode(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace

TEST(EndToEnd, SignInRestartSignOut)
{
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home().dataFolder(), ignored);
    const std::string email = "e2e.user@example.com";
    cloud.createUser(email);
    ScopedLogCapture logs;
    std::vector<std::string> secrets;
    std::string userDatabase;

    {
        auto framework = startFramework(std::make_shared<CoreFramework>());
        ASSERT_TRUE(framework);
        auto listener = std::make_shared<Listener>();
        framework->registerCallback(listener);
        EXPECT_TRUE(logs.capture->waitFor("Creating Installation Identifier: "));

        const std::string code = readAuthorizationCode(framework->getAuthorizationUrl(email));
        ASSERT_FALSE(code.empty());
        secrets.push_back(code);
        Outcome<int> result;
        framework->login(code, email, [&result](int value) { result.set(value); });
        ASSERT_TRUE(result.wait());
        EXPECT_EQ(result.value(), 0);
        EXPECT_EQ(result.count(), 1u);
        EXPECT_TRUE(framework->IsLoggedIn());

        // Registration, the event channel through the helper, the key service.
        EXPECT_EQ(cloud.requests("/goltry/api/v1/devices").size(), 1u);
        ASSERT_TRUE(listener->waitFor("halcyn:2")) << [&] {
            std::string all;
            for (const auto& line : logs.capture->lines())
                all += line + "\n";
            return all;
        }();
        EXPECT_TRUE(framework->isHalcynConnected());
        EXPECT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
        ASSERT_TRUE(logs.capture->waitFor("Signed in."));

        auto store = framework->getDataWarehouse().get_shared();
        const auto tokens = store->getRefreshTokens();
        EXPECT_FALSE(tokens.first.empty());
        secrets.push_back(tokens.first);
        secrets.push_back(tokens.second);
        auto network = framework->getNetworkManager().get_shared();
        secrets.push_back(network->getCloudAppsOAuthAccessToken());
        secrets.push_back(network->getKMSOAuthAccessToken());
        userDatabase = CoreFramework::userDatabaseNameForEmail(email);
        EXPECT_EQ(framework->getUserDatabaseFullPath(),
            home().dataFolder() + "/" + userDatabase + "/teliq_persistent_store.db");

        // The next start reads the tokens back from disk.
        ASSERT_TRUE(waitForStoredWrites(framework));
        framework->exit(false);
        EXPECT_EQ(framework->getApplicationLifecycleState(), exiting);
        EXPECT_EQ(readFile(home().productFolder() + "/lifecycle.dat"), "exiting\n");
    }

    {
        // The next start signs in from the stored refresh token.
        auto framework = startFramework(std::make_shared<CoreFramework>());
        ASSERT_TRUE(framework);
        auto listener = std::make_shared<Listener>();
        framework->registerCallback(listener);
        EXPECT_TRUE(logs.capture->waitFor("Installation Identifier: "));
        Outcome<std::pair<bool, bool>> found;
        framework->attemptToLogin([&found](bool ok, bool migrated) { found.set({ok, migrated}); });
        ASSERT_TRUE(found.wait());
        EXPECT_TRUE(found.value().first);
        ASSERT_TRUE(logs.capture->waitFor("Signed in.", 2));
        EXPECT_TRUE(framework->IsLoggedIn());
        ASSERT_TRUE(listener->waitFor("halcyn:2"));
        // The stored device was registered again at its own address; no new device.
        const auto again = cloud.requests("/goltry/api/v1/devices/");
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again[0].method, "PUT");
        size_t posts = 0;
        for (const auto& request : cloud.requests("/goltry/api/v1/devices"))
            posts += request.method == "POST";
        EXPECT_EQ(posts, 1u);
        EXPECT_TRUE(logs.capture->waitFor("Key-service channel negotiated.", 2));
        auto network = framework->getNetworkManager().get_shared();
        secrets.push_back(network->getCloudAppsOAuthAccessToken());
        secrets.push_back(network->getKMSOAuthAccessToken());
        const auto tokens = framework->getDataWarehouse().get_shared()->getRefreshTokens();
        secrets.push_back(tokens.first);
        secrets.push_back(tokens.second);

        framework->exit(true);
        EXPECT_EQ(readFile(home().productFolder() + "/lifecycle.dat"), "signing_out\n");
        // A second call does nothing more.
        framework->exit(false);
        EXPECT_EQ(framework->getApplicationLifecycleState(), signing_out);
    }

    {
        // Signed out: no previous user any more.
        auto framework = startFramework(std::make_shared<CoreFramework>());
        ASSERT_TRUE(framework);
        Outcome<std::pair<bool, bool>> found;
        framework->attemptToLogin([&found](bool ok, bool migrated) { found.set({ok, migrated}); });
        ASSERT_TRUE(found.wait());
        EXPECT_FALSE(found.value().first);
        framework->exit(false);
    }

    // Files where they belong, for the user alone.
    const std::string shared = home().dataFolder() + "/teliq_shared_store.db";
    const std::string user = home().dataFolder() + "/" + userDatabase + "/teliq_persistent_store.db";
    const std::string key = home().dataFolder() + "/" + userDatabase + "/" + databasekey::kKeyFileName;
    EXPECT_TRUE(std::filesystem::exists(shared));
    EXPECT_TRUE(std::filesystem::exists(user));
    EXPECT_EQ(mode(key), 0600u);
    EXPECT_EQ(std::filesystem::file_size(key), 48u);
    EXPECT_TRUE(std::filesystem::exists(home().logFolder() + "/current_log.txt"));

    // No token, code or secret in any log file, the helper's included.
    // The file sink writes each line as it comes; the capture seeing this line
    // means every earlier one has been handed to the sinks.
    TELIQ_LOG(Info, "End of the end-to-end run.");
    ASSERT_TRUE(logs.capture->waitFor("End of the end-to-end run."));
    const auto files = logFiles();
    EXPECT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string content = readFile(path);
        for (const auto& secret : secrets) {
            if (secret.size() >= 8) {
                EXPECT_EQ(content.find(secret), std::string::npos) << path;
            }
        }
    }
}
