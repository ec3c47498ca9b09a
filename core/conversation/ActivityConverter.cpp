#include "core/conversation/ActivityConverter.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace ActivityConverter {

namespace {

const char* actionMime(int32_t kind)
{
    switch (kind) {
    case model::SharedContentAction::Whiteboard:
        return "application/x-norvane-teliq-whiteboard";
    case model::SharedContentAction::AnnotatedImage:
        return "application/x-norvane-teliq-annotated";
    default:
        return "unknown";
    }
}

} // namespace

std::optional<transport::AdapterActivity> messageToAdapterActivity(const std::shared_ptr<model::Message>& message,
    const std::shared_ptr<model::Conversation>& room, const std::shared_ptr<model::EncryptionKey>& key,
    const teliq::handle<IEncryptionService>& encryptionService)
{
    TELIQ_ASSERT(key);
    if (!key || key->mKeyUri.empty() || !message || !room)
        return std::nullopt;
    auto service = encryptionService.get_shared();

    // encryptString gives an empty text when it fails; that must not go out as the message.
    bool failed = false;
    auto encrypt = [&](const std::string& text) {
        std::string sealed = service->encryptString(text, key);
        if (sealed.empty())
            failed = true;
        return sealed;
    };

    const MessageUtils::TokenizedMessageText tokens(message->text);
    const std::string plain = tokens.text();

    transport::AdapterActivity activity;
    activity.conversationId = room->getConversationId();
    if (message->sender)
        activity.actor.id = message->sender->getId();
    activity.temporaryId = message->messageId;
    activity.encryptionUrlForActivity = key->mKeyUri;
    if (!plain.empty())
        activity.displayName = encrypt(plain);

    if (message->sharedContents) {
        activity.sharedContents.reserve(message->sharedContents->size());
        for (const auto& file : *message->sharedContents) {
            transport::AdapterSharedContent content;
            content.contentKind = file.type == model::File ? 1 : 2;
            content.displayName = encrypt(file.displayName);
            content.fileSize = file.size;
            content.mimeType = MimeUtils::getMimeType(file.displayName);
            content.scr = file.scr;
            content.url = file.contentUrl;
            if (file.thumbnail) {
                content.thumbnailUrl = file.thumbnail->remoteUrl;
                content.thumbnailScr = file.thumbnail->scr;
                content.thumbnailWidth = file.thumbnail->width;
                content.thumbnailHeight = file.thumbnail->height;
            }
            if (file.type == model::ActionableContent) {
                for (const auto& action : file.actions) {
                    transport::AdapterSharedContentAction entry;
                    entry.type = action.actionKind == model::SharedContentAction::Edit ? "edit" : "unknown";
                    entry.mimeType = actionMime(action.mimeKind);
                    entry.url = action.link;
                    content.actions.push_back(std::move(entry));
                }
                content.contentKind = 4;
            }
            activity.sharedContents.push_back(std::move(content));
        }
    }

    if (!MessageUtils::canReduceToPlainText(message->text)) {
        activity.content = encrypt(message->text);
        for (const auto& [index, token] : tokens.tokens(MessageUtils::Mention)) {
            transport::AdapterParticipant mentioned;
            if (!token.metadata.empty())
                mentioned.id = teliq::guid(token.metadata.front());
            activity.mentions.push_back(std::move(mentioned));
        }
    }

    if (failed) {
        TELIQ_LOG(Error,
            "Failed to encrypt message " + message->messageId.toTeliqString() + " in conversation "
                + activity.conversationId.toTeliqString() + ", not sending it");
        return std::nullopt;
    }
    return activity;
}

} // namespace ActivityConverter
