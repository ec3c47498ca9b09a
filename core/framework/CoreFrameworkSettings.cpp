// Settings, identifiers, the database key operations and the small
// diagnostics answers.
#include "core/framework/CoreFramework.h"

#include "core/framework/DatabaseKeyFile.h"
#include "core/network/ServiceReachabilityManager.h"
#include "core/runtime/Guid.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

std::string CoreFramework::getApplicationVersion()
{
    return mApplicationVersion;
}
std::string CoreFramework::getOperatingSystemVersion()
{
    return mOperatingSystemVersion;
}
std::string CoreFramework::getOperatingSystemLanguage()
{
    return mOperatingSystemLanguage;
}
std::string CoreFramework::getDisplayConfiguration()
{
    return mDisplayConfiguration;
}
std::string CoreFramework::getPlatformInfo()
{
    return mPlatformInfo;
}
std::string CoreFramework::getDatabasePath()
{
    return mDatabasePath;
}
std::vector<std::string> CoreFramework::getVersionsExcludedFromUpgrade()
{
    return mVersionsExcludedFromUpgrade;
}
std::string CoreFramework::getLauncherUrl()
{
    return mLauncherUrl;
}

std::string CoreFramework::getUserDatabaseFullPath()
{
    return mDataWarehouse ? mDataWarehouse->getUserDatabaseFullPath() : std::string();
}

std::string CoreFramework::getPreLoginId()
{
    std::lock_guard lock(mIdentifiersMutex);
    return mPreLoginId;
}

std::string CoreFramework::getInstallationId()
{
    std::lock_guard lock(mIdentifiersMutex);
    return mInstallationId;
}

std::string CoreFramework::getUserEnteredEmail()
{
    std::lock_guard lock(mTextMutex);
    return mUserEnteredEmail;
}

std::string CoreFramework::getSessionId()
{
    const std::string installation = getInstallationId();
    if (installation.empty()) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "!mInstallationId.empty()",
            "installationId was empty when tried to set sessionId");
        return {};
    }
    return installation + "-" + std::to_string(mStartTime);
}

bool CoreFramework::isDeveloperVersion()
{
    return mApplicationVersion == "1.0.0.1";
}
bool CoreFramework::isTestApiVersion()
{
    return false;
}
bool CoreFramework::canUseIntegrations()
{
    return true;
}

bool CoreFramework::isTeliqTeamMember()
{
    return mDataWarehouse && StringUtils::toBool(mDataWarehouse->getValue("team-member"));
}

std::string CoreFramework::getValue(const std::string& key, std::function<void(const std::string&, int)> callback)
{
    if (!mDataWarehouse)
        return {};
    if (callback && mNetworkManager) {
        std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
        mNetworkManager->getGOLTRYUserSetting(key, [weakSelf, key, callback](const std::string& value, int status) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (status == 0)
                self->mDataWarehouse->setValue(key, value, true, nullptr, false);
            callback(value, status);
        });
    }
    return mDataWarehouse->getValue(key);
}

namespace {
void sendSettingEvent(const teliq::handle<ITelemetryService>& handle, const std::string& key, const std::string& value)
{
    auto telemetry = std::weak_ptr<ITelemetryService>(handle).lock();
    if (!telemetry)
        return;
    auto node = telemetry->createEmptyNode();
    if (!node)
        return;
    node->attachString("setting_name", key);
    node->attachString("setting_value", value);
    telemetry->sendEvent(node, "settings_event", model::NONE, false, true, true, false);
}
} // namespace

void CoreFramework::setValue(const std::string& key, const std::string& value, bool shouldSurviveDbRefresh,
    SettingType type, std::function<void(int)> completion)
{
    if (mDataWarehouse)
        mDataWarehouse->setValue(key, value, shouldSurviveDbRefresh, nullptr, false);
    if (type == LocalSetting || !mNetworkManager) {
        if (completion)
            completion(type == LocalSetting ? 0 : 1);
        return;
    }
    auto done = completion ? completion : [](int) {};
    if (type == UserToggle)
        mNetworkManager->saveGOLTRYUserSetting(key, value, done);
    else
        mNetworkManager->saveGOLTRYDevSetting(key, value, done);
    sendSettingEvent(mTelemetryService, key, value);
}

void CoreFramework::setValues(const std::vector<std::pair<std::string, std::string>>& pairs,
    bool shouldSurviveDbRefresh, SettingType type, std::function<void(int)> completion)
{
    if (mDataWarehouse)
        mDataWarehouse->setValues(pairs, shouldSurviveDbRefresh, nullptr, false);
    if (type == LocalSetting || !mNetworkManager) {
        if (completion)
            completion(type == LocalSetting ? 0 : 1);
        return;
    }
    auto done = completion ? completion : [](int) {};
    if (type == UserToggle) {
        mNetworkManager->saveGOLTRYUserSettings(pairs, done);
    } else {
        // Developer settings are saved one by one; the completion is called
        // once, with the first failure or 0.
        struct Batch {
            std::mutex mutex;
            size_t left;
            int status = 0;
        };
        auto batch = std::make_shared<Batch>();
        batch->left = pairs.size();
        if (pairs.empty())
            done(0);
        for (const auto& [key, value] : pairs) {
            mNetworkManager->saveGOLTRYDevSetting(key, value, [batch, done](int status) {
                bool last = false;
                int result = 0;
                {
                    std::lock_guard lock(batch->mutex);
                    if (status != 0 && batch->status == 0)
                        batch->status = status;
                    last = --batch->left == 0;
                    result = batch->status;
                }
                if (last)
                    done(result);
            });
        }
    }
    for (const auto& [key, value] : pairs)
        sendSettingEvent(mTelemetryService, key, value);
}

// ---- Database key --------------------------------------------------------------

std::vector<unsigned char> CoreFramework::getEncryptionKeyForDatabase(const std::string& userDatabaseName)
{
    return databasekey::readKey(mDatabasePath, userDatabaseName).key;
}

ICoreFramework::DatabaseKeyRead CoreFramework::readEncryptionKeyForDatabase(
    const std::string& userDatabaseName, std::vector<unsigned char>& key)
{
    auto read = databasekey::readKey(mDatabasePath, userDatabaseName);
    key = std::move(read.key);
    switch (read.status) {
    case databasekey::ReadStatus::Ok:
        return DatabaseKeyRead::Found;
    case databasekey::ReadStatus::Unavailable:
        return DatabaseKeyRead::Unavailable;
    default:
        return DatabaseKeyRead::Missing;
    }
}

std::vector<unsigned char> CoreFramework::createEncryptionKeyForDatabase(const std::string& userDatabaseName)
{
    return databasekey::createKey(mDatabasePath, userDatabaseName);
}

// ---- Diagnostics ---------------------------------------------------------------

teliq::guid CoreFramework::generateFeedbackId()
{
    return teliq::guid::generateGuid();
}

teliq::guid CoreFramework::UploadLogsForUserFeedback()
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    if (!mFeedbackManager)
        return {};
    return mFeedbackManager->sendFeedbackLogs([weakSelf](const teliq::guid& id, const FeedbackResult& result) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        const bool byEmail = StringUtils::toBool(self->getValue("feedback-via-email", nullptr));
        if (self->mFeedbackManager)
            self->mFeedbackManager->sendTelemetryForFeedbackLogs(id, result, "user", byEmail ? "email" : "desk");
        self->reportFeedbackUpload(id, result);
    });
}

void CoreFramework::UploadLogsForUserFeedbackWithId(const teliq::guid& feedbackId)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    if (!mFeedbackManager)
        return;
    mFeedbackManager->sendFeedbackLogs(feedbackId, [weakSelf](const teliq::guid& id, const FeedbackResult& result) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->mFeedbackManager)
            self->mFeedbackManager->sendTelemetryForFeedbackLogs(id, result, "crash", "N/A");
        self->reportFeedbackUpload(id, result);
    });
}

void CoreFramework::reportFeedbackUpload(const teliq::guid& id, FeedbackResult result)
{
    if (result != FeedbackSuccess)
        fire([&id](const auto& listener) { listener->onFeedbackFileUploadFailed(id); });
    else
        fire([](const auto& listener) { listener->onFeedbackFileUploadSuccesful(); });
}

void CoreFramework::reportDeskLink(const std::string& url, FeedbackResult result)
{
    if (result != FeedbackSuccess)
        fire([](const auto& listener) { listener->onFeedbackRequestDeskUrlFailed(); });
    else
        fire([&url](const auto& listener) { listener->onFeedbackRequestDeskUrlSuccesful(url); });
}

void CoreFramework::requestSupportByDeskHelp(const std::string& languageCode)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    if (!mFeedbackManager)
        return;
    mFeedbackManager->requestUrlLinkForDeskHelp(
        languageCode, [weakSelf](std::string url, const FeedbackResult& result) {
            if (auto self = weakSelf.lock())
                self->reportDeskLink(url, result);
        });
}

void CoreFramework::requestFeedbackByDesk(
    const teliq::guid& feedbackId, const std::string& languageCode, const std::string& appType)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    if (!mFeedbackManager)
        return;
    mFeedbackManager->requestUrlLinkForDesk(feedbackId, languageCode, appType, getApplicationVersion(),
        [weakSelf](std::string url, const FeedbackResult& result) {
            if (auto self = weakSelf.lock())
                self->reportDeskLink(url, result);
        });
}

void CoreFramework::uploadCallLogs(const std::string& callLogPath, bool nameFromLastCall,
    std::function<void(const teliq::guid&, const FeedbackResult&)> completion)
{
    if (mFeedbackManager)
        mFeedbackManager->sendCallLogs(callLogPath, nameFromLastCall, std::move(completion));
}

void CoreFramework::checkTeliqCloudStatus(TeliqStatusUtils::Callback completion)
{
    if (mFeedbackManager) {
        mFeedbackManager->checkTeliqCloudStatus(std::move(completion));
        return;
    }
    // Before start-up has made the feedback manager the page cannot be read.
    if (completion)
        completion({}, {}, false);
}

std::shared_ptr<network::GoltryCoBrandingInfo> CoreFramework::getCoBrandingInformation()
{
    return mNetworkManager ? mNetworkManager->getGoltryCoBrandingInformation() : nullptr;
}

CoBrandingType CoreFramework::getCoBrandingType()
{
    auto info = getCoBrandingInformation();
    if (!info)
        return CoBrandingType::None;
    if (!info->partnerLogoUrl.empty())
        return CoBrandingType::Partner;
    if (!info->customerLogoUrl.empty())
        return CoBrandingType::Customer;
    if (!info->supportProviderLogoUrl.empty())
        return CoBrandingType::SupportProvider;
    return CoBrandingType::None;
}

std::string CoreFramework::getCoBrandingName(CoBrandingType type)
{
    auto info = getCoBrandingInformation();
    if (!info)
        return {};
    switch (type) {
    case CoBrandingType::Customer:
        return info->customerCompanyName;
    case CoBrandingType::Partner:
        return info->partnerCompanyName;
    case CoBrandingType::SupportProvider:
        return info->supportProviderCompanyName;
    default:
        return {};
    }
}

void CoreFramework::checkServersReachability()
{
    if (!mReachabilityManager)
        return;
    if (!IsLoggedIn()) {
        mReachabilityManager->checkServicesReachabilityImpl(
            mReachabilityManager->getPreLoginActions(), std::chrono::seconds(5));
        return;
    }
    mReachabilityManager->checkServicesReachability(std::chrono::seconds(20));
}
