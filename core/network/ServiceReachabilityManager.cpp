#include "core/network/ServiceReachabilityManager.h"

#include "core/network/INetworkManager.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <map>

const std::string HealthCheckTelemetryRecord::eventType = "HealthCheck";
const std::string HealthCheckTelemetryRecord::overallReachability = "overall_reachability";
const std::string HealthCheckTelemetryRecord::unreachableServices = "unreachable_services";

struct ServiceReachabilityManager::Run {
    std::mutex mutex;
    std::map<std::string, ServerHealthStatus> results;
    uint64_t remaining = 0;
};

ServiceReachabilityManager::ServiceReachabilityManager(const teliq::handle<ICoreFramework>& core)
    : mCore(core)
    , mNetworkManager(core.get_shared()->getNetworkManager())
{
    mPreLoginActions = {
        std::make_shared<MicroServiceReachabilityCheckAction>(mNetworkManager, network::Admin),
        std::make_shared<MicroServiceReachabilityCheckAction>(mNetworkManager, network::Notifications),
        std::make_shared<UpgradeReachabilityAction>(mNetworkManager),
        std::make_shared<AuthBrokerReachabilityCheckAction>(mNetworkManager),
    };
}

ServiceReachabilityManager::~ServiceReachabilityManager() = default;

void ServiceReachabilityManager::setServiceCallback(ServiceCallback callback)
{
    std::lock_guard lock(mMutex);
    mServiceCallback = std::move(callback);
}

void ServiceReachabilityManager::setCompletionCallback(CompletionCallback callback)
{
    std::lock_guard lock(mMutex);
    mCompletionCallback = std::move(callback);
}

std::vector<std::shared_ptr<ReachabilityCheckAction>> ServiceReachabilityManager::getPreLoginActions() const
{
    std::lock_guard lock(mMutex);
    return mPreLoginActions;
}

std::string ServiceReachabilityManager::toString(ServersReachabilityStatus status)
{
    switch (status) {
    case AllReachable:
        return "AllReachable";
    case SupplementaryUnreachable:
        return "SupplementaryUnreachable";
    case SupplementaryCertPinningFailed:
        return "SupplementaryCertPinningFailed";
    case CriticalUnreachable:
        return "CriticalUnreachable";
    case CriticalCertPinningFailed:
        return "CriticalCertPinningFailed";
    default:
        return "UnknownStatus";
    }
}

void ServiceReachabilityManager::checkServicesReachability(std::chrono::seconds timeout)
{
    auto core = mCore.get_shared();
    if (core->isHalcynConnected()) {
        auto networkManager = mNetworkManager.get_shared();
        std::vector<std::shared_ptr<ReachabilityCheckAction>> actions;
        for (auto service : networkManager->getAvailableServices())
            actions.push_back(std::make_shared<MicroServiceReachabilityCheckAction>(mNetworkManager, service));
        actions.push_back(std::make_shared<HalcynReachabilityCheckAction>(mCore));
        actions.push_back(std::make_shared<KMSReachabilityCheckAction>(mCore));
        actions.push_back(std::make_shared<AvatarSpaceReachabilityCheckAction>(mNetworkManager));
        actions.push_back(std::make_shared<FileSpaceReachabilityCheckAction>(mNetworkManager));
        actions.push_back(std::make_shared<UpgradeReachabilityAction>(mNetworkManager));
        {
            std::lock_guard lock(mMutex);
            mSignedInActions = actions;
        }
        checkServicesReachabilityImpl(actions, timeout);
        return;
    }
    std::weak_ptr<ServiceReachabilityManager> weak = weak_from_this();
    {
        std::lock_guard lock(mMutex);
        mPendingTimeout = timeout;
    }
    mCheckPending = true;
    const bool determined = core->isHalcynInitialStateDetermined();
    if (determined)
        TELIQ_LOG(Debug, "Forcing Halcyn re-connection and queuing reachability check.");
    // Armed whether or not the channel has reported yet, so that the check ends
    // even when it never does; the pending mark makes sure only one of the wait
    // and the pending run reports.
    std::unique_ptr<teliq::TimerImpl> previous;
    if (auto timers = core->getTimerManager()) {
        auto timer = timers->createOneShotTimer(static_cast<uint64_t>(mReconnectWait.count()), [weak] {
            auto self = weak.lock();
            if (!self || !self->mCheckPending.exchange(false))
                return;
            ServiceCallback serviceCallback;
            CompletionCallback completionCallback;
            {
                std::lock_guard lock(self->mMutex);
                serviceCallback = self->mServiceCallback;
                completionCallback = self->mCompletionCallback;
            }
            if (serviceCallback)
                serviceCallback("Notifications", Unhealthy);
            if (completionCallback)
                completionCallback(CriticalUnreachable);
        });
        std::lock_guard lock(mMutex);
        previous = std::move(mReconnectTimer);
        mReconnectTimer = std::move(timer);
    }
    previous.reset();
    if (determined) {
        teliq::task::overrideable::g_createTask([weak] {
            if (auto self = weak.lock())
                self->mCore.get_shared()->forceHalcynConnect();
        });
    }
}

void ServiceReachabilityManager::onHalcynStateChanged(HalcynState state)
{
    std::unique_ptr<teliq::TimerImpl> cancelled;
    {
        std::lock_guard lock(mMutex);
        const HalcynState previous = mLastState;
        mLastState = state;
        if (state == HalcynStateConnecting || previous != HalcynStateConnecting)
            return;
        if (state == HalcynStateConnected)
            cancelled = std::move(mReconnectTimer);
    }
    cancelled.reset();
    onHalcynStateDetermined();
}

void ServiceReachabilityManager::onHalcynStateDetermined()
{
    if (!mCheckPending.exchange(false))
        return;
    std::vector<std::shared_ptr<ReachabilityCheckAction>> actions;
    std::chrono::seconds timeout;
    {
        std::lock_guard lock(mMutex);
        actions = mSignedInActions;
        timeout = mPendingTimeout;
    }
    checkServicesReachabilityImpl(actions, timeout);
}

void ServiceReachabilityManager::checkServicesReachabilityImpl(
    const std::vector<std::shared_ptr<ReachabilityCheckAction>>& actions, std::chrono::seconds timeout)
{
    auto run = std::make_shared<Run>();
    for (const auto& action : actions)
        run->results[action->name()] = UnknownHealth;
    run->remaining = actions.size();
    TELIQ_LOG(Debug, "Starting with services reachability checking");
    // Nothing to probe is complete at once: the caller still hears once.
    if (actions.empty()) {
        complete(run);
        return;
    }
    std::weak_ptr<ServiceReachabilityManager> weak = weak_from_this();
    for (const auto& action : actions) {
        // A probe that cannot start (its service is gone) counts as unhealthy,
        // so that the check still completes.
        auto reported = std::make_shared<std::atomic<bool>>(false);
        try {
            action->execute(timeout, [weak, run, reported](std::string name, ServerHealthStatus status) {
                if (reported->exchange(true))
                    return;
                if (auto self = weak.lock())
                    self->onResult(run, name, status);
            });
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, "Reachability action " + action->name() + " could not start: " + e.what());
            if (!reported->exchange(true))
                onResult(run, action->name(), Unhealthy);
        }
    }
}

void ServiceReachabilityManager::onResult(
    const std::shared_ptr<Run>& run, const std::string& name, ServerHealthStatus status)
{
    TELIQ_LOG(Debug, "Reachability action complete: " + name + " health status: " + ::toString(status));
    ServiceCallback serviceCallback;
    {
        std::lock_guard lock(mMutex);
        serviceCallback = mServiceCallback;
    }
    if (serviceCallback)
        serviceCallback(name, status);
    bool last = false;
    {
        std::lock_guard lock(run->mutex);
        run->results[name] = status;
        // Completion is reported once, even should a probe answer twice.
        if (run->remaining > 0) {
            --run->remaining;
            last = run->remaining == 0;
        }
    }
    if (last)
        complete(run);
}

void ServiceReachabilityManager::complete(const std::shared_ptr<Run>& run)
{
    CompletionCallback completionCallback;
    {
        std::lock_guard lock(mMutex);
        completionCallback = mCompletionCallback;
    }
    if (!completionCallback)
        return;
    std::vector<std::string> certificate;
    std::vector<std::string> unreachable;
    std::vector<std::string> notHealthy;
    {
        std::lock_guard lock(run->mutex);
        for (const auto& [name, status] : run->results) {
            if (status == Healthy)
                continue;
            notHealthy.push_back(name);
            (status == CertPinningFailed ? certificate : unreachable).push_back(name);
        }
    }
    ServersReachabilityStatus status = AllReachable;
    if (!certificate.empty() || !unreachable.empty()) {
        if (checkIfCriticalServices(certificate))
            status = CriticalCertPinningFailed;
        else if (checkIfCriticalServices(unreachable))
            status = CriticalUnreachable;
        else
            status = certificate.empty() ? SupplementaryUnreachable : SupplementaryCertPinningFailed;
    }
    TELIQ_LOG(Debug, "Health Check completed, overall status: " + toString(status));
    completionCallback(status);

    auto telemetry = mCore.get_shared()->getTelemetryService().get_shared();
    auto node = telemetry->createEmptyNode();
    node->attachString(HealthCheckTelemetryRecord::overallReachability, toString(status));
    auto services = web::json::value::array();
    for (size_t i = 0; i < notHealthy.size(); ++i)
        services[i] = web::json::value::string(notHealthy[i]);
    auto object = web::json::value::object();
    object["services"] = services;
    node->attachJson(HealthCheckTelemetryRecord::unreachableServices, object.serialize());
    telemetry->sendEvent(node, HealthCheckTelemetryRecord::eventType, model::NONE, false, true, true, false);
}

bool ServiceReachabilityManager::checkIfCriticalServices(const std::vector<std::string>& names)
{
    auto networkManager = mNetworkManager.get_shared();
    const std::vector<std::string> critical = {networkManager->getServiceName(network::Conversation),
        networkManager->getServiceName(network::TeliqCalls), networkManager->getServiceName(network::Encryption)};
    for (const auto& name : names) {
        for (const auto& criticalName : critical) {
            if (!criticalName.empty() && name == criticalName)
                return true;
        }
    }
    return false;
}
