#include "core/conversation/ImageModel.h"

#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

namespace model {

ImageModel::ImageModel(teliq::handle<IDataWarehouse> dataWarehouse, size_t thumbnailCapacity, size_t otherCapacity)
    : mDataWarehouse(std::move(dataWarehouse))
    , mThumbnailsOn(thumbnailCapacity > 0)
    , mOthersOn(otherCapacity > 0)
{
    mThumbnails.reserve(thumbnailCapacity);
    mOthers.reserve(otherCapacity);
}

ImageModel::ImageCache* ImageModel::cacheFor(ImageType type)
{
    if (type == ImageType::THUMBNAIL)
        return mThumbnailsOn ? &mThumbnails : nullptr;
    return mOthersOn ? &mOthers : nullptr;
}

std::shared_ptr<IDataWarehouse> ImageModel::store() const
{
    return std::weak_ptr<IDataWarehouse>(mDataWarehouse).lock();
}

std::shared_ptr<Image> ImageModel::fetchImageFromMemory(const teliq::guid& id, ImageType type, ImageSize size)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto* cache = cacheFor(type);
    if (!cache)
        return nullptr;
    auto item = cache->get({id, size});
    return item.notFound ? nullptr : item.value;
}

void ImageModel::fetchImageFromPersistency(
    const teliq::guid& id, ImageType type, ImageSize size, ImageCallback callback)
{
    TELIQ_ASSERT(!id.isNull());
    auto warehouse = store();
    if (!warehouse) {
        // Without a store nothing is kept: the caller goes on to the server.
        if (callback)
            callback(nullptr);
        return;
    }
    std::weak_ptr<ImageModel> weakSelf = shared_from_this();
    warehouse->getImageAsync(id, type == ImageType::AVATAR, size,
        [weakSelf, id, type, size, callback = std::move(callback)](const std::shared_ptr<Image>& image) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (image) {
                std::lock_guard<std::mutex> lock(self->mMutex);
                if (auto* cache = self->cacheFor(type))
                    cache->insert({id, size}, image);
            }
            if (callback)
                callback(image);
        });
}

void ImageModel::storeAvatarImage(const teliq::guid& id, ImageSize size, const std::shared_ptr<Image>& image)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (auto* cache = cacheFor(ImageType::AVATAR))
            cache->insert({id, size}, image);
    }
    if (auto warehouse = store())
        warehouse->storeAvatarImageAsync(id, size, image);
}

void ImageModel::storeThumbnailImage(const teliq::guid& contentId, const std::shared_ptr<Image>& image,
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (auto* cache = cacheFor(ImageType::THUMBNAIL))
            cache->insert({contentId, ImageSize::Small}, image);
    }
    if (auto warehouse = store())
        warehouse->storeThumbnailImageAsync(contentId, image, conversationId, messageId);
}

void ImageModel::clearMemoryEntry(const teliq::guid& id, ImageType type)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (auto* cache = cacheFor(type))
        cache->insert({id, ImageSize::Small}, nullptr);
}

void ImageModel::getContentPreview(const teliq::guid& contentId, int page, ImageCallback callback)
{
    auto warehouse = store();
    if (!warehouse) {
        if (callback)
            callback(nullptr);
        return;
    }
    std::weak_ptr<ImageModel> weakSelf = shared_from_this();
    warehouse->fetchTranscodedPageAsync(
        contentId, page, [weakSelf, callback = std::move(callback)](const std::shared_ptr<Image>& image) {
            if (!weakSelf.lock())
                return;
            if (callback)
                callback(image);
        });
}

void ImageModel::storeContentPreview(const teliq::guid& contentId, int page, const std::shared_ptr<Image>& image)
{
    if (auto warehouse = store())
        warehouse->storeTranscodedPageAsync(contentId, page, image);
}

void ImageModel::removeThumbnailsOfMessage(const teliq::guid& messageId)
{
    if (auto warehouse = store())
        warehouse->removeThumbnailImageAsync(messageId);
}

void ImageModel::removeAvatarImage(const teliq::guid& id, ImageSize size, std::function<void()> done)
{
    auto warehouse = store();
    if (!warehouse)
        return;
    warehouse->removeAvatarImageAsync(id, size, std::move(done));
}

} // namespace model
