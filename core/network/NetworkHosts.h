// Hosts of the built-in addresses, as string literals made from build
// settings (CMakeLists.txt), so that any unit can build its constants from
// them during static initialisation without depending on another unit.
#pragma once

#ifndef TELIQ_SERVICE_DOMAIN
#define TELIQ_SERVICE_DOMAIN "teliq-cloud.net"
#endif
#ifndef TELIQ_STATUS_PAGE_HOST
#define TELIQ_STATUS_PAGE_HOST "status." TELIQ_SERVICE_DOMAIN
#endif
#ifndef TELIQ_OAUTH_CLIENT_ID
#define TELIQ_OAUTH_CLIENT_ID "teliq-desktop-linux"
#endif
#ifndef TELIQ_OAUTH_CLIENT_SECRET
#define TELIQ_OAUTH_CLIENT_SECRET "teliq-desktop-linux-secret"
#endif

// "https://<prefix>.<service domain><path>"
#define TELIQ_SERVICE_URL(prefix, path) "https://" prefix "." TELIQ_SERVICE_DOMAIN path
