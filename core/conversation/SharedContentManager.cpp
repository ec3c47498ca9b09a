// Sends, retries and the steps of a file message before and after its
// uploads: the room made real and keyed, its spaces fetched, the files taken
// one after another and the message handed to the message manager.
#include "core/conversation/SharedContentManager.h"

#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/SharedContentManager_p.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationService.h"
#include "core/model/IConversationServiceFactory.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Image.h"
#include "core/model/Message.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <stdexcept>

using sharedcontent::detail::guarded;

SharedContentManager::SharedContentManager(const teliq::handle<ICoreFramework>& coreFramework,
    const std::shared_ptr<IConversationService>& conversationService,
    const teliq::handle<IConversationServiceFactory>& factory)
    : mCoreFramework(coreFramework)
    , mConversationService(conversationService)
    , mConversationServiceFactory(factory)
{
}

SharedContentManager::~SharedContentManager() = default;

void SharedContentManager::init()
{
    mEncryptionService = mCoreFramework.get_shared()->getEncryptionService();
    auto factory = mConversationServiceFactory.get_shared();
    mConversationAdapter = factory->getConversationAdapter();
    mConversationModel = factory->getConversationModel();
    mChangeNotifier = factory->getConversationChangeNotifier();
    mConversationEncryptionManager = factory->getConversationEncryptionManager();
    mConversationMessageManager = factory->getConversationMessageManager();
    mConversationsManager = factory->getConversationsManager();
}

std::shared_ptr<IConversationChangeNotifier> SharedContentManager::liveNotifier()
{
    if (!mConversationService.lock())
        return nullptr;
    return std::weak_ptr<IConversationChangeNotifier>(mChangeNotifier).lock();
}

std::shared_ptr<IFileUtils> SharedContentManager::fileUtils()
{
    auto utils = mCoreFramework.get_shared()->getFileUtils();
    return utils ? utils : std::make_shared<FileUtils>();
}

void SharedContentManager::notifyChanged(const std::shared_ptr<model::Conversation>& conversation,
    const std::vector<std::shared_ptr<model::Message>>& messages)
{
    if (auto notifier = liveNotifier())
        notifier->notifyOnMessagesChanged(conversation, messages, false);
}

std::shared_ptr<model::Message> SharedContentManager::getMessage(
    const teliq::guid& conversationId, const teliq::guid& messageId)
{
    auto conversation = mConversationModel.get_shared()->getConversation(conversationId);
    if (!conversation) {
        TELIQ_LOG(Error, "Unknown conversation id: " + conversationId.toTeliqString());
        return nullptr;
    }
    return conversation->getMessage(messageId);
}

int32_t SharedContentManager::sendContent(const teliq::guid& conversationId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
{
    if (files.empty()) {
        TELIQ_LOG(Error, "No file data given in content message");
        return SendContentNoFiles;
    }
    if (MessageUtils::isMessageOfAllowedLength(text, mentions) == 1) {
        TELIQ_LOG(Warn, "message is longer than allowed");
        return SendContentTextTooLong;
    }
    if (!mConversationModel.get_shared()->getConversation(conversationId)) {
        TELIQ_LOG(Error, "Unknown conversation id: " + conversationId.toTeliqString());
        return SendContentUnknownRoom;
    }
    if (!mConversationService.lock()) {
        TELIQ_LOG(Error, "mConversationService has expired");
        return SendContentServiceGone;
    }
    // A file that is neither in memory nor on disk is left out of the upload
    // as well as the message, so that every index names its own entry.
    auto utils = fileUtils();
    std::vector<FileData> indexed;
    for (const auto& file : files) {
        const bool inMemory = file.image && !file.image->rawImageData.empty();
        if (!inMemory && !utils->exists(file.name)) {
            TELIQ_LOG(Warn, "Leaving out a file that is not on disk: " + utils->getFileName(file.name));
            continue;
        }
        indexed.push_back(file);
        indexed.back().contentIndex = static_cast<int32_t>(indexed.size() - 1);
    }
    if (indexed.empty()) {
        TELIQ_LOG(Error, "No file data given in content message");
        return SendContentNoFiles;
    }
    auto messageManager = mConversationMessageManager.get_shared();
    auto contents = messageManager->buildSharedContentModel(indexed);
    if (contents.size() != indexed.size()) {
        // A file vanished between the two checks; its neighbours' indexes would no longer match.
        TELIQ_LOG(Error, "A file of the message disappeared while it was being sent");
        return SendContentNoFiles;
    }
    auto message = messageManager->addOutboundMessageToModel(conversationId, text, mentions, contents);
    if (!message)
        return SendContentUnknownRoom;
    sendSharedContentActivity(conversationId, message, indexed);
    return SendContentAccepted;
}

void SharedContentManager::sendWhiteboard(const teliq::guid& conversationId, const std::string& text,
    const std::vector<model::MentionInfo>& mentions, const std::string& whiteboardUrl, const FileData& file,
    bool annotation)
{
    if (!mConversationModel.get_shared()->getConversation(conversationId)) {
        TELIQ_LOG(Error, "Unknown conversation id: " + conversationId.toTeliqString());
        return;
    }
    if (whiteboardUrl.empty()) {
        TELIQ_LOG(Error, "Empty whiteboard URL");
        return;
    }
    if (!file.image || !file.thumbnail) {
        TELIQ_LOG(Error, "No PNG or thumbnail");
        return;
    }
    if (!mConversationService.lock()) {
        TELIQ_LOG(Error, "mConversationService has expired");
        return;
    }
    model::SharedContentAction action;
    action.actionKind = model::SharedContentAction::Edit;
    action.mimeKind = annotation ? model::SharedContentAction::AnnotatedImage : model::SharedContentAction::Whiteboard;
    action.link = whiteboardUrl;
    auto thumbnail = std::make_shared<model::ContentThumbnail>(
        "", "", file.thumbnail, file.thumbnail->width, file.thumbnail->height, true);
    // The snapshot stays with the entry, so that a failed send can be retried from it.
    model::SharedContent content(model::ActionableContent, teliq::guid::generateGuid(), file.name,
        static_cast<int64_t>(file.image->rawImageData.size()), "", "", "", thumbnail, "", file.image,
        model::NotDownloaded, {}, {action});
    auto message = mConversationMessageManager.get_shared()->addOutboundMessageToModel(
        conversationId, text, mentions, {content});
    if (!message)
        return;
    FileData copy = file;
    copy.contentIndex = 0;
    sendSharedContentActivity(conversationId, message, {copy});
}

void SharedContentManager::sendSharedContentActivity(const teliq::guid& conversationId,
    const std::shared_ptr<model::Message>& message, const std::vector<FileData>& files)
{
    auto conversation = mConversationModel.get_shared()->getConversation(conversationId);
    if (!conversation) {
        TELIQ_LOG(Error, "Unknown conversation id: " + conversationId.toTeliqString());
        return;
    }
    auto service = mConversationService.lock();
    if (!service) {
        TELIQ_LOG(Error, "mConversationService has expired");
        return;
    }
    const teliq::guid messageId = message->messageId;
    if (!conversation->isProvisional) {
        retrieveSpaceAndUpload(conversationId, files, messageId);
        return;
    }
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mConversationsManager.get_shared()->turnProvisionalConversationToReal(
        conversation, [weak, files, conversation, service, messageId](bool failed, const teliq::guid& roomId, int32_t) {
            guarded([&] {
                auto self = weak.lock();
                if (!self)
                    return;
                auto model = self->mConversationModel.get_shared();
                auto realConversation = model->getConversation(roomId);
                if (!realConversation) {
                    TELIQ_ASSERT(realConversation);
                    TELIQ_LOG(Error, "Could not find " + roomId.toTeliqString() + " in the model.");
                    // Nothing can go up; the message must not stay "sending".
                    self->setFailed(messageId, conversation);
                    return;
                }
                auto room = realConversation->getMessage(messageId) ? realConversation : conversation;
                auto current = room->getMessage(messageId);
                if (!current) {
                    TELIQ_LOG(Error, "Message: " + messageId.toTeliqString() + " not found!");
                    return;
                }
                if (failed) {
                    auto cloned = model->cloneAndUpdateMessages(room, {current},
                        [](const std::shared_ptr<model::Message>& copy) { copy->isSendFailed = true; });
                    self->notifyChanged(room, cloned);
                    return;
                }
                if (current->encryptionKeyUrl.empty()) {
                    const std::string keyUrl = realConversation->getDefaultEncryptionKeyUrl();
                    auto clonedMessages = model->cloneAndUpdateMessages(room, {current},
                        [keyUrl](const std::shared_ptr<model::Message>& copy) { copy->encryptionKeyUrl = keyUrl; });
                    TELIQ_ASSERT(clonedMessages.size() == 1);
                }
                self->retrieveSpaceAndUpload(realConversation->getConversationId(), files, messageId);
                const teliq::guid provisionalId = conversation->getConversationId();
                if (provisionalId != roomId)
                    service->removeConversations({provisionalId}, true);
            });
        });
}

void SharedContentManager::retrieveSpaceAndUpload(
    const teliq::guid& conversationId, const std::vector<FileData>& files, const teliq::guid& messageId)
{
    auto conversation = mConversationModel.get_shared()->getConversation(conversationId);
    if (!conversation) {
        TELIQ_LOG(Error, "Unknown conversation id: " + conversationId.toTeliqString());
        return;
    }
    if (!mConversationService.lock()) {
        TELIQ_LOG(Error, "Unable to lock the ConvSvc ");
        return;
    }
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    // The two space requests go one after the other; nothing is cached.
    auto spaceStep = [weak, conversationId, conversation, files, messageId] {
        auto self = weak.lock();
        if (!self)
            return;
        self->mConversationAdapter.get_shared()->getConversationSpace(
            conversationId, false, [weak, conversationId, conversation, files, messageId](const std::string& spaceUrl) {
                guarded([&] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (spaceUrl.empty()) {
                        TELIQ_LOG(Error, "Unable to retrieve the space url");
                        self->setFailed(messageId, conversation);
                        return;
                    }
                    self->mConversationAdapter.get_shared()->getConversationSpace(conversationId, true,
                        [weak, conversation, files, messageId, spaceUrl](const std::string& hiddenSpaceUrl) {
                            guarded([&] {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                if (hiddenSpaceUrl.empty()) {
                                    TELIQ_LOG(Error, "Unable to retrieve the hidden space url");
                                    self->setFailed(messageId, conversation);
                                    return;
                                }
                                self->uploadNextFile(files, messageId, spaceUrl, hiddenSpaceUrl, conversation);
                            });
                        });
                });
            });
    };
    if (!conversation->getDefaultEncryptionKeyUrl().empty()) {
        spaceStep();
        return;
    }
    mConversationEncryptionManager.get_shared()->handleUnencryptedConversation(conversationId,
        [weak, conversation, messageId, spaceStep](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            guarded([&] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (result.errorHappened() || result.errorCode != 0 || !key) {
                    TELIQ_LOG(Error, "Failed to updateKey before sending content.");
                    self->setFailed(messageId, conversation);
                    return;
                }
                if (auto message = conversation->getMessage(messageId)) {
                    const std::string keyUri = key->mKeyUri;
                    auto cloned = self->mConversationModel.get_shared()->cloneAndUpdateMessages(conversation, {message},
                        [keyUri](const std::shared_ptr<model::Message>& copy) { copy->encryptionKeyUrl = keyUri; });
                    self->notifyChanged(conversation, cloned);
                }
                spaceStep();
            });
        });
}

void SharedContentManager::uploadNextFile(std::vector<FileData> files, const teliq::guid& messageId,
    const std::string& spaceUrl, const std::string& hiddenSpaceUrl,
    const std::shared_ptr<model::Conversation>& conversation)
{
    if (files.empty()) {
        if (!mConversationService.lock()) {
            TELIQ_LOG(Error, "mConversationService has expired");
            return;
        }
        auto message = conversation->getMessage(messageId);
        if (!message) {
            TELIQ_LOG(Error, "Message: " + messageId.toTeliqString() + " not found!");
            return;
        }
        mConversationMessageManager.get_shared()->sendMessageWithEncryption(conversation->getConversationId(), message);
        return;
    }
    FileData file = files.front();
    std::vector<FileData> remaining(files.begin() + 1, files.end());
    if (file.contentIndex < 0) {
        TELIQ_LOG(Error, "There was an error uploading. File not found in model. " + std::to_string(file.contentIndex));
        // The message cannot go out complete; it must not stay "sending".
        setFailed(messageId, conversation);
        return;
    }
    const bool hasThumbnail = file.thumbnail && !file.thumbnail->rawImageData.empty();
    const int32_t index = file.contentIndex;
    auto session = std::make_shared<UploadSession>(hasThumbnail ? 2 : 1, conversation, messageId, std::move(file),
        std::move(remaining), spaceUrl, hiddenSpaceUrl, index);
    if (hasThumbnail)
        uploadThumbnail(session);
    uploadPrimaryFile(session);
}

std::vector<FileData> SharedContentManager::extractFilesToResend(const model::Message& message)
{
    std::vector<FileData> files;
    if (!message.sharedContents)
        return files;
    int32_t n = 0;
    for (const auto& content : *message.sharedContents) {
        const int32_t index = n++;
        if (!content.isFailed && !content.contentUrl.empty())
            continue;
        auto thumbnail = content.thumbnail ? content.thumbnail->image : nullptr;
        FileData file = content.image ? FileData(content.image, thumbnail, std::string())
                                      : FileData(content.localPath, thumbnail);
        file.contentIndex = index;
        files.push_back(std::move(file));
    }
    return files;
}

void SharedContentManager::retrySendContent(
    const teliq::guid& conversationId, const std::shared_ptr<model::Message>& message)
{
    if (!message->sharedContents) {
        TELIQ_ASSERT(message->sharedContents);
        TELIQ_LOG(Debug, "Cannot retry sending content, sharedContent is Null: " + message->messageId.toTeliqString());
        return;
    }
    const auto files = extractFilesToResend(*message);
    TELIQ_LOG(Debug, "Retrying to send content. Number of files to resend: " + std::to_string(files.size()));
    auto model = mConversationModel.get_shared();
    auto conversation = model->getConversation(conversationId);
    if (!conversation) {
        TELIQ_ASSERT(conversation);
        return;
    }
    auto held = conversation->getMessage(message->messageId);
    if (held) {
        auto cloned
            = model->cloneAndUpdateMessages(conversation, {held}, [](const std::shared_ptr<model::Message>& copy) {
                  if (copy->sharedContents)
                      for (auto& content : *copy->sharedContents)
                          content.isFailed = false;
              });
        notifyChanged(conversation, cloned);
    }
    retrieveSpaceAndUpload(conversationId, files, message->messageId);
}

void SharedContentManager::setFailed(
    const teliq::guid& messageId, const std::shared_ptr<model::Conversation>& conversation)
{
    auto message = conversation->getMessage(messageId);
    if (!message) {
        TELIQ_LOG(Error, "Message: " + messageId.toTeliqString() + " not found!");
        return;
    }
    auto cloned = mConversationModel.get_shared()->cloneAndUpdateMessages(
        conversation, {message}, [](const std::shared_ptr<model::Message>& copy) { copy->isSendFailed = true; });
    notifyChanged(conversation, cloned);
}

void SharedContentManager::encryptAndSendContent(const teliq::guid& conversationId,
    const std::shared_ptr<model::EncryptionKey>& key, const std::vector<unsigned char>& data, ContentCallback callback)
{
    const auto fail = [&callback](int32_t code) {
        if (callback)
            callback(std::string(), std::string(), teliq::Result::FailedResult(code, std::string(), std::string()));
    };
    if (!key) {
        TELIQ_LOG(Error, "Invalid token value");
        fail(encryption::error_codes::invalid_input);
        return;
    }
    auto encrypter = mEncryptionService.get_shared()->createContentEncrypter(key);
    if (!encrypter) {
        TELIQ_LOG(Error, "Unable to create an encrypter");
        fail(encryption::error_codes::unable_to_create_encrypter);
        return;
    }
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->getConversationSpace(
        conversationId, false, [weak, data, encrypter, callback](const std::string& spaceUrl) {
            guarded([&] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (spaceUrl.empty()) {
                    TELIQ_LOG(Error, "Unable to retrieve the space url");
                    if (callback)
                        callback(std::string(), std::string(),
                            teliq::Result::FailedResult(encryption::error_codes::invalid_input, "", ""));
                    return;
                }
                self->uploadFile(spaceUrl, data, encrypter,
                    [encrypter, callback](int32_t, bool done, const std::string& downloadUrl, int32_t code) {
                        if (code != 0) {
                            TELIQ_LOG(Error, "Error during uploading content errorCode: " + std::to_string(code));
                            if (callback)
                                callback(std::string(), std::string(), teliq::Result::FailedResult(code, "", ""));
                            return;
                        }
                        if (!done)
                            return;
                        const std::string scr = encrypter->getSecureContentReference(downloadUrl);
                        if (scr.empty()) {
                            TELIQ_LOG(Error, "There was an error generating the scr. Unable to send file.");
                            if (callback)
                                callback(std::string(), std::string(),
                                    teliq::Result::FailedResult(encryption::error_codes::invalid_input, "", ""));
                            return;
                        }
                        if (callback)
                            callback(downloadUrl, scr, teliq::Result());
                    });
            });
        });
}

void SharedContentManager::uploadFile(const std::string& url, const std::vector<unsigned char>& bytes,
    const std::shared_ptr<IContentEncrypter>& encrypter, UploadFileCallback callback)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    callback(0, false, std::string(), 0);
    std::weak_ptr<SharedContentManager> weak = weak_from_this();
    mConversationAdapter.get_shared()->startUploadSession(url, size,
        [weak, size, encrypter, callback, bytes](const std::string& uploadUrl, const std::string& finishUrl) {
            guarded([&] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (uploadUrl.empty()) {
                    TELIQ_LOG(Error, "There was an error getting the uploadUrl");
                    callback(0, false, std::string(), 1);
                    return;
                }
                if (finishUrl.empty()) {
                    TELIQ_LOG(Error, "There was an error getting the endUrl");
                    callback(0, false, std::string(), 2);
                    return;
                }
                self->mConversationAdapter.get_shared()->uploadContentFromMemory(uploadUrl, bytes, teliq::guid(),
                    sharedcontent::detail::encryptingTransform(encrypter),
                    [weak, size, callback, finishUrl](int percent, bool done, const teliq::Result& result) {
                        guarded([&] {
                            auto self = weak.lock();
                            if (!self)
                                return;
                            if (result.errorHappened() || result.errorCode != 0) {
                                TELIQ_LOG(Error,
                                    "There was an error uploading file of size :" + std::to_string(size)
                                        + ". Error code: " + std::to_string(result.errorCode));
                                callback(percent, done, std::string(), 3);
                                return;
                            }
                            if (!done) {
                                callback(percent, false, std::string(), 0);
                                return;
                            }
                            self->mConversationAdapter.get_shared()->endUploadSession(
                                finishUrl, size, [weak, callback](const std::string& downloadUrl, uint16_t) {
                                    guarded([&] {
                                        if (!weak.lock())
                                            return;
                                        if (downloadUrl.empty()) {
                                            TELIQ_LOG(Error,
                                                "There was an error uploading, no download URL was returned by the "
                                                "server");
                                            callback(100, false, std::string(), 4);
                                            return;
                                        }
                                        callback(100, true, downloadUrl, 0);
                                    });
                                });
                        });
                    });
            });
        });
}
