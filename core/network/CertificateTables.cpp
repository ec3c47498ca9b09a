#include "core/network/CertificateTables.h"

#include "core/network/NetworkHosts.h"

// The tables are deployment configuration. The pins, the blocked
// certificates and the known public roots belong to the service's own
// deployment and are filled in with it; until then no chain is refused for
// want of a pin (the TLS layer's own verification against the system store
// and the configured CA file always applies).
namespace cert {

std::vector<std::string> certificateSha256BlackList;

std::vector<std::string> certificateKnownRoots;

std::vector<std::string> teliqPublicKeys;

std::vector<std::string> teliqWhitelistedDomains = {
    // outside content-delivery network
    ".cdn." TELIQ_SERVICE_DOMAIN,
    // outside file-storage service
    ".files." TELIQ_SERVICE_DOMAIN,
    // region discovery
    "region." TELIQ_SERVICE_DOMAIN,
    // loopback
    "http://localhost",
};

std::vector<std::string> teliqBlacklistedDomains;

} // namespace cert
