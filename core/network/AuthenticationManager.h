// The core's only holder of OAuth 2 credentials: the client identity, the
// identity broker's addresses, the cloud-apps token (bearer of every REST
// request and of the event channel) and the key-management token, sign-in,
// the client-credentials token and the shared token refresh.
//
// Every token request is sent by TokenRequest over the HTTP client's TLS
// layer with the certificate policy of this class. Refresh timing runs on
// the steady clock. No token, code or token answer is ever logged.
//
// Owned by the network front through a shared pointer; its tasks hold it
// weakly and end silently once it is gone.
#pragma once

#include "core/network/IAuthenticationManager.h"
#include "core/network/RequestCompletionResult.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;
class IDataWarehouse;

namespace network {

class ProxyManager;
class NetworkTelemetry;

using OAuth2Token = web::http::oauth2::experimental::oauth2_token;
using OAuth2Config = web::http::oauth2::experimental::oauth2_config;

// A count-down shared by one waiter and the workers it started.
struct RefreshWait {
    RefreshWait(int32_t pending, int64_t boundMs)
        : mBoundMs(boundMs)
        , mPending(pending)
    {
    }
    // One worker has ended.
    void countDown();
    // True once every worker has ended; false when the bound passed first.
    bool wait();

    std::mutex mMutex;
    int64_t mBoundMs;
    int32_t mPending;
    std::condition_variable mCondition;
};

class AuthenticationManager : public IAuthenticationManager,
                              public std::enable_shared_from_this<AuthenticationManager> {
public:
    static const std::string AuthUrl;
    static const std::string TokenUrl;
    static const std::string TokenUrlForClientCredentials;
    static const std::string RedirectUri;
    static const std::string ResponseType;
    static const std::string Service;
    // Build settings (CMake cache), replaceable at run time by setClientSecrets.
    static const std::string DefaultClientId;
    static const std::string DefaultClientSecret;
    static const std::string RefreshOauthScope;
    static const std::string CloudAppsOAuthScope;
    static const std::string KmsOauthScope;
    static const std::string HasKMSScopedRefreshToken;
    static const std::string OAuthRefreshTokenScope;

    // Bound of a parallel refresh of both tokens.
    static constexpr int64_t kParallelRefreshBoundMs = 90000;
    // How long an issued sign-in address waits for its code.
    static constexpr int64_t kAuthorizationRequestLifetimeMs = 600000;

    AuthenticationManager(const teliq::handle<ICoreFramework>& coreFramework,
        std::shared_ptr<ProxyManager> proxyManager, std::shared_ptr<NetworkTelemetry> networkTelemetry,
        std::function<void()> tokensUpdatedCallback);
    ~AuthenticationManager() override;

    // IAuthenticationManager
    void login(const std::string& text, LoginMethod method, std::function<void(int)> callback) override;
    void obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)> callback) override;
    std::string getAuthorizationUrl(const std::string& email) override;
    std::string getKmsAccessToken() override;
    std::string getCloudAppsAccessToken() override;
    bool hasCloudAppsTokenExpired() override;
    OAuth2Token cloneCloudAppsOauthToken() override;
    void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override;
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override;
    OAuth2Config createBearerOauthConfig(bool forClientCredentials, bool useProxy) override;
    void setClientSecrets(const std::string& clientId, const std::string& clientSecret) override;
    void setOAuthURLS(const std::string& authUrl, const std::string& tokenUrl,
        const std::string& tokenUrlForClientCredentials) override;
    void setRefreshTokens(const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken) override;

    // Stores both tokens (all five values of each), then tells the HTTP client.
    void setScopedOAuthTokens(const OAuth2Token& cloudAppsToken, const OAuth2Token& kmsToken);
    OAuth2Config createOauthConfig(const std::string& scope, bool forClientCredentials, bool useProxy);
    // The certificate policy of token requests; holds the manager weakly.
    CertificateDecision certificateCheck();

    // One refresh-token request; on success the target holds the new token.
    bool attemptToRefreshToken(const std::string& refreshToken, const std::string& scope, const std::string& name,
        const std::weak_ptr<OAuth2Token>& target);
    // attemptToRefreshToken as a task that counts the wait down when it ends.
    void attemptToRefreshTokenParallel(const std::shared_ptr<RefreshWait>& wait,
        const std::shared_ptr<std::atomic<int32_t>>& counter, const OAuth2Token& token, const std::string& scope,
        const std::weak_ptr<OAuth2Token>& target, const std::string& name);
    void checkRefreshTokenExpired(const std::string& message, int32_t code);

    // Tests only: a shorter bound of the parallel refresh.
    void setParallelRefreshBoundForTesting(int64_t boundMs) { mParallelRefreshBoundMs = boundMs; }

    // Steady-clock milliseconds of the last successful refresh or sign-in; 0 for never.
    int64_t lastSuccessfulRefreshTime() const { return mLastSuccessfullRefreshTime.load(); }
    bool isReauthRequired() const { return mReauthRequired.load(); }
    OAuth2Token cloneKmsOauthToken();

private:
    struct PendingAuthorization {
        std::string state;
        int64_t issuedAt;
    };

    void loginWithRefreshToken(std::function<void(int)> callback, const std::string& refreshToken);
    void loginWithAuthCode(std::function<void(int)> callback, const std::string& text);
    void loginWithAccessToken(std::function<void(int)> callback, const std::string& token);
    // The cloud-apps and key-management tokens reduced from the general token.
    std::pair<OAuth2Token, OAuth2Token> reduceScopes(const OAuth2Token& general, bool useProxy);
    // The code of the sign-in page's text, after its state (when it carries
    // one) matched an issued sign-in address; empty when refused.
    std::string acceptAuthorizationCode(const std::string& text);
    // Runs one refresh pass and answers every caller waiting on it.
    void _attemptToRefreshSharedToken();
    // 0 when the tokens are fresh (refreshed now or recently), else 1.
    int refreshPass();
    // Refreshes both tokens in parallel; false when either failed. What a
    // refresh obtained is kept and its refresh token stored either way.
    bool refreshBothTokens(const OAuth2Token& cloudApps, const OAuth2Token& kms, const std::string& cloudAppsScope,
        const std::string& cloudAppsName);
    void storeRefreshTokens(const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken);
    // A refresh answer that came after its waiter gave up.
    void adoptLateToken(const std::string& usedRefreshToken, const std::string& scope, const OAuth2Token& fresh);
    void markRefreshed();
    bool isRecentlyRefreshed(int64_t now) const;
    bool hasUserTokens();
    std::shared_ptr<IDataWarehouse> dataWarehouse();

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IDataWarehouse> mDataWarehouse;
    std::shared_ptr<ProxyManager> mProxyManager;
    std::shared_ptr<NetworkTelemetry> mNetworkTelemetry;
    std::string mClientId;
    std::string mClientSecret;
    std::string mApplicationVersion;
    std::string mAuthUrl;
    std::string mTokenUrl;
    std::string mTokenUrlForClientCredentials;
    std::atomic<int64_t> mLastSuccessfullRefreshTime{0};
    std::atomic<bool> mReauthRequired{false};
    OAuth2Token mKmsToken;
    OAuth2Token mCloudAppsToken;
    std::mutex mTokenMutex;
    std::mutex mRefreshMutex;
    std::function<void()> mTokensUpdatedCallback;
    int64_t mMinRefreshIntervalMs = 10000;
    int64_t mParallelRefreshBoundMs = kParallelRefreshBoundMs;
    std::deque<std::function<void(int)>> mPendingRefreshCallbacks;
    std::mutex mAuthorizationMutex;
    std::vector<PendingAuthorization> mPendingAuthorizations;
};

// Steady-clock milliseconds through the replaceable clock hook.
int64_t steadyNowMs();

} // namespace network
