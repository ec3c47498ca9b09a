#include "core/network/ProxyManager.h"

#include "core/network/NetworkErrors.h"
#include "core/network/TaskManager.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>

#include <algorithm>

namespace network {

ProxyManager::ProxyManager(const teliq::handle<ICoreFramework>& core, ProxyLookup proxyLookup,
    const std::shared_ptr<ITaskManager>& taskManager)
    : ProxyStatusManager(core)
    , proxyLookup(std::move(proxyLookup))
    , taskManager(taskManager ? taskManager : std::make_shared<TaskManager>())
{
}

std::shared_ptr<ProxyInfo> ProxyManager::getCached(const std::string& address)
{
    std::lock_guard lock(mCacheMutex);
    for (auto& record : mRecords) {
        if (record.address == address) {
            ++record.useCount;
            return record.info;
        }
    }
    return nullptr;
}

std::string ProxyManager::getWebProxyAddressSync(const std::string& address)
{
    if (address.empty())
        return {};
    if (auto info = getCached(address)) {
        const ProxyStatus status = info->status;
        if (status == Direct)
            return {};
        if (status == UseProxy)
            return info->proxy;
    }
    return _getWebProxyAddressFromPlatform(address, Normal);
}

void ProxyManager::getWebProxyAddress(
    const std::string& address, std::function<void(const std::string&)> callback, const ProxyPriority& priority)
{
    if (address.empty()) {
        callback("");
        return;
    }
    if (auto info = getCached(address)) {
        const ProxyStatus status = info->status;
        if (status == Direct) {
            callback("");
            return;
        }
        if (status == UseProxy) {
            callback(info->proxy);
            return;
        }
    }
    if (!proxyLookup) {
        callback("");
        return;
    }
    std::weak_ptr<ProxyManager> weak = shared_from_this();
    taskManager->createTask([weak, address, priority, callback = std::move(callback)] {
        if (auto self = weak.lock())
            callback(self->_getWebProxyAddressFromPlatform(address, priority));
    });
}

std::string ProxyManager::_getWebProxyAddressFromPlatform(const std::string& address, const ProxyPriority& priority)
{
    if (!proxyLookup)
        return {};
    TELIQ_LOG(Debug, "About to request proxy for address for the probe address: " + address);
    std::string proxy;
    try {
        proxy = proxyLookup(address);
        auto info = getStatusForProxy(address, proxy, priority);
        return info->status == UseProxy ? proxy : std::string();
    } catch (const std::exception& e) {
        TELIQ_LOG(
            Warn, "An exception was thrown while getting a proxy for probe address " + address + ", e " + e.what());
        return proxy;
    }
}

void ProxyManager::clearCache(const std::string& keepProxy)
{
    std::lock_guard lock(mCacheMutex);
    if (keepProxy.empty()) {
        TELIQ_LOG(Debug, "Clear Proxy Manager Cache.");
        mRecords.clear();
        return;
    }
    TELIQ_LOG(Debug, "Clear all proxys but: " + keepProxy);
    mRecords.erase(std::remove_if(mRecords.begin(), mRecords.end(),
                       [&](const ProxyRecord& record) { return record.info->proxy != keepProxy; }),
        mRecords.end());
}

void ProxyManager::resetProxyIfNeeded(const std::string& address, const std::string& proxy, int32_t code)
{
    if (!errors::resetsProxy(code))
        return;
    std::lock_guard lock(mCacheMutex);
    auto record = std::find_if(
        mRecords.begin(), mRecords.end(), [&](const ProxyRecord& candidate) { return candidate.address == address; });
    if (record == mRecords.end())
        return;
    const std::string current = record->info->status == Direct ? std::string() : record->info->proxy;
    const std::string currentHost = current.empty() ? std::string() : web::uri(current).host();
    const std::string failedHost = proxy.empty() ? std::string() : web::uri(proxy).host();
    if (currentHost == failedHost || record->priority == High) {
        TELIQ_LOG(Debug, "Resetting Proxy cache record to: NotTested, for the address: " + address);
        record->info->status = NotTested;
        mRecords.erase(record);
    }
}

void ProxyManager::refresh()
{
    TELIQ_LOG(Debug, "Refresh Proxy Manager Cache.");
    std::vector<ProxyRecord> records;
    {
        std::lock_guard lock(mCacheMutex);
        records = mRecords;
    }
    if (records.empty())
        return;
    std::stable_sort(records.begin(), records.end(), [](const ProxyRecord& a, const ProxyRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.useCount < b.useCount;
    });
    // Strictly increasing, so a refresh within the same millisecond still supersedes.
    const int64_t stamp = std::max<int64_t>(TimeUtils::getNowUTC(), lastRefreshTime + 1);
    lastRefreshTime = stamp;
    std::weak_ptr<ProxyManager> weak = shared_from_this();
    taskManager->createTask([weak, stamp, records = std::move(records)]() mutable {
        if (auto self = weak.lock())
            self->refresh(stamp, std::move(records));
    });
}

void ProxyManager::refresh(int64_t stamp, std::vector<ProxyRecord> records)
{
    if (records.empty() || stamp != lastRefreshTime)
        return;
    const ProxyRecord last = records.back();
    records.pop_back();
    const std::string current = _getWebProxyAddressFromPlatform(last.address, Normal);
    if (current != last.info->proxy) {
        TELIQ_LOG(Debug, "Refresh detected a change from: " + last.info->proxy + ", to: " + current);
        clearCache(current);
        return;
    }
    if (records.empty())
        return;
    std::weak_ptr<ProxyManager> weak = shared_from_this();
    taskManager->createTask([weak, stamp, records = std::move(records)]() mutable {
        if (auto self = weak.lock())
            self->refresh(stamp, std::move(records));
    });
}

} // namespace network
