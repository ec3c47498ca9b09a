// Constants of single components: the keys of the event reporting a TLS
// connection accepted without a pin match, the error name of database
// failures, a presence feature-toggle key, and the contact cache times.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <cstdint>
#include <string>

namespace network::CertPinningMITMAllowed {
const std::string eventType = "CertPinningMITMAllowed";
const std::string domainName = "domainName";
const std::string endpoint = "endpoint";
const std::string certificateChain = "certificateInfo";
const std::string isLoggedIn = "isLoggedIn";
} // namespace network::CertPinningMITMAllowed

const std::string SQLITE_TELEMETRY_ERROR_NAME = "sqlite_error";
namespace FeatureKeys {
const std::string PRESENCE_EXPIRES_TIME = "desktop-presence-expires-time";
} // namespace FeatureKeys

// Contact cache times, in milliseconds.
constexpr std::int64_t TWENTY_FOUR_HOURS_IN_MILLISECONDS = 86400000;
constexpr std::int64_t PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 259200000;
constexpr std::int64_t SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 10800000;
