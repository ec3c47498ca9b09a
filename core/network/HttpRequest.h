// One REST request in flight with everything needed to try it again: the
// caller's request, the addresses still to try and those already tried, a
// redirect target and the counters that bound the retries. The HTTP client
// makes one per call and a fresh copy for every further attempt.
#pragma once

#include "core/runtime/RestRequest.h"
#include "core/runtime/StructuredLog.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace network {

class MicroServices;

class HttpRequest {
public:
    // Without a tracking id in the request, one is made with
    // generateTrackingId(isIntegrationTest).
    HttpRequest(
        bool isIntegrationTest, const std::shared_ptr<MicroServices>& microServices, const RestRequest& restRequest);
    HttpRequest(const HttpRequest&) = default;
    HttpRequest& operator=(const HttpRequest&) = default;
    ~HttpRequest() = default;

    // The base address of the current attempt; empty when none is left.
    std::string getBaseUri() const;
    // "GET", "POST", "HEAD", "PUT", "DELETE", "PATCH"; any other kind is sent as GET.
    std::string getCasablancaMethod() const;
    // Whether the failed attempt may be retried; isClientError: it failed
    // without an HTTP response.
    bool shouldRetry(bool isClientError) const;
    // Seconds to wait before the next attempt, with a random part.
    int64_t getReconnectSleepTime() const;
    // The record of the next attempt; this one is left unchanged.
    HttpRequest buildRetry(bool tokenRefreshed, bool keepEndpoint) const;
    // The next attempt (of this copy) goes to the redirect target.
    void redirect(const std::string& url);
    // One structured-log line describing the request.
    std::string toString(const std::string& message, std::vector<StructuredLog::KeyValue> extra = {}) const;

    std::shared_ptr<MicroServices> mMicroServices;
    RestRequest mRestRequest;
    uint32_t mRetryCount = 0;
    uint32_t mTotalRetryCount = 0;
    bool mTokenRefreshed = false;
    uint32_t SameUrlRetryCount = 3;
    std::vector<int32_t> ReconnectionWaitTimes{2, 5, 10, 20};
    uint32_t MaxTotalRetryCount = 5;
    std::deque<std::string> mUrlsToTry;
    std::string mDefaultUrl;
    std::string mCurrentUrl;
    std::string mRedirectUrl;
    std::vector<std::string> mVisitedUrls;
};

} // namespace network
