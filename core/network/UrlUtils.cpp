#include "core/network/UrlUtils.h"

#include "core/network/ServiceUrlInfo.h"
#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>
#include <cpprest/uri_builder.h>

namespace network {

std::string getBaseFromUrl(const std::string& url)
{
    try {
        web::uri uri(url);
        web::uri_builder builder;
        builder.set_scheme(uri.scheme());
        builder.set_host(uri.host());
        if (uri.port() > 0)
            builder.set_port(uri.port());
        builder.set_path("/");
        return builder.to_string();
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Couldn't parse out URI: ") + e.what());
        return {};
    }
}

std::string generateTrackingId(bool isIntegrationTest)
{
    return (isIntegrationTest ? "ITCLIENT_" : "CLIENT_") + teliq::guid::generateGuid().toTeliqString();
}

bool contains(const std::vector<ServiceUrlInfo>& infos, const std::string& url)
{
    for (const auto& info : infos) {
        if (info.url == url)
            return true;
    }
    return false;
}

std::string hostOf(const std::string& url)
{
    try {
        return web::uri(url).host();
    } catch (const std::exception&) {
        return {};
    }
}

bool isSecureScheme(const std::string& scheme)
{
    return scheme == "https" || scheme == "wss";
}

} // namespace network
