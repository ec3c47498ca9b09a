// The service catalogue: every REST micro-service the client talks to, its
// names and addresses, which service an address belongs to, and which
// addresses are the service's own (only those receive the bearer token).
// Works from its own entries (legacy mode) until a device record brings a
// service host map, then from the host catalogue.
#pragma once

#include "core/network/MicroServicesImpl.h"
#include "core/network/ServiceUrlInfo.h"
#include "core/runtime/MicroService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web::json {
class value;
}

namespace network {

struct MicroServiceEntry {
    MicroService service = Unknown;
    std::string displayName;
    // Lower case.
    std::string serviceCatalogName;
    std::string defaultUrl;
    std::vector<std::string> logicalNames;
    std::vector<ServiceUrlInfo> urls;
    bool inProduction = false;
    // How many times every address of the entry has failed.
    int32_t failedCycleCount = 0;
    std::string serviceUrlKey;
};

class MicroServices {
public:
    // A non-empty registration address replaces the device-registration service's address.
    explicit MicroServices(const std::string& registrationUrl);

    // Empty when the service has no entry.
    std::string getServiceName(MicroService service) const;
    // The services in production, ascending.
    std::vector<MicroService> getAvailableServices() const;
    // The service an address belongs to, or Unknown.
    MicroService getMicroServiceFromUrl(const std::string& url) const;
    // True only for an encrypted address (https, wss) on a host the catalogue
    // names: the same scheme, host and port as one of its addresses, a host of
    // the host catalogue, or the notes service's host. Never a sub-domain or a
    // text that merely contains such a host.
    bool isTeliqService(const std::string& url) const;
    // Compact JSON for diagnostics.
    std::string dump() const;

    // Takes the service links (and the host catalogue) of a device record.
    void updateServiceUrls(const web::json::value& device);
    // Empty when the service has no entry or no address.
    std::string getEndpointUrl(MicroService service, bool useDefault) const;
    std::string getEndpointPingUrl(MicroService service, const std::string& url) const;
    void markFailed(MicroService service, const std::string& url);
    void overrideMicroServices(const std::map<MicroService, std::string>& urls);

    // The host catalogue, empty in legacy mode. Holders keep it alive while the
    // catalogue replaces or drops it.
    std::shared_ptr<MicroServices2::MicroServicesImpl> getHostCatalog() const;
    // Legacy mode: the service's addresses, those not marked failed first.
    std::vector<std::string> getUrlsToTry(MicroService service) const;

    // The built-in defaults the catalogue was made from (for tests and diagnostics).
    std::vector<MicroServiceEntry> entries() const;

private:
    std::shared_ptr<MicroServiceEntry> findEntry(MicroService service) const;

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<MicroServiceEntry>> mEntries;
    std::shared_ptr<MicroServices2::MicroServicesImpl> mHostCatalog;
};

} // namespace network
