// The host catalogue: the service links of the last device record and, per
// primary host, the hosts that can serve it with their priorities. Its
// lookup tells a request which host to try next.
#pragma once

#include "core/runtime/MicroService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace network::MicroServices2 {

struct HostDetail {
    std::string host;
    // Lower is preferred; -1 is never chosen.
    int32_t priority = 0;
    int32_t ttl = -1;
    bool failed = false;
};

struct ServiceEntry {
    MicroService service = Unknown;
    std::string displayName;
    std::string serviceLinkName;
    bool inProduction = false;
    // The service's current address; empty until an update sets it.
    std::string serviceLink;
};

std::vector<HostDetail> filter(const std::vector<HostDetail>& list, const std::function<bool(const HostDetail&)>& keep);
// The details whose host equals none of the given hosts.
std::vector<HostDetail> filterVisited(
    const std::vector<HostDetail>& list, const std::vector<std::string>& visitedHosts);

class MicroServicesImpl {
public:
    // The fixed table of 31 services, with empty links and no hosts.
    MicroServicesImpl();

    // The address rewritten to the best host of its primary host that was not
    // visited and has not failed (random among equal priorities), keeping the
    // scheme, port, path and query; the address itself when its host has no
    // list; empty when no host is left. Throws the URI parser's exception for
    // an address it cannot parse.
    std::string hostLookup(const std::string& url, const std::vector<std::string>& visited);

    // Guards both maps and every detail in them.
    std::mutex mMutex;
    std::map<MicroService, ServiceEntry> mServices;
    // Primary host -> its hosts in ascending priority (stable).
    std::map<std::string, std::vector<HostDetail>> mHostCatalog;
};

} // namespace network::MicroServices2
