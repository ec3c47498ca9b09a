// The message record and the records a message carries: its shared files
// with their thumbnails, preview pages and actions, and the polymorphic
// object a message can refer to (a person or a scheduled event).
#pragma once

#include "core/runtime/Guid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace model {

class Contact;
struct Image;

enum MessageType : int32_t {
    UnknownMessage = 0,
    NormalMessage = 1,
    ParticipantAddedMessage = 2,
    ParticipantRemovedMessage = 3,
    ConversationTitleUpdatedMessage = 4,
    // 5 to 12: call summaries.
    CallSummaryFirst = 5,
    CallSummaryLast = 12,
    // Records the creation of the room: history before it cannot exist.
    RoomCreated = 13,
    TeamRoomCreated = 14,
    TombStone = 15,
    EventScheduled = 16,
    EventUpdated = 17,
    EventCancelled = 18,
    RoomAvatarUpdated = 19,
    Empty = 20,
    NoMoreMessages = 21,
};

// The service's values: 1 rich text (markup), 2 plain text.
enum TextFormat : int32_t {
    RichText = 1,
    PlainText = 2,
};

// The base of the objects a message can refer to; told apart by dynamic type.
class IMessageObject {
public:
    virtual ~IMessageObject() = default;
};

enum ContentType : int32_t {
    File = 0,
    ImageContent = 1,
    Sticky = 2,
    // A file that can be opened by one of its actions (a board, an annotated image).
    ActionableContent = 3,
};

// The page's download-state class words follow these values.
enum DownloadState : int32_t {
    NotDownloaded = 0,
    Downloading = 1,
    DownloadPaused = 2,
    Downloaded = 3,
    DownloadFailed = 4,
};

struct ContentThumbnail {
    ContentThumbnail() = default;
    ContentThumbnail(std::string remoteUrl_, std::string scr_, std::shared_ptr<Image> image_, int32_t width_,
        int32_t height_, bool isPreviewable_)
        : remoteUrl(std::move(remoteUrl_))
        , scr(std::move(scr_))
        , image(std::move(image_))
        , width(width_)
        , height(height_)
        , isPreviewable(isPreviewable_)
    {
    }

    std::string remoteUrl;
    // Secure content reference of the thumbnail.
    std::string scr;
    std::shared_ptr<Image> image;
    int32_t width = 0;
    int32_t height = 0;
    // The content has preview pages, or its name is an image's.
    bool isPreviewable = false;
};

struct TranscodedPreviewPage {
    std::string remoteUrl;
    std::string scr;
};

struct SharedContentAction {
    enum Kind : int32_t { Other = 0, Edit = 1 };
    enum MimeKind : int32_t { OtherMime = 0, Whiteboard = 1, AnnotatedImage = 2 };

    int32_t actionKind = Other;
    int32_t mimeKind = OtherMime;
    std::string link;
};

struct SharedContent {
    SharedContent() = default;
    SharedContent(ContentType type_, teliq::guid contentId_, std::string displayName_, int64_t size_,
        std::string mimeType_, std::string contentUrl_, std::string scr_, std::shared_ptr<ContentThumbnail> thumbnail_,
        std::string downloadPath_, std::shared_ptr<Image> image_, DownloadState downloadState_,
        std::vector<TranscodedPreviewPage> transcodedPages_, std::vector<SharedContentAction> actions_)
        : type(type_)
        , contentId(contentId_)
        , displayName(std::move(displayName_))
        , size(size_)
        , mimeType(std::move(mimeType_))
        , contentUrl(std::move(contentUrl_))
        , scr(std::move(scr_))
        , thumbnail(std::move(thumbnail_))
        , downloadPath(std::move(downloadPath_))
        , image(std::move(image_))
        , downloadState(downloadState_)
        , transcodedPages(std::move(transcodedPages_))
        , actions(std::move(actions_))
    {
    }

    ContentType type = File;
    teliq::guid contentId;
    std::string displayName;
    int64_t size = 0;
    // Not kept by the local store.
    std::string mimeType;
    // Remote address of the file.
    std::string contentUrl;
    // Secure content reference of the file.
    std::string scr;
    std::shared_ptr<ContentThumbnail> thumbnail;
    std::string downloadPath;
    std::shared_ptr<Image> image;
    DownloadState downloadState = NotDownloaded;
    // The file's bytes have reached the server.
    bool isUploaded = false;
    // The last upload of this file failed; a retry sends it again.
    bool isFailed = false;
    // The file on disk that is being sent; empty for in-memory data. Not kept
    // by the local store.
    std::string localPath;
    std::vector<TranscodedPreviewPage> transcodedPages;
    std::vector<SharedContentAction> actions;
};

struct Message {
    // 2 in decryptionState: the text and contents are decrypted.
    static constexpr int32_t Decrypted = 2;

    Message() = default;
    Message(MessageType messageType_, teliq::guid messageId_, std::string text_, TextFormat textFormat_,
        std::shared_ptr<Contact> sender_, std::shared_ptr<IMessageObject> object_, std::string encryptionKeyUrl_,
        int64_t publishedTime_, bool decrypted, bool isPendingSend_, bool isSelfMentioned_, bool isSendFailed_,
        std::vector<SharedContent> sharedContents_, std::string auxInfo_)
        : messageType(messageType_)
        , messageId(messageId_)
        , text(std::move(text_))
        , textFormat(textFormat_)
        , sender(std::move(sender_))
        , object(std::move(object_))
        , encryptionKeyUrl(std::move(encryptionKeyUrl_))
        , publishedTime(publishedTime_)
        , decryptionState(decrypted ? Decrypted : 0)
        , isPendingSend(isPendingSend_)
        , isSelfMentioned(isSelfMentioned_)
        , isSendFailed(isSendFailed_)
        , auxInfo(std::move(auxInfo_))
    {
        if (!sharedContents_.empty())
            sharedContents = std::move(sharedContents_);
    }

    // Every member, with an own copy of the file list: a copy shares nothing
    // that changes with its source (held messages are replaced by updated
    // copies, never changed in place).
    Message(const Message& other)
        : messageType(other.messageType)
        , messageId(other.messageId)
        , text(other.text)
        , textFormat(other.textFormat)
        , sender(other.sender)
        , object(other.object)
        , encryptionKeyUrl(other.encryptionKeyUrl)
        , publishedTime(other.publishedTime)
        , decryptionState(other.decryptionState)
        , isPendingSend(other.isPendingSend)
        , isSelfMentioned(other.isSelfMentioned)
        , isSendFailed(other.isSendFailed)
        , auxInfo(other.auxInfo)
        , isFlagged(other.isFlagged.load())
        , isAnnounced(other.isAnnounced.load())
        , isStaged(other.isStaged)
        , sharedContents(other.sharedContents)
    {
    }
    Message& operator=(const Message&) = delete;

    bool hasContent() const { return sharedContents && !sharedContents->empty(); }

    MessageType messageType{};
    teliq::guid messageId;
    // Rich text (markup).
    std::string text;
    TextFormat textFormat = RichText;
    std::shared_ptr<Contact> sender;
    std::shared_ptr<IMessageObject> object;
    std::string encryptionKeyUrl;
    // Milliseconds since 1970.
    int64_t publishedTime = 0;
    int32_t decryptionState = 0;
    bool isPendingSend = false;
    bool isSelfMentioned = false;
    bool isSendFailed = false;
    std::string auxInfo;
    std::atomic<bool> isFlagged{false};
    // The listeners were told of the message's arrival; never cleared.
    std::atomic<bool> isAnnounced{false};
    // Composed by this client and not yet confirmed by the server.
    bool isStaged = false;
    // Absent or empty when the message carries no files or boards.
    std::optional<std::vector<SharedContent>> sharedContents;
};

} // namespace model
