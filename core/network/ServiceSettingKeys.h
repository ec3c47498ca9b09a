// Fixed names used with the settings store and on telemetry uploads: the
// search service's key setting and the telemetry adapter's member and
// header names.
#pragma once

#include <string>

// The search service keeps the key URI of its search encryption key under
// this local setting; the search service takes the constant over when it
// is built.
namespace SearchServiceSettings {
extern const std::string SEARCH_ENCRYPTION_KEY_URL;
} // namespace SearchServiceSettings

namespace metrics {
// JSON member of a client-metric event: its duration in milliseconds.
extern const std::string DURATION_FIELD_NAME;
// Header of the certificate-pinning failure report.
extern const std::string InstallationIdKey;
// Header of event uploads before sign-in.
extern const std::string PreLoginUserIdKey;
} // namespace metrics

namespace TestUsers {
// The conversation service's test-user endpoints; readers append
// "test_users_s" and "test_users/login" directly.
extern const std::string conversationUsersBaseUrl;
} // namespace TestUsers
