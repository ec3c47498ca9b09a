#include "platform/network/ProxyLookup.h"

#include "core/runtime/RootLogger.h"

#include <proxy.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Parts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Scheme, host and port of "scheme://[user@]host[:port][/...]".
Parts split(const std::string& url)
{
    Parts parts;
    auto schemeEnd = url.find("://");
    std::string rest = url;
    if (schemeEnd != std::string::npos) {
        parts.scheme = lower(url.substr(0, schemeEnd));
        rest = url.substr(schemeEnd + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        parts.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            parts.port = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        parts.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            parts.port = rest.substr(colon + 1);
    }
    parts.host = lower(parts.host);
    return parts;
}

// "http://host:port" of a proxy entry; empty for "direct://" and other kinds.
std::string asHttpProxy(const std::string& entry)
{
    const Parts parts = split(entry);
    if ((parts.scheme != "http" && parts.scheme != "https") || parts.host.empty())
        return {};
    const bool ipv6 = parts.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + parts.host + "]" : parts.host;
    return "http://" + host + ":" + (parts.port.empty() ? "80" : parts.port);
}

bool exempt(const Parts& target, const std::string& noProxy)
{
    std::stringstream list(noProxy);
    std::string item;
    while (std::getline(list, item, ',')) {
        item.erase(
            std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }), item.end());
        item = lower(item);
        if (item.empty())
            continue;
        if (item == "*")
            return true;
        std::string port;
        const auto colon = item.rfind(':');
        if (colon != std::string::npos && item.find(':') == colon) {
            port = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        if (!port.empty() && port != target.port)
            continue;
        while (!item.empty() && (item.front() == '.' || item.front() == '*'))
            item.erase(0, 1);
        if (item.empty())
            continue;
        // The host itself, or a sub-domain at a label boundary.
        if (target.host == item
            || (target.host.size() > item.size() && target.host.ends_with(item)
                && target.host[target.host.size() - item.size() - 1] == '.'))
            return true;
    }
    return false;
}
} // namespace

std::string proxyFromEnvironment(const std::string& url, const std::function<const char*(const char*)>& getenv)
{
    const Parts target = split(url);
    auto read = [&](const char* upper, const char* lowerName) -> std::string {
        const char* value = getenv(lowerName);
        if (!value || !*value)
            value = getenv(upper);
        return value ? std::string(value) : std::string();
    };
    const std::string noProxy = read("NO_PROXY", "no_proxy");
    if (!noProxy.empty() && exempt(target, noProxy))
        return {};
    std::string proxy;
    if (target.scheme == "https" || target.scheme == "wss")
        proxy = read("HTTPS_PROXY", "https_proxy");
    if (proxy.empty())
        proxy = read("HTTP_PROXY", "http_proxy");
    if (proxy.empty())
        return {};
    if (proxy.find("://") == std::string::npos)
        proxy = "http://" + proxy;
    return asHttpProxy(proxy);
}

std::string lookupSystemProxy(const std::string& url)
{
    std::string address = url;
    if (address.rfind("wss", 0) == 0)
        address = "http" + address.substr(3);
    std::string found;
    // A factory per lookup: no state shared between threads.
    if (pxProxyFactory* factory = px_proxy_factory_new()) {
        if (char** proxies = px_proxy_factory_get_proxies(factory, address.c_str())) {
            for (char** entry = proxies; *entry; ++entry) {
                if (found.empty())
                    found = asHttpProxy(*entry);
            }
            px_proxy_factory_free_proxies(proxies);
        }
        px_proxy_factory_free(factory);
    } else {
        TELIQ_LOG(Warn, "The system proxy settings could not be read");
    }
    if (found.empty())
        found = proxyFromEnvironment(address, [](const char* name) { return std::getenv(name); });
    return found;
}

} // namespace platform
