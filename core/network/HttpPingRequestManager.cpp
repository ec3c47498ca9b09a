#include "core/network/HttpPingRequestManager.h"

#include "core/network/HttpRequestManager.h"
#include "core/network/MicroServices.h"
#include "core/network/TlsVerification.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/http_client.h>

#include <algorithm>

namespace network {

namespace {
constexpr int32_t kNoClient = -1;
constexpr int32_t kStandardException = 65534;
constexpr int32_t kOtherException = 65533;
} // namespace

HttpPingRequestManager::HttpPingRequestManager(const std::shared_ptr<MicroServices>& microServices,
    const std::string& version, const std::shared_ptr<ITimerManager>& timerManager)
    : mMicroServices(microServices)
    , mVersion(version)
    , mTimerManager(timerManager)
{
}

HttpPingRequestManager::~HttpPingRequestManager()
{
    mShuttingDown.exchange(true);
    std::map<uint64_t, std::unique_ptr<teliq::TimerImpl>> timers;
    {
        std::lock_guard lock(mMutex);
        if (!mOutstanding.empty()) {
            TELIQ_LOG(Debug, "Cancelling " + std::to_string(mOutstanding.size()) + " outstanding http request(s)");
            for (auto& source : mOutstanding)
                source->cancel();
            mOutstanding.clear();
        }
        timers.swap(mRetryTimers);
    }
}

bool HttpPingRequestManager::isReachableStatus(int32_t status)
{
    static const int32_t reachable[]
        = {200, 201, 202, 204, 205, 400, 401, 403, 404, 405, 406, 500, 501, 502, 503, 504, 505};
    return std::find(std::begin(reachable), std::end(reachable), status) != std::end(reachable);
}

void HttpPingRequestManager::overridePingTimeout(const int32_t& seconds)
{
    mPingTimeout = seconds;
}

void HttpPingRequestManager::httpPingRestRequest(const std::string& url, const std::string& proxy,
    std::function<bool()> retryCheck, std::function<void(const PingResult&)> resultHandler, const bool& useAddressAsIs)
{
    if (mShuttingDown)
        return;
    const MicroService service = mMicroServices ? mMicroServices->getMicroServiceFromUrl(url) : Unknown;
    std::string pingUrl;
    if (useAddressAsIs)
        pingUrl = url;
    else if (service != Unknown)
        pingUrl = mMicroServices->getEndpointPingUrl(service, url);
    else
        pingUrl = getBaseFromUrl(url);

    std::weak_ptr<HttpPingRequestManager> weak = weak_from_this();
    auto run = [weak, service, retryCheck, resultHandler](const Client& client) {
        if (auto self = weak.lock())
            self->_httpPingRetry(service, client, retryCheck, resultHandler);
    };
    if (mShuttingDown)
        return;
    if (pingUrl.empty()) {
        run(nullptr);
        return;
    }

    Client client;
    try {
        web::http::client::http_client_config config;
        config.set_timeout(std::chrono::seconds(mPingTimeout.load()));
        if (!proxy.empty()) {
            TELIQ_LOG(
                Debug, "Setting custom proxy: " + proxy + ", on the http ping config for the address: " + pingUrl);
            config.set_proxy(web::web_proxy(web::uri(proxy)));
        }
        // The system's trust store (and a configured CA file); pinning does not apply to pings.
        configureTls(config, hostOf(pingUrl), nullptr);
        client = std::make_shared<web::http::client::http_client>(web::uri(pingUrl), config);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, "Failed to create http ping client for " + pingUrl + ", error code: " + e.what());
    } catch (...) {
        TELIQ_LOG(Error, "Failed to create http ping client for " + pingUrl);
    }
    run(client);
}

void HttpPingRequestManager::_httpPingRetry(
    MicroService service, const Client& client, const std::function<bool()>& retryCheck, const Handler& resultHandler)
{
    if (mShuttingDown)
        return;
    if (!client) {
        resultHandler(PingResult{true, false, kNoClient});
        return;
    }
    std::weak_ptr<HttpPingRequestManager> weak = weak_from_this();
    _httpPingRequest(service, client, [weak, service, client, retryCheck, resultHandler](const PingResult& result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (result.error || !result.reachable) {
            if (retryCheck && retryCheck()) {
                self->scheduleRetry(service, client, retryCheck, resultHandler);
                return;
            }
        }
        resultHandler(result);
    });
}

void HttpPingRequestManager::scheduleRetry(
    MicroService service, const Client& client, const std::function<bool()>& retryCheck, const Handler& resultHandler)
{
    auto timers = mTimerManager.lock();
    if (!timers || mRetryPause.count() <= 0) {
        _httpPingRetry(service, client, retryCheck, resultHandler);
        return;
    }
    std::weak_ptr<HttpPingRequestManager> weak = weak_from_this();
    std::lock_guard lock(mMutex);
    if (mShuttingDown)
        return;
    const uint64_t id = ++mNextRetryId;
    mRetryTimers[id] = timers->createOneShotTimer(
        static_cast<uint64_t>(mRetryPause.count()), [weak, id, service, client, retryCheck, resultHandler] {
            auto self = weak.lock();
            if (!self)
                return;
            std::unique_ptr<teliq::TimerImpl> done;
            {
                std::lock_guard lock(self->mMutex);
                auto found = self->mRetryTimers.find(id);
                if (found != self->mRetryTimers.end()) {
                    done = std::move(found->second);
                    self->mRetryTimers.erase(found);
                }
            }
            self->_httpPingRetry(service, client, retryCheck, resultHandler);
        });
}

void HttpPingRequestManager::_httpPingRequest(MicroService service, const Client& client, const Handler& handler)
{
    if (mShuttingDown)
        return;
    auto source = std::make_shared<pplx::cancellation_token_source>();
    {
        std::lock_guard lock(mMutex);
        mOutstanding.push_back(source);
    }
    std::weak_ptr<HttpPingRequestManager> weak = weak_from_this();
    try {
        web::http::http_request request(web::http::methods::GET);
        request.set_request_uri(service != Unknown ? "ping" : "");
        request.headers().add("User-Agent", "teliqmac/" + mVersion);
        client->request(request, source->get_token())
            .then([weak, handler, source](pplx::task<web::http::http_response> task) {
                auto self = weak.lock();
                if (!self) {
                    observeTask(task);
                    return;
                }
                {
                    std::lock_guard lock(self->mMutex);
                    self->mOutstanding.remove(source);
                }
                PingResult result;
                try {
                    const int32_t status = task.get().status_code();
                    result = PingResult{false, isReachableStatus(status), status};
                } catch (const web::http::http_exception& e) {
                    if (self->mShuttingDown) {
                        TELIQ_LOG(Error, "HTTP ping request: operation cancellation during shutdown");
                        return;
                    }
                    TELIQ_LOG(Debug,
                        std::string("HTTP ping request: failed to create HTTP ping request: exception") + e.what()
                            + ", error code:" + std::to_string(e.error_code().value()));
                    result = PingResult{true, false, e.error_code().value()};
                } catch (...) {
                    TELIQ_LOG(Warn, "HTTP ping request: failed to create HTTP ping client");
                    result = PingResult{true, false, kOtherException};
                }
                handler(result);
            })
            .then([](pplx::task<void> done) { observeTask(done); });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("HTTP ping request: failed to create HTTP ping client: ") + e.what());
        handler(PingResult{true, false, kStandardException});
    } catch (...) {
        TELIQ_LOG(Warn, "HTTP ping request: failed to create HTTP ping client");
        handler(PingResult{true, false, kOtherException});
    }
}

} // namespace network
