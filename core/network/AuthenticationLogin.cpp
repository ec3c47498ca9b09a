// Sign-in (authorisation code, refresh token, access token) and the
// client-credentials token of the authentication manager.
#include "core/network/AuthenticationManager.h"

#include "core/network/GuardedCall.h"
#include "core/network/INetworkManager.h"
#include "core/network/OAuth2TokenScopeReducer.h"
#include "core/network/TokenRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/Task.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <cpprest/http_client.h>

namespace network {

using web::http::http_exception;
using web::http::oauth2::experimental::oauth2_exception;

namespace {

void assertValidAccessToken(const OAuth2Token& token)
{
    if (!token.is_valid_access_token())
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "oauthConfig.token().is_valid_access_token()", "");
}

} // namespace

void AuthenticationManager::login(const std::string& text, LoginMethod method, std::function<void(int)> callback)
{
    switch (method) {
    case Token: {
        TELIQ_LOG(Debug, "Login request received with type Token.");
        std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
        // Its own task, whose error is caught and logged inside it: pplx ends
        // the program over one nobody reads.
        teliq::task::defaultCreate([weakSelf, callback, text]() {
            if (auto self = weakSelf.lock())
                self->loginWithRefreshToken(callback, text);
        });
        return;
    }
    case AuthorizationCode: {
        TELIQ_LOG(Debug, "Login request received with type AuthorizationCode");
        if (auto store = dataWarehouse()) {
            store->setValue(HasKMSScopedRefreshToken, "true", true, {}, true);
            store->setValue(OAuthRefreshTokenScope, RefreshOauthScope, true, {}, true);
        }
        std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
        teliq::task::defaultCreate([weakSelf, callback, text]() {
            if (auto self = weakSelf.lock())
                self->loginWithAuthCode(callback, text);
        });
        return;
    }
    case AccessToken:
        TELIQ_LOG(Debug, "Login request received with type Access Token, this is only used for integration tests.");
        loginWithAccessToken(callback, text);
        return;
    }
}

std::pair<OAuth2Token, OAuth2Token> AuthenticationManager::reduceScopes(const OAuth2Token& general, bool useProxy)
{
    // One after the other: the key-management exchange only follows a good cloud-apps one.
    oauth2_token_scope_reducer cloudAppsReducer(general, createBearerOauthConfig(false, useProxy), certificateCheck());
    OAuth2Token cloudApps = cloudAppsReducer.create_reduced_scoped_token().get();
    oauth2_token_scope_reducer kmsReducer(
        general, createOauthConfig(KmsOauthScope, false, useProxy), certificateCheck());
    OAuth2Token kms = kmsReducer.create_reduced_scoped_token().get();
    if (!tokenHasScope(kms, KmsOauthScope))
        throw oauth2_exception("the key-management token lacks the scope " + KmsOauthScope);
    return {cloudApps, kms};
}

void AuthenticationManager::loginWithAuthCode(std::function<void(int)> callback, const std::string& text)
{
    const std::string code = acceptAuthorizationCode(text);
    if (code.empty()) {
        callGuarded(callback, 1000);
        return;
    }
    OAuth2Token general;
    try {
        auto config = createOauthConfig(RefreshOauthScope, false, true);
        general
            = sendTokenRequest(config, authorizationCodeRequest(code, RedirectUri, config.scope()), certificateCheck())
                  .get();
    } catch (const http_exception& e) {
        TELIQ_LOG(Error,
            "Unable to fetch bearer token from authorization code due to HTTP exception, code: "
                + std::to_string(e.error_code().value()) + ", error: " + e.what());
        callGuarded(callback, 1000);
        return;
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Unable to fetch bearer token from authorization code: ") + e.what());
        callGuarded(callback, 1000);
        return;
    }
    assertValidAccessToken(general);

    int result = 0;
    try {
        auto [cloudApps, kms] = reduceScopes(general, true);
        mReauthRequired.store(false);
        setScopedOAuthTokens(cloudApps, kms);
        storeRefreshTokens(cloudApps.refresh_token(), kms.refresh_token());
    } catch (const oauth2_exception& e) {
        const std::string what = e.what();
        if (what.find("scope") != std::string::npos) {
            TELIQ_LOG(Error, "Unable to reduce token scope due to missing scope: " + what);
            result = 2000;
        } else {
            TELIQ_LOG(Error, "Unable to reduce token scope due to oAuth Exception: " + what);
            result = 1000;
        }
    } catch (const http_exception& e) {
        TELIQ_LOG(Error,
            "Unable to reduce token scope due to HTTP exception, code: " + std::to_string(e.error_code().value())
                + ", error: " + e.what());
        result = 1000;
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Unable to reduce token scope: ") + e.what());
        result = 1000;
    }
    callGuarded(callback, result);
}

void AuthenticationManager::loginWithRefreshToken(std::function<void(int)> callback, const std::string& refreshToken)
{
    int result = 1;
    try {
        auto store = dataWarehouse();
        const std::string single = store ? store->getRefreshToken() : std::string();
        if (!refreshToken.empty()) {
            // A given refresh token: reduced like a sign-in, nothing stored.
            auto config = createOauthConfig(RefreshOauthScope, false, false);
            OAuth2Token general
                = sendTokenRequest(config, refreshTokenRequest(refreshToken, config.scope()), certificateCheck()).get();
            assertValidAccessToken(general);
            auto [cloudApps, kms] = reduceScopes(general, false);
            mReauthRequired.store(false);
            setScopedOAuthTokens(cloudApps, kms);
            result = 0;
        } else {
            std::string cloudAppsRefresh;
            std::string kmsRefresh;
            std::string cloudAppsScope;
            if (!single.empty()) {
                // An older store's one refresh token serves both, each token with its own scope.
                cloudAppsRefresh = kmsRefresh = single;
                cloudAppsScope = CloudAppsOAuthScope;
            } else {
                std::tie(cloudAppsRefresh, kmsRefresh)
                    = store ? store->getRefreshTokens() : std::pair<std::string, std::string>();
                if (cloudAppsRefresh.empty())
                    teliq::reportAssertion(__FILE__, __LINE__, __func__, "!cloudAppsRefresh.empty()", "");
                if (kmsRefresh.empty())
                    teliq::reportAssertion(__FILE__, __LINE__, __func__, "!kmsRefresh.empty()", "");
            }
            OAuth2Token cloudApps;
            cloudApps.set_refresh_token(cloudAppsRefresh);
            OAuth2Token kms;
            kms.set_refresh_token(kmsRefresh);
            // Both records carry at least their refresh tokens, so a later
            // shared refresh can try again after a failure.
            setScopedOAuthTokens(cloudApps, kms);
            if (refreshBothTokens(cloudApps, kms, cloudAppsScope, "cloudAppsToken")) {
                result = 0;
            } else {
                TELIQ_LOG(Error, "Failed to get access token from refresh token");
            }
        }
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Encountered an exception duing authentication: ") + e.what());
        result = 1;
    }
    callGuarded(callback, result);
}

void AuthenticationManager::loginWithAccessToken(std::function<void(int)> callback, const std::string& token)
{
    int result = 0;
    try {
        OAuth2Token general;
        general.set_access_token(token);
        general.set_expires_in(86400);
        markRefreshed();
        auto [cloudApps, kms] = reduceScopes(general, true);
        setScopedOAuthTokens(cloudApps, kms);
        storeRefreshTokens(cloudApps.refresh_token(), kms.refresh_token());
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Unable to set Access token") + e.what());
        result = 1;
    }
    callGuarded(callback, result);
}

void AuthenticationManager::obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> callback)
{
    std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
    teliq::task::defaultCreate([callback, weakSelf]() {
        auto self = weakSelf.lock();
        if (!self)
            return;
        RequestCompletionResult result = RequestCompletionResult::Success;
        try {
            auto config = self->createBearerOauthConfig(true, true);
            const OAuth2Token token = sendTokenRequest(
                config, clientCredentialsRequest(RedirectUri, config.scope()), self->certificateCheck())
                                          .get();
            if (self->hasUserTokens()) {
                // The client's own token is for the pre-login step; a user's
                // session keeps its tokens (and its refresh tokens).
                TELIQ_LOG(
                    Info, "A user is signed in: the client-credentials token does not replace the user's tokens.");
            } else {
                // The client's token lacks the key-management scope: it is no
                // key-management token, which stays empty until sign-in.
                self->setScopedOAuthTokens(token, OAuth2Token());
            }
        } catch (const http_exception& e) {
            if (isCertificateVerifyFailure(e.error_code().value())) {
                TELIQ_LOG(Error,
                    std::string("Unable to fetch bearer token from authorization code because the ssl failed: ")
                        + e.what());
                result = RequestCompletionResult::SslFailure;
            } else {
                TELIQ_LOG(Error, std::string("Unable to fetch bearer token from authorization code.") + e.what());
                result = RequestCompletionResult::Failure;
            }
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, std::string("Unable to fetch bearer token from authorization code.") + e.what());
            result = RequestCompletionResult::Failure;
        }
        callGuarded(callback, result);
    });
}

} // namespace network
