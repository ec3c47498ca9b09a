// Avatar batches: one address request for the whole batch, then a download
// of every avatar whose address changed. The batch frees its scheduler slot
// when its last download ends or its time is up, without holding a thread
// while it waits.
#include "core/conversation/ImageService.h"

#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

#include <atomic>

namespace {

constexpr int64_t kAvatarLifetimeMs = 14400000;
constexpr int32_t kAvatarSpreadMs = 3600000;

} // namespace

struct ImageService::AvatarBatch {
    teliq::guid requestId;
    model::ImageSize requestSize = model::ImageSize::Small;
    // Items still to end, plus one while the batch is still being started.
    std::atomic<size_t> remaining{0};
    std::atomic<bool> finalised{false};
    std::mutex timerMutex;
    std::unique_ptr<teliq::TimerImpl> timer;

    // True for the call that brought the count to zero.
    bool countDown() { return remaining.fetch_sub(1) == 1; }
};

int64_t ImageService::avatarExpirationTime()
{
    return getCurrentTime() + kAvatarLifetimeMs + teliq::overrideable::g_randFunc(1, kAvatarSpreadMs, true);
}

void ImageService::processServerSideFetch(const teliq::guid& requestId, const std::vector<WorkItem>& items)
{
    TELIQ_ASSERT(mCoreFramework.get_shared()->isHalcynConnected());
    TELIQ_ASSERT(!items.empty());
    TELIQ_ASSERT(!requestId.isNull());
    if (items.empty())
        return;
    if (items.size() == 1 && items.front().message) {
        const auto& item = items.front();
        fetchThumbnailAsynchronously(item.message, item.conversationId, item.contentIndex, item.func);
        return;
    }
    fetchAvatarUrlsAsynchronously(requestId, items);
}

void ImageService::fetchAvatarUrlsAsynchronously(const teliq::guid& requestId, const std::vector<WorkItem>& items)
{
    TELIQ_LOG(Debug, "Trying to fetch avatar URLs for request: " + requestId.toTeliqString());
    std::vector<transport::AvatarWithSize> wanted;
    wanted.reserve(items.size());
    for (const auto& item : items)
        wanted.push_back({item.id, getAvatarSize(item.size), std::string(), false});
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    getImageAdapter()->getAvatarUrls(
        wanted, [weakSelf, requestId, items](int status, const std::vector<transport::AvatarWithSize>& found) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (status == 0) {
                self->fetchAvatarsAsynchronouslyBasedOnUrls(requestId, items, found);
                return;
            }
            self->notifyItemsFailure(items, false);
            const model::ImageSize size = items.size() == 1 ? items.front().size : model::ImageSize::Small;
            if (self->isStillValid(requestId, size))
                self->finaliseAndProcessNextWorkItems(requestId, size);
            else
                TELIQ_LOG(Info,
                    "Received a delayed response for avatar urls with request id: " + requestId.toTeliqString()
                        + ", no longer valid, ignoring.");
        });
}

void ImageService::fetchAvatarsAsynchronouslyBasedOnUrls(const teliq::guid& requestId,
    const std::vector<WorkItem>& items, const std::vector<transport::AvatarWithSize>& found)
{
    auto batch = std::make_shared<AvatarBatch>();
    batch->requestId = requestId;
    batch->requestSize = items.size() == 1 ? items.front().size : model::ImageSize::Small;
    batch->remaining = items.size() + 1;
    std::weak_ptr<ImageService> weakSelf = shared_from_this();

    for (const auto& item : items) {
        TELIQ_ASSERT(item.func);
        TELIQ_ASSERT(!item.id.isNull());
        const transport::AvatarWithSize* entry = nullptr;
        for (const auto& candidate : found) {
            if (candidate.uuid == item.id) {
                entry = &candidate;
                break;
            }
        }
        if (!entry) {
            TELIQ_LOG(Warn,
                "Asked for a URL for id " + item.id.toTeliqString() + ", but got no response for it from the server");
            batch->countDown();
            continue;
        }
        if (entry->url.empty()) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "!avatarUrl.empty()", std::string());
            batch->countDown();
            continue;
        }
        const std::string url = entry->url;
        const bool isDefault = entry->defaultAvatar;
        auto cached = mImageModel->fetchImageFromMemory(item.id, ImageType::AVATAR, item.size);
        if (cached && cached->url == url) {
            TELIQ_LOG(Debug,
                "Avatar has not changed on server, skipping downloading it again, item: " + item.id.toTeliqString()
                    + ", req_id: " + requestId.toTeliqString() + ") size: " + model::toString(item.size));
            mImageModel->storeAvatarImage(item.id, item.size,
                std::make_shared<model::Image>(cached->rawImageData, avatarExpirationTime(), url, isDefault));
            batch->countDown();
            continue;
        }

        auto telemetry = telemetryService();
        const teliq::guid transferId
            = FileTransferUtils::initiateTelemetryRecord(telemetry, "avatar", "client_file_download");
        auto buffer = std::make_shared<std::vector<uint8_t>>();
        // Reports after the first failure or the last chunk are ignored, so
        // an item ends once.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto onReport = [weakSelf, batch, item, url, isDefault, transferId, buffer, ended, telemetry](int progress,
                            teliq::NamedBool<teliq::FinishedBoolTag> finished, const std::vector<unsigned char>& chunk,
                            const std::string&, const teliq::Result& result, FileTransferUtils::Samples samples) {
            auto self = weakSelf.lock();
            if (!self || ended->load())
                return;
            std::shared_ptr<model::Image> image;
            // The error flag alone makes a failure, whatever the code says.
            if (result.errorHappened() || result.errorCode != 0) {
                ended->store(true);
                TELIQ_LOG(Error, "Error during downloading avatar image: " + std::to_string(result.errorCode));
                const uint64_t size = progress < 1 ? 0 : buffer->size() / static_cast<uint64_t>(progress) * 100;
                FileTransferUtils::reportDataTransferTelemetry(telemetry, {1, size, transferId, std::move(samples)});
            } else {
                buffer->insert(buffer->end(), chunk.begin(), chunk.end());
                if (!finished)
                    return;
                ended->store(true);
                TELIQ_LOG(
                    Debug, "Finished downloading avatar image, size downloaded was: " + std::to_string(buffer->size()));
                image = std::make_shared<model::Image>(*buffer, self->avatarExpirationTime(), url, isDefault);
                self->mImageModel->storeAvatarImage(item.id, item.size, image);
                FileTransferUtils::reportDataTransferTelemetry(
                    telemetry, {0, buffer->size(), transferId, std::move(samples)});
            }
            notify(item.func, image);
            if (batch->countDown())
                self->finaliseAvatarBatch(batch, false);
        };
        getImageAdapter()->downloadContentToMemory(
            url, transferId, transport::IImageAdapter::Transform(), FileTransferUtils::make_monitor(onReport));
    }

    if (batch->remaining.load() > 1) {
        if (auto timers = mCoreFramework.get_shared()->getTimerManager()) {
            std::weak_ptr<AvatarBatch> weakBatch = batch;
            auto timer = timers->createOneShotTimer(avatarBatchTimeoutMs(), [weakSelf, weakBatch] {
                auto self = weakSelf.lock();
                auto pending = weakBatch.lock();
                if (self && pending)
                    self->finaliseAvatarBatch(pending, true);
            });
            std::lock_guard<std::mutex> lock(batch->timerMutex);
            batch->timer = std::move(timer);
        }
    }
    if (batch->countDown())
        finaliseAvatarBatch(batch, false);
}

void ImageService::finaliseAvatarBatch(const std::shared_ptr<AvatarBatch>& batch, bool timedOut)
{
    if (batch->finalised.exchange(true))
        return;
    std::unique_ptr<teliq::TimerImpl> timer;
    {
        std::lock_guard<std::mutex> lock(batch->timerMutex);
        timer = std::move(batch->timer);
    }
    if (timedOut)
        TELIQ_LOG(
            Info, "Avatar batch download has timed out for batch with request id: " + batch->requestId.toTeliqString());
    else
        TELIQ_LOG(Debug,
            "Avatars have been successfully downloaded for batch with request id: " + batch->requestId.toTeliqString());
    if (isStillValid(batch->requestId, batch->requestSize))
        finaliseAndProcessNextWorkItems(batch->requestId, batch->requestSize);
    else
        TELIQ_LOG(Info,
            "Received a delayed response for batch with request id: " + batch->requestId.toTeliqString()
                + ", no longer valid, ignoring.");
}
