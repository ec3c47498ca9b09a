#include "core/network/HttpRequest.h"

#include "core/network/MicroServices.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace network {

HttpRequest::HttpRequest(
    bool isIntegrationTest, const std::shared_ptr<MicroServices>& microServices, const RestRequest& restRequest)
    : mMicroServices(microServices)
    , mRestRequest(restRequest)
{
    if (mRestRequest.trackingId.empty())
        mRestRequest.trackingId = generateTrackingId(isIntegrationTest);
    auto catalog = mMicroServices ? mMicroServices->getHostCatalog() : nullptr;

    if (!mRestRequest.url.empty()) {
        mUrlsToTry.push_back(mRestRequest.url);
        if (catalog)
            mDefaultUrl = mRestRequest.url;
    } else if (mMicroServices) {
        if (catalog) {
            mDefaultUrl = mMicroServices->getEndpointUrl(mRestRequest.service, false);
        } else {
            for (auto& url : mMicroServices->getUrlsToTry(mRestRequest.service))
                mUrlsToTry.push_back(std::move(url));
        }
    }

    if (catalog) {
        mCurrentUrl = catalog->hostLookup(mDefaultUrl, mVisitedUrls);
    } else if (mRestRequest.retryable && mUrlsToTry.size() == 1) {
        for (uint32_t i = 0; i < SameUrlRetryCount; ++i)
            mUrlsToTry.push_back(mUrlsToTry.front());
    }
}

std::string HttpRequest::getBaseUri() const
{
    if (!mRedirectUrl.empty())
        return mRedirectUrl;
    if (!mDefaultUrl.empty())
        return mCurrentUrl;
    if (!mUrlsToTry.empty())
        return mUrlsToTry.front();
    if (mRetryCount == 0 && mMicroServices)
        return mMicroServices->getEndpointUrl(mRestRequest.service, true);
    return {};
}

std::string HttpRequest::getCasablancaMethod() const
{
    switch (mRestRequest.method) {
    case POST:
        return "POST";
    case HEAD:
        return "HEAD";
    case PUT:
        return "PUT";
    case DELETE:
        return "DELETE";
    case PATCH:
        return "PATCH";
    default:
        return "GET";
    }
}

bool HttpRequest::shouldRetry(bool isClientError) const
{
    if (!mRestRequest.retryable && !isClientError)
        return false;
    if (mTotalRetryCount >= MaxTotalRetryCount) {
        TELIQ_LOG(Error, "Exceeded total retry count, should not retry request");
        return false;
    }
    if (isClientError && (!mUrlsToTry.empty() || !mCurrentUrl.empty()))
        return true;
    switch (mRestRequest.method) {
    case POST:
    case PUT:
    case DELETE:
    case PATCH:
        return false;
    default:
        return mUrlsToTry.size() > 1;
    }
}

int64_t HttpRequest::getReconnectSleepTime() const
{
    TELIQ_ASSERT(mRetryCount < ReconnectionWaitTimes.size());
    if (ReconnectionWaitTimes.empty())
        return 0;
    // Past the table the longest wait applies.
    const size_t index = std::min<size_t>(mRetryCount, ReconnectionWaitTimes.size() - 1);
    const int32_t baseSleepTime = ReconnectionWaitTimes[index];
    TELIQ_ASSERT(baseSleepTime > 0);
    return static_cast<int64_t>(baseSleepTime) + teliq::overrideable::g_randFunc(1, baseSleepTime / 2, true);
}

HttpRequest HttpRequest::buildRetry(bool tokenRefreshed, bool keepEndpoint) const
{
    HttpRequest copy(*this);
    copy.mRedirectUrl.clear();
    enum class Next { Cap, Retryable } next = Next::Cap;
    if (tokenRefreshed) {
        copy.mTokenRefreshed = true;
    } else {
        ++copy.mRetryCount;
        if (!mCurrentUrl.empty()) {
            if (!keepEndpoint) {
                copy.mVisitedUrls.push_back(getBaseUri());
                auto catalog = mMicroServices ? mMicroServices->getHostCatalog() : nullptr;
                copy.mCurrentUrl = catalog ? catalog->hostLookup(mDefaultUrl, copy.mVisitedUrls) : mDefaultUrl;
                next = Next::Retryable;
            }
        } else if (!(keepEndpoint && copy.mUrlsToTry.size() < 2)) {
            if (!copy.mUrlsToTry.empty())
                copy.mUrlsToTry.pop_front();
            next = keepEndpoint ? Next::Cap : Next::Retryable;
        }
    }
    bool capCheck = true;
    if (next == Next::Retryable && !copy.mRestRequest.retryable) {
        copy.mCurrentUrl.clear();
        capCheck = false;
    }
    if (capCheck && copy.mRetryCount > MaxTotalRetryCount)
        copy.mCurrentUrl.clear();
    ++copy.mTotalRetryCount;
    return copy;
}

void HttpRequest::redirect(const std::string& url)
{
    mRedirectUrl = url;
    mUrlsToTry.push_front(url);
}

std::string HttpRequest::toString(const std::string& message, std::vector<StructuredLog::KeyValue> extra) const
{
    std::vector<StructuredLog::KeyValue> pairs;
    pairs.emplace_back("uri", getBaseUri().c_str());
    pairs.emplace_back("defaultUrl", mDefaultUrl.c_str());
    pairs.emplace_back("currentUrl", mCurrentUrl.c_str());
    pairs.emplace_back("action", mRestRequest.action.c_str());
    pairs.emplace_back("retryable", mRestRequest.retryable);
    pairs.emplace_back("trackingId", mRestRequest.trackingId.c_str());
    if (mRetryCount != 0) {
        pairs.emplace_back("retryCount", static_cast<int>(mRetryCount));
        pairs.emplace_back("retriesRemaining", static_cast<int>(mUrlsToTry.size()));
        auto visited = StructuredLog::createArray();
        for (const auto& url : mVisitedUrls)
            visited->add(std::make_shared<StructuredLog::String>(url));
        pairs.emplace_back("visitedUrls", std::shared_ptr<StructuredLog::Value>(visited));
    }
    if (!mRedirectUrl.empty())
        pairs.emplace_back("redirectUrl", mRedirectUrl.c_str());
    for (auto& pair : extra)
        pairs.push_back(std::move(pair));
    return StructuredLog::LogEntry(message, std::move(pairs)).toString();
}

} // namespace network
