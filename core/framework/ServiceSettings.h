// The client settings that point the client at another deployment of the
// service (the local stand-in prints them as JSON): the CA to trust beside
// the system store, the identity broker's addresses and client identity, the
// device-registration and region addresses. Certificate checks stay on.
#pragma once

#include <memory>
#include <string>

namespace network {
class INetworkManager;
}

struct ServiceSettings {
    std::string caFile;
    std::string authUrl;
    std::string tokenUrl;
    std::string clientCredentialsTokenUrl;
    std::string clientId;
    std::string clientSecret;
    std::string goltryUrl;
    std::string regionUrl;

    // From the JSON text (an object with the members above by their
    // "settings" names, or an object holding it under "settings"); false with
    // the reason on text that is not such an object.
    static bool parse(const std::string& text, ServiceSettings& settings, std::string& error);
    static bool load(const std::string& path, ServiceSettings& settings, std::string& error);

    // Process-wide parts (trusted CA, region address); before the first request.
    void applyGlobal() const;
    // The network front's parts (broker addresses, client identity).
    void apply(network::INetworkManager& networkManager) const;
};

// What the sign-in web page hands back for a user without a password: the
// page's title is the authorisation code. Empty when the page cannot be read.
std::string readAuthorizationCode(const std::string& authorizationUrl);
