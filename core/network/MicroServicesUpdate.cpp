// The catalogue's addresses: the update from a device record, endpoint and
// ping addresses, fail-over marking and the developer override.
#include "core/network/MicroServices.h"

#include "core/network/NetworkConfiguration.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>
#include <cpprest/json.h>
#include <cpprest/uri_builder.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace network {

namespace {
const web::json::value* member(const web::json::value& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto& fields = object.as_object();
    auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
}

std::string stringMember(const web::json::value& object, const char* name, const std::string& fallback = {})
{
    const auto* value = member(object, name);
    return value && value->is_string() ? value->as_string() : fallback;
}

int32_t intMember(const web::json::value& object, const char* name, int32_t fallback)
{
    const auto* value = member(object, name);
    if (value && value->is_number() && value->as_number().is_int32())
        return value->as_number().to_int32();
    return fallback;
}

std::string toLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void stableSortByPriority(std::vector<ServiceUrlInfo>& urls)
{
    std::stable_sort(urls.begin(), urls.end(),
        [](const ServiceUrlInfo& a, const ServiceUrlInfo& b) { return a.priority < b.priority; });
}

std::string replaceHttpsWithWss(const std::string& text)
{
    return text.compare(0, 5, "https") == 0 ? "wss" + text.substr(5) : text;
}

// Scheme and path of the template, host (and port) of the address.
std::string withHostOf(const std::string& scheme, const web::uri& address, const std::string& path)
{
    web::uri_builder builder;
    builder.set_scheme(scheme);
    builder.set_host(address.host());
    if (address.port() > 0)
        builder.set_port(address.port());
    builder.set_path(path);
    return builder.to_string();
}
} // namespace

void MicroServices::updateServiceUrls(const web::json::value& device)
{
    const auto* hostMap = member(device, "serviceHostMap");
    std::shared_ptr<MicroServices2::MicroServicesImpl> catalog;
    {
        std::lock_guard lock(mMutex);
        if (hostMap) {
            if (!mHostCatalog)
                mHostCatalog = std::make_shared<MicroServices2::MicroServicesImpl>();
            catalog = mHostCatalog;
        } else {
            mHostCatalog.reset();
        }
    }

    if (catalog) {
        std::lock_guard lock(catalog->mMutex);
        if (const auto* links = member(*hostMap, "serviceLinks")) {
            for (auto& [service, entry] : catalog->mServices) {
                const auto* link = member(*links, entry.serviceLinkName.c_str());
                if (link && link->is_string())
                    entry.serviceLink = link->as_string();
            }
            catalog->mServices[DeviceManagement].serviceLink = config::deviceManagementUrl;
        }
        if (const auto* hostCatalog = member(*hostMap, "hostCatalog")) {
            catalog->mHostCatalog.clear();
            for (const auto& [primary, hosts] : hostCatalog->as_object()) {
                auto& list = catalog->mHostCatalog[primary];
                if (!hosts.is_array())
                    continue;
                for (const auto& host : hosts.as_array()) {
                    list.push_back(MicroServices2::HostDetail{
                        stringMember(host, "host"), intMember(host, "priority", 0), intMember(host, "ttl", -1), false});
                }
                std::stable_sort(
                    list.begin(), list.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });
            }
        }
        catalog->mServices[Notifications].serviceLink = stringMember(device, "webSocketUrl");
        return;
    }

    std::lock_guard lock(mMutex);
    for (auto& entry : mEntries)
        entry->urls.clear();

    const auto* collection = member(device, "serviceCollection");
    const auto* services = collection ? member(*collection, "services") : nullptr;
    if (services && services->is_array()) {
        for (const auto& service : services->as_array()) {
            const auto* name = member(service, "serviceName");
            const auto* logical = member(service, "logicalNames");
            if (!name || !name->is_string() || !logical || !logical->is_array())
                continue;
            std::vector<ServiceUrlInfo> urls;
            const auto* serviceUrls = member(service, "serviceUrls");
            if (serviceUrls && serviceUrls->is_array()) {
                for (const auto& address : serviceUrls->as_array()) {
                    const std::string url = stringMember(address, "baseUrl");
                    const int32_t priority = intMember(address, "priority", 0);
                    if (priority >= 0)
                        urls.push_back(ServiceUrlInfo{url, getBaseFromUrl(url), priority, false});
                }
            }
            const std::string catalogName = toLower(name->as_string());
            auto entry = std::find_if(mEntries.begin(), mEntries.end(),
                [&](const auto& candidate) { return candidate->serviceCatalogName == catalogName; });
            if (entry == mEntries.end())
                continue;
            (*entry)->logicalNames.clear();
            for (const auto& text : logical->as_array()) {
                if (text.is_string())
                    (*entry)->logicalNames.push_back(text.as_string());
            }
            if ((*entry)->service == Notifications) {
                for (auto& info : urls) {
                    info.url = replaceHttpsWithWss(info.url);
                    info.baseUrl = replaceHttpsWithWss(info.baseUrl);
                }
            }
            (*entry)->urls = std::move(urls);
        }
    }

    const auto* links = member(device, "services");
    if (!links)
        return;
    for (auto& entry : mEntries) {
        if (entry->serviceUrlKey.empty())
            continue;
        const auto* link = member(*links, entry->serviceUrlKey.c_str());
        if (link && link->is_string()) {
            if (!contains(entry->urls, link->as_string()))
                entry->urls.push_back(ServiceUrlInfo{
                    link->as_string(), getBaseFromUrl(link->as_string()), std::numeric_limits<int32_t>::max(), false});
        } else {
            TELIQ_LOG(Warn, "Did not find service in GOLTRY: " + entry->serviceUrlKey);
        }
        stableSortByPriority(entry->urls);
    }
    const std::string webSocketUrl = stringMember(device, "webSocketUrl");
    if (member(device, "webSocketUrl") && member(device, "webSocketUrl")->is_string()) {
        if (auto notifications = findEntry(Notifications);
            notifications && !contains(notifications->urls, webSocketUrl))
            notifications->urls.push_back(
                ServiceUrlInfo{webSocketUrl, getBaseFromUrl(webSocketUrl), std::numeric_limits<int32_t>::max(), false});
    }
}

std::string MicroServices::getEndpointUrl(MicroService service, bool useDefault) const
{
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        auto found = catalog->mServices.find(service);
        return found == catalog->mServices.end() ? std::string() : found->second.serviceLink;
    }
    std::lock_guard lock(mMutex);
    auto entry = findEntry(service);
    if (!entry)
        return {};
    if (useDefault || entry->urls.empty())
        return entry->defaultUrl;
    std::vector<const ServiceUrlInfo*> candidates;
    for (const auto& info : entry->urls) {
        if (info.failed)
            continue;
        if (!candidates.empty() && info.priority != candidates.front()->priority)
            break;
        candidates.push_back(&info);
    }
    if (candidates.empty())
        return entry->defaultUrl;
    if (candidates.size() == 1)
        return candidates.front()->url;
    const int32_t drawn = teliq::overrideable::g_randFunc(0, static_cast<int32_t>(candidates.size()) - 1, false);
    const size_t index = std::min(static_cast<size_t>(std::max(drawn, 0)), candidates.size() - 1);
    return candidates[index]->url;
}

std::string MicroServices::getEndpointPingUrl(MicroService service, const std::string& url) const
{
    if (auto catalog = getHostCatalog()) {
        std::string link;
        {
            std::lock_guard lock(catalog->mMutex);
            auto found = catalog->mServices.find(service);
            if (found != catalog->mServices.end())
                link = found->second.serviceLink;
        }
        const std::string lookedUp = catalog->hostLookup(link, {});
        if (service == Notifications)
            return withHostOf("https", web::uri(lookedUp), "/v1");
        return lookedUp;
    }
    if (!url.empty()) {
        std::string result;
        {
            std::lock_guard lock(mMutex);
            auto found = microServicesPingMap.find(service);
            if (found != microServicesPingMap.end()) {
                const web::uri pattern(found->second);
                const std::string built = withHostOf(pattern.scheme(), web::uri(url), pattern.path());
                if (web::uri::validate(built))
                    result = built;
            }
        }
        if (!result.empty())
            return result;
    }
    return getEndpointUrl(service, false);
}

void MicroServices::markFailed(MicroService service, const std::string& url)
{
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        auto found = catalog->mServices.find(service);
        if (found == catalog->mServices.end() || found->second.serviceLink.empty())
            return;
        auto list = catalog->mHostCatalog.find(web::uri(found->second.serviceLink).host());
        if (list == catalog->mHostCatalog.end())
            return;
        const std::string host = web::uri(url).host();
        for (auto& detail : list->second) {
            if (detail.host == host)
                detail.failed = true;
        }
        const bool anyLeft = std::any_of(list->second.begin(), list->second.end(),
            [](const auto& detail) { return !detail.failed && detail.priority != -1; });
        if (!anyLeft) {
            for (auto& detail : list->second)
                detail.failed = false;
        }
        return;
    }
    std::lock_guard lock(mMutex);
    auto entry = findEntry(service);
    if (!entry)
        return;
    if (entry->urls.empty()) {
        ++entry->failedCycleCount;
        return;
    }
    const std::string base = getBaseFromUrl(url);
    for (auto& info : entry->urls) {
        if (info.baseUrl == base)
            info.failed = true;
    }
    const bool anyLeft = std::any_of(
        entry->urls.begin(), entry->urls.end(), [](const auto& info) { return !info.failed && info.priority != -1; });
    if (!anyLeft) {
        for (auto& info : entry->urls)
            info.failed = false;
        ++entry->failedCycleCount;
    }
}

void MicroServices::overrideMicroServices(const std::map<MicroService, std::string>& urls)
{
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        catalog->mHostCatalog.clear();
        for (auto& [service, entry] : catalog->mServices) {
            auto found = urls.find(service);
            entry.serviceLink = found == urls.end() ? std::string() : found->second;
        }
        return;
    }
    std::lock_guard lock(mMutex);
    for (const auto& [service, url] : urls) {
        if (auto entry = findEntry(service))
            entry->urls = {ServiceUrlInfo{url, getBaseFromUrl(url), 0, false}};
    }
}

std::vector<std::string> MicroServices::getUrlsToTry(MicroService service) const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> urls;
    auto entry = findEntry(service);
    if (!entry)
        return urls;
    for (const auto& info : entry->urls) {
        if (!info.failed)
            urls.push_back(info.url);
    }
    for (const auto& info : entry->urls) {
        if (info.failed)
            urls.push_back(info.url);
    }
    return urls;
}

} // namespace network
