// What the network layer needs of the authentication manager: the bearer
// token settings of new HTTP clients and one shared token refresh.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/oauth2.h>

#include <cstdint>
#include <functional>
#include <string>

namespace network {

enum LoginMethod : int32_t;
struct RequestCompletionResult;

// An own copy of a token (access token, expiry, refresh token, scope, type), so
// that no holder shares its token object.
web::http::oauth2::experimental::oauth2_token cloneOauthToken(
    const web::http::oauth2::experimental::oauth2_token& token);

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

    // What the network front asks of it; the defaults stand for a manager
    // that offers none of them.
    // Signs in with the credential; the callback gets 0 on success.
    virtual void login(const std::string& /*credential*/, LoginMethod, std::function<void(int)> /*callback*/) { }
    // A token of the "client_credentials" grant, installed as both access tokens.
    virtual void obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> /*callback*/) { }
    // The sign-in page address for the e-mail address.
    virtual std::string getAuthorizationUrl(const std::string& /*email*/) { return {}; }
    virtual std::string getKmsAccessToken() { return {}; }
    virtual std::string getCloudAppsAccessToken() { return {}; }
    virtual void setClientSecrets(const std::string& /*clientId*/, const std::string& /*clientSecret*/) { }
    virtual void setOAuthURLS(const std::string& /*authorizationUrl*/, const std::string& /*tokenUrl*/,
        const std::string& /*clientCredentialsTokenUrl*/)
    {
    }
    // Keeps only the two refresh tokens; the access tokens are dropped.
    virtual void setRefreshTokens(const std::string& /*cloudAppsRefreshToken*/, const std::string& /*kmsRefreshToken*/)
    {
    }

    // What the event-channel client asks before it connects.
    // True once the cloud-apps token's lifetime has passed since the last refresh.
    virtual bool hasCloudAppsTokenExpired() { return true; }
    // Renews the tokens through the shared refresh; the callback gets the new
    // cloud-apps access token, or "" when the renewal failed.
    virtual void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback)
    {
        if (callback)
            callback(std::string());
    }
};

} // namespace network
