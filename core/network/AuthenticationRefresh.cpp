// Token refresh of the authentication manager: one refresh-token request,
// two in parallel under one bound, and the shared refresh that all callers
// needing fresh tokens wait on.
#include "core/network/AuthenticationManager.h"

#include "core/network/GuardedCall.h"
#include "core/network/ProxyManager.h"
#include "core/network/TokenRequest.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

#include <cpprest/http_client.h>

namespace network {

using web::http::http_exception;
using web::http::oauth2::experimental::oauth2_exception;

bool AuthenticationManager::attemptToRefreshToken(const std::string& refreshToken, const std::string& scope,
    const std::string& name, const std::weak_ptr<OAuth2Token>& target)
{
    const bool reauthRequired = mReauthRequired.load();
    if (refreshToken.empty() || reauthRequired) {
        TELIQ_LOG(Error,
            "Missing Refresh Token: " + std::to_string(refreshToken.empty() ? 1 : 0)
                + " mReauthRequired: " + std::to_string(reauthRequired ? 1 : 0));
        return false;
    }
    TELIQ_LOG(Debug, "Attempting to fetch " + name + " access token based on previously stored refresh token.");
    OAuth2Token fresh;
    std::string tokenEndpoint = mTokenUrl;
    std::string proxy;
    try {
        auto config = createOauthConfig(scope, false, true);
        tokenEndpoint = config.token_endpoint();
        if (config.proxy().is_specified())
            proxy = config.proxy().address().to_string();
        auto request = sendTokenRequest(config, refreshTokenRequest(refreshToken, scope), certificateCheck());
        TELIQ_LOG(Debug, "Issuing refresh request for " + name);
        fresh = request.get();
        TELIQ_LOG(Debug, "Refresh request has finished for " + name);
    } catch (const oauth2_exception& e) {
        TELIQ_LOG(Error, "Failed to fetch " + name + " access token due to Oauth2 exception: " + e.what());
        checkRefreshTokenExpired(e.what(), 0);
        return false;
    } catch (const http_exception& e) {
        const int32_t code = e.error_code().value();
        TELIQ_LOG(Error,
            "Failed to fetch " + name + " access token due to HTTP exception, code: " + std::to_string(code)
                + ", error: " + e.what());
        if (mProxyManager)
            mProxyManager->resetProxyIfNeeded(tokenEndpoint, proxy, code);
        checkRefreshTokenExpired("", code);
        return false;
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, "Failed to fetch " + name + " access token due to exception " + e.what());
        checkRefreshTokenExpired(e.what(), 0);
        return false;
    } catch (...) {
        TELIQ_LOG(Error, "Failed to fetch " + name + " access token due to unknown exception.");
        return false;
    }

    // An answer without a new refresh token keeps the old one good.
    if (fresh.refresh_token().empty())
        fresh.set_refresh_token(refreshToken);
    if (fresh.access_token().empty() || fresh.refresh_token().empty()) {
        TELIQ_LOG(Error, "Managed to fetch a new " + name + " access token, but it does not appear to be valid.");
        return false;
    }
    if (scope == KmsOauthScope && !tokenHasScope(fresh, KmsOauthScope)) {
        TELIQ_LOG(Error, "Managed to fetch a new " + name + " access token, but it lacks the key-management scope.");
        return false;
    }
    auto record = target.lock();
    if (!record) {
        TELIQ_LOG(Warn, "Unable to set " + name + " access token. Request has timed out.");
        adoptLateToken(refreshToken, scope, fresh);
        return false;
    }
    *record = cloneOauthToken(fresh);
    TELIQ_LOG(Debug, "Managed to fetch a new " + name + " access token.");
    return true;
}

void AuthenticationManager::adoptLateToken(
    const std::string& usedRefreshToken, const std::string& scope, const OAuth2Token& fresh)
{
    // The identity broker may have retired the refresh token it replaced, so
    // a late answer is kept while the token it renewed is still the one held.
    OAuth2Token cloudApps;
    OAuth2Token kms;
    {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        OAuth2Token& slot = scope == KmsOauthScope ? mKmsToken : mCloudAppsToken;
        if (slot.refresh_token() != usedRefreshToken)
            return;
        slot = cloneOauthToken(fresh);
        cloudApps = cloneOauthToken(mCloudAppsToken);
        kms = cloneOauthToken(mKmsToken);
    }
    TELIQ_LOG(Info, "A late token answer replaces the token it renewed.");
    mTokensUpdatedCallback();
    if (!cloudApps.refresh_token().empty() && !kms.refresh_token().empty())
        storeRefreshTokens(cloudApps.refresh_token(), kms.refresh_token());
}

void AuthenticationManager::attemptToRefreshTokenParallel(const std::shared_ptr<RefreshWait>& wait,
    const std::shared_ptr<std::atomic<int32_t>>& counter, const OAuth2Token& token, const std::string& scope,
    const std::weak_ptr<OAuth2Token>& target, const std::string& name)
{
    std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
    const std::string refreshToken = token.refresh_token();
    teliq::task::overrideable::g_createTask([wait, refreshToken, target, scope, counter, name, weakSelf]() {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->attemptToRefreshToken(refreshToken, scope, name, target))
            counter->fetch_add(1);
        else
            TELIQ_LOG(Warn, "Failed to refresh " + name + " access token.");
        wait->countDown();
    });
}

void AuthenticationManager::checkRefreshTokenExpired(const std::string& message, int32_t code)
{
    if (code != 400 && message.find("expired") == std::string::npos)
        return;
    TELIQ_LOG(Error, "Refresh token has expired, cannot recover from this, has to ask the user to re-authenticate.");
    mReauthRequired.store(true);
    try {
        mCoreFramework.get_shared()->onApplicationEventHappened(RefreshTokenExpired);
    } catch (const std::exception&) {
        // The core is going away; the refresh still ends in failure.
    }
}

bool AuthenticationManager::refreshBothTokens(const OAuth2Token& cloudApps, const OAuth2Token& kms,
    const std::string& cloudAppsScope, const std::string& cloudAppsName)
{
    auto wait = std::make_shared<RefreshWait>(2, mParallelRefreshBoundMs);
    auto counter = std::make_shared<std::atomic<int32_t>>(0);
    auto cloudAppsTarget = std::make_shared<OAuth2Token>();
    auto kmsTarget = std::make_shared<OAuth2Token>();
    attemptToRefreshTokenParallel(wait, counter, cloudApps, cloudAppsScope, cloudAppsTarget, cloudAppsName);
    attemptToRefreshTokenParallel(wait, counter, kms, KmsOauthScope, kmsTarget, "kmsToken");
    if (!wait->wait()) {
        // A late answer finds its record gone and is dropped.
        TELIQ_LOG(Error, "Timed out retrieving access token(s).");
        return false;
    }
    const int32_t obtained = counter->load();
    // Every worker has counted down: the records are no longer written.
    const bool cloudAppsObtained = !cloudAppsTarget->access_token().empty();
    const bool kmsObtained = !kmsTarget->access_token().empty();
    if (cloudAppsObtained || kmsObtained) {
        // What one refresh obtained is kept even when the other failed: the
        // identity broker may have retired the refresh token it replaced.
        const OAuth2Token newCloudApps = cloudAppsObtained ? *cloudAppsTarget : cloudApps;
        const OAuth2Token newKms = kmsObtained ? *kmsTarget : kms;
        setScopedOAuthTokens(newCloudApps, newKms);
        if (!newCloudApps.refresh_token().empty() && !newKms.refresh_token().empty())
            storeRefreshTokens(newCloudApps.refresh_token(), newKms.refresh_token());
    }
    if (obtained == 2) {
        markRefreshed();
        return true;
    }
    TELIQ_LOG(Error, "Failed to retrieve access token(s). " + std::to_string(obtained));
    return false;
}

void AuthenticationManager::attemptToRefreshSharedToken(std::function<void(int)> callback)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mRefreshMutex);
        wasEmpty = mPendingRefreshCallbacks.empty();
        mPendingRefreshCallbacks.push_back(std::move(callback));
    }
    if (!wasEmpty) {
        TELIQ_LOG(Trace, "Queuing up request to refresh shared token.");
        return;
    }
    _attemptToRefreshSharedToken();
}

void AuthenticationManager::_attemptToRefreshSharedToken()
{
    int result = 1;
    try {
        result = refreshPass();
    } catch (const std::exception& e) {
        // Whatever happens, the waiting callers are answered and the queue emptied.
        TELIQ_LOG(Error, std::string("Shared token refresh failed: ") + e.what());
        result = 1;
    } catch (...) {
        TELIQ_LOG(Error, "Shared token refresh failed.");
        result = 1;
    }
    // Everyone who waited shares this outcome, failure included; a caller
    // arriving from now on starts a pass of its own.
    std::deque<std::function<void(int)>> waiting;
    {
        std::lock_guard<std::mutex> lock(mRefreshMutex);
        waiting.swap(mPendingRefreshCallbacks);
    }
    for (const auto& waiter : waiting)
        callGuarded(waiter, result);
}

int AuthenticationManager::refreshPass()
{
    int result = 1;
    if (isRecentlyRefreshed(steadyNowMs())) {
        TELIQ_LOG(Debug, "Access token was refreshed recently, ignoring current requests.");
        result = 0;
    } else {
        const OAuth2Token cloudApps = cloneCloudAppsOauthToken();
        const OAuth2Token kms = cloneKmsOauthToken();
        if (cloudApps.refresh_token().empty() && kms.refresh_token().empty()) {
            // Nothing to refresh from: refused without a request.
            attemptToRefreshToken("", "", "cloudApps", std::make_shared<OAuth2Token>());
            TELIQ_LOG(Warn, "Failed to refresh cloudapps access token.");
        } else {
            // Two requests even when both tokens share a refresh token, so
            // that the key-management token gets the key-management scope.
            const bool shared = cloudApps.refresh_token() == kms.refresh_token();
            result = refreshBothTokens(cloudApps, kms, shared ? CloudAppsOAuthScope : "", "cloudAppsToken") ? 0 : 1;
        }
    }
    return result;
}

} // namespace network
