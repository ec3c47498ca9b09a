// The core service that hands out every image the client shows: avatars of
// people and rooms, thumbnails and preview pages of shared files, the
// co-branding logo; it also uploads the user's own avatar. Images come from
// memory, the local store or the server, the latter through a bounded
// scheduler of server requests.
#pragma once

#include "core/conversation/IImageAdapter.h"
#include "core/conversation/ImageModel.h"
#include "core/conversation/ImageServiceUtils.h"
#include "core/conversation/WorkItem.h"
#include "core/model/IImageService.h"
#include "core/model/TelemetryEventContext.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/NetworkEvents.h"
#include "core/runtime/NotificationHelper.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace network {
class INetworkManager;
}
namespace teliq {
class TimerImpl;
}
class IEncryptionService;

class ImageService : public IImageService,
                     public NotificationHelper<IImageServiceCallback>,
                     public std::enable_shared_from_this<ImageService> {
public:
    static constexpr size_t MaxNumberOfPendingRequests = 10;
    static constexpr size_t ThumbnailsOverflowSlots = 3;
    static constexpr size_t MaxItemsPerBatch = 50;
    static constexpr int32_t kThumbnailMaxEdge = 1440;

    struct ImageLookUpKey {
        teliq::guid id;
        model::ImageSize size = model::ImageSize::Small;
        bool operator<(const ImageLookUpKey& other) const
        {
            if (id != other.id)
                return id < other.id;
            return static_cast<int32_t>(size) < static_cast<int32_t>(other.size);
        }
    };

    struct ImageRequestInfo {
        std::vector<WorkItem> items;
        int64_t expirationTime = 0;
    };

    explicit ImageService(teliq::handle<ICoreFramework> coreFramework);
    ~ImageService() override;

    // The framework's service broadcasts.
    void onDatabaseInitializationComplete(DatabaseInitializationState state);
    void onLoginComplete();
    void initService();
    void deinitService();
    bool onExit(std::function<void(bool)> completion);
    void onPowerEventHappened(PowerEvent event);
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args);
    void onApplicationDiagnosticsRequired();
    bool processProtocolUri(const std::string& uri);

    void registerCallback(const std::shared_ptr<IImageServiceCallback>& callback) override;

    bool isAvatarExpired(const teliq::guid& userId) override;
    std::shared_ptr<model::Image> getAvatar(
        const teliq::guid& userId, model::ImageSize size, bool forceRefresh) override;
    std::shared_ptr<model::Image> getRoomAvatar(const teliq::guid& roomId, bool forceRefresh) override;
    void uploadRoomAvatar(const teliq::guid& roomId, const std::shared_ptr<model::Image>& image,
        std::function<void(bool)> callback) override;
    void removeRoomAvatar(const teliq::guid& roomId) override;
    void expireRoomAvatar(const teliq::guid& roomId) override;
    std::shared_ptr<model::Image> getContentThumbnail(
        const teliq::guid& conversationId, const teliq::guid& messageId, unsigned contentIndex) override;
    void getContentPreview(
        teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex, unsigned page) override;
    void removeImagesAssociatedWithMessage(const teliq::guid& contentId, const teliq::guid& messageId) override;
    void uploadSelfAvatar(const std::vector<uint8_t>& image, std::function<void(int, UploadStatus)> progress) override;
    void downloadCoBrandingImage(
        CoBrandingType type, std::function<void(std::shared_ptr<model::Image>, int)> callback) override;
    unsigned getAvatarSize(model::ImageSize size) const override;
    unsigned getRoomAvatarMaximumSizeInBytes() const override;

    // Ends a server request and starts the next waiting items.
    virtual void finaliseAndProcessNextWorkItems(const teliq::guid& requestId, model::ImageSize size);
    // Fills in new events of "thumbnailResolutionExceeded_record".
    virtual void onCreateEvent(
        std::string recordName, std::string eventId, std::shared_ptr<model::TelemetryEventContext> context);
    virtual void onNotSubmittableEventReconstituted(std::string recordName, std::string eventId);
    virtual std::shared_ptr<transport::IImageAdapter> getImageAdapter();
    virtual teliq::guid getSelfId();
    // Milliseconds since 1970 (UTC).
    virtual int64_t getCurrentTime();
    // Now + 3 minutes: the expiry of a server request under way.
    virtual int64_t generateExpirationTimeForItem();
    virtual void sendCorruptStateTelemetry(unsigned long itemsExpired);

    // The common request path of avatars and thumbnails: store, then server.
    void getImageAsync(const teliq::guid& id, const std::shared_ptr<model::Message>& message,
        const teliq::guid& conversationId, uint32_t contentIndex, bool isAlreadyReturned, model::ImageSize size,
        bool forceUpdateFromServer, WorkItem::Callback callback);
    void getImageAsyncFromServer(const std::vector<WorkItem>& items);
    bool isStillValid(const teliq::guid& requestId, model::ImageSize size);
    void notifyItemsFailure(const std::vector<WorkItem>& items, bool expired);
    // Fails the requests under way past their expiry; returns how many.
    size_t expireOverdueRequests();

    // Scheduler state, for tests.
    size_t pendingRequestCount();
    size_t holdingCount();
    size_t offlineCount();

    static void notify(const WorkItem::Callback& callback, const std::shared_ptr<model::Image>& image);
    static void notify(const std::function<void(bool, std::shared_ptr<model::Image>)>& completion, bool success,
        const std::shared_ptr<model::Image>& image);

protected:
    // How often requests under way are checked for expiry, and how long an
    // avatar batch waits for its downloads before it frees its slot.
    virtual uint64_t expiryCheckIntervalMs() const { return 30000; }
    virtual uint64_t avatarBatchTimeoutMs() const { return 30000; }

    std::shared_ptr<model::ImageModel> imageModel() const { return mImageModel; }
    ImageServiceUtils::AvatarDownloadWorkQueue& avatarDownloadWorkQueue() { return *mAvatarDownloadWorkQueue; }

private:
    struct AvatarBatch;
    using RoomAvatarCallback = std::function<void(bool, std::shared_ptr<model::Image>)>;

    // Scheduler (mWorkItemsMutex held by the underscored ones).
    bool _insertItem(const std::vector<WorkItem>& items, const teliq::guid& requestId);
    std::vector<WorkItem> _getNewWorkItems();
    void _removeItemFromPending(const teliq::guid& requestId, model::ImageSize size);
    // Runs processServerSideFetch, handing nested starts on the same thread
    // to the outermost call instead of recursing.
    void startServerFetch(const teliq::guid& requestId, const std::vector<WorkItem>& items);
    void processServerSideFetch(const teliq::guid& requestId, const std::vector<WorkItem>& items);

    // Avatars.
    void fetchAvatarUrlsAsynchronously(const teliq::guid& requestId, const std::vector<WorkItem>& items);
    void fetchAvatarsAsynchronouslyBasedOnUrls(const teliq::guid& requestId, const std::vector<WorkItem>& items,
        const std::vector<transport::AvatarWithSize>& found);
    void finaliseAvatarBatch(const std::shared_ptr<AvatarBatch>& batch, bool timedOut);
    int64_t avatarExpirationTime();

    // Thumbnails and previews.
    void fetchThumbnailAsynchronously(const std::shared_ptr<model::Message>& message, const teliq::guid& conversationId,
        unsigned contentIndex, WorkItem::Callback callback);
    void notifyThumbnail(
        const teliq::guid& contentId, const WorkItem::Callback& callback, const std::shared_ptr<model::Image>& image);
    void downloadContentPreviewFromServer(const teliq::guid& contentId, const std::string& downloadUrl,
        const std::string& scr, const std::string& encryptionKeyUrl, const teliq::guid& conversationId,
        const teliq::guid& messageId, unsigned contentIndex, unsigned page);
    void finishPreviewRequest(const teliq::guid& contentId, const teliq::guid& conversationId,
        const teliq::guid& messageId, unsigned contentIndex, unsigned page, const std::shared_ptr<model::Image>& image,
        bool success);
    // An address that may be fetched without decryption: https, and not one
    // of the service's own hosts, which would be sent the user's token.
    bool isCredentialFreeAddress(const std::string& url);

    // Room avatars.
    void getRoomAvatarAsync(const teliq::guid& roomId, bool forceServerFetch, RoomAvatarCallback callback);
    void getRoomAvatarFromServer(const teliq::guid& roomId, RoomAvatarCallback completion);

    std::shared_ptr<IConversationService> conversationService() const;
    teliq::handle<ITelemetryService> telemetryService() const;
    void startExpiryTimer();

    std::shared_ptr<model::ImageModel> mImageModel;
    std::shared_ptr<transport::IImageAdapter> mImageAdapter;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IEncryptionService> mEncryptionService;
    std::set<ImageLookUpKey> mPendingCache;
    std::map<ImageLookUpKey, ImageRequestInfo> mPendingRequests;
    std::set<std::pair<teliq::guid, int32_t>> mOutstandingPreviewRequests;
    std::unique_ptr<ImageServiceUtils::AvatarDownloadWorkQueue> mAvatarDownloadWorkQueue;
    std::deque<WorkItem> mHoldingQueue;
    std::set<ImageLookUpKey> mHoldingCache;
    std::deque<WorkItem> mOfflineQueue;
    std::set<ImageLookUpKey> mOfflineCache;
    std::mutex mWorkItemsMutex;
    std::mutex mExpiryScanMutex;
    std::unique_ptr<teliq::TimerImpl> mExpiryTimer;
};
