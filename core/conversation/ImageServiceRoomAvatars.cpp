// Room avatars: read from memory at once, refreshed through the room's task
// queue (local store, then the server), the file decrypted with the room
// avatar's key.
#include "core/conversation/ImageService.h"

#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <atomic>

using ImageServiceUtils::TaskInfo;

std::shared_ptr<model::Image> ImageService::getRoomAvatar(const teliq::guid& roomId, bool forceRefresh)
{
    if (!conversationService()->isChangeRoomAvatarEnabled())
        return nullptr;
    auto cached = mImageModel->fetchImageFromMemory(roomId, ImageType::AVATAR, model::ImageSize::Small);
    bool forceServerFetch = false;
    if (forceRefresh)
        forceServerFetch = true;
    else if (cached && getCurrentTime() <= cached->expirationTime)
        return cached;
    else if (cached)
        forceServerFetch = true;
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    getRoomAvatarAsync(
        roomId, forceServerFetch, [weakSelf, roomId, cached](bool success, std::shared_ptr<model::Image> image) {
            auto self = weakSelf.lock();
            if (!self || !success)
                return;
            if (!image && !cached)
                return;
            self->fireNotification([&](const auto& listener) { listener->onRoomAvatarChanged(roomId); });
        });
    return cached;
}

void ImageService::getRoomAvatarAsync(const teliq::guid& roomId, bool forceServerFetch, RoomAvatarCallback callback)
{
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    auto serverTask = [weakSelf, roomId, callback](std::function<void()> done) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->getRoomAvatarFromServer(
            roomId, [weakSelf, callback, done](bool success, std::shared_ptr<model::Image> image) {
                if (!weakSelf.lock())
                    return;
                notify(callback, success, image);
                done();
            });
    };
    auto storeTask = [weakSelf, roomId, forceServerFetch, callback, serverTask](std::function<void()> done) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->mImageModel->fetchImageFromPersistency(roomId, ImageType::AVATAR, model::ImageSize::Small,
            [weakSelf, roomId, forceServerFetch, callback, serverTask, done](
                const std::shared_ptr<model::Image>& stored) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                if (!stored || forceServerFetch)
                    self->mAvatarDownloadWorkQueue->pushTask(roomId, TaskInfo(TaskInfo::Type::FromServer, serverTask));
                notify(callback, true, stored);
                done();
            });
    };
    mAvatarDownloadWorkQueue->pushTask(roomId, TaskInfo(TaskInfo::Type::FromPersistency, storeTask));
}

void ImageService::getRoomAvatarFromServer(const teliq::guid& roomId, RoomAvatarCallback completion)
{
    auto room = conversationService()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Error, "Empty conversation : " + roomId.toTeliqString());
        notify(completion, false, nullptr);
        return;
    }
    const auto fields = room->getAvatarFields();
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    if (fields.encryptionKeyUrl.empty() || fields.url.empty()) {
        mImageModel->clearMemoryEntry(roomId, ImageType::AVATAR);
        mImageModel->removeAvatarImage(roomId, model::ImageSize::Small, [weakSelf, completion] {
            if (weakSelf.lock())
                notify(completion, true, nullptr);
        });
        return;
    }
    TELIQ_LOG(Info, "Server-side fetching for thumbnail, conversationId: " + roomId.toTeliqString());
    auto telemetry = telemetryService();
    const teliq::guid recordId
        = FileTransferUtils::initiateTelemetryRecord(telemetry, "conversation_avatar", "client_file_download");
    mEncryptionService.get_shared()->getEncryptionToken(
        fields.encryptionKeyUrl,
        [weakSelf, roomId, completion, recordId, telemetry](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& keyResult) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (keyResult.errorHappened() || keyResult.errorCode != 0) {
                TELIQ_LOG(Error,
                    std::string("Failed to retrieve the key when attempted to download space avatar.")
                        + " errorCode=" + encryption::error_codes::toString(keyResult.errorCode));
                notify(completion, false, nullptr);
                return;
            }
            auto room = self->conversationService()->getConversation(roomId);
            if (!room) {
                TELIQ_LOG(Error, "Conversation not found in service with Id: " + roomId.toTeliqString());
                notify(completion, false, nullptr);
                return;
            }
            const auto fields = room->getAvatarFields();
            // The room's avatar is encrypted under its key: a file without a
            // secure content reference would be shown unchecked as it came.
            if (fields.scr.empty()) {
                TELIQ_LOG(Error, "Refusing a space avatar without a secure content reference");
                notify(completion, false, nullptr);
                return;
            }
            auto decrypter = self->mEncryptionService.get_shared()->createContentDecrypter(fields.scr, key);
            if (!decrypter) {
                TELIQ_LOG(Error, "Unable to download space avatar, failed initialize a decrypter");
                notify(completion, false, nullptr);
                return;
            }
            TELIQ_ASSERT_MSG(!fields.url.empty(), "!avatarUrl.empty()");
            auto buffer = std::make_shared<std::vector<uint8_t>>();
            auto ended = std::make_shared<std::atomic<bool>>(false);
            auto onReport = [weakSelf, roomId, completion, recordId, telemetry, buffer, ended, decrypter](int progress,
                                teliq::NamedBool<teliq::FinishedBoolTag> finished,
                                const std::vector<unsigned char>& chunk, const std::string&,
                                const teliq::Result& result, FileTransferUtils::Samples samples) {
                auto self = weakSelf.lock();
                if (!self || ended->load())
                    return;
                // Any failure, whatever its code, is no "room without avatar".
                if (result.errorHappened() || result.errorCode != 0) {
                    ended->store(true);
                    TELIQ_LOG(Error, "Error during downloading space avatar image.");
                    const uint64_t size = progress < 1 ? 0 : buffer->size() / static_cast<uint64_t>(progress) * 100;
                    FileTransferUtils::reportDataTransferTelemetry(telemetry, {1, size, recordId, std::move(samples)});
                    notify(completion, false, nullptr);
                    return;
                }
                buffer->insert(buffer->end(), chunk.begin(), chunk.end());
                if (!finished)
                    return;
                ended->store(true);
                if (!decrypter->finish()) {
                    TELIQ_LOG(Error, "Space avatar image failed its integrity check, discarding it");
                    FileTransferUtils::reportDataTransferTelemetry(
                        telemetry, {1, buffer->size(), recordId, std::move(samples)});
                    notify(completion, false, nullptr);
                    return;
                }
                auto image = std::make_shared<model::Image>(
                    *buffer, model::Image::kNeverExpires, model::ImageSize::Small, -1, -1, std::string());
                self->mImageModel->storeAvatarImage(roomId, model::ImageSize::Small, image);
                FileTransferUtils::reportDataTransferTelemetry(
                    telemetry, {0, buffer->size(), recordId, std::move(samples)});
                notify(completion, true, image);
            };
            self->getImageAdapter()->downloadContentToMemory(
                fields.url, recordId,
                [decrypter](const std::vector<uint8_t>& bytes) { return decrypter->decrypt(bytes); },
                FileTransferUtils::make_monitor(onReport));
        },
        roomId.toTeliqString());
}

void ImageService::uploadRoomAvatar(
    const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, std::function<void(bool)> callback)
{
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    conversationService()->uploadRoomAvatar(roomId, image, [weakSelf, callback](bool success) {
        if (weakSelf.lock() && callback)
            callback(success);
    });
}

void ImageService::removeRoomAvatar(const teliq::guid& roomId)
{
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    conversationService()->removeRoomAvatar(roomId, [weakSelf, roomId](bool) {
        if (auto self = weakSelf.lock())
            self->expireRoomAvatar(roomId);
    });
}

void ImageService::expireRoomAvatar(const teliq::guid& roomId)
{
    auto cached = mImageModel->fetchImageFromMemory(roomId, ImageType::AVATAR, model::ImageSize::Small);
    if (cached) {
        mImageModel->storeAvatarImage(roomId, model::ImageSize::Small,
            std::make_shared<model::Image>(
                cached->rawImageData, 0, cached->size, cached->width, cached->height, cached->mimeType));
    }
    fireNotification([&](const auto& listener) { listener->onRoomAvatarChanged(roomId); });
}
