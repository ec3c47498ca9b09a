// Which proxy, if any, a request to an address must use: asks the platform's
// proxy lookup, keeps the answers in the proxy cache, serves repeated lookups
// from it, drops entries after failures through them, and re-checks them one
// address at a time after a network change.
#pragma once

#include "core/network/ProxyStatusManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace network {

class ITaskManager;

class ProxyManager : public ProxyStatusManager, public std::enable_shared_from_this<ProxyManager> {
public:
    // The platform's lookup: an address -> "http://host:port", or empty for
    // direct. It may block and may throw; it is never called under a lock.
    using ProxyLookup = std::function<std::string(const std::string&)>;

    // Without a task manager it makes its own.
    ProxyManager(const teliq::handle<ICoreFramework>& core, ProxyLookup proxyLookup,
        const std::shared_ptr<ITaskManager>& taskManager);

    // On the caller's thread (may block for a lookup and a proxy test).
    std::string getWebProxyAddressSync(const std::string& address);
    // At once from the cache, else later from a task.
    void getWebProxyAddress(
        const std::string& address, std::function<void(const std::string&)> callback, const ProxyPriority& priority);
    // Counts the use; null when the address is not cached.
    std::shared_ptr<ProxyInfo> getCached(const std::string& address);
    std::string _getWebProxyAddressFromPlatform(const std::string& address, const ProxyPriority& priority);
    // Forgets every record, or every record whose proxy differs from keepProxy.
    void clearCache(const std::string& keepProxy);
    // Re-checks the cached addresses in the background.
    void refresh();
    void refresh(int64_t stamp, std::vector<ProxyRecord> records);
    // Forgets the answer for an address after a request through the proxy
    // failed with a transport failure code.
    void resetProxyIfNeeded(const std::string& address, const std::string& proxy, int32_t code);

private:
    ProxyLookup proxyLookup;
    std::shared_ptr<ITaskManager> taskManager;
    std::atomic<int64_t> lastRefreshTime{0};
};

} // namespace network
