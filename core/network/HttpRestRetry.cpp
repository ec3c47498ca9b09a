// What a REST call's caller finally receives: success, an accepted failure,
// one token refresh after a 401, or timed retries on the next host.
#include "core/network/HttpRequestManager.h"

#include "core/network/HttpRequest.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/ProxyManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>

namespace network {

namespace {

// Error bodies can carry personal data or secrets: the log gets a prefix only.
constexpr size_t kLoggedBodyLength = 128;

std::string loggedBody(const RestResponse& response)
{
    if (response.dataType() != RestResponse::DataType::json)
        return {};
    std::string text = response.json().serialize();
    if (text.size() > kLoggedBodyLength)
        text = text.substr(0, kLoggedBodyLength) + "...";
    return text;
}

// The caller's callback, called once; what it throws stays with it.
void deliver(const RestCallback& callback, const RestResponse& response)
{
    handleRestError(callback, response);
}

} // namespace

RestCallback HttpRequestManager::makeRestResponseHandler(
    const HttpRequest& request, const web::web_proxy& proxy, const RestCallback& callback, unsigned redirects)
{
    std::string proxyText;
    if (proxy.is_specified())
        proxyText = proxy.address().to_string();
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    return [weakSelf, request, proxyText, callback, redirects](const RestResponse& response) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->handleRestResult(request, proxyText, callback, redirects, response);
    };
}

void HttpRequestManager::handleRestResult(const HttpRequest& request, const std::string& proxy,
    const RestCallback& callback, unsigned redirects, const RestResponse& response)
{
    if (!response.errorHappened()) {
        TELIQ_LOG(Debug, request.toString("HTTP request succeeded."));
        deliver(callback, response);
        return;
    }
    const int32_t failureCode = response.effectiveStatusCode();
    TELIQ_LOG(Warn,
        request.toString("HTTP request failed",
            {{"errorCode", static_cast<int>(failureCode)}, {"sslError", response.sslError()},
                {"json", loggedBody(response).c_str()}}));
    if (mProxyManager)
        mProxyManager->resetProxyIfNeeded(request.getBaseUri(), proxy, failureCode);

    if (response.status() == 401) {
        if (request.mTokenRefreshed) {
            TELIQ_LOG(Debug, "Giving up, 401 resulting in a 401 after token refresh.");
            deliver(callback, RestResponse(0, "", 0, ""));
            return;
        }
        if (!mAuthenticationManager) {
            deliver(callback, response);
            return;
        }
        const int64_t refreshTime = TimeUtils::getNowUTC();
        std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
        mAuthenticationManager->attemptToRefreshSharedToken(
            [weakSelf, request, callback, response, refreshTime, redirects](int result) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                const int64_t restored = self->mNetworkRestoredTime.load();
                const bool disconnected = restored == 0 || restored > refreshTime;
                if (result != 0) {
                    TELIQ_LOG(Debug, "Failed to fetch new refresh token.");
                    RestResponse failure(0, "", 0, "");
                    failure.setNetworkInterrupted(disconnected);
                    deliver(callback, failure);
                    return;
                }
                if (request.mRestRequest.resendAfterTokenRefresh) {
                    // The shared client carries the old token in its configuration: the
                    // resend needs a new one.
                    auto resend = request.buildRetry(true, false);
                    self->removeSharedClient(self->resolveHost(resend.getBaseUri()));
                    self->sendRest(resend, callback, Hop{redirects, {}, false});
                    return;
                }
                deliver(callback, RestResponse(401, request.mRestRequest.trackingId, 0, ""));
            });
        return;
    }

    const bool retried = response.retryable() && request.shouldRetry(response.isClientError()) && !response.sslError();
    if (retried) {
        if (mTimerManager) {
            retryRequest(request, callback);
            return;
        }
        TELIQ_LOG(Warn, "No timer manager: the request is not retried.");
    }
    const auto& acceptable = request.mRestRequest.acceptableStatusCodes;
    if (std::find(acceptable.begin(), acceptable.end(), static_cast<uint16_t>(failureCode)) != acceptable.end()) {
        TELIQ_LOG(Debug, request.toString("HTTP request failed but is an acceptable status code, reporting success."));
        deliver(callback, RestResponse(200, "", 0, ""));
        return;
    }
    TELIQ_LOG(Warn, request.toString("HTTP request failed and we have no more retries or the error is non-retrieable"));
    deliver(callback, response);
}

void HttpRequestManager::retryRequest(const HttpRequest& request, const RestCallback& callback)
{
    TELIQ_LOG(Debug, request.toString("Initiating automatic retry"));
    const int64_t wait = request.getReconnectSleepTime();
    TELIQ_LOG(Info,
        "As part of the reconnection logic we are going to sleep now for " + std::to_string(wait)
            + " seconds and retry after that again.");
    std::weak_ptr<HttpRequestManager> weakSelf = shared_from_this();
    mTimerManager->create(static_cast<uint64_t>(std::max<int64_t>(wait, 0)) * 1000, 0, [weakSelf, request, callback]() {
        auto self = weakSelf.lock();
        if (!self)
            return;
        TELIQ_LOG(Debug, "Woken up from sleep as part of the reconnection logic.");
        HttpRequest next = request.buildRetry(false, false);
        const std::string base = next.getBaseUri();
        if (base.empty()) {
            TELIQ_LOG(
                Debug, "No more endpoints to retry on, giving up! TrackingId: " + request.mRestRequest.trackingId);
            deliver(callback, RestResponse(0, "", 0, ""));
            return;
        }
        self->removeSharedClient(base);
        self->sendRest(next, callback, Hop{});
    });
}

} // namespace network
