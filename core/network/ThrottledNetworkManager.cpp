#include "core/network/ThrottledNetworkManager.h"

#include "core/network/HttpRequestManager.h"
#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"

#include <algorithm>

namespace network {

namespace {

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        TimeUtils::overrideable::g_getSteadyClockNowFunc().time_since_epoch())
        .count();
}

std::shared_ptr<INetworkManager> lockFront(const teliq::handle<INetworkManager>& front)
{
    return std::weak_ptr<INetworkManager>(front).lock();
}

} // namespace

ThrottledNetworkManagerImpl::ThrottledNetworkManagerImpl(
    std::vector<std::chrono::seconds> waits, teliq::handle<INetworkManager> networkFront)
    : mWaits(std::move(waits))
    , mNetworkFront(std::move(networkFront))
{
}

std::vector<ThrottledNetworkManagerImpl::RequestInfo>::iterator ThrottledNetworkManagerImpl::getSinner(
    const std::string& address)
{
    return std::find_if(
        mSinners.begin(), mSinners.end(), [&address](const RequestInfo& info) { return info.address == address; });
}

bool ThrottledNetworkManagerImpl::isSinnerAllowed(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mListMutex);
    auto sinner = getSinner(address);
    if (sinner == mSinners.end())
        return true;
    int64_t wait = 0;
    if (!mWaits.empty()) {
        const auto index = std::min<uint64_t>(sinner->failureCount, mWaits.size() - 1);
        wait = static_cast<int64_t>(mWaits[index].count()) * 1000000000;
    }
    return steadyNow() - sinner->lastFailure >= wait;
}

void ThrottledNetworkManagerImpl::addToSinnersList(const std::string& address)
{
    {
        std::lock_guard<std::mutex> lock(mListMutex);
        const int64_t now = steadyNow();
        auto sinner = getSinner(address);
        if (sinner != mSinners.end()) {
            sinner->lastFailure = now;
            ++sinner->failureCount;
        } else {
            mSinners.push_back(RequestInfo{address, now, 0});
        }
    }
    TELIQ_LOG(Debug, "Add the URL to a sinners list. URL : " + redactUrl(address));
}

void ThrottledNetworkManagerImpl::removeFromSinnersList(const std::string& address)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(mListMutex);
        const auto before = mSinners.size();
        mSinners.erase(std::remove_if(mSinners.begin(), mSinners.end(),
                           [&address](const RequestInfo& info) { return info.address == address; }),
            mSinners.end());
        removed = mSinners.size() != before;
    }
    if (removed)
        TELIQ_LOG(Debug, "Remove URL from a sinners list. URL : " + redactUrl(address));
}

std::shared_ptr<ThrottledNetworkManager> ThrottledNetworkManager::createInstance(
    const std::vector<std::chrono::seconds>& waits, const teliq::handle<INetworkManager>& networkFront)
{
    if (!lockFront(networkFront))
        return nullptr;
    return std::make_shared<ThrottledNetworkManager>(
        std::make_shared<ThrottledNetworkManagerImpl>(waits, networkFront));
}

ThrottledNetworkManager::ThrottledNetworkManager(std::shared_ptr<ThrottledNetworkManagerImpl> impl)
    : mImpl(std::move(impl))
{
}

void ThrottledNetworkManager::httpRestRequest(
    const RestRequest& request, const std::function<void(const RestResponse&)>& callback)
{
    auto front = lockFront(mImpl->mNetworkFront);
    const std::string key = request.url + "/" + request.action;
    if (!front || !mImpl->isSinnerAllowed(key)) {
        TELIQ_LOG(Debug, "Url is on the sinners list. Request ignored. URL: " + redactUrl(key));
        callback(RestResponse::retryErrorWithStatus(static_cast<uint16_t>(kThrottledErrorCode),
            "Request ignored: the address keeps failing", true, request.trackingId));
        return;
    }
    std::weak_ptr<ThrottledNetworkManagerImpl> weakImpl = mImpl;
    front->httpRestRequest(request, [weakImpl, key, callback](const RestResponse& response) {
        auto impl = weakImpl.lock();
        if (!impl)
            return;
        if (!response.isClientError()) {
            if (response.errorHappened())
                impl->addToSinnersList(key);
            else
                impl->removeFromSinnersList(key);
        }
        callback(response);
    });
}

void ThrottledNetworkManager::uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback)
{
    auto front = lockFront(mImpl->mNetworkFront);
    const std::string key = request.remoteUri;
    if (!front || !mImpl->isSinnerAllowed(key)) {
        TELIQ_LOG(Debug, "Url is on the sinners list. Request ignored. URL: " + redactUrl(key));
        callback(0, true, teliq::Result::FailedResultClientError(kThrottledErrorCode));
        return;
    }
    std::weak_ptr<ThrottledNetworkManagerImpl> weakImpl = mImpl;
    front->uploadContentFromMemory(
        request, [weakImpl, key, callback](int percent, bool finished, const teliq::Result& result) {
            auto impl = weakImpl.lock();
            if (!impl)
                return;
            if (!result.isClientError) {
                if (result.errorCode != 0)
                    impl->addToSinnersList(key);
                else
                    impl->removeFromSinnersList(key);
            }
            callback(percent, finished, result);
        });
}

void ThrottledNetworkManager::downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback)
{
    auto front = lockFront(mImpl->mNetworkFront);
    const std::string key = request.remoteUri;
    if (!front || !mImpl->isSinnerAllowed(key)) {
        TELIQ_LOG(Debug, "Url is on the sinners list. Request ignored. URL: " + redactUrl(key));
        callback(0, teliq::NamedBool<teliq::FinishedBoolTag>(true), {}, {},
            teliq::Result::FailedResultClientError(kThrottledErrorCode));
        return;
    }
    std::weak_ptr<ThrottledNetworkManagerImpl> weakImpl = mImpl;
    front->downloadContentToMemory(request,
        [weakImpl, key, callback](int progress, teliq::NamedBool<teliq::FinishedBoolTag> finished,
            const std::vector<unsigned char>& data, const std::string& cdnId, const teliq::Result& result) {
            auto impl = weakImpl.lock();
            if (!impl)
                return;
            if (!result.isClientError) {
                if (result.errorCode != 0)
                    impl->addToSinnersList(key);
                else
                    impl->removeFromSinnersList(key);
            }
            callback(progress, finished, data, cdnId, result);
        });
}

} // namespace network
