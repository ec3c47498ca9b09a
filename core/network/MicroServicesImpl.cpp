#include "core/network/MicroServicesImpl.h"

#include "core/runtime/Hooks.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>
#include <cpprest/uri_builder.h>

#include <algorithm>

namespace network::MicroServices2 {

namespace {
struct FixedRow {
    MicroService service;
    const char* displayName;
    const char* serviceLinkName;
    bool inProduction;
};

const FixedRow kFixedTable[] = {
    {Notifications, "Notifications", "", false},
    {Flags, "Flags", "userApps", true},
    {Conversation, "Conversation", "conversation", true},
    {Encryption, "Message Encryption", "encryption", true},
    {Avatar, "Avatar", "avatar", true},
    {Admin, "Admin", "fennox", true},
    {Calendar, "Calendar", "calendar", false},
    {Files, "Attachments", "files", true},
    {IdentityLookup, "Directory Service", "identityLookup", true},
    {Mirolt, "Mirolt", "mirolt", false},
    {CallLogging, "Call Logging", "straven", true},
    {TeliqCalls, "Teliq Calls", "vantor", true},
    {Metrics, "Metrics", "metrics", false},
    {Proximity, "Proximity", "proximity", false},
    {Corrum, "Corrum", "corrum", false},
    {Room, "Room", "room", false},
    {Istrel, "Istrel", "istrel", false},
    {ClientUpgrade, "Client Upgrade", "swupgrade", false},
    {DeviceRegistration, "Device Registration", "goltry", true},
    {Search, "Search", "nabrel", true},
    {TeliqCalling, "Teliq Calling", "yarrikDiscovery", true},
    {Presence, "Presence", "oltrin", false},
    {Whiteboard, "Whiteboard", "board", true},
    {Tessil, "Tessil", "tessil", true},
    {Feature, "Feature", "feature", true},
    {Voicemail, "Voicemail", "voicemail", false},
    {Pravel, "Pravel", "pravel", false},
    {AclRead, "Acl", "acl-read", true},
    {AclWrite, "Acl", "acl-write", true},
    {Retention, "Retention", "retention", false},
    {DeviceManagement, "DeviceManagement", "deviceManagement", true},
};
} // namespace

std::vector<HostDetail> filter(const std::vector<HostDetail>& list, const std::function<bool(const HostDetail&)>& keep)
{
    std::vector<HostDetail> kept;
    for (const auto& detail : list) {
        if (keep(detail))
            kept.push_back(detail);
    }
    return kept;
}

std::vector<HostDetail> filterVisited(const std::vector<HostDetail>& list, const std::vector<std::string>& visitedHosts)
{
    return filter(list, [&](const HostDetail& detail) {
        return std::find(visitedHosts.begin(), visitedHosts.end(), detail.host) == visitedHosts.end();
    });
}

MicroServicesImpl::MicroServicesImpl()
{
    std::lock_guard lock(mMutex);
    for (const auto& row : kFixedTable)
        mServices[row.service] = ServiceEntry{row.service, row.displayName, row.serviceLinkName, row.inProduction, {}};
}

std::string MicroServicesImpl::hostLookup(const std::string& url, const std::vector<std::string>& visited)
{
    std::lock_guard lock(mMutex);
    const web::uri uri(url);
    const std::string host = uri.host();

    std::vector<HostDetail> candidates;
    auto found = mHostCatalog.find(host);
    if (found != mHostCatalog.end())
        candidates = filter(found->second, [](const HostDetail& detail) { return detail.priority != -1; });

    if (candidates.empty()) {
        if (visited.empty())
            return url;
        return web::uri(visited.front()).host() == host ? std::string() : url;
    }

    std::vector<std::string> visitedHosts;
    visitedHosts.reserve(visited.size());
    for (const auto& address : visited)
        visitedHosts.push_back(web::uri(address).host());

    auto left
        = filter(filterVisited(candidates, visitedHosts), [](const HostDetail& detail) { return !detail.failed; });
    if (left.empty())
        return {};
    const int32_t best = left.front().priority;
    left = filter(left, [best](const HostDetail& detail) { return detail.priority == best; });

    size_t index = 0;
    if (left.size() > 1) {
        const int32_t drawn = teliq::overrideable::g_randFunc(0, static_cast<int32_t>(left.size()) - 1, false);
        index = std::min(static_cast<size_t>(std::max(drawn, 0)), left.size() - 1);
    }

    web::uri_builder builder;
    builder.set_scheme(uri.scheme());
    builder.set_host(left[index].host);
    // The link's port stays: another host of the same service listens where the link says.
    if (uri.port() > 0)
        builder.set_port(uri.port());
    builder.set_path(uri.path().empty() ? "/" : uri.path());
    if (!uri.query().empty())
        builder.set_query(uri.query());
    return builder.to_string();
}

} // namespace network::MicroServices2
