// The built-in keys and settings of the update, feedback, key-request,
// search, telemetry-adapter and test-user components.
#include "core/network/AuthenticationManager.h"
#include "core/network/CertificateTables.h"
#include "core/network/KeyRequestSettings.h"
#include "core/network/LoginManager.h"
#include "core/network/NetworkConfiguration.h"
#include "core/network/ReachabilityCheckAction.h"
#include "core/network/ServiceSettingKeys.h"
#include "core/network/TelemetryRecordKeys.h"
#include "core/network/TeliqStatusUtils.h"
#include "core/runtime/Base64.h"
#include "core/runtime/Hooks.h"

#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

TEST(ConfigurationTablesTest, TextsAreExact)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {UpgradeRecord::recordName, "upgrade_record"},
        {UpgradeRecord::upgradeSuccess, "success"},
        {UpgradeRecord::progressValue, "progress_value"},
        {UpgradeRecord::cdnTrackingID, "cdn_trackingID"},
        {UpgradeRecord::isClientError, "is_client_error"},
        {UpgradeRecord::failureReason, "failure_reason"},
        {UpgradeRecord::errorCode, "error_code"},
        {UpgradeRecord::randomizationTime, "randomization_time"},
        {UpgradeRecord::upgradeToVersion, "upgrade_to"},
        {UpgradeRecord::taskbarUpdated, "taskbar_update_success"},
        {UpgradeRecord::startMenuUpdated, "start_menu_update_success"},
        {UpgradeRecord::upgradeSource, "upgrade_source"},
        {FeedbackRecord::recordName, "feedback_record"},
        {FeedbackRecord::feedbackId, "feedback_id"},
        {FeedbackRecord::uploadResult, "upload_result"},
        {FeedbackRecord::uploadSource, "upload_source"},
        {FeedbackRecord::uploadDestination, "upload_destination"},
        {TELEMETRY_RECORD_NAME, "encryption_record"},
        {SearchServiceSettings::SEARCH_ENCRYPTION_KEY_URL, "SearchEncryptionKeyUrl"},
        {metrics::DURATION_FIELD_NAME, "perceivedDurationInMillis"},
        {metrics::InstallationIdKey, "Norvane-Client-Installation-Identifier"},
        // "Prelogin" with a lower-case l.
        {metrics::PreLoginUserIdKey, "X-Prelogin-UserId"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(value, expected);
}

TEST(ConfigurationTablesTest, FeedbackResultTexts)
{
    const std::vector<std::pair<int32_t, std::string>> cases
        = {{0, "success"}, {1, "url-failed"}, {2, "desk-url-failed"}, {3, "tp-url-failed"}, {4, "zipping-failed"},
            {5, "upload-failed"}, {6, "metadata-failed"}, {7, "unknown-result"}, {-1, "unknown-result"}};
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(FeedbackRecord::uploadResultText(kind), text) << kind;
}

TEST(ConfigurationTablesTest, KeyRequestRetrySchedule)
{
    EXPECT_EQ(MAX_REQUEST_RETRIES, 3u);
    EXPECT_EQ(MAX_REQUEST_RETRIES, KEY_REQUEST_RETRY_BACKOFF.size());
    std::vector<std::string> reports;
    auto previous = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc
        = [&reports](const std::string&, int32_t, const std::string& function, const std::string& expression,
              const std::string& message) { reports.push_back(function + "|" + expression + "|" + message); };
    const std::vector<std::pair<uint64_t, int64_t>> cases = {{0, 10000}, {1, 20000}, {2, 30000}, {3, 30000}};
    for (const auto& [n, ms] : cases)
        EXPECT_EQ(getTimeoutForRetry(n).count(), ms) << n;
    teliq::overrideable::g_teliqAssertFunc = previous;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "getTimeoutForRetry|withinRange|Number of retries: 3");
    // Three sendings wait 10 + 20 + 30 s before a request is given up.
    int64_t total = 0;
    for (uint64_t k = 0; k < MAX_REQUEST_RETRIES; ++k)
        total += getTimeoutForRetry(k).count();
    EXPECT_EQ(total, 60000);
}

TEST(ConfigurationTablesTest, DatabaseKeyTextIsAnInstallationSetting)
{
    EXPECT_EQ(encryption::initVector.size(), 16u);
    const auto path = std::filesystem::temp_directory_path() / ("teliq-key-" + std::to_string(::getpid()));
    std::filesystem::remove(path);

    ASSERT_TRUE(encryption::loadEncryptionKey(path.string()));
    const std::string first = encryption::encryptionKey;
    EXPECT_EQ(first.size(), 48u);
    EXPECT_EQ(::base64Decode(first).size(), 36u);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next run reads the same key text back.
    encryption::encryptionKey.clear();
    ASSERT_TRUE(encryption::loadEncryptionKey(path.string()));
    EXPECT_EQ(encryption::encryptionKey, first);

    // Another installation gets another key text.
    const auto other = path.string() + "-other";
    ASSERT_TRUE(encryption::loadEncryptionKey(other));
    EXPECT_NE(encryption::encryptionKey, first);
    std::filesystem::remove(path);
    std::filesystem::remove(other);
}

TEST(ConfigurationTablesTest, TestUserAddresses)
{
    const std::string base = TestUsers::conversationUsersBaseUrl;
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    ASSERT_GE(base.size(), 1u);
    EXPECT_EQ(base.back(), '/');
    const auto path = base.substr(base.find('/', 8));
    EXPECT_EQ(path + "test_users_s", "/conversation/api/v1/users/test_users_s");
    EXPECT_EQ(path + "test_users/login", "/conversation/api/v1/users/test_users/login");
    // The same host as the conversation service's default address.
    const auto host = base.substr(0, base.find('/', 8));
    EXPECT_EQ(network::gMicroServiceDefaultsMap.at(network::Conversation).defaultUrl.rfind(host + "/", 0), 0u);
}

// The fixed addresses of the reachability checks, the status page and the
// account-activation request, and how they meet the exempt-host table.
TEST(ConfigurationTablesTest, FixedAddresses)
{
    auto hostOf = [](const std::string& url) { return web::uri(url).host(); };
    auto pathOf = [](const std::string& url) { return web::uri(url).path(); };
    EXPECT_EQ(pathOf(FileSpaceReachabilityCheckAction::fileDownloadUrl), "/");
    EXPECT_EQ(pathOf(UpgradeReachabilityAction::upgradeEndpointUrl), "/TeliqDesktop-Windows-Gold/teliq_upgrade.txt");
    EXPECT_EQ(pathOf(AuthBrokerReachabilityCheckAction::authBrokerUrl), "/zorv/oauth2/v1/authorize");
    EXPECT_EQ(pathOf(statusUri), "/index.json");
    EXPECT_EQ(pathOf(incidentsUrl), "/incidents");
    EXPECT_EQ(hostOf(statusUri), hostOf(incidentsUrl));
    // The identity broker's address is the sign-in address without its query.
    const std::string authUrl = network::AuthenticationManager::AuthUrl;
    EXPECT_EQ(AuthBrokerReachabilityCheckAction::authBrokerUrl, authUrl.substr(0, authUrl.find('?')));
    // One public avatar object: "V1", 32 hex digits, 24 URL-safe Base64 characters (16 bytes), "640".
    EXPECT_TRUE(std::regex_match(pathOf(AvatarSpaceReachabilityCheckAction::avatarDownloadUrl),
        std::regex("/V1~[0-9a-f]{32}~[A-Za-z0-9_-]{22}==~640")))
        << AvatarSpaceReachabilityCheckAction::avatarDownloadUrl;
    for (const auto& url : {FileSpaceReachabilityCheckAction::fileDownloadUrl,
             AvatarSpaceReachabilityCheckAction::avatarDownloadUrl, UpgradeReachabilityAction::upgradeEndpointUrl,
             AuthBrokerReachabilityCheckAction::authBrokerUrl, statusUri, incidentsUrl}) {
        EXPECT_EQ(web::uri(url).scheme(), "https") << url;
        EXPECT_EQ(web::uri(url).port(), 0) << url;
        EXPECT_TRUE(web::uri(url).query().empty()) << url;
    }
    // The update-metadata file lies under the content-delivery domain (first
    // exempt entry), the file storage under the file-storage domain (second).
    ASSERT_EQ(cert::teliqWhitelistedDomains.size(), 4u);
    EXPECT_NE(("." + hostOf(UpgradeReachabilityAction::upgradeEndpointUrl)).find(cert::teliqWhitelistedDomains[0]),
        std::string::npos);
    EXPECT_NE(("." + hostOf(FileSpaceReachabilityCheckAction::fileDownloadUrl)).find(cert::teliqWhitelistedDomains[1]),
        std::string::npos);
    EXPECT_EQ(LoginManager::activationsAPI, "users/activations");
    EXPECT_EQ(LoginManager::PreLoginUserIdKey, "X-Prelogin-UserId");
}

} // namespace
