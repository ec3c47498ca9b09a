// The image service's frame: creation, start-up, broadcasts, the small
// operations the other parts call through the object, and the avatar lookup.
#include "core/conversation/ImageService.h"

#include "core/conversation/FilteringImageAdapter.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkEvent.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/runtime/TimerManager.h"

namespace {

constexpr size_t kThumbnailCacheCapacity = 50;
constexpr size_t kOtherCacheCapacity = 1000;
constexpr int64_t kRequestLifetimeMs = 180000;

const std::string kThumbnailRecordName = "thumbnailResolutionExceeded_record";
const std::string kThumbnailEventType = "thumbnailResolutionExceeded";

} // namespace

std::shared_ptr<IImageService> IImageService::CreateInstance(teliq::handle<ICoreFramework> coreFramework)
{
    return std::make_shared<ImageService>(std::move(coreFramework));
}

ImageService::ImageService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
    , mAvatarDownloadWorkQueue(std::make_unique<ImageServiceUtils::AvatarDownloadWorkQueue>())
{
}

ImageService::~ImageService() = default;

void ImageService::onDatabaseInitializationComplete(DatabaseInitializationState)
{
}
void ImageService::onLoginComplete()
{
}
void ImageService::deinitService()
{
}
bool ImageService::onExit(std::function<void(bool)>)
{
    return true;
}
void ImageService::onPowerEventHappened(PowerEvent)
{
}
void ImageService::onApplicationDiagnosticsRequired()
{
}
bool ImageService::processProtocolUri(const std::string&)
{
    return false;
}
void ImageService::onNotSubmittableEventReconstituted(std::string, std::string)
{
}

void ImageService::initService()
{
    auto core = mCoreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    auto adapter = std::make_shared<transport::FilteringImageAdapter>(mNetworkManager);
    mImageAdapter = adapter;
    adapter->init();
    mEncryptionService = core->getEncryptionService();
    mImageModel
        = std::make_shared<model::ImageModel>(core->getDataWarehouse(), kThumbnailCacheCapacity, kOtherCacheCapacity);
    startExpiryTimer();
}

void ImageService::startExpiryTimer()
{
    // Requests under way expire on a timer too, so that a request whose
    // answer never comes frees its slot even when no new request arrives.
    auto timers = mCoreFramework.get_shared()->getTimerManager();
    if (!timers)
        return;
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    const uint64_t interval = expiryCheckIntervalMs();
    mExpiryTimer = timers->createTimer(interval, interval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->expireOverdueRequests();
    });
}

void ImageService::registerCallback(const std::shared_ptr<IImageServiceCallback>& callback)
{
    NotificationHelper<IImageServiceCallback>::registerCallback(callback);
}

void ImageService::onNetworkEventHappened(NetworkEvent event, NetworkEventArgs)
{
    if (event != HalcynConnectionRestored)
        return;
    std::deque<WorkItem> taken;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        taken.swap(mOfflineQueue);
        mOfflineCache.clear();
    }
    for (const auto& item : taken) {
        TELIQ_ASSERT(!item.id.isNull());
        getImageAsync(item.id, item.message, item.conversationId, item.contentIndex, item.isAlreadyReturned, item.size,
            item.forceUpdateFromServer, item.func);
    }
}

void ImageService::onCreateEvent(
    std::string recordName, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (recordName != kThumbnailRecordName || !context)
        return;
    if (context->eventTree) {
        context->eventTree->attachString(kThumbnailEventType, "");
        context->eventTree->attachInteger("width", 0);
        context->eventTree->attachInteger("height", 0);
        context->eventTree->attachString("messageId", "");
        context->eventTree->attachInteger("contentIndex", 0);
    }
    context->submittable = false;
    context->eventType = kThumbnailEventType;
}

void ImageService::sendCorruptStateTelemetry(unsigned long itemsExpired)
{
    auto node = std::make_shared<model::TelemetryEventNode>();
    node->attachInteger("image_service_items_expired_number", static_cast<int32_t>(itemsExpired));
    mCoreFramework.get_shared()->getTelemetryService().get_shared()->sendEvent(
        node, "image_service_items_expired_event", model::NONE, false, true, true, false);
}

unsigned ImageService::getAvatarSize(model::ImageSize size) const
{
    return size == model::ImageSize::Large ? 240 : 80;
}

unsigned ImageService::getRoomAvatarMaximumSizeInBytes() const
{
    return conversationService()->getMaximumSizeOfRoomAvatarInBytes();
}

std::shared_ptr<transport::IImageAdapter> ImageService::getImageAdapter()
{
    return mImageAdapter;
}

teliq::guid ImageService::getSelfId()
{
    return mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
}

int64_t ImageService::getCurrentTime()
{
    return TimeUtils::getNowUTC();
}

int64_t ImageService::generateExpirationTimeForItem()
{
    return TimeUtils::getNowUTC() + kRequestLifetimeMs;
}

std::shared_ptr<IConversationService> ImageService::conversationService() const
{
    return mCoreFramework.get_shared()->getConversationService().get_shared();
}

teliq::handle<ITelemetryService> ImageService::telemetryService() const
{
    return mCoreFramework.get_shared()->getTelemetryService();
}

void ImageService::notify(const WorkItem::Callback& callback, const std::shared_ptr<model::Image>& image)
{
    if (!callback)
        return;
    // One requester's exception must not stop the others.
    try {
        callback(image);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception during notifying about avatar change: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Exception during notifying about avatar change: unknown exception");
    }
}

void ImageService::notify(const std::function<void(bool, std::shared_ptr<model::Image>)>& completion, bool success,
    const std::shared_ptr<model::Image>& image)
{
    if (!completion)
        return;
    try {
        completion(success, image);
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception during notifying about avatar change: ") + e.what());
    } catch (...) {
        TELIQ_LOG(Warn, "Exception during notifying about avatar change: unknown exception");
    }
}

// Avatar lookup.

bool ImageService::isAvatarExpired(const teliq::guid& userId)
{
    auto image = mImageModel->fetchImageFromMemory(userId, ImageType::AVATAR, model::ImageSize::Small);
    return image && getCurrentTime() > image->expirationTime;
}

std::shared_ptr<model::Image> ImageService::getAvatar(
    const teliq::guid& userId, model::ImageSize size, bool forceRefresh)
{
    auto image = mImageModel->fetchImageFromMemory(userId, ImageType::AVATAR, size);
    bool isAlreadyReturned = false;
    if (image) {
        if (getCurrentTime() > image->expirationTime)
            forceRefresh = true;
        else if (!forceRefresh)
            return image;
        isAlreadyReturned = true;
    }
    if (userId.isNull())
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "!participantId.isNull()", std::string());
    TELIQ_LOG(Debug, "Fetching avatar for user id: " + userId.toTeliqString() + " size: " + model::toString(size));
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    auto callback = [weakSelf, userId, size](const std::shared_ptr<model::Image>& fetched) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (fetched) {
            self->fireNotification([userId](const auto& listener) { listener->onAvatarChanged(userId); });
            return;
        }
        TELIQ_LOG(Error,
            "Failed to retrieve the avatar for participant id: " + userId.toTeliqString()
                + " size: " + model::toString(size));
    };
    getImageAsync(userId, nullptr, teliq::guid(), 0, isAlreadyReturned, size, forceRefresh, callback);
    return image;
}

void ImageService::getImageAsync(const teliq::guid& id, const std::shared_ptr<model::Message>& message,
    const teliq::guid& conversationId, uint32_t contentIndex, bool isAlreadyReturned, model::ImageSize size,
    bool forceUpdateFromServer, WorkItem::Callback callback)
{
    if (id.isNull())
        return;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        known = mPendingCache.count({id, size}) > 0 || mHoldingCache.count({id, size}) > 0;
        if (mPendingRequests.size() < MaxNumberOfPendingRequests && !mHoldingCache.empty())
            teliq::reportAssertion(__FILE__, __LINE__, __func__,
                "mPendingRequests.size() >= MaxNumberOfPendingRequests || mHoldingCache.empty()", std::string());
    }
    if (known)
        return;

    WorkItem item;
    item.id = id;
    item.message = message;
    item.conversationId = conversationId;
    item.contentIndex = contentIndex;
    item.isAlreadyReturned = isAlreadyReturned;
    item.forceUpdateFromServer = forceUpdateFromServer;
    item.size = size;
    item.type = message ? ImageType::THUMBNAIL : ImageType::AVATAR;
    item.func = std::move(callback);
    item.creationTime = TimeUtils::getNowUTC();
    item.serverFlowTime = 0;

    if (message)
        TELIQ_LOG(Debug, "No image found in memory, trying the database.");
    if (isAlreadyReturned) {
        TELIQ_ASSERT(item.forceUpdateFromServer);
        getImageAsyncFromServer({item});
        return;
    }
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    const ImageType type = item.type;
    mImageModel->fetchImageFromPersistency(
        id, type, size, [weakSelf, type, item](const std::shared_ptr<model::Image>& stored) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            TELIQ_LOG(
                Debug, "DB query completed for id " + item.id.toTeliqString() + " size: " + model::toString(item.size));
            if (stored) {
                TELIQ_ASSERT(!item.isAlreadyReturned);
                notify(item.func, stored);
                const bool expired = type == ImageType::AVATAR && self->getCurrentTime() > stored->expirationTime;
                if (!expired && !item.forceUpdateFromServer)
                    return;
                TELIQ_ASSERT(type == ImageType::AVATAR);
                TELIQ_LOG(Debug,
                    "Even though we have the avatar image in cache we go to fetch a new one from the server side as "
                    "the cache has expired or we have been asked to force update.");
                self->getImageAsyncFromServer({item});
                return;
            }
            if (type == ImageType::THUMBNAIL)
                TELIQ_LOG(Debug, "No image found locally, going into fetch from the server flow.");
            self->getImageAsyncFromServer({item});
        });
}
