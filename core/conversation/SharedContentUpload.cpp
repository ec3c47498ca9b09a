// The two uploads of a session: the file into the room's space and its
// thumbnail into the hidden space. Each: telemetry record, room key, content
// encrypter, upload session, encrypted transfer with progress, finish,
// secure content reference, and the entry of the message updated. Each
// upload ends its session exactly once; the one that ends it last with
// every upload succeeded continues with the next file.
#include "core/conversation/SharedContentManager.h"

#include "core/constants/CommonConstants.h"
#include "core/constants/ServiceTelemetry.h"
#include "core/constants/TransferTelemetry.h"
#include "core/conversation/SharedContentManager_p.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/Image.h"
#include "core/model/Message.h"
#include "core/network/HttpRequestManager.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>

using sharedcontent::detail::guarded;

namespace {

bool failedResult(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

const std::vector<unsigned char>& bytesOf(const std::shared_ptr<model::Image>& image)
{
    static const std::vector<unsigned char> none;
    return image ? image->rawImageData : none;
}

} // namespace

void SharedContentManager::uploadPrimaryFile(const Session& session)
{
    startUpload(session, UploadSession::Primary);
}

void SharedContentManager::uploadThumbnail(const Session& session)
{
    startUpload(session, UploadSession::Thumbnail);
}

void SharedContentManager::closeRecord(
    const teliq::guid& recordId, bool failed, int64_t size, const FileTransferUtils::Samples& samples)
{
    if (recordId.isNull())
        return;
    guarded([&] {
        FileTransferUtils::DataTransferStats stats;
        stats.failed = failed ? 1 : 0;
        stats.fileSize = static_cast<uint64_t>(std::max<int64_t>(size, 0));
        stats.recordId = recordId;
        stats.samples = samples;
        FileTransferUtils::reportDataTransferTelemetry(mCoreFramework.get_shared()->getTelemetryService(), stats);
    });
}

void SharedContentManager::startUpload(const Session& session, UploadSession::Upload upload)
{
    const bool primary = upload == UploadSession::Primary;
    if (!primary && bytesOf(session->file.thumbnail).empty()) {
        TELIQ_LOG(Error, "No thumbnail provided...");
        setFailed(session, upload);
        return;
    }
    teliq::guid recordId;
    guarded([&] {
        recordId = FileTransferUtils::initiateTelemetryRecord(mCoreFramework.get_shared()->getTelemetryService(),
            primary ? "file" : "thumbnail", FileTransferStatsRecord::uploadEventType);
    });
    if (primary) {
        if (auto notifier = liveNotifier())
            notifier->notifyOnUploadProgress(
                session->conversation->getConversationId(), session->messageId, session->contentIndex, 0);
    }
    const std::string keyUrl = session->conversation->getDefaultEncryptionKeyUrl();
    const std::string roomId = session->conversation->getConversationId().toTeliqString();
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mEncryptionService.get_shared()->getEncryptionToken(
        keyUrl,
        [weak, session, upload, recordId, keyUrl](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            guarded([&] {
                if (auto self = weak.lock())
                    self->onUploadKey(session, upload, recordId, keyUrl, key, result);
            });
        },
        roomId);
}

void SharedContentManager::onUploadKey(const Session& session, UploadSession::Upload upload,
    const teliq::guid& recordId, const std::string& keyUrl, const KeyPtr& key, const teliq::Result& result)
{
    const bool primary = upload == UploadSession::Primary;
    if (failedResult(result) || !key) {
        TELIQ_LOG(Error,
            std::string(primary ? "Upload of primary file failed. Unable to retrieve key: "
                                : "Upload of thumbnail failed. Unable to retrieve key: ")
                + keyUrl + " errorCode=" + encryption::error_codes::toString(result.errorCode));
        closeRecord(recordId, true, 0, {});
        setFailed(session, upload);
        return;
    }
    auto encrypter = mEncryptionService.get_shared()->createContentEncrypter(key);
    if (!encrypter) {
        TELIQ_LOG(Error,
            primary ? "Content encrypter for primary upload is null. Upload failed."
                    : "Content encrypter for thumbnail upload is null. Upload failed.");
        closeRecord(recordId, true, 0, {});
        setFailed(session, upload);
        return;
    }
    int64_t size = 0;
    if (!primary)
        size = static_cast<int64_t>(bytesOf(session->file.thumbnail).size());
    else if (session->file.image)
        size = static_cast<int64_t>(session->file.image->rawImageData.size());
    else
        size = static_cast<int64_t>(fileUtils()->getFileSize(session->file.name));
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->startUploadSession(primary ? session->spaceUrl : session->hiddenSpaceUrl, size,
        [weak, session, upload, recordId, size, encrypter](const std::string& uploadUrl, const std::string& finishUrl) {
            guarded([&] {
                if (auto self = weak.lock())
                    self->onUploadSession(session, upload, recordId, size, encrypter, uploadUrl, finishUrl);
            });
        });
}

void SharedContentManager::onUploadSession(const Session& session, UploadSession::Upload upload,
    const teliq::guid& recordId, int64_t size, const EncrypterPtr& encrypter, const std::string& uploadUrl,
    const std::string& finishUrl)
{
    const bool primary = upload == UploadSession::Primary;
    if (uploadUrl.empty() || finishUrl.empty()) {
        TELIQ_LOG(Error,
            uploadUrl.empty() ? "There was an error getting the uploadUrl" : "There was an error getting the endUrl");
        setFailed(session, upload);
        closeRecord(recordId, true, size, {});
        return;
    }
    std::shared_ptr<std::vector<int32_t>> checkpoints;
    if (primary)
        checkpoints = std::make_shared<std::vector<int32_t>>(ConversationServiceUtils::defaultLogCheckpoints);
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    auto monitor = FileTransferUtils::make_monitor(
        [weak, session, upload, recordId, size, encrypter, finishUrl, checkpoints](
            int percent, bool done, const teliq::Result& result, const FileTransferUtils::Samples& samples) {
            guarded([&] {
                if (auto self = weak.lock())
                    self->onUploadTransfer(session, upload, recordId, size, encrypter, finishUrl, checkpoints, percent,
                        done, result, samples);
            });
        });
    auto transform = sharedcontent::detail::encryptingTransform(encrypter);
    auto adapter = mConversationAdapter.get_shared();
    if (primary && !session->file.image)
        adapter->uploadContentFromFile(uploadUrl, session->file.name, recordId, transform, monitor);
    else
        adapter->uploadContentFromMemory(
            uploadUrl, bytesOf(primary ? session->file.image : session->file.thumbnail), recordId, transform, monitor);
}

void SharedContentManager::onUploadTransfer(const Session& session, UploadSession::Upload upload,
    const teliq::guid& recordId, int64_t size, const EncrypterPtr& encrypter, const std::string& finishUrl,
    const std::shared_ptr<std::vector<int32_t>>& checkpoints, int32_t percent, bool done, const teliq::Result& result,
    const FileTransferUtils::Samples& samples)
{
    // After this upload ended (failed, or its service gone) later reports change nothing.
    if (session->hasEnded(upload))
        return;
    const bool primary = upload == UploadSession::Primary;
    const std::string record = recordId.toTeliqString();
    auto telemetry = [&](const std::function<void(ITelemetryService&)>& write) {
        if (!recordId.isNull())
            guarded([&] { write(*mCoreFramework.get_shared()->getTelemetryService().get_shared()); });
    };
    if (!primary)
        telemetry([&](ITelemetryService& t) {
            t.updateInteger(FileTransferStatsRecord::recordName, record, InformationTelemetry::httpStatus,
                result.httpStatusCode, false);
        });
    if (failedResult(result)) {
        if (primary) {
            TELIQ_LOG(Error,
                "There was an error uploading file of size :" + std::to_string(size)
                    + ". Error code: " + std::to_string(result.errorCode));
            setFailed(session, upload);
            telemetry([&](ITelemetryService& t) {
                t.updateInteger(FileTransferStatsRecord::recordName, record, InformationTelemetry::httpStatus,
                    result.httpStatusCode, false);
                t.updateInteger(FileTransferStatsRecord::recordName, record, InformationTelemetry::errorCode,
                    result.errorCode, false);
                t.updateString(FileTransferStatsRecord::recordName, record, InformationTelemetry::errorDescription,
                    result.message, false);
            });
        } else {
            TELIQ_LOG(Error, "There was an error uploading thumbnail. Error code: " + std::to_string(result.errorCode));
            setFailed(session, upload);
        }
        closeRecord(recordId, true, size, samples);
        return;
    }
    if (primary && checkpoints && !checkpoints->empty() && checkpoints->front() <= percent) {
        if (!done)
            TELIQ_LOG(Debug, "File upload progress " + std::to_string(percent) + " percent");
        checkpoints->erase(std::remove_if(checkpoints->begin(), checkpoints->end(),
                               [percent](int32_t checkpoint) { return checkpoint <= percent; }),
            checkpoints->end());
    }
    const teliq::guid roomId = session->conversation->getConversationId();
    if (done) {
        if (primary) {
            if (auto notifier = liveNotifier())
                notifier->notifyOnUploadProgress(roomId, session->messageId, session->contentIndex, 100);
        }
        std::weak_ptr<SharedContentManager> weak = weak_from_this();
        mConversationAdapter.get_shared()->endUploadSession(finishUrl, size,
            [weak, session, upload, recordId, size, encrypter, samples](
                const std::string& downloadUrl, uint16_t status) {
                guarded([&] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (upload == UploadSession::Primary && !recordId.isNull())
                        guarded([&] {
                            self->mCoreFramework.get_shared()->getTelemetryService().get_shared()->updateInteger(
                                FileTransferStatsRecord::recordName, recordId.toTeliqString(),
                                InformationTelemetry::httpStatus, status, false);
                        });
                    self->onUploadFinished(session, upload, recordId, size, encrypter, samples, downloadUrl);
                });
            });
        return;
    }
    if (!primary)
        return;
    if (auto notifier = liveNotifier()) {
        notifier->notifyOnUploadProgress(roomId, session->messageId, session->contentIndex, std::min(percent, 99));
        return;
    }
    TELIQ_LOG(Error, "mConversationService has expired");
    closeRecord(recordId, true, size, samples);
    setFailed(session, upload);
}

void SharedContentManager::onUploadFinished(const Session& session, UploadSession::Upload upload,
    const teliq::guid& recordId, int64_t size, const EncrypterPtr& encrypter, const FileTransferUtils::Samples& samples,
    const std::string& downloadUrl)
{
    const bool primary = upload == UploadSession::Primary;
    if (downloadUrl.empty()) {
        TELIQ_LOG(Error, "There was an error uploading, no download URL was returned by the server");
        closeRecord(recordId, true, size, samples);
        setFailed(session, upload);
        return;
    }
    if (session->isFailed()) {
        // The other upload failed: this one's content is dropped.
        if (!primary)
            TELIQ_LOG(
                Error, "There was an error uploading the main file, but the thumbnail succeeded. Aborting transfer.");
        closeRecord(recordId, false, size, samples);
        session->endUpload(upload, false);
        return;
    }
    const std::string scr = encrypter->getSecureContentReference(downloadUrl);
    if (scr.empty()) {
        TELIQ_LOG(Error,
            primary ? "There was an generating the scr. Unable to send file."
                    : "There was an error generating the scr for the thumbnail");
        closeRecord(recordId, true, size, samples);
        setFailed(session, upload);
        return;
    }
    closeRecord(recordId, false, size, samples);

    const auto& conversation = session->conversation;
    auto message = conversation->getMessage(session->messageId);
    if (!message) {
        // Deleted meanwhile: there is nothing to post, so the remaining files are dropped.
        TELIQ_LOG(Warn, "Message " + session->messageId.toTeliqString() + " is gone; its upload ends");
        session->endUpload(upload, false);
        return;
    }
    const int32_t index = session->contentIndex;
    auto clonedMessages = mConversationModel.get_shared()->cloneAndUpdateMessages(
        conversation, {message}, [primary, index, scr, downloadUrl](const std::shared_ptr<model::Message>& copy) {
            if (!copy->sharedContents) {
                TELIQ_LOG(Error, "Shared contents not found in message: " + copy->messageId.toTeliqString());
                return;
            }
            if (index < 0 || static_cast<size_t>(index) >= copy->sharedContents->size())
                return;
            auto& content = (*copy->sharedContents)[static_cast<size_t>(index)];
            if (primary) {
                // Transfer addresses carry their credential in the query: never logged.
                TELIQ_LOG(Debug, "updating url to: " + network::redactUrl(downloadUrl));
                content.scr = scr;
                content.contentUrl = downloadUrl;
            } else {
                TELIQ_LOG(Debug, "updating thumbnail to: " + network::redactUrl(downloadUrl));
                auto thumbnail = content.thumbnail ? std::make_shared<model::ContentThumbnail>(*content.thumbnail)
                                                   : std::make_shared<model::ContentThumbnail>();
                thumbnail->remoteUrl = downloadUrl;
                thumbnail->scr = scr;
                content.thumbnail = thumbnail;
            }
            content.isUploaded = true;
        });
    notifyChanged(conversation, clonedMessages);
    if (session->endUpload(upload, false) != UploadSession::End::Complete)
        return;
    TELIQ_ASSERT(clonedMessages.size() == 1);
    const teliq::guid nextId = clonedMessages.empty() ? session->messageId : clonedMessages.front()->messageId;
    uploadNextFile(session->remainingFiles, nextId, session->spaceUrl, session->hiddenSpaceUrl, conversation);
}

void SharedContentManager::setFailed(const Session& session, UploadSession::Upload upload)
{
    if (session->endUpload(upload, true) == UploadSession::End::AlreadyEnded)
        return;
    const auto& conversation = session->conversation;
    auto message = conversation->getMessage(session->messageId);
    if (!message) {
        TELIQ_LOG(Error, "Message: " + session->messageId.toTeliqString() + " not found!");
        return;
    }
    const int32_t index = session->contentIndex;
    auto cloned = mConversationModel.get_shared()->cloneAndUpdateMessages(
        conversation, {message}, [index](const std::shared_ptr<model::Message>& copy) {
            copy->isSendFailed = true;
            if (!copy->sharedContents) {
                TELIQ_LOG(Error, "Shared contents not found in message: " + copy->messageId.toTeliqString());
                return;
            }
            if (index >= 0 && static_cast<size_t>(index) < copy->sharedContents->size())
                (*copy->sharedContents)[static_cast<size_t>(index)].isFailed = true;
        });
    notifyChanged(conversation, cloned);
}
