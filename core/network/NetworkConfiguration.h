// The static network configuration: built-in service addresses and the hosts
// they are made of. Hosts are build settings (see CMakeLists.txt); every value
// is built once before main and only read afterwards.
#pragma once

#include "core/runtime/MicroService.h"

#include <map>
#include <string>

namespace network {

// One built-in catalogue row.
struct MicroServiceDefaults {
    MicroServiceDefaults(const std::string& serviceUrlKey, const std::string& defaultUrl,
        const std::string& displayName, const std::string& serviceCatalogName, bool inProduction)
        : serviceUrlKey(serviceUrlKey)
        , defaultUrl(defaultUrl)
        , displayName(displayName)
        , serviceCatalogName(serviceCatalogName)
        , inProduction(inProduction)
    {
    }

    // Member of the device record's "services" object that carries the address.
    std::string serviceUrlKey;
    std::string defaultUrl;
    std::string displayName;
    std::string serviceCatalogName;
    bool inProduction;
};

// 30 rows: the services 1-12, 14-30 and 32.
extern const std::map<MicroService, MicroServiceDefaults> gMicroServiceDefaultsMap;
// Scheme and path of a service's ping address; the host is always replaced.
extern const std::map<MicroService, std::string> microServicesPingMap;

namespace config {
// The notes service's host; the notes service is the service's own at any address on it.
extern const std::string notesServiceHost;
// The built-in link of the device-management service.
extern const std::string deviceManagementUrl;
} // namespace config

} // namespace network
