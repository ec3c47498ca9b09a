// Can a service be reached at an address, directly or through a given proxy?
// Sends a plain GET to the service's ping address over a client made for that
// one ping, classifies the reply, tries again (after a pause) while the
// caller's check allows, and hands one result to the caller. Pings still out
// are cancelled when the object is destroyed.
#pragma once

#include "core/network/IHttpPingRequestManager.h"
#include "core/runtime/MicroService.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ITimerManager;

namespace teliq {
class TimerImpl;
}
namespace pplx {
class cancellation_token_source;
}
namespace web::http::client {
class http_client;
}

namespace network {

class MicroServices;

class HttpPingRequestManager : public IHttpPingRequestManager,
                               public std::enable_shared_from_this<HttpPingRequestManager> {
public:
    // Without a timer manager a retry follows at once.
    HttpPingRequestManager(const std::shared_ptr<MicroServices>& microServices, const std::string& version,
        const std::shared_ptr<ITimerManager>& timerManager = nullptr);
    ~HttpPingRequestManager() override;

    void httpPingRestRequest(const std::string& url, const std::string& proxy, std::function<bool()> retryCheck,
        std::function<void(const PingResult&)> resultHandler, const bool& useAddressAsIs) override;
    void overridePingTimeout(const int32_t& seconds) override;

    // True for the statuses that show that the service itself answered.
    static bool isReachableStatus(int32_t status);

    // Pause before each further attempt.
    std::chrono::milliseconds mRetryPause{1000};

private:
    using Client = std::shared_ptr<web::http::client::http_client>;
    using Handler = std::function<void(const PingResult&)>;

    void _httpPingRetry(MicroService service, const Client& client, const std::function<bool()>& retryCheck,
        const Handler& resultHandler);
    void _httpPingRequest(MicroService service, const Client& client, const Handler& handler);
    void scheduleRetry(MicroService service, const Client& client, const std::function<bool()>& retryCheck,
        const Handler& resultHandler);

    std::mutex mMutex;
    std::list<std::shared_ptr<pplx::cancellation_token_source>> mOutstanding;
    std::shared_ptr<MicroServices> mMicroServices;
    std::atomic<bool> mShuttingDown{false};
    std::string mVersion;
    std::atomic<int32_t> mPingTimeout{240};
    std::weak_ptr<ITimerManager> mTimerManager;
    uint64_t mNextRetryId = 0;
    std::map<uint64_t, std::unique_ptr<teliq::TimerImpl>> mRetryTimers;
};

} // namespace network
