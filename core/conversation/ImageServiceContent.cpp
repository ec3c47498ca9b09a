// Thumbnails and preview pages of shared files: downloaded, decrypted with
// the room's content key (the whole file's tag checked before it is kept)
// and kept in memory and the local store.
#include "core/conversation/ImageService.h"

#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <atomic>

namespace {

const std::string kThumbnailRecordName = "thumbnailResolutionExceeded_record";
// The shared-content kind made for a location: not encrypted.
constexpr int32_t kLocationContentType = 2;

bool resultFailed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

// Scheme, host and port of an address, lower-cased; empty when it has none.
std::string authorityOf(const std::string& url, std::string* scheme = nullptr)
{
    const auto colon = url.find("://");
    if (colon == std::string::npos)
        return {};
    std::string lowered = url;
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme)
        *scheme = lowered.substr(0, colon);
    auto start = colon + 3;
    auto end = lowered.find_first_of("/?#", start);
    std::string authority = lowered.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    if (authority.find(':') == std::string::npos && !authority.empty() && authority.front() != '[')
        authority += lowered.substr(0, colon) == "https" ? ":443" : ":80";
    return authority;
}

// The decrypter's check of the whole content, after its last piece.
std::function<bool()> tagCheck(const std::shared_ptr<IContentDecrypter>& decrypter)
{
    if (!decrypter)
        return [] { return true; };
    return [decrypter] { return decrypter->finish(); };
}

transport::IImageAdapter::Transform transformOf(const std::shared_ptr<IContentDecrypter>& decrypter)
{
    if (!decrypter)
        return {};
    return [decrypter](const std::vector<uint8_t>& bytes) { return decrypter->decrypt(bytes); };
}

} // namespace

bool ImageService::isCredentialFreeAddress(const std::string& url)
{
    std::string scheme;
    const std::string authority = authorityOf(url, &scheme);
    if (scheme != "https" || authority.empty())
        return false;
    auto network = std::weak_ptr<network::INetworkManager>(mNetworkManager).lock();
    if (!network)
        return false;
    for (auto service : network->getAvailableServices()) {
        if (authorityOf(network->getEndpointUrl(service)) == authority)
            return false;
    }
    return true;
}

// Thumbnails.

std::shared_ptr<model::Image> ImageService::getContentThumbnail(
    const teliq::guid& conversationId, const teliq::guid& messageId, unsigned contentIndex)
{
    auto conversation = conversationService()->getConversation(conversationId);
    if (!conversation) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "conversation != nullptr", std::string());
        return nullptr;
    }
    auto message = conversation->getMessage(messageId);
    if (!message) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "message != nullptr", std::string());
        return nullptr;
    }
    if (!message->hasContent()) {
        TELIQ_LOG(Error, "Message " + messageId.toTeliqString() + " does not have any shared content.");
        return nullptr;
    }
    const auto& contents = *message->sharedContents;
    if (contentIndex >= contents.size()) {
        teliq::reportAssertion(
            __FILE__, __LINE__, __func__, "contentIndex < message->sharedContents->size()", std::string());
        TELIQ_LOG(Error,
            "Attempting to get a thumbnail at index " + std::to_string(contentIndex) + " and there are only "
                + std::to_string(contents.size()) + " items available");
        return nullptr;
    }
    const auto& content = contents[contentIndex];
    if (!content.thumbnail || content.thumbnail->remoteUrl.empty())
        return nullptr;
    if (content.thumbnail->width > kThumbnailMaxEdge || content.thumbnail->height > kThumbnailMaxEdge) {
        const std::string recordId = teliq::guid::generateGuid().toTeliqString();
        auto telemetry = telemetryService().get_shared();
        telemetry->updateInteger(kThumbnailRecordName, recordId, "width", content.thumbnail->width, false);
        telemetry->updateInteger(kThumbnailRecordName, recordId, "height", content.thumbnail->height, false);
        telemetry->updateString(kThumbnailRecordName, recordId, "messageId", messageId.toTeliqString(), false);
        telemetry->updateInteger(kThumbnailRecordName, recordId, "contentIndex", static_cast<int>(contentIndex), false);
        telemetry->markEventSubmittable(kThumbnailRecordName, recordId, false, true, false);
        return nullptr;
    }
    TELIQ_LOG(Info,
        "Fetching thumbnail, conversationId: " + conversationId.toTeliqString()
            + " messageId: " + messageId.toTeliqString());
    const teliq::guid id = content.contentId;
    if (auto image = mImageModel->fetchImageFromMemory(id, ImageType::THUMBNAIL, model::ImageSize::Small)) {
        TELIQ_LOG(Info, "Thumbnail found in memory, returning.");
        return image;
    }
    TELIQ_ASSERT_MSG(!id.isNull(), "sharedContentUuid null");
    TELIQ_LOG(Info, "Thumbnail uuid: " + id.toTeliqString());
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    auto completion = [weakSelf, conversationId, messageId, contentIndex](const std::shared_ptr<model::Image>& image) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (image) {
            TELIQ_LOG(Info,
                "Thumbnail download complete, conversationId: " + conversationId.toTeliqString()
                    + " messageId: " + messageId.toTeliqString());
            self->fireNotification(
                [&](const auto& listener) { listener->onThumbnailChanged(conversationId, messageId, contentIndex); });
            return;
        }
        TELIQ_LOG(Error,
            "Fetching thumbnail resulted in an error. ConversationId: " + conversationId.toTeliqString()
                + " messageId: " + messageId.toTeliqString());
        self->fireNotification([&](const auto& listener) {
            listener->onThumbnailDownloadFailed(conversationId, messageId, contentIndex);
        });
    };
    getImageAsync(id, message, conversationId, contentIndex, false, model::ImageSize::Small, false, completion);
    return nullptr;
}

void ImageService::fetchThumbnailAsynchronously(const std::shared_ptr<model::Message>& message,
    const teliq::guid& conversationId, unsigned contentIndex, WorkItem::Callback callback)
{
    TELIQ_LOG(Info, "Server-side fetching for thumbnail, conversationId: " + conversationId.toTeliqString());
    auto telemetry = telemetryService();
    const teliq::guid transferId
        = FileTransferUtils::initiateTelemetryRecord(telemetry, "thumbnail", "client_file_download");
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    auto contentAt = [message, contentIndex]() -> const model::SharedContent* {
        if (!message->sharedContents || contentIndex >= message->sharedContents->size())
            return nullptr;
        return &(*message->sharedContents)[contentIndex];
    };
    mEncryptionService.get_shared()->getEncryptionToken(
        message->encryptionKeyUrl,
        [weakSelf, message, conversationId, contentIndex, callback, transferId, telemetry, contentAt](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& keyResult) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const auto* content = contentAt();
            if (!content)
                return;
            const teliq::guid contentId = content->contentId;
            if (resultFailed(keyResult)) {
                TELIQ_LOG(Error,
                    std::string("Failed to retrieve the key when attempted to download preview image.")
                        + " errorCode=" + encryption::error_codes::toString(keyResult.errorCode));
                self->notifyThumbnail(contentId, callback, nullptr);
                return;
            }
            std::shared_ptr<IContentDecrypter> decrypter;
            if (content->thumbnail && !content->thumbnail->scr.empty())
                decrypter = self->mEncryptionService.get_shared()->createContentDecrypter(content->thumbnail->scr, key);
            const std::string url = content->thumbnail ? content->thumbnail->remoteUrl : std::string();
            if (!decrypter && static_cast<int32_t>(content->type) != kLocationContentType) {
                TELIQ_LOG(Error, "Unable to download preview content, failed initialize a decrypter");
                self->notifyThumbnail(contentId, callback, nullptr);
                return;
            }
            // An unencrypted address comes from the sender's message as is:
            // fetch it only over https, and never from the service's own
            // hosts, which would be sent the user's token.
            if (!decrypter && !self->isCredentialFreeAddress(url)) {
                TELIQ_LOG(Error, "Refusing to download an unencrypted thumbnail from this address");
                self->notifyThumbnail(contentId, callback, nullptr);
                return;
            }
            TELIQ_ASSERT(!url.empty());
            auto buffer = std::make_shared<std::vector<uint8_t>>();
            auto ended = std::make_shared<std::atomic<bool>>(false);
            auto verified = tagCheck(decrypter);
            const int64_t fileSize = content->size;
            auto onReport = [weakSelf, message, conversationId, callback, transferId, telemetry, contentAt, buffer,
                                ended, verified, fileSize](int, teliq::NamedBool<teliq::FinishedBoolTag> finished,
                                const std::vector<unsigned char>& chunk, const std::string&,
                                const teliq::Result& result, FileTransferUtils::Samples samples) {
                auto self = weakSelf.lock();
                if (!self || ended->load())
                    return;
                const auto* content = contentAt();
                if (!content)
                    return;
                const teliq::guid id = content->contentId;
                TELIQ_ASSERT(!id.isNull());
                const uint64_t size = fileSize < 0 ? 0 : static_cast<uint64_t>(fileSize);
                if (resultFailed(result)) {
                    ended->store(true);
                    TELIQ_LOG(Error, "Error during downloading thumbnail image: " + std::to_string(result.errorCode));
                    FileTransferUtils::reportDataTransferTelemetry(
                        telemetry, {1, size, transferId, std::move(samples)});
                    self->notifyThumbnail(id, callback, nullptr);
                    return;
                }
                buffer->insert(buffer->end(), chunk.begin(), chunk.end());
                if (!finished)
                    return;
                ended->store(true);
                if (!verified()) {
                    TELIQ_LOG(Error, "Thumbnail image failed its integrity check, discarding it");
                    FileTransferUtils::reportDataTransferTelemetry(
                        telemetry, {1, size, transferId, std::move(samples)});
                    self->notifyThumbnail(id, callback, nullptr);
                    return;
                }
                TELIQ_LOG(Trace,
                    "Finished downloading thumbnail image, size downloaded was: " + std::to_string(buffer->size()));
                auto image = std::make_shared<model::Image>(*buffer);
                self->mImageModel->storeThumbnailImage(id, image, conversationId, message->messageId);
                FileTransferUtils::reportDataTransferTelemetry(telemetry, {0, size, transferId, std::move(samples)});
                self->notifyThumbnail(id, callback, image);
            };
            self->getImageAdapter()->downloadContentToMemory(
                url, transferId, transformOf(decrypter), FileTransferUtils::make_monitor(onReport));
        },
        "");
}

void ImageService::notifyThumbnail(
    const teliq::guid& contentId, const WorkItem::Callback& callback, const std::shared_ptr<model::Image>& image)
{
    notify(callback, image);
    if (isStillValid(contentId, model::ImageSize::Small))
        finaliseAndProcessNextWorkItems(contentId, model::ImageSize::Small);
    else
        TELIQ_LOG(Info,
            "Received a delayed response for thumbnail with ID: " + contentId.toTeliqString()
                + ", no longer valid, ignoring.");
}

void ImageService::removeImagesAssociatedWithMessage(const teliq::guid& contentId, const teliq::guid& messageId)
{
    mImageModel->clearMemoryEntry(contentId, ImageType::THUMBNAIL);
    mImageModel->removeThumbnailsOfMessage(messageId);
}

// Previews.

void ImageService::getContentPreview(
    teliq::guid conversationId, teliq::guid messageId, unsigned contentIndex, unsigned page)
{
    if (conversationId.isNull() || messageId.isNull()) {
        TELIQ_LOG(Error, "Invalid input");
        return;
    }
    auto conversation = conversationService()->getConversation(conversationId);
    if (!conversation) {
        TELIQ_LOG(Error, "Unknown conversation: " + conversationId.toTeliqString());
        return;
    }
    auto message = conversation->getMessage(messageId);
    if (!message) {
        TELIQ_LOG(Error,
            "Unknown message: " + messageId.toTeliqString() + " in conversation: " + conversationId.toTeliqString());
        return;
    }
    if (!message->hasContent()) {
        TELIQ_LOG(Error, "Message " + messageId.toTeliqString() + " does not have any shared content.");
        return;
    }
    const auto& contents = *message->sharedContents;
    if (contentIndex >= contents.size()) {
        TELIQ_LOG(Error,
            "Invalid index: " + std::to_string(contentIndex)
                + ". Shared content size: " + std::to_string(contents.size()));
        return;
    }
    const auto& content = contents[contentIndex];
    const teliq::guid contentId = content.contentId;
    if (contentId.isNull()) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "!contentId.isNull()", std::string());
        TELIQ_LOG(Error, "contentId is null");
        return;
    }
    model::TranscodedPreviewPage request;
    if (!content.transcodedPages.empty()) {
        if (page >= content.transcodedPages.size()) {
            TELIQ_LOG(Error,
                "Invalid page:" + std::to_string(page) + " There are only "
                    + std::to_string(content.transcodedPages.size())
                    + " content pages for content:" + contentId.toTeliqString());
            return;
        }
        request = content.transcodedPages[page];
    } else if (content.thumbnail && content.thumbnail->isPreviewable) {
        request = {content.contentUrl, content.scr};
    } else {
        TELIQ_LOG(Error, "Cannot download preview, file is not an image. Content:" + contentId.toTeliqString());
        return;
    }
    const std::string encryptionKeyUrl = message->encryptionKeyUrl;
    const auto pageKey = std::make_pair(contentId, static_cast<int32_t>(page));
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        accepted = mOutstandingPreviewRequests.insert(pageKey).second;
        if (!accepted)
            TELIQ_LOG(Trace, "Preview request is already underway");
    }
    if (!accepted) {
        TELIQ_LOG(
            Warn, "A request for:" + contentId.toTeliqString() + " " + std::to_string(page) + " is already underway.");
        return;
    }
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    mImageModel->getContentPreview(contentId, static_cast<int32_t>(page),
        [weakSelf, contentId, request, encryptionKeyUrl, conversationId, messageId, contentIndex, page](
            const std::shared_ptr<model::Image>& stored) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (stored) {
                self->finishPreviewRequest(contentId, conversationId, messageId, contentIndex, page, stored, true);
                return;
            }
            if (!request.remoteUrl.empty() && !request.scr.empty()) {
                self->downloadContentPreviewFromServer(contentId, request.remoteUrl, request.scr, encryptionKeyUrl,
                    conversationId, messageId, contentIndex, page);
                return;
            }
            TELIQ_LOG(Warn, "Unknown content page: " + contentId.toTeliqString() + " " + std::to_string(page));
            self->finishPreviewRequest(contentId, conversationId, messageId, contentIndex, page, nullptr, false);
        });
}

void ImageService::downloadContentPreviewFromServer(const teliq::guid& contentId, const std::string& downloadUrl,
    const std::string& scr, const std::string& encryptionKeyUrl, const teliq::guid& conversationId,
    const teliq::guid& messageId, unsigned contentIndex, unsigned page)
{
    TELIQ_ASSERT(!downloadUrl.empty());
    TELIQ_ASSERT(!scr.empty());
    TELIQ_ASSERT(!encryptionKeyUrl.empty());
    auto telemetry = telemetryService();
    const teliq::guid transferId
        = FileTransferUtils::initiateTelemetryRecord(telemetry, "preview", "client_file_download");
    std::weak_ptr<ImageService> weakSelf = shared_from_this();
    auto fail = [contentId, conversationId, messageId, contentIndex, page](const std::shared_ptr<ImageService>& self) {
        self->finishPreviewRequest(contentId, conversationId, messageId, contentIndex, page, nullptr, false);
    };
    mEncryptionService.get_shared()->getEncryptionToken(
        encryptionKeyUrl,
        [weakSelf, contentId, downloadUrl, scr, encryptionKeyUrl, conversationId, messageId, contentIndex, page,
            transferId, telemetry, fail](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& keyResult) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (resultFailed(keyResult)) {
                TELIQ_LOG(Error,
                    "Failed to retrieve key: " + encryptionKeyUrl + " Download of preview image page failed."
                        + " errorCode=" + encryption::error_codes::toString(keyResult.errorCode));
                fail(self);
                return;
            }
            auto decrypter = self->mEncryptionService.get_shared()->createContentDecrypter(scr, key);
            if (!decrypter) {
                TELIQ_LOG(Error, "Failed to create content decrypter. Download of preview image page failed.");
                fail(self);
                return;
            }
            auto buffer = std::make_shared<std::vector<uint8_t>>();
            auto ended = std::make_shared<std::atomic<bool>>(false);
            auto verified = tagCheck(decrypter);
            auto onReport = [weakSelf, contentId, conversationId, messageId, contentIndex, page, transferId, telemetry,
                                buffer, ended, verified,
                                fail](int progress, teliq::NamedBool<teliq::FinishedBoolTag> finished,
                                const std::vector<unsigned char>& chunk, const std::string&,
                                const teliq::Result& result, FileTransferUtils::Samples samples) {
                auto self = weakSelf.lock();
                if (!self || ended->load())
                    return;
                if (resultFailed(result)) {
                    ended->store(true);
                    TELIQ_LOG(Error, "Error during downloading image: " + std::to_string(result.errorCode));
                    fail(self);
                    const uint64_t size = progress < 1 ? 0 : buffer->size() / static_cast<uint64_t>(progress) * 100;
                    FileTransferUtils::reportDataTransferTelemetry(
                        telemetry, {1, size, transferId, std::move(samples)});
                    return;
                }
                buffer->insert(buffer->end(), chunk.begin(), chunk.end());
                if (!finished)
                    return;
                ended->store(true);
                TELIQ_LOG(Trace,
                    "Finished downloading thumbnail preview page " + std::to_string(page)
                        + ", size downloaded was: " + std::to_string(buffer->size()));
                if (buffer->empty() || !verified()) {
                    if (!buffer->empty())
                        TELIQ_LOG(Error, "Preview page failed its integrity check, discarding it");
                    FileTransferUtils::reportDataTransferTelemetry(telemetry, {1, 0, transferId, std::move(samples)});
                    fail(self);
                    return;
                }
                auto image = std::make_shared<model::Image>(*buffer);
                self->mImageModel->storeContentPreview(contentId, static_cast<int32_t>(page), image);
                FileTransferUtils::reportDataTransferTelemetry(
                    telemetry, {0, buffer->size(), transferId, std::move(samples)});
                self->finishPreviewRequest(contentId, conversationId, messageId, contentIndex, page, image, true);
            };
            self->getImageAdapter()->downloadContentToMemory(
                downloadUrl, transferId, transformOf(decrypter), FileTransferUtils::make_monitor(onReport));
        },
        conversationId.toTeliqString());
}

void ImageService::finishPreviewRequest(const teliq::guid& contentId, const teliq::guid& conversationId,
    const teliq::guid& messageId, unsigned contentIndex, unsigned page, const std::shared_ptr<model::Image>& image,
    bool success)
{
    {
        std::lock_guard<std::mutex> lock(mWorkItemsMutex);
        mOutstandingPreviewRequests.erase({contentId, static_cast<int32_t>(page)});
    }
    fireNotification([&](const auto& listener) {
        listener->onThumbnailPreviewChanged(conversationId, messageId, contentIndex, page, image, success);
    });
}
