#include "core/network/ProxyStatusManager.h"

#include "core/network/IHttpPingRequestManager.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

namespace network {

std::string toString(ProxyStatus status)
{
    switch (status) {
    case UseProxy:
        return "UseProxy";
    case Direct:
        return "Direct";
    case Testing:
        return "Testing";
    case NotTested:
        return "NotTested";
    }
    return "Unknown";
}

ProxyCallbackManager::ProxyCallbackManager(
    const std::string& address, const std::string& proxy, const std::shared_ptr<IHttpPingRequestManager>& pingManager)
    : address(address)
    , proxy(proxy)
    , pingManager(pingManager)
    , trackingId(teliq::guid::generateGuid())
{
    TELIQ_LOG(
        Debug, "Checking proxy: " + proxy + ", address: " + address + ", trackingId: " + trackingId.toTeliqString());
}

void ProxyCallbackManager::startProxyHttpRequest()
{
    std::weak_ptr<ProxyCallbackManager> weak = weak_from_this();
    const bool asIs = false;
    for (const bool isProxy : {true, false}) {
        pingManager->httpPingRestRequest(
            address, isProxy ? proxy : std::string(),
            [weak, isProxy] {
                auto self = weak.lock();
                return self ? self->retry(isProxy) : false;
            },
            [weak, isProxy](const PingResult& result) {
                if (auto self = weak.lock())
                    self->checkCallbackResult(result, isProxy);
            },
            asIs);
    }
}

bool ProxyCallbackManager::retry(bool isProxy)
{
    std::lock_guard lock(mMutex);
    auto& retries = isProxy ? proxyRetries : directRetries;
    if (decided || retries > 1)
        return false;
    ++retries;
    return true;
}

void ProxyCallbackManager::checkCallbackResult(const PingResult& result, const bool& isProxy)
{
    std::lock_guard lock(mMutex);
    if (decided)
        return;
    (isProxy ? proxyDone : directDone) = true;
    if (result.reachable && !result.error) {
        status = isProxy ? UseProxy : Direct;
        decided = true;
    } else if (isProxy ? directDone.load() : proxyDone.load()) {
        status = UseProxy;
        decided = true;
    }
    if (decided) {
        mCondition.notify_all();
        TELIQ_LOG(Debug,
            "Proxy result: " + toString(status) + ", statusCode: " + std::to_string(result.statusCode)
                + ", trackingId: " + trackingId.toTeliqString());
    }
}

ProxyStatus ProxyCallbackManager::waitForVerdict(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    mCondition.wait_for(lock, timeout, [this] { return decided.load(); });
    return decided ? status : Testing;
}

ProxyStatusManager::ProxyStatusManager(const teliq::handle<ICoreFramework>& core)
    : mCore(core)
{
}

std::shared_ptr<IHttpPingRequestManager> ProxyStatusManager::getPingManager()
{
    return mCore.get_shared()->getNetworkManager().get_shared()->getNetworkPingManager();
}

std::shared_ptr<ProxyInfo> ProxyStatusManager::getOrCreateProxyStatus(
    const std::string& address, const std::string& proxy, const ProxyPriority& priority)
{
    std::lock_guard lock(mCacheMutex);
    std::shared_ptr<ProxyInfo> info;
    for (const auto& record : mRecords) {
        if (record.info->proxy == proxy) {
            info = record.info;
            break;
        }
    }
    if (!info)
        info = std::make_shared<ProxyInfo>(proxy);
    info->status = proxy.empty() ? Direct : UseProxy;
    const std::string statusName = toString(info->status);
    for (auto& record : mRecords) {
        if (record.address == address) {
            ++record.useCount;
            record.info = info;
            TELIQ_LOG(Debug, "Updating proxy in cache: " + proxy + ", status: " + statusName + ", address " + address);
            return info;
        }
    }
    TELIQ_LOG(Debug, "Adding proxy into cache: " + proxy + ", status: " + statusName + ", address " + address);
    mRecords.push_back(ProxyRecord{address, priority, 1, info});
    return info;
}

std::shared_ptr<ProxyInfo> ProxyStatusManager::getStatusForProxy(
    const std::string& address, const std::string& proxy, const ProxyPriority& priority)
{
    auto info = getOrCreateProxyStatus(address, proxy, priority);
    TELIQ_LOG(Debug, "Found default proxy:" + proxy + ", status: " + toString(info->status) + ", address " + address);
    if (info->status != NotTested)
        return info;
    if (proxy.empty()) {
        info->status = Direct;
        TELIQ_LOG(Debug, "Found proxy:" + proxy + ", status: " + toString(info->status) + ", address " + address);
        return info;
    }
    auto test = std::make_shared<ProxyCallbackManager>(address, proxy, getPingManager());
    test->startProxyHttpRequest();
    const ProxyStatus verdict = test->waitForVerdict(mProxyTestTimeout);
    // Undecided within the bound: the platform's answer stands.
    info->status = verdict == Testing ? UseProxy : verdict;
    TELIQ_LOG(Debug, "Found tested proxy:" + proxy + ", status: " + toString(info->status) + ", address " + address);
    return info;
}

} // namespace network
