#include "core/framework/ServiceSettings.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include "core/network/INetworkManager.h"
#include "core/network/NetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/RootLogger.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <fstream>
#include <sstream>

namespace {

std::string text(const web::json::value& object, const char* name)
{
    if (!object.has_field(name) || !object.at(name).is_string())
        return {};
    return object.at(name).as_string();
}

} // namespace

bool ServiceSettings::parse(const std::string& input, ServiceSettings& settings, std::string& error)
{
    web::json::value json;
    try {
        json = web::json::value::parse(input);
    } catch (const std::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (json.is_object() && json.has_field("settings"))
        json = json.at("settings");
    if (!json.is_object()) {
        error = "not a JSON object";
        return false;
    }
    ServiceSettings parsed;
    parsed.caFile = text(json, "ca_file");
    parsed.authUrl = text(json, "authUrl");
    parsed.tokenUrl = text(json, "tokenUrl");
    parsed.clientCredentialsTokenUrl = text(json, "tokenUrlForClientCredentials");
    parsed.clientId = text(json, "clientId");
    parsed.clientSecret = text(json, "clientSecret");
    parsed.goltryUrl = text(json, "goltryUrl");
    parsed.regionUrl = text(json, "regionUrl");
    if (parsed.authUrl.empty() || parsed.tokenUrl.empty() || parsed.goltryUrl.empty()) {
        error = "authUrl, tokenUrl and goltryUrl are required";
        return false;
    }
    settings = parsed;
    return true;
}

bool ServiceSettings::load(const std::string& path, ServiceSettings& settings, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    return parse(content.str(), settings, error);
}

void ServiceSettings::applyGlobal() const
{
    if (!caFile.empty())
        network::setTrustedCaFile(caFile);
    if (!regionUrl.empty())
        network::NetworkManager::RegionDiscoveryUrl = regionUrl;
}

void ServiceSettings::apply(network::INetworkManager& networkManager) const
{
    if (!clientId.empty())
        networkManager.setClientSecrets(clientId, clientSecret);
    networkManager.setOAuthURLS(authUrl, tokenUrl, clientCredentialsTokenUrl);
}

std::string readAuthorizationCode(const std::string& authorizationUrl)
{
    try {
        const web::uri uri(authorizationUrl);
        web::http::client::http_client_config config;
        config.set_timeout(std::chrono::seconds(30));
        network::configureTls(config, uri.host(), nullptr);
        web::http::client::http_client client(uri.authority(), config);
        const std::string page
            = client.request(web::http::methods::GET, uri.resource().to_string()).get().extract_utf8string(true).get();
        const auto open = page.find("<title>");
        const auto close = page.find("</title>", open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos)
            return {};
        return page.substr(open + 7, close - open - 7);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("The sign-in page could not be read: ") + e.what());
        return {};
    }
}
