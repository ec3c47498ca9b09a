// The image service's memory caches of images, written through to the local
// store: one least-recently-used cache for thumbnails and one shared by every
// other kind (avatars of people and rooms). Records are never changed here.
#pragma once

#include "core/model/Image.h"
#include "core/runtime/Cache.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class IDataWarehouse;

enum class ImageType : int32_t {
    THUMBNAIL = 1,
    AVATAR = 3,
};

namespace model {

class ImageModel : public std::enable_shared_from_this<ImageModel> {
public:
    using ImageCallback = std::function<void(const std::shared_ptr<Image>&)>;

    struct ImageCacheKey {
        teliq::guid id;
        ImageSize size = ImageSize::Small;
        bool operator==(const ImageCacheKey& other) const { return id == other.id && size == other.size; }
    };

    // A capacity of 0 switches that cache off.
    ImageModel(teliq::handle<IDataWarehouse> dataWarehouse, size_t thumbnailCapacity, size_t otherCapacity);

    std::shared_ptr<Image> fetchImageFromMemory(const teliq::guid& id, ImageType type, ImageSize size);
    // Asks the store; a found image goes into memory before the callback runs.
    // The callback is not called once the model is gone.
    void fetchImageFromPersistency(const teliq::guid& id, ImageType type, ImageSize size, ImageCallback callback);
    void storeAvatarImage(const teliq::guid& id, ImageSize size, const std::shared_ptr<Image>& image);
    void storeThumbnailImage(const teliq::guid& contentId, const std::shared_ptr<Image>& image,
        const teliq::guid& conversationId, const teliq::guid& messageId);
    // Puts an empty pointer under (id, Small) so that later look-ups miss.
    void clearMemoryEntry(const teliq::guid& id, ImageType type);
    void getContentPreview(const teliq::guid& contentId, int page, ImageCallback callback);
    void storeContentPreview(const teliq::guid& contentId, int page, const std::shared_ptr<Image>& image);
    void removeThumbnailsOfMessage(const teliq::guid& messageId);
    // Removes the stored avatar row; done runs after the store has answered.
    void removeAvatarImage(const teliq::guid& id, ImageSize size, std::function<void()> done);

private:
    using ImageCache = Utils::Cache<ImageCacheKey, std::shared_ptr<Image>>;

    ImageCache* cacheFor(ImageType type);
    std::shared_ptr<IDataWarehouse> store() const;

    teliq::handle<IDataWarehouse> mDataWarehouse;
    std::mutex mMutex;
    ImageCache mThumbnails;
    ImageCache mOthers;
    bool mThumbnailsOn;
    bool mOthersOn;
};

} // namespace model
