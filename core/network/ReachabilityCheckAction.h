// Reachability probes: each finds out whether one service the client depends
// on can be reached and reports exactly once, under the service's name.
#pragma once

#include "core/runtime/Handle.h"
#include "core/runtime/MicroService.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ICoreFramework;

namespace network {
class INetworkManager;
}

enum ServerHealthStatus : int32_t {
    UnknownHealth = 0,
    Healthy = 1,
    Unhealthy = 2,
    Error = 3,
    CertPinningFailed = 4,
};

// The text of the per-result log line (CertPinningFailed has none of its own).
std::string toString(ServerHealthStatus status);

class ReachabilityCheckAction : public std::enable_shared_from_this<ReachabilityCheckAction> {
public:
    using Callback = std::function<void(std::string, ServerHealthStatus)>;

    explicit ReachabilityCheckAction(std::string name)
        : mName(std::move(name))
    {
    }
    virtual ~ReachabilityCheckAction() = default;
    // Starts the probe; the callback is called exactly once.
    virtual void execute(std::chrono::seconds timeout, Callback callback) = 0;

    const std::string& name() const { return mName; }

protected:
    std::string mName;
};

// The path "ping" of a catalogue service.
class MicroServiceReachabilityCheckAction : public ReachabilityCheckAction {
public:
    MicroServiceReachabilityCheckAction(
        const teliq::handle<network::INetworkManager>& networkManager, network::MicroService service);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
    network::MicroService mService;
};

// The main event channel's state; no request.
class HalcynReachabilityCheckAction : public ReachabilityCheckAction {
public:
    explicit HalcynReachabilityCheckAction(const teliq::handle<ICoreFramework>& core);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<ICoreFramework> mCore;
};

// The key service, through the encryption service's ping, bounded by 10 seconds.
class KMSReachabilityCheckAction : public ReachabilityCheckAction {
public:
    explicit KMSReachabilityCheckAction(const teliq::handle<ICoreFramework>& core);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<ICoreFramework> mCore;
};

class AvatarSpaceReachabilityCheckAction : public ReachabilityCheckAction {
public:
    static std::string avatarDownloadUrl;
    explicit AvatarSpaceReachabilityCheckAction(const teliq::handle<network::INetworkManager>& networkManager);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};

class FileSpaceReachabilityCheckAction : public ReachabilityCheckAction {
public:
    static std::string fileDownloadUrl;
    explicit FileSpaceReachabilityCheckAction(const teliq::handle<network::INetworkManager>& networkManager);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};

class UpgradeReachabilityAction : public ReachabilityCheckAction {
public:
    static std::string upgradeEndpointUrl;
    explicit UpgradeReachabilityAction(const teliq::handle<network::INetworkManager>& networkManager);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};

class AuthBrokerReachabilityCheckAction : public ReachabilityCheckAction {
public:
    static std::string authBrokerUrl;
    explicit AuthBrokerReachabilityCheckAction(const teliq::handle<network::INetworkManager>& networkManager);
    void execute(std::chrono::seconds timeout, Callback callback) override;

private:
    teliq::handle<network::INetworkManager> mNetworkManager;
};
