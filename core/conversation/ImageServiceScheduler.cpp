// The image service's scheduler of server requests: at most 10 under way
// (13 with single thumbnails), waiting items batched up to 50, items parked
// while the event channel is down, and requests failed after 3 minutes.
#include "core/conversation/ImageService.h"

#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace {

void assertion(const char* function, int line, const std::string& expression)
{
    teliq::reportAssertion(__FILE__, line, function, expression, std::string());
}

#define IMAGE_ASSERT(condition, text)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            assertion(__func__, __LINE__, text);                                                                       \
    } while (0)

std::string describe(const WorkItem& item, const teliq::guid& requestId)
{
    return "(" + item.id.toTeliqString() + ", req_id: " + requestId.toTeliqString()
        + ") size: " + model::toString(item.size);
}

// The key of a request named by its items.
ImageService::ImageLookUpKey requestKeyOf(const std::vector<WorkItem>& items)
{
    if (items.size() == 1)
        return {items.front().id, items.front().size};
    return {teliq::guid::generateGuid(), model::ImageSize::Small};
}

} // namespace

std::string WorkItem::formattedTime(int64_t ms) const
{
    if (ms < 1)
        return {};
    const std::string zulu = TimeUtils::fromUnixEpochToZulu(ms);
    const auto t = zulu.find('T');
    if (t == std::string::npos || zulu.size() < t + 2)
        return {};
    return zulu.substr(t + 1, zulu.size() - t - 2);
}

size_t ImageService::expireOverdueRequests()
{
    // The timer and a new request may scan at once; one scan at a time keeps
    // an expired request from being failed twice. A scan started from a
    // callback of the running one leaves the work to it.
    std::unique_lock<std::mutex> scanning(mExpiryScanMutex, std::try_to_lock);
    if (!scanning.owns_lock())
        return 0;
    std::map<ImageLookUpKey, ImageRequestInfo> expired;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        const int64_t now = getCurrentTime();
        for (const auto& [key, request] : mPendingRequests) {
            if (request.expirationTime < now)
                expired.emplace(key, request);
        }
    }
    if (expired.empty())
        return 0;
    sendCorruptStateTelemetry(expired.size());
    for (const auto& [key, request] : expired) {
        TELIQ_LOG(Warn, "Cleaning up expired request with id: " + key.id.toTeliqString());
        notifyItemsFailure(request.items, true);
        finaliseAndProcessNextWorkItems(key.id, key.size);
    }
    return expired.size();
}

void ImageService::getImageAsyncFromServer(const std::vector<WorkItem>& items)
{
    expireOverdueRequests();
    if (items.empty())
        return;
    ImageLookUpKey key;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        key = requestKeyOf(items);
        started = _insertItem(items, key.id);
    }
    if (!started)
        return;
    IMAGE_ASSERT(!key.id.isNull(), "!workItemKey.isNull()");
    startServerFetch(key.id, items);
}

bool ImageService::_insertItem(const std::vector<WorkItem>& items, const teliq::guid& requestId)
{
    if (!mCoreFramework.get_shared()->isHalcynConnected()) {
        for (const auto& item : items) {
            if (mOfflineCache.insert({item.id, item.size}).second)
                mOfflineQueue.push_front(item);
        }
        return false;
    }
    const model::ImageSize requestSize = items.size() == 1 ? items.front().size : model::ImageSize::Small;
    if (mPendingCache.count({requestId, requestSize}) > 0 || mHoldingCache.count({requestId, requestSize}) > 0)
        return false;
    const bool singleThumbnail = items.size() == 1 && items.front().type == ImageType::THUMBNAIL;
    const size_t limit
        = singleThumbnail ? MaxNumberOfPendingRequests + ThumbnailsOverflowSlots : MaxNumberOfPendingRequests;
    if (mPendingRequests.size() < limit) {
        TELIQ_LOG(
            Debug, "Proceeding with request with id " + requestId.toTeliqString() + " to the server fetching flow.");
        bool registered = false;
        for (const auto& item : items) {
            if (mPendingCache.count({item.id, item.size}) > 0) {
                IMAGE_ASSERT(mPendingRequests.find({item.id, requestSize}) != mPendingRequests.end(),
                    "mPendingRequests.find({ item.id, imgSize }) != mPendingRequests.end()");
                TELIQ_LOG(Info,
                    "Ignoring item with id " + describe(item, requestId) + " as it is already in the pending queue.");
                continue;
            }
            WorkItem copy = item;
            copy.serverFlowTime = TimeUtils::getNowUTC();
            auto& request = mPendingRequests[{requestId, requestSize}];
            request.items.push_back(std::move(copy));
            request.expirationTime = generateExpirationTimeForItem();
            mPendingCache.insert({item.id, item.size});
            registered = true;
            TELIQ_LOG(Debug,
                "Putting item with id " + describe(item, requestId) + " to the pending queue of the server items.");
            IMAGE_ASSERT(mHoldingCache.find({item.id, item.size}) == mHoldingCache.end(),
                "mHoldingCache.find({ newItem.id, newItem.size }) == mHoldingCache.end()");
        }
        IMAGE_ASSERT(
            mPendingCache.size() >= mPendingRequests.size(), "mPendingCache.size() >= mPendingRequests.size()");
        return registered;
    }
    for (const auto& item : items) {
        if (mHoldingCache.count({item.id, item.size}) > 0) {
            TELIQ_LOG(
                Info, "Avoiding putting " + describe(item, requestId) + " to holding cache as it is already there.");
            continue;
        }
        TELIQ_LOG(
            Debug, "Putting item with id " + describe(item, requestId) + " to the holding cache of waiting items.");
        if (item.type == ImageType::THUMBNAIL)
            mHoldingQueue.push_front(item);
        else
            mHoldingQueue.push_back(item);
        mHoldingCache.insert({item.id, item.size});
        IMAGE_ASSERT(mHoldingCache.size() >= mHoldingQueue.size(), "mHoldingCache.size() >= mHoldingQueue.size()");
    }
    return false;
}

std::vector<WorkItem> ImageService::_getNewWorkItems()
{
    const size_t n = std::min(mHoldingQueue.size(), MaxItemsPerBatch);
    std::vector<WorkItem> batch;
    batch.reserve(n);
    TELIQ_LOG(Debug, "Fetching at most " + std::to_string(n) + " items from the holding queue.");
    IMAGE_ASSERT(!mHoldingQueue.empty(), "!mHoldingQueue.empty()");
    for (size_t i = 0; i < n; ++i) {
        const bool fromBack = mHoldingQueue.back().type == ImageType::THUMBNAIL;
        const WorkItem& candidate = fromBack ? mHoldingQueue.back() : mHoldingQueue.front();
        if (candidate.message && !batch.empty())
            break;
        WorkItem taken = candidate;
        if (fromBack)
            mHoldingQueue.pop_back();
        else
            mHoldingQueue.pop_front();
        mHoldingCache.erase({taken.id, taken.size});
        IMAGE_ASSERT(mPendingCache.find({taken.id, taken.size}) == mPendingCache.end(),
            "mPendingCache.find({ newItem.id, newItem.size }) == mPendingCache.end()");
        IMAGE_ASSERT(mPendingRequests.find({taken.id, taken.size}) == mPendingRequests.end(),
            "mPendingRequests.find({ newItem.id, newItem.size }) == mPendingRequests.end()");
        const bool single = static_cast<bool>(taken.message);
        batch.push_back(std::move(taken));
        if (single)
            break;
    }
    IMAGE_ASSERT(!batch.empty(), "!newItems.empty()");
    TELIQ_LOG(Debug, "Created a batch of " + std::to_string(batch.size()) + " new work items");
    return batch;
}

void ImageService::finaliseAndProcessNextWorkItems(const teliq::guid& requestId, model::ImageSize size)
{
    std::vector<WorkItem> batch;
    ImageLookUpKey key;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        _removeItemFromPending(requestId, size);
        if (mHoldingQueue.empty())
            return;
        IMAGE_ASSERT(mPendingRequests.size() < MaxNumberOfPendingRequests + ThumbnailsOverflowSlots,
            "mPendingRequests.size() < MaxNumberOfPendingRequests + ThumbnailsOverflowSlots");
        batch = _getNewWorkItems();
        if (batch.empty())
            return;
        key = requestKeyOf(batch);
        started = _insertItem(batch, key.id);
    }
    if (!started)
        return;
    IMAGE_ASSERT(!key.id.isNull(), "!newWorkItemKey.isNull()");
    startServerFetch(key.id, batch);
}

void ImageService::_removeItemFromPending(const teliq::guid& requestId, model::ImageSize size)
{
    const size_t sizeBefore = mPendingRequests.size();
    IMAGE_ASSERT(sizeBefore <= MaxNumberOfPendingRequests + ThumbnailsOverflowSlots,
        "mPendingRequests.size() <= MaxNumberOfPendingRequests + ThumbnailsOverflowSlots");
    IMAGE_ASSERT(sizeBefore >= MaxNumberOfPendingRequests || mHoldingCache.empty(),
        "mPendingRequests.size() >= MaxNumberOfPendingRequests || mHoldingCache.empty()");
    const size_t cacheSizeBefore = mPendingCache.size();
    auto found = mPendingRequests.find({requestId, size});
    IMAGE_ASSERT(found != mPendingRequests.end(), "iterator != mPendingRequests.end()");
    IMAGE_ASSERT(mHoldingCache.find({requestId, size}) == mHoldingCache.end(),
        "mHoldingCache.find({ requestId, imgSize }) == mHoldingCache.end()");
    if (found == mPendingRequests.end())
        return;
    const size_t itemsSize = found->second.items.size();
    IMAGE_ASSERT(itemsSize > 0, "itemsSize > 0");
    size_t removed = 0;
    for (const auto& item : found->second.items) {
        removed += mPendingCache.erase({item.id, item.size});
        const int64_t now = TimeUtils::getNowUTC();
        TELIQ_LOG(Debug,
            "Item id " + describe(item, requestId)
                + " complete, time to go to server: " + item.formattedTime(item.serverFlowTime - item.creationTime)
                + ", time to download: " + item.formattedTime(now - item.serverFlowTime));
    }
    TELIQ_LOG(Debug, "Request with id " + requestId.toTeliqString() + " completed, removing from the server queue.");
    mPendingRequests.erase(found);
    IMAGE_ASSERT(mPendingRequests.size() == sizeBefore - 1, "mPendingRequests.size() == sizeBefore - 1");
    IMAGE_ASSERT(
        mPendingCache.size() == cacheSizeBefore - itemsSize, "mPendingCache.size() == (cacheSizeBefore - itemsSize)");
    IMAGE_ASSERT(mPendingRequests.size() <= mPendingCache.size(), "mPendingRequests.size() <= mPendingCache.size()");
    (void)removed;
}

void ImageService::notifyItemsFailure(const std::vector<WorkItem>& items, bool expired)
{
    for (const auto& item : items) {
        const int64_t now = TimeUtils::getNowUTC();
        TELIQ_LOG(Warn,
            "Item with id: " + item.id.toTeliqString() + (expired ? "expired" : "failed")
                + ", removing from the queue. Time to enter server flow: "
                + item.formattedTime(item.serverFlowTime - item.creationTime) + ", time in the server flow "
                + item.formattedTime(now - item.serverFlowTime));
        notify(item.func, nullptr);
    }
}

bool ImageService::isStillValid(const teliq::guid& requestId, model::ImageSize size)
{
    std::lock_guard<std::mutex> lock(mWorkItemsMutex);
    return mPendingRequests.count({requestId, size}) > 0;
}

size_t ImageService::pendingRequestCount()
{
    std::lock_guard<std::mutex> lock(mWorkItemsMutex);
    return mPendingRequests.size();
}

size_t ImageService::holdingCount()
{
    std::lock_guard<std::mutex> lock(mWorkItemsMutex);
    return mHoldingQueue.size();
}

size_t ImageService::offlineCount()
{
    std::lock_guard<std::mutex> lock(mWorkItemsMutex);
    return mOfflineQueue.size();
}

namespace {

struct ServerFetch {
    std::weak_ptr<ImageService> service;
    teliq::guid requestId;
    std::vector<WorkItem> items;
};

// The fetches started on this thread while an outer start is still running.
thread_local std::deque<ServerFetch>* tNestedFetches = nullptr;

} // namespace

void ImageService::startServerFetch(const teliq::guid& requestId, const std::vector<WorkItem>& items)
{
    // A fetch that ends at once (a refused address, a missing key) frees its
    // slot and starts the next batch from inside this call; handing that on
    // to the outermost call keeps the stack flat however many items wait.
    if (tNestedFetches) {
        tNestedFetches->push_back({weak_from_this(), requestId, items});
        return;
    }
    std::deque<ServerFetch> fetches;
    fetches.push_back({weak_from_this(), requestId, items});
    tNestedFetches = &fetches;
    while (!fetches.empty()) {
        ServerFetch next = std::move(fetches.front());
        fetches.pop_front();
        auto service = next.service.lock();
        if (!service)
            continue;
        try {
            service->processServerSideFetch(next.requestId, next.items);
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, std::string("Server fetch failed: ") + e.what());
        } catch (...) {
            TELIQ_LOG(Error, "Server fetch failed");
        }
    }
    tNestedFetches = nullptr;
}
