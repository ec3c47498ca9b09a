// Files in rooms. A send places the outgoing message at once, makes a
// provisional room real, keys the room when it has no key, fetches the room's
// two file spaces and uploads the files one after another, each with its
// thumbnail, encrypted under fresh content keys while they stream; after the
// last file the message manager posts the message. Any failure marks the
// message failed for a retry. Downloads decrypt into the user's folder and
// count only once the GCM tag of the whole file checks out.
//
// The manager keeps no state of its own: an upload lives in its
// UploadSession, a download in its continuations, and every continuation
// holds the manager weakly.
#pragma once

#include "core/conversation/ISharedContentManager.h"
#include "core/conversation/UploadSession.h"
#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <string>
#include <vector>

class ICoreFramework;
class IConversationAdapter;
class IConversationChangeNotifier;
class IConversationEncryptionManager;
class IConversationMessageManager;
class IConversationService;
class IConversationServiceFactory;
class IConversationsManager;
class IContentDecrypter;
class IContentEncrypter;
class IEncryptionService;
class IFileUtils;

namespace model {
class Conversation;
class IConversationModel;
} // namespace model

class SharedContentManager : public ISharedContentManager, public std::enable_shared_from_this<SharedContentManager> {
public:
    SharedContentManager(const teliq::handle<ICoreFramework>& coreFramework,
        const std::shared_ptr<IConversationService>& conversationService,
        const teliq::handle<IConversationServiceFactory>& factory);
    ~SharedContentManager() override;

    void init() override;
    void downloadSharedContent(const teliq::guid& conversationId, const teliq::guid& messageId, int32_t contentIndex,
        const std::string& targetFolder) override;
    int32_t sendContent(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files) override;
    void sendWhiteboard(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::string& whiteboardUrl, const FileData& file,
        bool annotation) override;
    void retrySendContent(const teliq::guid& conversationId, const std::shared_ptr<model::Message>& message) override;
    void encryptAndSendContent(const teliq::guid& conversationId, const std::shared_ptr<model::EncryptionKey>& key,
        const std::vector<unsigned char>& data, ContentCallback callback) override;
    void retrieveSpaceAndUpload(
        const teliq::guid& conversationId, const std::vector<FileData>& files, const teliq::guid& messageId) override;

    // (percent, done, download address, error code 0 to 4).
    using UploadFileCallback = std::function<void(int32_t, bool, const std::string&, int32_t)>;
    // Uploads the bytes into the space through one upload session,
    // encrypting them on the way.
    void uploadFile(const std::string& url, const std::vector<unsigned char>& bytes,
        const std::shared_ptr<IContentEncrypter>& encrypter, UploadFileCallback callback);

    // The message, or null; logs an unknown room.
    std::shared_ptr<model::Message> getMessage(const teliq::guid& conversationId, const teliq::guid& messageId);

    // The files of the message to send again: those not uploaded or failed,
    // each with its position in the message.
    static std::vector<FileData> extractFilesToResend(const model::Message& message);

protected:
    void sendSharedContentActivity(const teliq::guid& conversationId, const std::shared_ptr<model::Message>& message,
        const std::vector<FileData>& files);
    void uploadNextFile(std::vector<FileData> files, const teliq::guid& messageId, const std::string& spaceUrl,
        const std::string& hiddenSpaceUrl, const std::shared_ptr<model::Conversation>& conversation);
    void uploadPrimaryFile(const std::shared_ptr<UploadSession>& session);
    void uploadThumbnail(const std::shared_ptr<UploadSession>& session);
    // Marks the message failed.
    void setFailed(const teliq::guid& messageId, const std::shared_ptr<model::Conversation>& conversation);
    // Ends that upload of the session as failed and marks the message and its
    // entry failed, once per upload.
    void setFailed(const std::shared_ptr<UploadSession>& session, UploadSession::Upload upload);

private:
    using Session = std::shared_ptr<UploadSession>;
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;
    using EncrypterPtr = std::shared_ptr<IContentEncrypter>;
    struct Download;

    // The change notifier while the conversation service lives; null otherwise.
    std::shared_ptr<IConversationChangeNotifier> liveNotifier();
    std::shared_ptr<IFileUtils> fileUtils();
    void notifyChanged(const std::shared_ptr<model::Conversation>& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages);

    // Steps of one upload of a session.
    void startUpload(const Session& session, UploadSession::Upload upload);
    void onUploadKey(const Session& session, UploadSession::Upload upload, const teliq::guid& recordId,
        const std::string& keyUrl, const KeyPtr& key, const teliq::Result& result);
    void onUploadSession(const Session& session, UploadSession::Upload upload, const teliq::guid& recordId,
        int64_t size, const EncrypterPtr& encrypter, const std::string& uploadUrl, const std::string& finishUrl);
    void onUploadTransfer(const Session& session, UploadSession::Upload upload, const teliq::guid& recordId,
        int64_t size, const EncrypterPtr& encrypter, const std::string& finishUrl,
        const std::shared_ptr<std::vector<int32_t>>& checkpoints, int32_t percent, bool done,
        const teliq::Result& result, const FileTransferUtils::Samples& samples);
    void onUploadFinished(const Session& session, UploadSession::Upload upload, const teliq::guid& recordId,
        int64_t size, const EncrypterPtr& encrypter, const FileTransferUtils::Samples& samples,
        const std::string& downloadUrl);
    void closeRecord(const teliq::guid& recordId, bool failed, int64_t size, const FileTransferUtils::Samples& samples);

    // Steps of a download.
    void onDownloadKey(const std::shared_ptr<Download>& download, const KeyPtr& key, const teliq::Result& result);
    void onDownloadReport(const std::shared_ptr<Download>& download, int32_t percent, bool finished,
        const teliq::Result& result, const FileTransferUtils::Samples& samples);
    void failDownload(const std::shared_ptr<Download>& download, int32_t errorCode);
    // Creates a new file in the folder under a free name derived from `name`,
    // never replacing one that is there; empty when none can be created.
    std::string createDownloadFile(const std::string& folder, const std::string& name);

    teliq::handle<ICoreFramework> mCoreFramework;
    std::weak_ptr<IConversationService> mConversationService;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<IConversationServiceFactory> mConversationServiceFactory;
    teliq::handle<IConversationAdapter> mConversationAdapter;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IConversationEncryptionManager> mConversationEncryptionManager;
    teliq::handle<IConversationMessageManager> mConversationMessageManager;
    teliq::handle<IConversationChangeNotifier> mChangeNotifier;
};
