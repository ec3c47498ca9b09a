// Constants of single components: the keys of the event reporting a TLS
// connection accepted without a pin match, the error name, operation names
// and no-table name of database failures, presence feature-toggle keys, and
// the contact cache times.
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
// Table name of a database failure that concerns no table.
const std::string SQLITE_TELEMETRY_TABLE_NAME_NA = "n/a";

// The database operation of a reported failure ("execption_type").
namespace SQLiteOperation {
const std::string OPEN = "open";
const std::string INSERT = "insert";
const std::string CREATE = "create";
const std::string DELETE = "delete";
const std::string UPDATE = "update";
const std::string SELECT = "select";
const std::string TRANSACTION = "transaction";
const std::string INVALID = "integrity";
const std::string DROP = "drop";
} // namespace SQLiteOperation

namespace FeatureKeys {
const std::string PRESENCE_EXPIRES_TIME = "desktop-presence-expires-time";
const std::string USER_PRESENCE = "user-presence";
const std::string USER_PRESENCE_OPTED_IN = "user-presence-enabled";
const std::string DESKTOP_USER_PRESENCE = "desktop-user-presence";
const std::string DESKTOP_QUITE_TIME = "desktop-quiet-time";
const std::string DESKTOP_PRESENCE_OPT_OUT = "desktop-presence-opt-out";
const std::string PRESENCE_VISUALISATION = "desktop-presence-visuals";
} // namespace FeatureKeys

// Contact cache times, in milliseconds.
constexpr std::int64_t TWENTY_FOUR_HOURS_IN_MILLISECONDS = 86400000;
constexpr std::int64_t PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 259200000;
constexpr std::int64_t SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS = 10800000;
