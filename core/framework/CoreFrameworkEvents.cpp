// The lifecycle state and its file, the outside world's events handed to the
// services, protocol links, and the framework's answers to the telemetry
// service.
#include "core/framework/CoreFramework.h"

#include "core/framework/CrashHandler.h"

#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/network/ServiceReachabilityManager.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace {

std::string lowerCase(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The link's host and path without scheme, query, fragment and outer
// slashes, lower-cased: "teliq://onboarding/?a=b" gives "onboarding".
std::string linkPath(const std::string& uri)
{
    std::string rest = uri;
    const auto colon = rest.find(':');
    const auto firstSlash = rest.find('/');
    if (colon != std::string::npos && (firstSlash == std::string::npos || colon < firstSlash))
        rest = rest.substr(colon + 1);
    const auto end = rest.find_first_of("?#");
    if (end != std::string::npos)
        rest = rest.substr(0, end);
    const auto first = rest.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const auto last = rest.find_last_not_of('/');
    return lowerCase(rest.substr(first, last - first + 1));
}

} // namespace

std::string CoreFramework::productFolder()
{
    auto files = mFileUtils ? mFileUtils : std::make_shared<FileUtils>();
    return files->getHomeDirectory() + files->dirSeparator() + "NorvaneTeliq";
}

// ---- Lifecycle ---------------------------------------------------------------

void CoreFramework::updateApplicationLifecycle(ApplicationLifecycleState state, bool async)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    uint64_t sequence;
    {
        std::lock_guard lock(mLifecycleMutex);
        sequence = ++mLifecycleSequence;
    }
    // Each update carries its place in the order of requests; one that
    // arrives after a later one has been applied is dropped, so a late task
    // cannot bring an old state back.
    auto apply = [weakSelf, state, sequence] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::lock_guard lock(self->mLifecycleMutex);
        if (sequence <= self->mLifecycleWritten)
            return;
        const bool leaving = self->mLifecycleState == signing_out || self->mLifecycleState == exiting;
        if (leaving && state != signing_out && state != exiting)
            return;
        self->mLifecycleWritten = sequence;
        self->writeLifecycleFile(state);
        self->mLifecycleState = state;
    };
    if (async)
        teliq::task::overrideable::g_createTask(apply);
    else
        apply();
}

void CoreFramework::writeLifecycleFile(ApplicationLifecycleState state)
{
    static const char* const kTexts[] = {"started", "logging_in", "logged_in", "signing_out", "exiting"};
    if (state >= started && state <= exiting)
        crashhandler::setLifecycleState(kTexts[state]);
    auto files = mFileUtils ? mFileUtils : std::make_shared<FileUtils>();
    const std::string folder = productFolder();
    if (!files->dirExists(folder))
        return;
    std::ofstream file(folder + files->dirSeparator() + "lifecycle.dat", std::ios::out | std::ios::trunc);
    if (file)
        file << toString(state) << "\n";
}

ApplicationLifecycleState CoreFramework::getApplicationLifecycleState()
{
    std::lock_guard lock(mLifecycleMutex);
    return mLifecycleState;
}

bool CoreFramework::isApplicationExiting()
{
    std::lock_guard lock(mLifecycleMutex);
    return mLifecycleState == signing_out || mLifecycleState == exiting;
}

bool CoreFramework::IsLoggedIn()
{
    return mLoggedIn.load();
}
bool CoreFramework::isHalcynInitialStateDetermined()
{
    return mHalcynStateKnown.load();
}
bool CoreFramework::isHalcynConnected()
{
    return mHalcynState.load() == 1;
}

void CoreFramework::forceHalcynConnect()
{
    if (mNetworkManager)
        mNetworkManager->forceHalcynConnect();
}

bool CoreFramework::didStartFromCrash()
{
    return mHasCrashLogFeedbackId.load();
}

void CoreFramework::setCrashLogFeedbackId(const teliq::guid& id)
{
    std::lock_guard lock(mIdentifiersMutex);
    mCrashLogFeedbackId = id;
    mHasCrashLogFeedbackId.store(!id.isNull());
}

void CoreFramework::removeUserDB()
{
    if (mDataWarehouse)
        mDataWarehouse->removeUserDatabase();
}

bool CoreFramework::checkIsUserDBCorrupt()
{
    return mDataWarehouse && mDataWarehouse->checkIsUserDBCorrupt();
}

// ---- Events ------------------------------------------------------------------

void CoreFramework::notifyDatabaseInitializationState(DatabaseInitializationState state)
{
    for (const auto& service : services())
        service->onDatabaseInitializationComplete(state);
}

void CoreFramework::onPowerEventHappened(PowerEvent event)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    teliq::task::overrideable::g_createTask([weakSelf, event] {
        if (auto self = weakSelf.lock())
            self->handlePowerEvent(event);
    });
}

void CoreFramework::handlePowerEvent(PowerEvent event)
{
    std::lock_guard lock(mEventMutex);
    if (isApplicationExiting())
        return;
    if (event == PowerWillSleep)
        TELIQ_LOG(Info, "Power event happened: going to sleep.");
    else if (event == PowerDidWake)
        TELIQ_LOG(Info, "Power event happened: resumed from sleep.");
    for (const auto& service : services())
        service->onPowerEventHappened(event);
    if (mNetworkManager)
        mNetworkManager->onPowerEventHappened(event);
}

void CoreFramework::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    teliq::task::overrideable::g_createTask([weakSelf, event, args] {
        if (auto self = weakSelf.lock())
            self->handleNetworkEvent(event, args);
    });
}

void CoreFramework::handleNetworkEvent(NetworkEvent event, NetworkEventArgs args)
{
    std::lock_guard lock(mEventMutex);
    if (isApplicationExiting())
        return;
    const int32_t before = mHalcynState.load();
    if (event == HalcynConnectionLost)
        mHalcynState.exchange(0);
    if (event == HalcynConnectionRestored) {
        mHalcynState.exchange(1);
        std::string pending;
        {
            std::lock_guard textLock(mTextMutex);
            pending.swap(mPendingProtocolUri);
        }
        if (!pending.empty())
            offerProtocolUri(pending);
    }
    if ((event == HalcynConnectionLost || event == HalcynConnectionRestored) && !mHalcynStateKnown.exchange(true)) {
        if (mReachabilityManager)
            mReachabilityManager->onHalcynStateDetermined();
    }
    for (const auto& service : services())
        service->onNetworkEventHappened(event, args);
    if (mNetworkManager)
        mNetworkManager->onNetworkEventHappened(event, args);

    const bool maintenance = (args & NetworkEventArgsFlags::Maintenance) != 0;
    std::optional<HalcynState> state;
    switch (event) {
    case HalcynConnectionLost:
        if (!maintenance)
            state = HalcynStateLost;
        break;
    case HalcynConnecting:
        if (!maintenance)
            state = HalcynStateConnecting;
        break;
    case HalcynConnectionRestored:
        state = HalcynStateConnected;
        break;
    case HalcynCertsRejected:
        if (before == -1)
            fire([](const auto& listener) { listener->onCertPinningFailed(); });
        break;
    default:
        break;
    }
    if (state) {
        if (mReachabilityManager)
            mReachabilityManager->onHalcynStateChanged(*state);
        if (*state == HalcynStateConnected)
            TELIQ_LOG(Info, "Event channel connected.");
        fire([state](const auto& listener) { listener->onHalcynStateChanged(*state); });
    }
}

void CoreFramework::onApplicationEventHappened(ApplicationEvent event)
{
    switch (event) {
    case RefreshTokenExpired:
        mRefreshTokenRefused.store(true);
        TELIQ_LOG(Info, "Application event happened: refresh token expired.");
        fire([](const auto& listener) { listener->onRefreshTokenExpired(); });
        break;
    case ApplicationStartupCompleted:
        TELIQ_LOG(Info, "Application event happened: application startup completed.");
        fire([](const auto& listener) { listener->onApplicationStartupCompleted(); });
        break;
    case ApplicationStartupFailed:
        fire([](const auto& listener) { listener->onApplicationStartupFailed(); });
        sendLoginTelemetry(false);
        break;
    case DiagnosticsRequired: {
        TELIQ_LOG(Info, "A request to collect diagnostic information");
        TELIQ_LOG(Info,
            "CoreFramework Diagnostics, SessionId: " + getSessionId() + ", OS version: " + getOperatingSystemVersion()
                + ", Halcyn Connection State: " + (isHalcynConnected() ? "true" : "false") + ", ");
        for (const auto& service : services())
            service->onApplicationDiagnosticsRequired();
        if (mNetworkManager)
            mNetworkManager->onApplicationDiagnosticsRequired();
        if (mDataWarehouse)
            mDataWarehouse->onApplicationDiagnosticsRequired();
        fire([](const auto& listener) { listener->onApplicationDiagnosticsRequired(); });
        break;
    }
    case FeatureFlagsUpdated: {
        TELIQ_LOG(Info, "Feature flags have been updated");
        const bool member = isTeliqTeamMember();
        if (member)
            TELIQ_LOG(Debug, "PRIVATE LOGGING ENABLED. This build may record private info in the log file");
        teliq::RootLogger::sharedInstance()->setCanLogPii(member);
        fire([](const auto& listener) { listener->onFeatureFlagsUpdated(); });
        break;
    }
    case DatabaseResetCompleted:
        TELIQ_LOG(Info, "Database reset completed");
        fire([](const auto& listener) { listener->onDatabaseResetCompleted(); });
        break;
    default:
        break;
    }
}

// ---- Protocol links --------------------------------------------------------

void CoreFramework::offerProtocolUri(const std::string& uri)
{
    for (const auto& service : services()) {
        if (service->processProtocolUri(uri))
            return;
    }
}

void CoreFramework::processProtocolUri(const std::string& uri)
{
    // A link comes from outside the client: it can tell the interface that
    // the sign-in page handed back, and ask for the crash report, but it
    // starts no e-mail and no log upload by itself.
    const std::string path = linkPath(uri);
    std::string entered;
    {
        std::lock_guard lock(mTextMutex);
        entered = mUserEnteredEmail;
    }
    if (!IsLoggedIn() && !entered.empty() && path == "onboarding")
        fire([](const auto& listener) { listener->onCrossLaunching(); });
    if (path == "sendcrashtelemetry")
        sendLoginTelemetry(false, false);
    if (isHalcynConnected()) {
        offerProtocolUri(uri);
        return;
    }
    std::lock_guard lock(mTextMutex);
    mPendingProtocolUri = uri;
}

// ---- Telemetry records -----------------------------------------------------

void CoreFramework::onCreateEvent(
    std::string recordType, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (!context)
        return;
    if (!context->eventTree)
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
    auto& node = *context->eventTree;
    if (recordType == "login_record") {
        node.attachInteger("login_time", 0);
        node.attachInteger("deserialisation_time", 0);
        node.attachBoolean("startup_success", false);
        node.attachString("language_used", "");
        node.attachString("display_config", "");
        node.attachString("norvane-client-installation-identifier", "");
        node.attachInteger("empty_conversation_count", 0);
        context->submittable = false;
        context->eventType = "Login";
        return;
    }
    if (recordType == "failures_record") {
        for (const char* key : {"error_name", "origin_component"})
            node.attachString(key, "");
        node.attachInteger("error_code", 0);
        for (const char* key :
            {"vantor_id", "vantor_start_time", "resource_id", "resource_type", "tracking_id", "execption_type",
                "exception_message", "system_status_code", "system_status_message", "vantor_errorCode"})
            node.attachString(key, "");
        node.attachBoolean("isOutOfProcess", false);
        node.attachBoolean("has_reachability", false);
        node.attachInteger("reachableMediaNodes", 0);
        node.attachString("service", "");
        node.attachString("call_invitee", "");
        node.attachBoolean("isOne2One", false);
        node.attachString("meetingDomain", "");
        context->submittable = false;
        context->eventType = "Failures";
        return;
    }
    teliq::reportAssertion(__FILE__, __LINE__, __func__,
        "recordType == LoginTelemetryRecord::recordName || recordType == FailureTelemetryRecord::recordName",
        std::string());
}

void CoreFramework::onNotSubmittableEventReconstituted(std::string, std::string)
{
}
