#include "core/network/MicroServices.h"

#include "core/network/NetworkConfiguration.h"
#include "core/network/UrlUtils.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>
#include <cpprest/json.h>
#include <cpprest/uri_builder.h>

#include <algorithm>
#include <cctype>

namespace network {

namespace {
std::string toLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

ServiceUrlInfo makeInfo(const std::string& url, int32_t priority)
{
    return ServiceUrlInfo{url, getBaseFromUrl(url), priority, false};
}
} // namespace

MicroServices::MicroServices(const std::string& registrationUrl)
{
    std::lock_guard lock(mMutex);
    for (const auto& [service, row] : gMicroServiceDefaultsMap) {
        auto entry = std::make_shared<MicroServiceEntry>();
        entry->service = service;
        entry->displayName = row.displayName;
        entry->serviceCatalogName = toLower(row.serviceCatalogName);
        entry->defaultUrl = row.defaultUrl;
        entry->inProduction = row.inProduction;
        entry->serviceUrlKey = row.serviceUrlKey;
        entry->urls = {makeInfo(row.defaultUrl, 0)};
        if (service == DeviceRegistration && !registrationUrl.empty())
            entry->urls = {makeInfo(registrationUrl, 0)};
        mEntries.push_back(std::move(entry));
    }
}

std::shared_ptr<MicroServices2::MicroServicesImpl> MicroServices::getHostCatalog() const
{
    std::lock_guard lock(mMutex);
    return mHostCatalog;
}

std::shared_ptr<MicroServiceEntry> MicroServices::findEntry(MicroService service) const
{
    for (const auto& entry : mEntries) {
        if (entry->service == service)
            return entry;
    }
    return nullptr;
}

std::string MicroServices::getServiceName(MicroService service) const
{
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        auto found = catalog->mServices.find(service);
        return found == catalog->mServices.end() ? std::string() : found->second.displayName;
    }
    std::lock_guard lock(mMutex);
    auto entry = findEntry(service);
    return entry ? entry->displayName : std::string();
}

std::vector<MicroService> MicroServices::getAvailableServices() const
{
    std::vector<MicroService> services;
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        for (const auto& [service, entry] : catalog->mServices) {
            if (entry.inProduction)
                services.push_back(service);
        }
        return services;
    }
    std::lock_guard lock(mMutex);
    for (const auto& entry : mEntries) {
        if (entry->inProduction)
            services.push_back(entry->service);
    }
    return services;
}

MicroService MicroServices::getMicroServiceFromUrl(const std::string& url) const
{
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        const web::uri uri(url);
        std::string host = uri.host();
        for (const auto& [primary, details] : catalog->mHostCatalog) {
            const bool listed = std::any_of(
                details.begin(), details.end(), [&](const MicroServices2::HostDetail& d) { return d.host == host; });
            if (listed) {
                host = primary;
                break;
            }
        }
        web::uri_builder builder;
        builder.set_scheme(uri.scheme());
        builder.set_host(host);
        if (uri.port() > 0)
            builder.set_port(uri.port());
        builder.set_path(uri.path().empty() ? "/" : uri.path());
        const std::string rebuilt = builder.to_string();
        for (const auto& [service, entry] : catalog->mServices) {
            if (entry.serviceLink == rebuilt)
                return service;
        }
        return Unknown;
    }
    std::lock_guard lock(mMutex);
    // The base must start the address: a base met inside a query or a longer
    // host name is not the service's.
    for (const auto& entry : mEntries) {
        for (const auto& info : entry->urls) {
            if (!info.baseUrl.empty() && url.compare(0, info.baseUrl.size(), info.baseUrl) == 0)
                return entry->service;
        }
    }
    return Unknown;
}

bool MicroServices::isTeliqService(const std::string& url) const
{
    std::string scheme;
    std::string host;
    try {
        const web::uri uri(url);
        scheme = uri.scheme();
        host = uri.host();
    } catch (const std::exception&) {
        return false;
    }
    // The bearer token travels only encrypted, and only to a host the catalogue names.
    if (!isSecureScheme(scheme) || host.empty())
        return false;
    if (host == config::notesServiceHost)
        return true;
    const std::string base = getBaseFromUrl(url);
    if (base.empty())
        return false;

    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        for (const auto& [primary, details] : catalog->mHostCatalog) {
            for (const auto& detail : details) {
                if (detail.host == host)
                    return true;
            }
        }
        for (const auto& [service, entry] : catalog->mServices) {
            if (!entry.serviceLink.empty() && entry.serviceLink.compare(0, base.size(), base) == 0)
                return true;
        }
        return false;
    }
    std::lock_guard lock(mMutex);
    for (const auto& entry : mEntries) {
        for (const auto& info : entry->urls) {
            if (info.baseUrl == base)
                return true;
        }
    }
    return false;
}

std::string MicroServices::dump() const
{
    web::json::value root = web::json::value::object();
    if (auto catalog = getHostCatalog()) {
        std::lock_guard lock(catalog->mMutex);
        auto entries = web::json::value::array();
        size_t i = 0;
        for (const auto& [service, entry] : catalog->mServices) {
            web::json::value item = web::json::value::object();
            item["displayName"] = web::json::value::string(entry.displayName);
            item["serviceLinkName"] = web::json::value::string(entry.serviceLinkName);
            item["inProduction"] = web::json::value::boolean(entry.inProduction);
            item["serviceLink"] = web::json::value::string(entry.serviceLink);
            entries[i++] = item;
        }
        auto lookups = web::json::value::array();
        i = 0;
        for (const auto& [primary, details] : catalog->mHostCatalog) {
            auto hosts = web::json::value::array();
            size_t j = 0;
            for (const auto& detail : details) {
                web::json::value item = web::json::value::object();
                item["hostName"] = web::json::value::string(detail.host);
                item["priority"] = web::json::value::number(detail.priority);
                item["ttl"] = web::json::value::number(detail.ttl);
                item["failed"] = web::json::value::boolean(detail.failed);
                hosts[j++] = item;
            }
            web::json::value lookup = web::json::value::object();
            lookup[primary] = hosts;
            lookups[i++] = lookup;
        }
        root["serviceEntries"] = entries;
        root["hostLookup"] = lookups;
        return root.serialize();
    }
    std::vector<MicroServiceEntry> copies = entries();
    auto services = web::json::value::array();
    size_t i = 0;
    for (const auto& entry : copies) {
        web::json::value item = web::json::value::object();
        item["displayName"] = web::json::value::string(entry.displayName);
        item["serviceCatalogName"] = web::json::value::string(entry.serviceCatalogName);
        item["defaultUrl"] = web::json::value::string(entry.defaultUrl);
        item["inProduction"] = web::json::value::boolean(entry.inProduction);
        item["failedCycleCount"] = web::json::value::number(entry.failedCycleCount);
        auto infos = web::json::value::array();
        size_t j = 0;
        for (const auto& info : entry.urls) {
            web::json::value urlItem = web::json::value::object();
            urlItem["url"] = web::json::value::string(info.url);
            urlItem["baseUrl"] = web::json::value::string(info.baseUrl);
            urlItem["priority"] = web::json::value::number(info.priority);
            urlItem["failed"] = web::json::value::boolean(info.failed);
            infos[j++] = urlItem;
        }
        item["serviceUrlInfos"] = infos;
        services[i++] = item;
    }
    root["services"] = services;
    return root.serialize();
}

std::vector<MicroServiceEntry> MicroServices::entries() const
{
    std::lock_guard lock(mMutex);
    std::vector<MicroServiceEntry> copies;
    for (const auto& entry : mEntries)
        copies.push_back(*entry);
    return copies;
}

} // namespace network
