// The conversation service's manager of files in rooms: sends files and
// whiteboard snapshots, re-sends failed ones, uploads byte buffers for other
// managers and downloads shared files.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/FileData.h"
#include "core/model/Result.h"
#include "core/richtext/MentionInfo.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class EncryptionKey;
struct Message;
} // namespace model

// What sendContent answers.
enum SendContentStatus : int32_t {
    SendContentAccepted = 0,
    SendContentServiceGone = 1,
    SendContentTextTooLong = 3,
    SendContentUnknownRoom = 4,
    SendContentNoFiles = 5,
};

class ISharedContentManager : public IConversationServiceManager {
public:
    // (download address, secure content reference, result); both texts empty on failure.
    using ContentCallback = std::function<void(const std::string&, const std::string&, const teliq::Result&)>;

    ~ISharedContentManager() override = default;
    // Writes the file at the index into the folder (ending with its separator)
    // under a free name; the outcome reaches the conversation service's listeners.
    virtual void downloadSharedContent(const teliq::guid& conversationId, const teliq::guid& messageId,
        int32_t contentIndex, const std::string& targetFolder)
        = 0;
    // Places the message and starts the upload; a SendContentStatus.
    virtual int32_t sendContent(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files)
        = 0;
    virtual void sendWhiteboard(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::string& whiteboardUrl, const FileData& file,
        bool annotation)
        = 0;
    // Sends again the files of the message that did not get through, then the message.
    virtual void retrySendContent(const teliq::guid& conversationId, const std::shared_ptr<model::Message>& message)
        = 0;
    // Encrypts the bytes under a fresh content key and uploads them into the room's space.
    virtual void encryptAndSendContent(const teliq::guid& conversationId,
        const std::shared_ptr<model::EncryptionKey>& key, const std::vector<unsigned char>& data,
        ContentCallback callback)
        = 0;
    // Keys the room when needed, fetches its spaces and uploads the files one after another.
    virtual void retrieveSpaceAndUpload(
        const teliq::guid& conversationId, const std::vector<FileData>& files, const teliq::guid& messageId)
        = 0;
};
