// The server-health check: runs a list of probes with a time-out, passes each
// result on at once, and when the last has reported folds them into one
// status, logs it, reports it and sends a telemetry event. Every check
// reports completion exactly once.
#pragma once

#include "core/network/ReachabilityCheckAction.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;

namespace teliq {
class TimerImpl;
}
namespace network {
class INetworkManager;
}

enum ServersReachabilityStatus : int32_t {
    AllReachable = 0,
    SupplementaryUnreachable = 1,
    SupplementaryCertPinningFailed = 2,
    CriticalUnreachable = 3,
    CriticalCertPinningFailed = 4,
    UnknownStatus = 5,
};

// The main event channel's state as the core framework reports it.
enum HalcynState : int32_t {
    HalcynStateLost = 0,
    HalcynStateConnecting = 1,
    HalcynStateConnected = 2,
};

struct HealthCheckTelemetryRecord {
    static const std::string eventType;
    static const std::string overallReachability;
    static const std::string unreachableServices;
};

class ServiceReachabilityManager : public std::enable_shared_from_this<ServiceReachabilityManager> {
public:
    using ServiceCallback = std::function<void(const std::string&, ServerHealthStatus)>;
    using CompletionCallback = std::function<void(ServersReachabilityStatus)>;

    explicit ServiceReachabilityManager(const teliq::handle<ICoreFramework>& core);
    ~ServiceReachabilityManager();

    void setServiceCallback(ServiceCallback callback);
    void setCompletionCallback(CompletionCallback callback);

    // The signed-in check.
    void checkServicesReachability(std::chrono::seconds timeout);
    void checkServicesReachabilityImpl(
        const std::vector<std::shared_ptr<ReachabilityCheckAction>>& actions, std::chrono::seconds timeout);
    void onHalcynStateDetermined();
    void onHalcynStateChanged(HalcynState state);

    bool checkIfCriticalServices(const std::vector<std::string>& names);
    static std::string toString(ServersReachabilityStatus status);

    // The pre-login probes.
    std::vector<std::shared_ptr<ReachabilityCheckAction>> getPreLoginActions() const;

    // How long a signed-in check waits for the event channel to come back.
    std::chrono::milliseconds mReconnectWait{20000};

private:
    struct Run;
    void onResult(const std::shared_ptr<Run>& run, const std::string& name, ServerHealthStatus status);
    void complete(const std::shared_ptr<Run>& run);

    // Guards the callbacks, the lists, the pending time-out, the last state and the wait.
    mutable std::mutex mMutex;
    ServiceCallback mServiceCallback;
    CompletionCallback mCompletionCallback;
    teliq::handle<ICoreFramework> mCore;
    teliq::handle<network::INetworkManager> mNetworkManager;
    std::atomic<bool> mCheckPending{false};
    std::chrono::seconds mPendingTimeout{0};
    std::vector<std::shared_ptr<ReachabilityCheckAction>> mSignedInActions;
    std::vector<std::shared_ptr<ReachabilityCheckAction>> mPreLoginActions;
    HalcynState mLastState = HalcynStateLost;
    std::unique_ptr<teliq::TimerImpl> mReconnectTimer;
};
