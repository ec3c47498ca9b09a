// The framework object, its registry and getters, the start-up sequence and
// the create operations.
#include "core/framework/CoreFramework.h"

#include "core/framework/BasicServices.h"
#include "core/network/LoginManager.h"
#include "core/network/NetworkManager.h"
#include "core/network/ServiceReachabilityManager.h"
#include "core/network/TaskManager.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <condition_variable>
#include <utility>

namespace {

const std::vector<std::string> kTelemetryRecords = {"login_record", "failures_record"};

} // namespace

std::string toString(ApplicationLifecycleState state)
{
    switch (state) {
    case started:
        return "started";
    case logging_in:
        return "logging_in";
    case logged_in:
        return "logged_in";
    case signing_out:
        return "signing_out";
    case exiting:
        return "exiting";
    }
    return "started";
}

CoreFramework::CoreFramework() = default;

CoreFramework::~CoreFramework()
{
    std::vector<ServicePtr> services;
    {
        std::lock_guard lock(mServicesMutex);
        services.swap(mServices);
    }
    // Released from the last entry to the first.
    while (!services.empty())
        services.pop_back();
}

void CoreFramework::fire(const std::function<void(const std::shared_ptr<ICoreFrameworkCallback>&)>& action)
{
    NotificationHelper<ICoreFrameworkCallback>::fireNotification(action);
}

std::vector<ServicePtr> CoreFramework::services()
{
    std::lock_guard lock(mServicesMutex);
    return mServices;
}

void CoreFramework::appendService(const ServicePtr& service)
{
    std::lock_guard lock(mServicesMutex);
    mServices.push_back(service);
}

template <typename T>
void CoreFramework::appendTyped(teliq::handle<T>& slot, const std::shared_ptr<T>& service, ServicePtr keeper)
{
    slot = service;
    if (!service)
        return;
    auto asService = keeper ? keeper : std::dynamic_pointer_cast<IService>(service);
    if (!asService) {
        TELIQ_LOG(
            Error, std::string("A service that does not keep the service contract was left out: ") + typeid(T).name());
        return;
    }
    appendService(asService);
}

// ---- Getters ---------------------------------------------------------------

teliq::handle<network::INetworkManager> CoreFramework::getNetworkManager()
{
    return teliq::handle<network::INetworkManager>(mNetworkManager);
}

teliq::handle<IDataWarehouse> CoreFramework::getDataWarehouse()
{
    return teliq::handle<IDataWarehouse>(mDataWarehouse);
}

teliq::handle<ITeamService> CoreFramework::getTeamService()
{
    return mTeamService;
}
teliq::handle<ITelemetryService> CoreFramework::getTelemetryService()
{
    return mTelemetryService;
}
teliq::handle<IAuxiliaryDeviceService> CoreFramework::getAuxiliaryDeviceService()
{
    return mAuxiliaryDeviceService;
}
teliq::handle<IContactService> CoreFramework::getContactService()
{
    return mContactService;
}
teliq::handle<IEncryptionService> CoreFramework::getEncryptionService()
{
    return mEncryptionService;
}
teliq::handle<IImageService> CoreFramework::getImageService()
{
    return mImageService;
}
teliq::handle<ICallHistoryService> CoreFramework::getCallHistoryService()
{
    return mCallHistoryService;
}
teliq::handle<IVoicemailService> CoreFramework::getVoicemailService()
{
    return mVoicemailService;
}
teliq::handle<ISearchService> CoreFramework::getSearchService()
{
    return mSearchService;
}

teliq::handle<IIntegrationService> CoreFramework::getIntegrationService()
{
    return mIntegrationService;
}
teliq::handle<IPresenceService> CoreFramework::getPresenceService()
{
    return mPresenceService;
}
teliq::handle<ICalendarService> CoreFramework::getCalendarService()
{
    return mCalendarService;
}
teliq::handle<INotesService> CoreFramework::getNotesService()
{
    return mNotesService;
}

void CoreFramework::setServiceFactories(ServiceFactories factories)
{
    mFactories = std::move(factories);
}
teliq::handle<IConversationService> CoreFramework::getConversationService()
{
    return mConversationService;
}

std::shared_ptr<ITimerManager> CoreFramework::getTimerManager()
{
    std::lock_guard lock(mCreationMutex);
    if (!mTimerManager)
        mTimerManager = createTimerManager();
    return mTimerManager;
}

std::shared_ptr<IFileUtils> CoreFramework::getFileUtils()
{
    return mFileUtils;
}

std::shared_ptr<network::TaskManager> CoreFramework::getTaskManager(const std::string& name)
{
    std::lock_guard lock(mCreationMutex);
    auto it = mTaskManagers.find(name);
    if (it == mTaskManagers.end()) {
        mTaskManagers.emplace(name, std::make_shared<network::TaskManager>());
        it = mTaskManagers.find(name);
        if (it == mTaskManagers.end()) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "it != mTaskManagers.end()", std::string());
            return nullptr;
        }
    }
    return it->second;
}

// ---- Start-up --------------------------------------------------------------

bool CoreFramework::init(const std::string& applicationVersion, const std::string& osVersion,
    const std::string& osLanguage, const std::string& platformInfo, const std::string& databasePath,
    const std::vector<std::string>& versionsExcludedFromUpgrade, const std::string& launcherUrl,
    const std::string& goltryUrl, std::function<std::string(const std::string&)> proxyLookup,
    const std::string& displayConfiguration)
{
    // Shared with the completion, which may arrive after a timed-out wait.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
        bool result = false;
    };
    auto outcome = std::make_shared<Outcome>();
    initAsync(applicationVersion, osVersion, osLanguage, platformInfo, databasePath, versionsExcludedFromUpgrade,
        launcherUrl, goltryUrl, std::move(proxyLookup), displayConfiguration, [outcome](bool result) {
            std::lock_guard lock(outcome->mutex);
            outcome->result = result;
            outcome->done = true;
            outcome->signal.notify_all();
        });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->signal.wait_for(
            lock, std::chrono::milliseconds(storeStartTimeoutMs()), [&outcome] { return outcome->done; })) {
        TELIQ_LOG(Error,
            "The local store did not report its start within " + std::to_string(storeStartTimeoutMs())
                + " ms; start-up failed.");
        return false;
    }
    return outcome->result;
}

void CoreFramework::initAsync(const std::string& applicationVersion, const std::string& osVersion,
    const std::string& osLanguage, const std::string& platformInfo, const std::string& databasePath,
    const std::vector<std::string>& versionsExcludedFromUpgrade, const std::string& launcherUrl,
    const std::string& goltryUrl, std::function<std::string(const std::string&)> proxyLookup,
    const std::string& displayConfiguration, std::function<void(bool)> completion)
{
    // Fails with std::bad_weak_ptr before anything is created when the
    // framework is not owned by a shared pointer.
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();

    TELIQ_LOG(Info, " ****** CoreFramework has started ******");
    TELIQ_LOG(Private, " PRIVATE LOGGING ENABLED. This build may record private info in the log file");
    TELIQ_LOG(Info, "Application version: " + applicationVersion);
    TELIQ_LOG(Info, "Operating system version: " + osVersion);
    TELIQ_LOG(Info, "Operating system language: " + osLanguage);
    TELIQ_LOG(Info, "Platform info: " + platformInfo);
    TELIQ_LOG(Info, "Launcher URL: " + launcherUrl);
    TELIQ_LOG(Info, "OS is 64 bit: " + std::to_string(sizeof(void*) == 8 ? 1 : 0));
    TELIQ_LOG(Info, "Application is 64 bit: " + std::to_string(sizeof(void*) == 8 ? 1 : 0));
    TELIQ_LOG(Info, "Versions excluded from upgrade: ");
    for (const auto& version : versionsExcludedFromUpgrade)
        TELIQ_LOG(Info, version);

    mStartTime = TimeUtils::getNowUTC();
    mFileUtils = std::make_shared<FileUtils>();
    mProxyLookup = proxyLookup;
    mApplicationVersion = applicationVersion;
    mOperatingSystemVersion = osVersion;
    mOperatingSystemLanguage = osLanguage;
    mDisplayConfiguration = displayConfiguration;
    mPlatformInfo = platformInfo;
    mDatabasePath = databasePath;
    mVersionsExcludedFromUpgrade = versionsExcludedFromUpgrade;
    mLauncherUrl = launcherUrl;
    mGoltryUrl = goltryUrl;

    mDataWarehouse = createDataWarehouse();
    mNetworkManager = createNetworkManager(proxyLookup, goltryUrl);

    // Creation order is the list order; initService has its own order below.
    std::shared_ptr<IEncryptionService> encryption = createEncryptionService();
    appendTyped(mEncryptionService, encryption);
    std::shared_ptr<ITelemetryService> telemetry = createTelemetryService();
    appendTyped(mTelemetryService, telemetry);
    if (auto registry
        = std::dynamic_pointer_cast<StringAssociativeNotificationHelper<ITelemetryServiceCallback>>(telemetry)) {
        registry->registerCallback(
            std::static_pointer_cast<ITelemetryServiceCallback>(shared_from_this()), kTelemetryRecords);
    }
    auto appendPlain = [this](const ServicePtr& service) {
        if (service)
            appendService(service);
        return service;
    };
    const ServicePtr search = appendPlain(createSearchService());
    std::shared_ptr<IContactService> contact = createContactService();
    const ServicePtr contactService = std::exchange(mMadeContactService, nullptr);
    appendTyped(mContactService, contact, contactService);
    const ServicePtr image = appendPlain(createImageService());
    const ServicePtr upgrade = appendPlain(createUpgradeService());
    const ServicePtr callHistory = appendPlain(createCallHistoryService());
    const ServicePtr voicemail = appendPlain(createVoicemailService());
    std::shared_ptr<ITeamService> team = createTeamService();
    const ServicePtr teamService = std::exchange(mMadeTeamService, nullptr);
    appendTyped(mTeamService, team, teamService);
    const ServicePtr integration = appendPlain(createIntegrationService());
    const ServicePtr presence = appendPlain(createPresenceService());
    const ServicePtr whiteboard = appendPlain(createWhiteboardService());
    std::shared_ptr<IConversationService> conversation = createConversationService();
    const ServicePtr conversationService = std::exchange(mMadeConversationService, nullptr);
    appendTyped(mConversationService, conversation, conversationService);
    std::shared_ptr<IAuxiliaryDeviceService> devices = createAuxiliaryDeviceService();
    appendTyped(mAuxiliaryDeviceService, devices);
    const ServicePtr telephony = appendPlain(createTelephonyService());
    const ServicePtr calendar = appendPlain(createCalendarService());
    const ServicePtr notes = appendPlain(createNotesService());

    const std::vector<ServicePtr> initOrder
        = {conversationService ? conversationService : std::dynamic_pointer_cast<IService>(conversation),
            std::dynamic_pointer_cast<IService>(devices), telephony, calendar,
            contactService ? contactService : std::dynamic_pointer_cast<IService>(contact), image, search, upgrade,
            callHistory, voicemail, teamService ? teamService : std::dynamic_pointer_cast<IService>(team), integration,
            presence, whiteboard, notes, std::dynamic_pointer_cast<IService>(encryption),
            std::dynamic_pointer_cast<IService>(telemetry)};
    for (const auto& service : initOrder) {
        if (service)
            service->initService();
    }

    mDataWarehouse->initDataWarehouse([weakSelf, completion](bool ok) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (ok)
            self->onSharedDatabaseReady(ok);
        completion(ok);
    });
}

void CoreFramework::onSharedDatabaseReady(bool)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    mDataWarehouse->getInstallationIdAsync([weakSelf](const std::string& stored, const teliq::Result& result) {
        if (auto self = weakSelf.lock())
            self->onInstallationId(stored, result);
    });
    mDataWarehouse->getPreLoginIdAsync([weakSelf](const std::string& stored, const teliq::Result& result) {
        if (auto self = weakSelf.lock())
            self->onPreLoginId(stored, result);
    });
    mLoginManager = std::make_shared<LoginManager>(getNetworkManager());
    mReachabilityManager = std::make_shared<ServiceReachabilityManager>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(shared_from_this())));
    mReachabilityManager->setCompletionCallback([weakSelf](ServersReachabilityStatus status) {
        if (auto self = weakSelf.lock())
            self->fire([status](const auto& listener) { listener->onServerReachabilityCheckCompleted(status); });
    });
    mReachabilityManager->setServiceCallback([weakSelf](const std::string& name, ServerHealthStatus status) {
        if (auto self = weakSelf.lock())
            self->fire([&name, status](const auto& listener) { listener->onServerHealthRetrieved(name, status); });
    });
    // The feedback manager asks the framework for the network front, the file
    // utilities and the telemetry service when it is made.
    mFeedbackManager = std::make_shared<FeedbackManager>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(shared_from_this())));
    mFeedbackManager->init();
    if (isTestApiVersion()) {
        if (auto automation = createTestRestApiService()) {
            appendService(automation);
            automation->initService();
        }
    }
    TeliqAssertHelper::sharedInstance()->initializeInstance(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(shared_from_this())));
    updateApplicationLifecycle(started, true);
}

void CoreFramework::onInstallationId(const std::string& stored, const teliq::Result& result)
{
    if (result.errorHappened()) {
        // A failed read is no missing identifier: a new one would replace the
        // installation's identity for good.
        TELIQ_LOG(Error, "Could not read the installation identifier: " + result.message);
        return;
    }
    std::string id = stored;
    if (!id.empty()) {
        TELIQ_LOG(Info, "Installation Identifier: " + id);
    } else {
        id = teliq::guid::generateGuid().toTeliqString();
        mDataWarehouse->storeInstallationIdAsync(id);
        TELIQ_LOG(Info, "Creating Installation Identifier: " + id);
    }
    setInstallationId(id);
    TELIQ_LOG(Info, "sessionId is " + getSessionId());
}

void CoreFramework::onPreLoginId(const std::string& stored, const teliq::Result& result)
{
    if (result.errorHappened()) {
        TELIQ_LOG(Error, "Could not read the pre-login identifier: " + result.message);
        return;
    }
    std::string id = stored;
    if (!id.empty()) {
        TELIQ_LOG(Info, "PreLogin Identifier: " + id);
    } else {
        id = teliq::guid::generateGuid().toTeliqString();
        mDataWarehouse->storePreLoginIdAsync(id);
        TELIQ_LOG(Info, "Creating PreLogin Identifier: " + id);
    }
    setPreLoginId(id);
}

void CoreFramework::setPreLoginId(const std::string& id)
{
    std::lock_guard lock(mIdentifiersMutex);
    mPreLoginId = id;
}

void CoreFramework::setInstallationId(const std::string& id)
{
    std::lock_guard lock(mIdentifiersMutex);
    mInstallationId = id;
}

// ---- Create operations -----------------------------------------------------

namespace {
teliq::handle<ICoreFramework> frameworkHandle(const std::shared_ptr<CoreFramework>& self)
{
    return teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(self));
}
} // namespace

std::shared_ptr<ITelemetryService> CoreFramework::createTelemetryService()
{
    (void)shared_from_this();
    return std::make_shared<BasicTelemetryService>();
}

std::shared_ptr<IAuxiliaryDeviceService> CoreFramework::createAuxiliaryDeviceService()
{
    (void)shared_from_this();
    return std::make_shared<BasicAuxiliaryDeviceService>();
}

std::shared_ptr<IDataWarehouse> CoreFramework::createDataWarehouse()
{
    return IDataWarehouse::CreateInstance(frameworkHandle(shared_from_this()));
}

std::shared_ptr<network::INetworkManager> CoreFramework::createNetworkManager(
    std::function<std::string(const std::string&)> proxyLookup, const std::string& goltryUrl)
{
    return std::make_shared<network::NetworkManager>(
        frameworkHandle(shared_from_this()), std::move(proxyLookup), goltryUrl, nullptr, nullptr);
}

std::shared_ptr<ITimerManager> CoreFramework::createTimerManager()
{
    return std::make_shared<TimerManager>();
}

std::shared_ptr<IConversationService> CoreFramework::createConversationService()
{
    auto self = frameworkHandle(shared_from_this());
    if (!mFactories.conversation)
        return std::make_shared<BasicConversationService>();
    auto made = mFactories.conversation(self);
    mMadeConversationService = made.service;
    return made.typed;
}

std::shared_ptr<IEncryptionService> CoreFramework::createEncryptionService()
{
    return std::make_shared<FrameworkEncryptionService>(frameworkHandle(shared_from_this()));
}

std::shared_ptr<IContactService> CoreFramework::createContactService()
{
    auto self = frameworkHandle(shared_from_this());
    if (!mFactories.contact)
        return std::make_shared<BasicContactService>();
    auto made = mFactories.contact(self);
    mMadeContactService = made.service;
    return made.typed;
}

template <typename T>
ServicePtr CoreFramework::makeService(const ServiceFactory<T>& factory, teliq::handle<T>& slot, const char* name)
{
    auto self = frameworkHandle(shared_from_this());
    if (!factory)
        return std::make_shared<BasicService>(name);
    auto made = factory(self);
    slot = made.typed;
    return made.service;
}

ServicePtr CoreFramework::createImageService()
{
    return makeService(mFactories.image, mImageService, "image");
}
ServicePtr CoreFramework::createCallHistoryService()
{
    return makeService(mFactories.callHistory, mCallHistoryService, "call history");
}
ServicePtr CoreFramework::createVoicemailService()
{
    return makeService(mFactories.voicemail, mVoicemailService, "voicemail");
}
ServicePtr CoreFramework::createSearchService()
{
    return makeService(mFactories.search, mSearchService, "search");
}
ServicePtr CoreFramework::createIntegrationService()
{
    return makeService(mFactories.integration, mIntegrationService, "integration");
}
ServicePtr CoreFramework::createPresenceService()
{
    return makeService(mFactories.presence, mPresenceService, "presence");
}
ServicePtr CoreFramework::createCalendarService()
{
    return makeService(mFactories.calendar, mCalendarService, "calendar");
}
ServicePtr CoreFramework::createNotesService()
{
    return makeService(mFactories.notes, mNotesService, "notes");
}

std::shared_ptr<ITeamService> CoreFramework::createTeamService()
{
    auto self = frameworkHandle(shared_from_this());
    if (!mFactories.team)
        return std::make_shared<BasicTeamService>();
    auto made = mFactories.team(self);
    mMadeTeamService = made.service;
    return made.typed;
}

#define TELIQ_BASIC_SERVICE(operation, name)                                                                           \
    ServicePtr CoreFramework::operation()                                                                              \
    {                                                                                                                  \
        (void)shared_from_this();                                                                                      \
        return std::make_shared<BasicService>(name);                                                                   \
    }
TELIQ_BASIC_SERVICE(createTelephonyService, "telephony")
TELIQ_BASIC_SERVICE(createUpgradeService, "upgrade")
TELIQ_BASIC_SERVICE(createWhiteboardService, "whiteboard")
#undef TELIQ_BASIC_SERVICE

ServicePtr CoreFramework::createTestRestApiService()
{
    (void)shared_from_this();
    return nullptr;
}
