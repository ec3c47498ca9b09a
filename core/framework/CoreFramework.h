// The core's root object: owns the local store, the network front, the timer
// manager, the file utilities and every service, keeps the services in one
// ordered list, starts them, signs the user in and out, keeps the lifecycle
// state, the identifiers and the database key file, hands the outside
// world's events to the services and stops everything with bounded waits.
// Owned by a shared pointer before init or any create operation runs.
#pragma once

#include "core/framework/ApplicationLifecycleState.h"
#include "core/framework/FeedbackManager.h"
#include "core/framework/ICoreFrameworkCallback.h"
#include "core/framework/IService.h"
#include "core/framework/ITelemetryServiceCallback.h"
#include "core/framework/ServiceFactories.h"
#include "core/model/IImageService.h"
#include "core/network/INetworkManager.h"
#include "core/network/TeliqStatusUtils.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NotificationHelper.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class IFileUtils;
class ITimerManager;
class LoginManager;
class ServiceReachabilityManager;
namespace network {
class TaskManager;
}

// The least of each service the core has not built yet: it keeps the
// contract and does nothing. Each later service replaces its own.
using ServicePtr = std::shared_ptr<IService>;

class CoreFramework : public ICoreFramework,
                      public NotificationHelper<ICoreFrameworkCallback>,
                      public std::enable_shared_from_this<CoreFramework>,
                      public ITelemetryServiceCallback {
public:
    CoreFramework();
    ~CoreFramework() override;

    // Start-up: blocks until the shared database has reported, at most
    // kStoreStartTimeoutMs; false when it failed or did not report in time.
    virtual bool init(const std::string& applicationVersion, const std::string& osVersion,
        const std::string& osLanguage, const std::string& platformInfo, const std::string& databasePath,
        const std::vector<std::string>& versionsExcludedFromUpgrade, const std::string& launcherUrl,
        const std::string& goltryUrl, std::function<std::string(const std::string&)> proxyLookup,
        const std::string& displayConfiguration);

    // The factories of the services that live in higher layers; installed
    // before init. A kind without a factory gets the least form of the service.
    void setServiceFactories(ServiceFactories factories);

    // Sign-in.
    virtual void attemptToLogin(std::function<void(bool, bool)> func);
    virtual void checkForEulaAcceptance(std::function<void(bool)> func);
    virtual void setEulaAcceptance(bool accepted);
    virtual std::string getAuthorizationUrl(const std::string& email);
    virtual void login(const std::string& authorizationCode, const std::string& email, std::function<void(int)> func);
    virtual void loginWithAccessToken(
        const std::string& accessToken, const std::string& userDatabaseName, bool reportStartupCompleted);
    virtual void loginWithRefreshToken(
        const std::string& refreshToken, const std::string& userDatabaseName, std::function<void(int)> func);

    virtual void exit(bool signOut);

    void notifyDatabaseInitializationState(DatabaseInitializationState state) override;

    // Settings and identifiers.
    std::string getApplicationVersion() override;
    virtual std::string getOperatingSystemVersion();
    virtual std::string getOperatingSystemLanguage();
    virtual std::string getDisplayConfiguration();
    virtual std::string getPlatformInfo();
    std::string getDatabasePath() override;
    virtual std::string getUserDatabaseFullPath();
    virtual std::vector<std::string> getVersionsExcludedFromUpgrade();
    virtual std::string getLauncherUrl();
    virtual std::string getPreLoginId();
    std::string getInstallationId() override;
    virtual std::string getSessionId();
    bool isDeveloperVersion() override;
    virtual bool isTestApiVersion();
    virtual bool canUseIntegrations();
    virtual bool isTeliqTeamMember();

    virtual void onPowerEventHappened(PowerEvent event);
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationEventHappened(ApplicationEvent event) override;

    virtual std::string getValue(
        const std::string& key, std::function<void(const std::string&, int)> callback = nullptr);
    virtual void setValue(const std::string& key, const std::string& value, bool shouldSurviveDbRefresh,
        SettingType type, std::function<void(int)> completion = nullptr);
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldSurviveDbRefresh,
        SettingType type, std::function<void(int)> completion) override;

    // Owned objects and services.
    teliq::handle<network::INetworkManager> getNetworkManager() override;
    teliq::handle<IDataWarehouse> getDataWarehouse() override;
    teliq::handle<ITeamService> getTeamService() override;
    teliq::handle<ITelemetryService> getTelemetryService() override;
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override;
    teliq::handle<IContactService> getContactService() override;
    teliq::handle<IEncryptionService> getEncryptionService() override;
    teliq::handle<IImageService> getImageService() override;
    teliq::handle<ICallHistoryService> getCallHistoryService() override;
    teliq::handle<IVoicemailService> getVoicemailService() override;
    teliq::handle<IIntegrationService> getIntegrationService() override;
    // Empty while no search service is installed.
    teliq::handle<ISearchService> getSearchService();
    teliq::handle<IPresenceService> getPresenceService() override;
    teliq::handle<ICalendarService> getCalendarService() override;
    teliq::handle<INotesService> getNotesService() override;
    teliq::handle<IConversationService> getConversationService() override;
    std::shared_ptr<ITimerManager> getTimerManager() override;

    bool IsLoggedIn() override;
    bool isHalcynInitialStateDetermined() override;
    bool isHalcynConnected() override;
    virtual ApplicationLifecycleState getApplicationLifecycleState();

    virtual void setCrashLogFeedbackId(const teliq::guid& id);
    virtual void verifyUserEmail(const std::string& email, bool isResend);

    // Feedback: the logs go up under a feedback id; the outcome reaches the
    // listeners as a notification.
    virtual teliq::guid UploadLogsForUserFeedback();
    virtual void UploadLogsForUserFeedbackWithId(const teliq::guid& feedbackId);
    virtual teliq::guid generateFeedbackId();
    virtual void requestSupportByDeskHelp(const std::string& languageCode);
    virtual void requestFeedbackByDesk(
        const teliq::guid& feedbackId, const std::string& languageCode, const std::string& appType);
    virtual void uploadCallLogs(const std::string& callLogPath, bool nameFromLastCall,
        std::function<void(const teliq::guid&, const FeedbackResult&)> completion);
    std::shared_ptr<IFileUtils> getFileUtils() override;

    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string& userDatabaseName) override;
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string& userDatabaseName) override;
    DatabaseKeyRead readEncryptionKeyForDatabase(
        const std::string& userDatabaseName, std::vector<unsigned char>& key) override;

    virtual std::shared_ptr<network::GoltryCoBrandingInfo> getCoBrandingInformation();
    virtual CoBrandingType getCoBrandingType();
    virtual std::string getCoBrandingName(CoBrandingType type);
    virtual void checkServersReachability();
    std::string getUserEnteredEmail() override;
    virtual void checkTeliqCloudStatus(TeliqStatusUtils::Callback completion);

    void forceHalcynConnect() override;
    virtual bool isApplicationExiting();
    virtual void processProtocolUri(const std::string& uri);
    virtual void removeUserDB();
    virtual bool checkIsUserDBCorrupt();
    virtual bool didStartFromCrash();
    virtual std::shared_ptr<network::TaskManager> getTaskManager(const std::string& name);

    // Create operations; a derived framework replaces any of them.
    virtual std::shared_ptr<ITelemetryService> createTelemetryService();
    virtual std::shared_ptr<IAuxiliaryDeviceService> createAuxiliaryDeviceService();
    virtual std::shared_ptr<IDataWarehouse> createDataWarehouse();
    virtual std::shared_ptr<network::INetworkManager> createNetworkManager(
        std::function<std::string(const std::string&)> proxyLookup, const std::string& goltryUrl);
    virtual std::shared_ptr<ITimerManager> createTimerManager();
    virtual std::shared_ptr<IConversationService> createConversationService();
    virtual std::shared_ptr<IEncryptionService> createEncryptionService();
    virtual ServicePtr createTelephonyService();
    virtual ServicePtr createImageService();
    virtual std::shared_ptr<IContactService> createContactService();
    virtual ServicePtr createSearchService();
    virtual ServicePtr createUpgradeService();
    virtual ServicePtr createCallHistoryService();
    virtual ServicePtr createVoicemailService();
    virtual std::shared_ptr<ITeamService> createTeamService();
    virtual ServicePtr createIntegrationService();
    virtual ServicePtr createTestRestApiService();
    virtual ServicePtr createPresenceService();
    virtual ServicePtr createWhiteboardService();
    virtual ServicePtr createCalendarService();
    virtual ServicePtr createNotesService();

    virtual void setPreLoginId(const std::string& id);
    virtual void setInstallationId(const std::string& id);

    // ITelemetryServiceCallback.
    void onCreateEvent(
        std::string recordType, std::string recordId, std::shared_ptr<model::TelemetryEventContext> context) override;
    void onNotSubmittableEventReconstituted(std::string recordType, std::string recordId) override;

    // Not part of the interface.
    void updateApplicationLifecycle(ApplicationLifecycleState state, bool async);
    // uploadLogs false: the crash report without the log upload (a link from
    // outside asked for it).
    void sendLoginTelemetry(bool startupSuccess, bool uploadLogs = true);
    // The services in list order (a copy).
    std::vector<ServicePtr> services();
    // The user database name of an e-mail address.
    static std::string userDatabaseNameForEmail(const std::string& email);
    // The product folder (lifecycle and crash files).
    std::string productFolder();

    // Result codes the framework gives a sign-in's caller itself: a sign-in
    // refused because one is running or a user is signed in, and a user
    // database that could not be opened.
    static constexpr int kLoginRefused = 1409;
    static constexpr int kUserDatabaseUnavailable = 1410;

    static constexpr int64_t kStoreStartTimeoutMs = 60000;
    static constexpr int64_t kExitTimeoutMs = 2000;
    static constexpr int64_t kStoreClearTimeoutMs = 500;
    static constexpr uint64_t kRetentionSyncFirstDelayMs = 85800000;
    static constexpr uint64_t kDayMs = 86400000;

protected:
    void callbackErased(const std::weak_ptr<ICoreFrameworkCallback>&) override { }
    void initiateNetworkManagerLogin(
        const std::string& credential, network::LoginMethod method, std::function<void(int)> func);
    // How long init waits for the shared database.
    virtual int64_t storeStartTimeoutMs() { return kStoreStartTimeoutMs; }

    // The start-up's answers of the store, for the identifiers.
    void onInstallationId(const std::string& stored, const teliq::Result& result);
    void onPreLoginId(const std::string& stored, const teliq::Result& result);

private:
    void initAsync(const std::string& applicationVersion, const std::string& osVersion, const std::string& osLanguage,
        const std::string& platformInfo, const std::string& databasePath,
        const std::vector<std::string>& versionsExcludedFromUpgrade, const std::string& launcherUrl,
        const std::string& goltryUrl, std::function<std::string(const std::string&)> proxyLookup,
        const std::string& displayConfiguration, std::function<void(bool)> completion);
    void onSharedDatabaseReady(bool ok);
    void appendService(const ServicePtr& service);
    template <typename T>
    void appendTyped(teliq::handle<T>& slot, const std::shared_ptr<T>& service, ServicePtr keeper = nullptr);
    template <typename T>
    ServicePtr makeService(const ServiceFactory<T>& factory, teliq::handle<T>& slot, const char* name);
    void onLoginSucceeded(std::function<void(int)> func);
    void startRetentionTimers();
    void openUserDatabase(const std::string& userDatabaseName, std::function<void(bool, bool)> continuation);
    bool beginLogin();
    void endLoginAttempt();
    void onUserDatabaseFailed();
    void fire(const std::function<void(const std::shared_ptr<ICoreFrameworkCallback>&)>& action);
    void handleNetworkEvent(NetworkEvent event, NetworkEventArgs args);
    void handlePowerEvent(PowerEvent event);
    void offerProtocolUri(const std::string& uri);
    void writeLifecycleFile(ApplicationLifecycleState state);
    void reportFeedbackUpload(const teliq::guid& id, FeedbackResult result);
    void reportDeskLink(const std::string& url, FeedbackResult result);

    teliq::handle<IConversationService> mConversationService;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<ITelemetryService> mTelemetryService;
    teliq::handle<IAuxiliaryDeviceService> mAuxiliaryDeviceService;
    teliq::handle<ITeamService> mTeamService;
    teliq::handle<IImageService> mImageService;
    teliq::handle<ICallHistoryService> mCallHistoryService;
    teliq::handle<IVoicemailService> mVoicemailService;
    teliq::handle<IIntegrationService> mIntegrationService;
    teliq::handle<ISearchService> mSearchService;
    teliq::handle<IPresenceService> mPresenceService;
    teliq::handle<ICalendarService> mCalendarService;
    teliq::handle<INotesService> mNotesService;
    ServiceFactories mFactories;
    // The contract object of a contact service made by its factory, until
    // start-up appends it.
    ServicePtr mMadeContactService;
    // The same for the conversation and the team service.
    ServicePtr mMadeConversationService;
    ServicePtr mMadeTeamService;
    std::vector<ServicePtr> mServices;
    mutable std::mutex mServicesMutex;
    std::shared_ptr<IDataWarehouse> mDataWarehouse;
    std::shared_ptr<network::INetworkManager> mNetworkManager;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::shared_ptr<IFileUtils> mFileUtils;
    std::atomic<bool> mLoggedIn{false};
    std::atomic<int32_t> mHalcynState{-1};
    std::string mApplicationVersion;
    std::string mOperatingSystemVersion;
    std::string mOperatingSystemLanguage;
    std::string mDisplayConfiguration;
    std::string mPlatformInfo;
    mutable std::mutex mIdentifiersMutex;
    std::string mPreLoginId;
    std::string mInstallationId;
    std::string mDatabasePath;
    std::vector<std::string> mVersionsExcludedFromUpgrade;
    std::string mLauncherUrl;
    std::atomic<bool> mHasCrashLogFeedbackId{false};
    teliq::guid mCrashLogFeedbackId;
    std::string mGoltryUrl;
    std::shared_ptr<LoginManager> mLoginManager;
    std::shared_ptr<ServiceReachabilityManager> mReachabilityManager;
    std::shared_ptr<FeedbackManager> mFeedbackManager;
    mutable std::mutex mLifecycleMutex;
    ApplicationLifecycleState mLifecycleState = started;
    uint64_t mLifecycleSequence = 0;
    uint64_t mLifecycleWritten = 0;
    const std::string mKeyFileNameV1 = "temp_index.tmp";
    const std::string mKeyFileNameV2 = "temp_index_v2.tmp";
    std::function<std::string(const std::string&)> mProxyLookup;
    std::mutex mEventMutex;
    std::mutex mCreationMutex;
    int64_t mStartTime = 0;
    std::atomic<bool> mHalcynStateKnown{false};
    std::string mUserEnteredEmail;
    std::string mPendingProtocolUri;
    std::mutex mTextMutex;
    std::atomic<bool> mLoginRunning{false};
    std::atomic<bool> mRetentionTimersStarted{false};
    std::atomic<bool> mRefreshTokenRefused{false};
    std::map<std::string, std::shared_ptr<network::TaskManager>> mTaskManagers;
};
