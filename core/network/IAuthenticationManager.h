// What the network layer needs of the authentication manager: the bearer
// token settings of new HTTP clients and one shared token refresh.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/oauth2.h>

#include <functional>

namespace network {

class IAuthenticationManager {
public:
    virtual ~IAuthenticationManager() = default;

    // OAuth 2 settings of the general bearer token.
    virtual web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool forKms, bool forRefresh) = 0;
    // An own copy of the current general bearer token.
    virtual web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() = 0;
    // Queues the callback and makes sure one shared refresh runs; every queued
    // callback is called once, on a worker thread: 0 when a usable token is in
    // place, anything else when the refresh failed.
    virtual void attemptToRefreshSharedToken(std::function<void(int)> callback) = 0;
};

} // namespace network
