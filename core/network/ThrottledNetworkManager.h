// Drops requests to addresses that keep failing, for a growing wait after
// each failure; a success forgives the address. Used by the image service for
// its avatar and image traffic.
#pragma once

#include "core/network/IHttpRequestManager.h"
#include "core/runtime/Handle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace network {

class INetworkManager;

// The client-side code of a request that the throttle dropped.
constexpr int32_t kThrottledErrorCode = 1512;

class ThrottledNetworkManagerImpl : public std::enable_shared_from_this<ThrottledNetworkManagerImpl> {
public:
    struct RequestInfo {
        std::string address;
        // Steady clock, nanoseconds.
        int64_t lastFailure = 0;
        uint64_t failureCount = 0;
    };

    ThrottledNetworkManagerImpl(std::vector<std::chrono::seconds> waits, teliq::handle<INetworkManager> networkFront);

    bool isSinnerAllowed(const std::string& address);
    void addToSinnersList(const std::string& address);
    void removeFromSinnersList(const std::string& address);
    std::vector<RequestInfo>::iterator getSinner(const std::string& address);

    std::vector<RequestInfo> mSinners;
    std::mutex mListMutex;
    std::vector<std::chrono::seconds> mWaits;
    teliq::handle<INetworkManager> mNetworkFront;
};

class ThrottledNetworkManager : public std::enable_shared_from_this<ThrottledNetworkManager> {
public:
    // Empty when the handle is empty or already expired.
    static std::shared_ptr<ThrottledNetworkManager> createInstance(
        const std::vector<std::chrono::seconds>& waits, const teliq::handle<INetworkManager>& networkFront);

    // A dropped request is answered at once with a client-side failure
    // (kThrottledErrorCode), so that every caller hears back once.
    void httpRestRequest(const RestRequest& request, const std::function<void(const RestResponse&)>& callback);
    void uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback);
    void downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback);

    explicit ThrottledNetworkManager(std::shared_ptr<ThrottledNetworkManagerImpl> impl);

private:
    std::shared_ptr<ThrottledNetworkManagerImpl> mImpl;
};

} // namespace network
