// The server's copy of an own message confirming it, the shared contents of
// files being sent, and the shown form of a message's text.
#include "core/conversation/ConversationMessageManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/SendSupport_p.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/Image.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TeliqAssert.h"

#include "core/constants/Regex.h"

using sendsupport::lockHandle;

// ---- Confirming an own message ----

bool ConversationMessageManager::handleTemporaryMessage(
    const ConversationPtr& room, const transport::AdapterActivity& activity)
{
    if (!room || activity.temporaryId.isNull())
        return false;
    // Only the user's own post confirms a temporary message: a copy of the
    // id in anyone else's activity must neither rename the user nor replace
    // the user's message.
    auto contacts = lockHandle(mContactService);
    if (!contacts || activity.actor.id.isNull() || activity.actor.id != contacts->getSelfContactId())
        return false;

    MessagePtr temporary;
    {
        std::lock_guard lock(mPendingTemporaryMessageIdsMutex);
        temporary = room->getMessage(activity.temporaryId);
        if (!temporary)
            return false;
        if (!mPendingTemporaryMessageIds.insert(activity.temporaryId).second)
            return true; // a confirmation of this message is already under way
    }
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    mEncryptionService.get_shared()->getEncryptionToken(
        temporary->encryptionKeyUrl,
        [weak, room, temporary, activity](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onKeyForTemporaryMessage(room, temporary, activity, key, result);
        },
        activity.conversationId.toTeliqString());
    return true;
}

void ConversationMessageManager::onKeyForTemporaryMessage(const ConversationPtr& room, const MessagePtr& temporary,
    const transport::AdapterActivity& activity, const KeyPtr& key, const teliq::Result& result)
{
    if (result.errorHappened() || result.errorCode != 0) {
        TELIQ_LOG(Error,
            "There was an error handling the temporary message, unable to retrieve the encryption key: "
                + temporary->encryptionKeyUrl + " errorCode=" + sendsupport::keyErrorName(result.errorCode));
        // Let the next copy of the post try again.
        releaseTemporaryId(activity.temporaryId);
        return;
    }
    auto model = lockHandle(mConversationModel);
    if (!model) {
        releaseTemporaryId(activity.temporaryId);
        return;
    }
    const std::string shown = processTextFromMessage(temporary->text);
    auto encryption = lockHandle(mEncryptionService);
    auto converted = convertSharedContent(activity);
    model->cloneAndUpdateMessages(room, {temporary}, [&](const std::shared_ptr<model::Message>& copy) {
        if (!copy->sender || copy->sender->getId() != activity.actor.id) {
            TELIQ_ASSERT_MSG(false, "clonedMessage->sender->contactId == adapterActivity.actor.uuid");
        }
        copy->isPendingSend = false;
        copy->isStaged = false;
        if (copy->sender && copy->sender->getId() == activity.actor.id) {
            copy->sender->setDisplayName(activity.actor.displayName);
            copy->sender->setEmail(activity.actor.email);
        }
        copy->textFormat = model::RichText;
        copy->text = shown;
        copy->decryptionState = model::Message::Decrypted;
        if (!temporary->sharedContents)
            copy->encryptionKeyUrl.clear();
        copy->publishedTime = activity.published;
        TELIQ_ASSERT(copy->publishedTime != 0);
        for (auto& content : converted) {
            if (content.thumbnail && temporary->sharedContents) {
                for (const auto& local : *temporary->sharedContents)
                    if (local.contentUrl == content.contentUrl) {
                        content.thumbnail = local.thumbnail;
                        break;
                    }
            }
            std::string plain;
            if (encryption && key && encryption->decryptString(content.displayName, key, plain)) {
                content.displayName = plain;
                copy->decryptionState = model::Message::Decrypted;
            }
        }
        if (!converted.empty())
            copy->sharedContents = converted;
        copy->messageId = activity.activityId;
    });
    if (!temporary->sharedContents)
        finishWatchingMessage(temporary->messageId, true, 0, 0, false, std::string(), std::string());

    auto service = lockHandle(mConversationService);
    if (service && service->isVectorClocksEnabled() && !activity.vectorClock.counters.empty()) {
        const bool wasEmpty = room->getMessages().empty();
        model->updateConversationVectorClock(room, {temporary}, wasEmpty, true, {activity.vectorClock}, {}, false);
    }
    StructuredLog::LogEntry entry("OnMessageIdChanged",
        {StructuredLog::KeyValue("conversationId", activity.conversationId.toTeliqString().c_str()),
            StructuredLog::KeyValue("tempId", activity.temporaryId.toTeliqString().c_str()),
            StructuredLog::KeyValue("msgId", activity.activityId.toTeliqString().c_str())});
    TELIQ_LOG(Debug, entry.toString());
    if (service) {
        const teliq::guid roomId = activity.conversationId;
        const teliq::guid newId = activity.activityId;
        const teliq::guid oldId = activity.temporaryId;
        service->fireNotification([&](const std::shared_ptr<IConversationServiceCallback>& listener) {
            listener->onMessageIdChanged(roomId, newId, oldId);
        });
    }
    releaseTemporaryId(activity.temporaryId);
}

void ConversationMessageManager::releaseTemporaryId(const teliq::guid& temporaryId)
{
    std::lock_guard lock(mPendingTemporaryMessageIdsMutex);
    mPendingTemporaryMessageIds.erase(temporaryId);
}

// ---- Files being sent ----

std::vector<model::SharedContent> ConversationMessageManager::buildSharedContentModel(
    const std::vector<FileData>& files)
{
    std::vector<model::SharedContent> contents;
    contents.reserve(files.size());
    std::shared_ptr<IFileUtils> fileUtils;
    if (auto core = lockHandle(mCoreFramework))
        fileUtils = core->getFileUtils();
    if (!fileUtils)
        fileUtils = std::make_shared<FileUtils>();
    for (const auto& file : files) {
        const bool inMemory = file.image && !file.image->rawImageData.empty();
        const bool exists = !file.name.empty() && fileUtils->exists(file.name);
        const bool hasThumbnail = file.thumbnail && !file.thumbnail->rawImageData.empty();
        if (exists) {
            const std::string displayName = fileUtils->getFileName(file.name);
            const int64_t size = inMemory ? static_cast<int64_t>(file.image->rawImageData.size())
                                          : static_cast<int64_t>(fileUtils->getFileSize(file.name));
            const std::string localPath = inMemory ? std::string() : file.name;
            std::shared_ptr<model::ContentThumbnail> thumbnail;
            if (hasThumbnail)
                thumbnail = std::make_shared<model::ContentThumbnail>(localPath, "", file.thumbnail,
                    file.thumbnail->width, file.thumbnail->height, MimeUtils::isImage(displayName));
            model::SharedContent content(thumbnail ? model::ImageContent : model::File, teliq::guid::generateGuid(),
                displayName, size, "", "", "", thumbnail, "", nullptr, model::NotDownloaded, {}, {});
            content.localPath = localPath;
            contents.push_back(std::move(content));
        } else if (inMemory) {
            std::shared_ptr<model::ContentThumbnail> thumbnail;
            if (hasThumbnail)
                thumbnail = std::make_shared<model::ContentThumbnail>(
                    "", "", file.thumbnail, file.thumbnail->width, file.thumbnail->height, true);
            auto image = std::make_shared<model::Image>(*file.image);
            model::SharedContent content(thumbnail ? model::ImageContent : model::File, teliq::guid::generateGuid(),
                file.name, static_cast<int64_t>(file.image->rawImageData.size()), "", "", "", thumbnail, "", image,
                model::NotDownloaded, {}, {});
            contents.push_back(std::move(content));
        } else {
            TELIQ_LOG(Error, "No data was given for the shared content");
        }
    }
    return contents;
}

// ---- The shown text ----

namespace {

const std::string kCorruptMessage = "????*** corrupt message ***????";
const std::string kOpening = "<teliq-mention ";
const std::string kClosing = "</teliq-mention>";
const std::string kSelfMention = " class='selfmention'";
const std::string kMentionHandlers = " onclick=\"return teliqBase.clickEventHandler(event);\""
                                     " onmouseenter=\"return teliqBase.mouseEventHandler(event);\""
                                     " onmouseleave=\"return teliqBase.mouseEventHandler(event);\"";

bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t codePoint;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < shortest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

const teliq::Regex& mentionExpression()
{
    static const teliq::Regex expression("(<teliq-mention [^>]*?>)(.*?)(</teliq-mention>)");
    return expression;
}

const teliq::Regex& mentionIdExpression()
{
    static const teliq::Regex expression("(.*id=['\"])([a-zA-Z0-9-]+)(['\"].*)");
    return expression;
}

} // namespace

std::string ConversationMessageManager::processTextFromMessage(const std::string& text)
{
    const std::string& valid = isValidUtf8(text) ? text : kCorruptMessage;
    auto transformer = mRichTextTransformer ? mRichTextTransformer : std::make_shared<RichTextTransformer>(nullptr);
    std::string shown = transformer->processContent(valid, true);

    teliq::guid self;
    if (auto contacts = lockHandle(mContactService))
        self = contacts->getSelfContactId();

    size_t position = 0;
    while (true) {
        const size_t open = shown.find(kOpening, position);
        if (open == std::string::npos || shown.size() - open < 15)
            break;
        const size_t close = shown.find(kClosing, open);
        if (close == std::string::npos) {
            TELIQ_LOG(Error,
                "Mention not parsed.  There is an opening <teliq-mention but cannot find a closing </teliq-mention>.");
            break;
        }
        const std::string_view element(shown.data() + open, close + kClosing.size() - open);
        teliq::RegexMatch whole;
        if (!mentionExpression().fullMatch(element, &whole))
            break;
        const std::string openingTag = whole.str(1);
        teliq::RegexMatch id;
        if (!mentionIdExpression().fullMatch(openingTag, &id))
            break;
        const teliq::guid person(id.str(2));
        const size_t tagEnd = shown.find('>', open);
        if (tagEnd == std::string::npos) {
            TELIQ_LOG(
                Error, "Mention - Cannot find the closing tag to insert the style or script for the mention action.");
        } else {
            shown.insert(tagEnd, !person.isNull() && person == self ? kSelfMention : kMentionHandlers);
        }
        position = open + 1;
    }
    return shown;
}
