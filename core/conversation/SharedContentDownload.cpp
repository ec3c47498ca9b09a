// Download of one shared file: the message's key, a decrypter from the
// file's secure content reference, a new file under a free name, the
// encrypted bytes decrypted on their way to disk, and the GCM tag of the
// whole file checked before the file counts. Every accepted download ends in
// exactly one completion or failure; a file that is not complete and
// authentic is removed.
#include "core/conversation/SharedContentManager.h"

#include "core/constants/TransferTelemetry.h"
#include "core/conversation/SharedContentManager_p.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/Message.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using sharedcontent::detail::guarded;

struct SharedContentManager::Download {
    teliq::guid recordId;
    teliq::guid conversationId;
    teliq::guid messageId;
    int32_t contentIndex = 0;
    std::string targetFolder;
    // Set once the key arrived.
    teliq::guid contentId;
    int64_t declaredSize = 0;
    std::shared_ptr<IContentDecrypter> decrypter;
    std::string targetPath;
    // The one outcome has been reported.
    std::atomic<bool> ended{false};
};

namespace {

bool failedResult(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

bool validIndex(const model::Message& message, int32_t index)
{
    return message.sharedContents && index >= 0 && static_cast<size_t>(index) < message.sharedContents->size();
}

} // namespace

void SharedContentManager::downloadSharedContent(const teliq::guid& conversationId, const teliq::guid& messageId,
    int32_t contentIndex, const std::string& targetFolder)
{
    auto download = std::make_shared<Download>();
    download->conversationId = conversationId;
    download->messageId = messageId;
    download->contentIndex = contentIndex;
    download->targetFolder = targetFolder;
    guarded([&] {
        download->recordId = FileTransferUtils::initiateTelemetryRecord(
            mCoreFramework.get_shared()->getTelemetryService(), "file", FileTransferStatsRecord::downloadEventType);
    });

    auto message = getMessage(conversationId, messageId);
    if (!message) {
        TELIQ_LOG(Error, "Unknown message id: " + messageId.toTeliqString());
        closeRecord(download->recordId, true, 0, {});
        failDownload(download, 0);
        return;
    }
    if (!validIndex(*message, contentIndex)) {
        const size_t count = message->sharedContents ? message->sharedContents->size() : 0;
        TELIQ_LOG(Error,
            "Invalid content index: " + std::to_string(contentIndex) + " . Actual count is: " + std::to_string(count));
        closeRecord(download->recordId, true, 0, {});
        failDownload(download, 0);
        return;
    }
    auto notifier = liveNotifier();
    if (!notifier) {
        TELIQ_LOG(Error, "mConversationService has expired");
        closeRecord(download->recordId, true, 0, {});
        return;
    }
    notifier->notifyOnDownloadProgress(conversationId, messageId, contentIndex, 0);
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mEncryptionService.get_shared()->getEncryptionToken(
        message->encryptionKeyUrl,
        [weak, download](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            guarded([&] {
                if (auto self = weak.lock())
                    self->onDownloadKey(download, key, result);
            });
        },
        conversationId.toTeliqString());
}

void SharedContentManager::failDownload(const std::shared_ptr<Download>& download, int32_t errorCode)
{
    if (download->ended.exchange(true))
        return;
    if (!download->targetPath.empty())
        std::remove(download->targetPath.c_str());
    if (auto notifier = liveNotifier())
        notifier->notifyOnDownloadFailed(
            download->conversationId, download->messageId, download->contentIndex, errorCode);
    else
        TELIQ_LOG(Error, "mConversationService has expired");
}

std::string SharedContentManager::createDownloadFile(const std::string& folder, const std::string& name)
{
    auto utils = fileUtils();
    // The free name is taken exclusively: a file that appears meanwhile is
    // never replaced, and the next free name is tried instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = utils->getUniqueDownloadPath(folder, name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            TELIQ_LOG(Error, "Unable to create the download file, errno " + std::to_string(errno));
            return {};
        }
    }
    TELIQ_LOG(Error, "Unable to find a free name for the download file");
    return {};
}

void SharedContentManager::onDownloadKey(
    const std::shared_ptr<Download>& download, const KeyPtr& key, const teliq::Result& result)
{
    if (failedResult(result) || !key) {
        TELIQ_LOG(Error,
            "Unable to download shared content, failed to retrieve the key errorCode="
                + encryption::error_codes::toString(result.errorCode));
        closeRecord(download->recordId, true, 0, {});
        failDownload(download, 0);
        return;
    }
    auto message = getMessage(download->conversationId, download->messageId);
    if (!message || !validIndex(*message, download->contentIndex)) {
        TELIQ_LOG(Error, "MessageId no longer valid: " + download->messageId.toTeliqString());
        closeRecord(download->recordId, true, 0, {});
        failDownload(download, 0);
        return;
    }
    const model::SharedContent content = (*message->sharedContents)[static_cast<size_t>(download->contentIndex)];
    download->contentId = content.contentId;
    download->declaredSize = content.size;
    download->decrypter = mEncryptionService.get_shared()->createContentDecrypter(content.scr, key);
    if (!download->decrypter) {
        TELIQ_LOG(Error, "Unable to download shared content, failed to initialize a decrypter");
        closeRecord(download->recordId, true, content.size, {});
        failDownload(download, 0);
        return;
    }
    download->targetPath = createDownloadFile(download->targetFolder, content.displayName);
    if (download->targetPath.empty()) {
        closeRecord(download->recordId, true, content.size, {});
        failDownload(download, 0);
        return;
    }
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    auto monitor = FileTransferUtils::make_monitor(
        [weak, download](int percent, bool finished, const std::vector<unsigned char>&, const std::string&,
            const teliq::Result& result, const FileTransferUtils::Samples& samples) {
            guarded([&] {
                if (auto self = weak.lock())
                    self->onDownloadReport(download, percent, finished, result, samples);
            });
        });
    mConversationAdapter.get_shared()->downloadContentToFile(content.contentUrl, download->targetPath,
        download->recordId, sharedcontent::detail::decryptingTransform(download->decrypter), monitor);
}

void SharedContentManager::onDownloadReport(const std::shared_ptr<Download>& download, int32_t percent, bool finished,
    const teliq::Result& result, const FileTransferUtils::Samples& samples)
{
    if (download->ended.load())
        return;
    const bool last = finished || failedResult(result);
    if (!last) {
        if (!getMessage(download->conversationId, download->messageId)) {
            TELIQ_LOG(Error, "MessageId no longer valid: " + download->messageId.toTeliqString());
            return;
        }
        if (auto notifier = liveNotifier())
            notifier->notifyOnDownloadProgress(
                download->conversationId, download->messageId, download->contentIndex, percent);
        else
            TELIQ_LOG(Error, "mConversationService has expired");
        return;
    }
    if (failedResult(result)) {
        closeRecord(download->recordId, true, download->declaredSize, samples);
        failDownload(download, result.errorCode);
        return;
    }
    // Complete only with the whole body and an authentic tag over it.
    if (percent != 100) {
        TELIQ_LOG(Error, "The download ended at " + std::to_string(percent) + " percent");
        closeRecord(download->recordId, true, download->declaredSize, samples);
        failDownload(download, 0);
        return;
    }
    if (!download->decrypter->finish()) {
        TELIQ_LOG(Error, "The downloaded content is not authentic; the file is removed");
        closeRecord(download->recordId, true, download->declaredSize, samples);
        failDownload(download, 0);
        return;
    }
    // The message or its files may have changed while the bytes came in.
    auto conversation = mConversationModel.get_shared()->getConversation(download->conversationId);
    auto message = conversation ? conversation->getMessage(download->messageId) : nullptr;
    if (!message || !validIndex(*message, download->contentIndex)
        || (*message->sharedContents)[static_cast<size_t>(download->contentIndex)].contentId != download->contentId) {
        TELIQ_LOG(Error, "MessageId no longer valid: " + download->messageId.toTeliqString());
        closeRecord(download->recordId, true, download->declaredSize, samples);
        failDownload(download, 0);
        return;
    }
    closeRecord(
        download->recordId, false, static_cast<int64_t>(fileUtils()->getFileSize(download->targetPath)), samples);
    auto notifier = liveNotifier();
    if (!notifier) {
        TELIQ_LOG(Error, "mConversationService has expired");
        return;
    }
    if (download->ended.exchange(true))
        return;
    notifier->notifyOnDownloadProgress(download->conversationId, download->messageId, download->contentIndex, 100);
    const int32_t contentIndex = download->contentIndex;
    const std::string path = download->targetPath;
    mConversationModel.get_shared()->cloneAndUpdateMessages(
        conversation, {message}, [contentIndex, path](const std::shared_ptr<model::Message>& copy) {
            TELIQ_LOG(Debug, "Download progress completed");
            const bool isSizeOk = validIndex(*copy, contentIndex);
            if (!isSizeOk) {
                TELIQ_ASSERT(isSizeOk);
                return;
            }
            auto& content = (*copy->sharedContents)[static_cast<size_t>(contentIndex)];
            content.downloadPath = path;
            content.downloadState = model::Downloaded;
        });
    notifier->notifyOnDownloadComplete(download->conversationId, download->messageId, download->contentIndex, path);
}
