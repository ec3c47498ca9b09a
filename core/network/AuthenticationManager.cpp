#include "core/network/AuthenticationManager.h"

#include "core/network/CertificateContext.h"
#include "core/network/CertificateUtils.h"
#include "core/network/HttpRequestManager.h"
#include "core/network/NetworkConfiguration.h"
#include "core/network/NetworkHosts.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/ProxyManager.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <cpprest/uri_builder.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace network {

namespace {

#define TELIQ_IDENTITY_BROKER_URL(path) TELIQ_SERVICE_URL("idbroker", path)

// 128 random bits from the TLS library's generator, as hex.
std::string newAuthorizationState()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for the sign-in state");
    static const char* digits = "0123456789abcdef";
    std::string state;
    for (unsigned char b : bytes) {
        state += digits[b >> 4];
        state += digits[b & 15];
    }
    return state;
}

// Percent-encodes every ":" that follows a character other than "s" in the
// part after the authority, so that a port stays readable.
std::string escapeColons(const std::string& address)
{
    size_t start = address.find("://");
    start = start == std::string::npos ? 0 : address.find('/', start + 3);
    if (start == std::string::npos)
        return address;
    std::string result = address.substr(0, start);
    for (size_t i = start; i < address.size(); ++i) {
        if (i + 1 < address.size() && address[i] != 's' && address[i + 1] == ':') {
            result += address[i];
            result += "%3A";
            ++i;
        } else {
            result += address[i];
        }
    }
    return result;
}

} // namespace

const std::string AuthenticationManager::AuthUrl
    = TELIQ_IDENTITY_BROKER_URL("/zorv/oauth2/v1/authorize?quarnKeepMeSignedInOption=1");
const std::string AuthenticationManager::TokenUrl
    = TELIQ_IDENTITY_BROKER_URL("/zorv/oauth2/v1/access_token?self_contained_token=true");
const std::string AuthenticationManager::TokenUrlForClientCredentials
    = TELIQ_IDENTITY_BROKER_URL("/zorv/oauth2/v1/access_token");
const std::string AuthenticationManager::RedirectUri = "urn:ietf:wg:oauth:2.0:oob";
const std::string AuthenticationManager::ResponseType = "code";
const std::string AuthenticationManager::Service = "teliq";
const std::string AuthenticationManager::DefaultClientId = TELIQ_OAUTH_CLIENT_ID;
const std::string AuthenticationManager::DefaultClientSecret = TELIQ_OAUTH_CLIENT_SECRET;
const std::string AuthenticationManager::RefreshOauthScope
    = "mavrelorb:get_conversation Identity:SCIM teliq:kms teliq:all";
const std::string AuthenticationManager::CloudAppsOAuthScope = "mavrelorb:get_conversation Identity:SCIM teliq:all";
const std::string AuthenticationManager::KmsOauthScope = "teliq:kms";
const std::string AuthenticationManager::HasKMSScopedRefreshToken = "HasKMSScopedRefreshToken";
const std::string AuthenticationManager::OAuthRefreshTokenScope = "OAuthRefreshTokenScope";

int64_t steadyNowMs()
{
    const auto now = TimeUtils::overrideable::g_getSteadyClockNowFunc();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void RefreshWait::countDown()
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int32_t found = mPending--;
    if (found <= 1)
        mCondition.notify_one();
}

bool RefreshWait::wait()
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mCondition.wait_for(lock, std::chrono::milliseconds(mBoundMs), [this] { return mPending < 1; });
}

AuthenticationManager::AuthenticationManager(const teliq::handle<ICoreFramework>& coreFramework,
    std::shared_ptr<ProxyManager> proxyManager, std::shared_ptr<NetworkTelemetry> networkTelemetry,
    std::function<void()> tokensUpdatedCallback)
    : mCoreFramework(coreFramework)
    , mProxyManager(std::move(proxyManager))
    , mNetworkTelemetry(std::move(networkTelemetry))
    , mClientId(DefaultClientId)
    , mClientSecret(DefaultClientSecret)
    , mAuthUrl(AuthUrl)
    , mTokenUrl(TokenUrl)
    , mTokenUrlForClientCredentials(TokenUrlForClientCredentials)
    , mTokensUpdatedCallback(std::move(tokensUpdatedCallback))
{
    auto core = mCoreFramework.get_shared();
    mApplicationVersion = core->getApplicationVersion();
    mDataWarehouse = core->getDataWarehouse();
}

AuthenticationManager::~AuthenticationManager() = default;

std::string AuthenticationManager::getKmsAccessToken()
{
    std::lock_guard<std::mutex> lock(mTokenMutex);
    return mKmsToken.access_token();
}

std::string AuthenticationManager::getCloudAppsAccessToken()
{
    std::lock_guard<std::mutex> lock(mTokenMutex);
    return mCloudAppsToken.access_token();
}

OAuth2Token AuthenticationManager::cloneCloudAppsOauthToken()
{
    std::lock_guard<std::mutex> lock(mTokenMutex);
    return cloneOauthToken(mCloudAppsToken);
}

OAuth2Token AuthenticationManager::cloneKmsOauthToken()
{
    std::lock_guard<std::mutex> lock(mTokenMutex);
    return cloneOauthToken(mKmsToken);
}

OAuth2Config AuthenticationManager::createBearerOauthConfig(bool forClientCredentials, bool useProxy)
{
    return createOauthConfig(CloudAppsOAuthScope, forClientCredentials, useProxy);
}

void AuthenticationManager::setClientSecrets(const std::string& clientId, const std::string& clientSecret)
{
    mClientId = clientId;
    mClientSecret = clientSecret;
}

void AuthenticationManager::setOAuthURLS(
    const std::string& authUrl, const std::string& tokenUrl, const std::string& tokenUrlForClientCredentials)
{
    mAuthUrl = authUrl;
    mTokenUrl = tokenUrl;
    mTokenUrlForClientCredentials = tokenUrlForClientCredentials;
}

void AuthenticationManager::setRefreshTokens(
    const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken)
{
    OAuth2Token cloudApps;
    cloudApps.set_refresh_token(cloudAppsRefreshToken);
    OAuth2Token kms;
    kms.set_refresh_token(kmsRefreshToken);
    setScopedOAuthTokens(cloudApps, kms);
}

void AuthenticationManager::setScopedOAuthTokens(const OAuth2Token& cloudAppsToken, const OAuth2Token& kmsToken)
{
    {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        mCloudAppsToken = cloneOauthToken(cloudAppsToken);
        mKmsToken = cloneOauthToken(kmsToken);
    }
    mTokensUpdatedCallback();
}

CertificateDecision AuthenticationManager::certificateCheck()
{
    std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
    return [weakSelf](const std::shared_ptr<cert::CertificateChainInfo>& info) {
        auto self = weakSelf.lock();
        if (!self)
            return false;
        auto context = cert::CertificateUtils::verifyCertificateChain(info);
        if (!context)
            return false;
        if (!context->IsCertChainVerified || !context->IsCertificateValid
            || (!context->IsPinned && !context->IsDomainWhitelisted)) {
            if (self->mNetworkTelemetry)
                self->mNetworkTelemetry->reportCertPinningTelemetry(context);
        }
        if (context->IsCertChainVerified && context->IsCertificateValid)
            return true;
        TELIQ_LOG(Error, "Certificate chain is invalid.");
        return false;
    };
}

OAuth2Config AuthenticationManager::createOauthConfig(
    const std::string& scope, bool forClientCredentials, bool useProxy)
{
    // Only a manager owned by a shared pointer can hand out its certificate check.
    (void)shared_from_this();
    const std::string tokenEndpoint = forClientCredentials ? mTokenUrlForClientCredentials : mTokenUrl;
    OAuth2Config config(mClientId, mClientSecret, mAuthUrl, tokenEndpoint, RedirectUri);
    config.set_user_agent("teliqmac/" + mApplicationVersion);
    config.set_scope(scope);
    config.set_implicit_grant(false);
    if (useProxy && mProxyManager) {
        const std::string proxy = mProxyManager->getWebProxyAddressSync(tokenEndpoint);
        if (!proxy.empty())
            config.set_proxy(web::web_proxy(web::uri(proxy)));
    }
    return config;
}

std::string AuthenticationManager::getAuthorizationUrl(const std::string& email)
{
    auto config = createOauthConfig(RefreshOauthScope, false, false);
    // A state of our own per request: the library's generator is not made for secrets.
    const std::string state = newAuthorizationState();
    config.set_state(state);
    const std::string address = config.build_authorization_uri(false);
    try {
        web::uri_builder builder{web::uri(address)};
        builder.append_query("quarnService", Service);
        builder.append_query("email", email);
        const std::string result = escapeColons(builder.to_string());
        {
            std::lock_guard<std::mutex> lock(mAuthorizationMutex);
            const int64_t now = steadyNowMs();
            auto& pending = mPendingAuthorizations;
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                              [now](const PendingAuthorization& p) {
                                  return now - p.issuedAt > kAuthorizationRequestLifetimeMs;
                              }),
                pending.end());
            // A few open sign-in pages at most; the oldest gives way.
            if (pending.size() >= 8)
                pending.erase(pending.begin());
            pending.push_back({state, now});
        }
        return result;
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Couldn't build authorization url: ") + e.what());
        return {};
    }
}

std::string AuthenticationManager::acceptAuthorizationCode(const std::string& text)
{
    // The page's text is either the bare code or "[...] state=S&code=C".
    std::string code;
    std::string state;
    bool carriesState = false;
    const size_t codeAt = text.find("code=");
    if (codeAt == std::string::npos) {
        code = text;
        code.erase(0, code.find_first_not_of(" \t\r\n"));
        code.erase(code.find_last_not_of(" \t\r\n") + 1);
    } else {
        std::string query = text.substr(text.rfind(' ', codeAt) == std::string::npos ? 0 : text.rfind(' ', codeAt) + 1);
        size_t from = 0;
        while (from <= query.size()) {
            size_t to = query.find('&', from);
            if (to == std::string::npos)
                to = query.size();
            const std::string pair = query.substr(from, to - from);
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) {
                const std::string name = pair.substr(0, eq);
                std::string value;
                try {
                    value = web::uri::decode(pair.substr(eq + 1));
                } catch (const std::exception&) {
                    TELIQ_LOG(Error, "Refusing the sign-in: the page's text is malformed.");
                    return {};
                }
                if (name == "code")
                    code = value;
                else if (name == "state") {
                    state = value;
                    carriesState = true;
                }
            }
            from = to + 1;
        }
    }
    std::lock_guard<std::mutex> lock(mAuthorizationMutex);
    const int64_t now = steadyNowMs();
    auto& pending = mPendingAuthorizations;
    pending.erase(
        std::remove_if(pending.begin(), pending.end(),
            [now](const PendingAuthorization& p) { return now - p.issuedAt > kAuthorizationRequestLifetimeMs; }),
        pending.end());
    if (code.empty()) {
        TELIQ_LOG(Error, "Refusing the sign-in: the page carried no authorization code.");
        return {};
    }
    if (carriesState) {
        auto match = std::find_if(
            pending.begin(), pending.end(), [&state](const PendingAuthorization& p) { return p.state == state; });
        if (match == pending.end()) {
            TELIQ_LOG(Error, "Refusing the authorization code: its state matches no sign-in request.");
            return {};
        }
        pending.erase(match);
        return code;
    }
    // A page that shows the bare code: it must answer a sign-in address we issued.
    if (pending.empty()) {
        TELIQ_LOG(Error, "Refusing the authorization code: no sign-in request is open.");
        return {};
    }
    return code;
}

bool AuthenticationManager::hasCloudAppsTokenExpired()
{
    const OAuth2Token token = cloneCloudAppsOauthToken();
    const int64_t last = mLastSuccessfullRefreshTime.load();
    if (last == 0)
        return true;
    // The steady clock never runs back, so the lifetime cannot grow by a clock change.
    return steadyNowMs() - last > token.expires_in() * 1000;
}

void AuthenticationManager::refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback)
{
    std::weak_ptr<AuthenticationManager> weakSelf = shared_from_this();
    attemptToRefreshSharedToken([weakSelf, callback](int result) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        try {
            callback(result == 0 ? self->getCloudAppsAccessToken() : std::string());
        } catch (const std::exception& e) {
            TELIQ_LOG(Warn, std::string("Exception thrown: ") + e.what());
        } catch (...) {
            TELIQ_LOG(Warn, "Unknown exception thrown");
        }
    });
}

void AuthenticationManager::markRefreshed()
{
    // 0 stands for never.
    mLastSuccessfullRefreshTime.store(std::max<int64_t>(1, steadyNowMs()));
}

bool AuthenticationManager::isRecentlyRefreshed(int64_t now) const
{
    const int64_t last = mLastSuccessfullRefreshTime.load();
    return last != 0 && now - last < mMinRefreshIntervalMs;
}

bool AuthenticationManager::hasUserTokens()
{
    // A usable session: an access token with a refresh token (the client's own
    // token has none), not already found beyond repair. Records left with
    // only refresh tokens by a failed restart do not count.
    if (mReauthRequired.load())
        return false;
    std::lock_guard<std::mutex> lock(mTokenMutex);
    return !mCloudAppsToken.access_token().empty() && !mCloudAppsToken.refresh_token().empty();
}

std::shared_ptr<IDataWarehouse> AuthenticationManager::dataWarehouse()
{
    try {
        return mDataWarehouse.get_shared();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void AuthenticationManager::storeRefreshTokens(
    const std::string& cloudAppsRefreshToken, const std::string& kmsRefreshToken)
{
    if (auto store = dataWarehouse())
        store->storeRefreshTokens(cloudAppsRefreshToken, kmsRefreshToken);
    else
        TELIQ_LOG(Warn, "No local store: the refresh tokens are kept in memory only.");
}

} // namespace network
