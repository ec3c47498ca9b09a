// The proxy lookup the core's proxy manager is given: the system's proxy
// settings and proxy scripts through libproxy, and the proxy environment
// variables when libproxy names none. It may block (a proxy script may be
// downloaded), so its callers never hold a lock around it.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The proxy for the address as "http://host:port", or empty for a direct
// connection. An address beginning with "wss" is looked up as "http...".
std::string lookupSystemProxy(const std::string& url);

// The proxy that http_proxy / https_proxy (either case) name for the address,
// unless no_proxy exempts its host; empty otherwise. getenv is injectable.
std::string proxyFromEnvironment(const std::string& url, const std::function<const char*(const char*)>& getenv);

} // namespace platform
