// The proxy cache: for every address a request was prepared for, the proxy the
// platform named and whether requests go through it or direct. A proxy not yet
// decided is tested by pinging the address's service through it and without
// it at the same time; the first ping that gets through decides.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;

namespace network {

class IHttpPingRequestManager;
struct PingResult;

enum ProxyStatus : int32_t {
    UseProxy = 0,
    Direct = 1,
    Testing = 2,
    NotTested = 3,
};

enum ProxyPriority : int32_t {
    Normal = 0,
    High = 1,
};

// "UseProxy", "Direct", "Testing", "NotTested", else "Unknown".
std::string toString(ProxyStatus status);

// Shared by every record that was given the same proxy text.
struct ProxyInfo {
    explicit ProxyInfo(std::string proxy)
        : proxy(std::move(proxy))
    {
    }
    // "http://host:port"; empty for a direct connection.
    const std::string proxy;
    std::atomic<ProxyStatus> status{NotTested};
};

struct ProxyRecord {
    std::string address;
    ProxyPriority priority = Normal;
    int32_t useCount = 1;
    std::shared_ptr<ProxyInfo> info;
};

// One live test of a proxy.
class ProxyCallbackManager : public std::enable_shared_from_this<ProxyCallbackManager> {
public:
    ProxyCallbackManager(const std::string& address, const std::string& proxy,
        const std::shared_ptr<IHttpPingRequestManager>& pingManager);

    // Starts the proxied and the direct ping and returns at once.
    void startProxyHttpRequest();
    void checkCallbackResult(const PingResult& result, const bool& isProxy);
    // Waits until decided or the deadline; the status then (Testing when undecided).
    ProxyStatus waitForVerdict(std::chrono::milliseconds timeout);

private:
    bool retry(bool isProxy);

    std::atomic<bool> directDone{false};
    std::atomic<bool> proxyDone{false};
    int32_t proxyRetries = 0;
    int32_t directRetries = 0;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::string address;
    std::string proxy;
    std::atomic<bool> decided{false};
    ProxyStatus status = Testing;
    std::shared_ptr<IHttpPingRequestManager> pingManager;
    teliq::guid trackingId;
};

class ProxyStatusManager {
public:
    explicit ProxyStatusManager(const teliq::handle<ICoreFramework>& core);
    virtual ~ProxyStatusManager() = default;

    // Records that the platform named the proxy for the address and returns the
    // proxy's status record (never null). May block the caller for a bounded test.
    std::shared_ptr<ProxyInfo> getStatusForProxy(
        const std::string& address, const std::string& proxy, const ProxyPriority& priority);

    // The longest wait for a proxy test; past it the proxy is used as the platform said.
    std::chrono::milliseconds mProxyTestTimeout{20000};

protected:
    // The network front's ping client, reached through the core framework.
    virtual std::shared_ptr<IHttpPingRequestManager> getPingManager();

    std::shared_ptr<ProxyInfo> getOrCreateProxyStatus(
        const std::string& address, const std::string& proxy, const ProxyPriority& priority);

    // Guards mRecords; never held across a platform lookup, a ping or a callback.
    std::mutex mCacheMutex;
    std::vector<ProxyRecord> mRecords;
    teliq::handle<ICoreFramework> mCore;
};

} // namespace network
