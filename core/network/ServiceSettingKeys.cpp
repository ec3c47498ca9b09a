#include "core/network/ServiceSettingKeys.h"

#include "core/network/NetworkHosts.h"

namespace SearchServiceSettings {
const std::string SEARCH_ENCRYPTION_KEY_URL = "SearchEncryptionKeyUrl";
} // namespace SearchServiceSettings

namespace metrics {
const std::string DURATION_FIELD_NAME = "perceivedDurationInMillis";
const std::string InstallationIdKey = "Norvane-Client-Installation-Identifier";
const std::string PreLoginUserIdKey = "X-Prelogin-UserId";
} // namespace metrics

namespace TestUsers {
// The conversation service's host, as in its default catalogue address.
const std::string conversationUsersBaseUrl = TELIQ_SERVICE_URL("conv-a", "/conversation/api/v1/users/");
} // namespace TestUsers
