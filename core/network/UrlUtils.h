// Small address helpers shared by the catalogue, the request record and the
// HTTP client.
#pragma once

#include <string>
#include <vector>

namespace network {

struct ServiceUrlInfo;

// "scheme://host[:port]/" of an address, as the URI builder writes it; empty
// (with an Error line) when the address cannot be parsed.
std::string getBaseFromUrl(const std::string& url);

// "ITCLIENT_" (integration tests) or "CLIENT_" followed by a new guid.
std::string generateTrackingId(bool isIntegrationTest);

// True when some entry's url equals the address byte for byte.
bool contains(const std::vector<ServiceUrlInfo>& infos, const std::string& url);

// The host of an address; empty when it cannot be parsed or has none. Never throws.
std::string hostOf(const std::string& url);

// True for the schemes whose connections are encrypted ("https", "wss").
bool isSecureScheme(const std::string& scheme);

} // namespace network
