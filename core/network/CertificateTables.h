// The reference tables of the certificate checks: pinned public keys, blocked
// certificates and domains, pinning-exempt domains and known public roots.
// Built before main and only read afterwards (tests may replace entries while
// no connection is open).
#pragma once

#include <string>
#include <vector>

namespace cert {

// Pinning-exempt host fragments, matched by substring in either direction.
extern std::vector<std::string> teliqWhitelistedDomains;
// Pinned public keys: lower-case hex of i2d_PublicKey.
extern std::vector<std::string> teliqPublicKeys;
// Blocked certificates: SHA-256 of the DER certificate, lower-case hex.
extern std::vector<std::string> certificateSha256BlackList;
// Blocked host fragments.
extern std::vector<std::string> teliqBlacklistedDomains;
// Known public roots: SHA-256 of the DER certificate, lower-case hex.
extern std::vector<std::string> certificateKnownRoots;

} // namespace cert
