#include "core/encryption/ConversationEncryptionManager.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationService.h"
#include "core/model/IConversationServiceFactory.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/XmlUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"

#include <algorithm>
#include <map>

namespace {

// The text formats of a message: rich text, and plain text that needs
// escaping before it is shown as markup.
constexpr int32_t kRichText = 1;
constexpr int32_t kPlainText = 2;
constexpr int32_t kDecrypted = 2;
constexpr int32_t kDecryptionFailed = 3;
// The content type whose address and thumbnail address are encrypted as well.
constexpr int32_t kEncryptedAddressContent = 2;

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

// Plain text becomes markup only through escaping, whether it was decrypted
// or arrived without encryption.
std::string displayable(const model::Message& message, const std::string& text)
{
    if (static_cast<int32_t>(message.textFormat) == kPlainText)
        return XmlUtils::escapeXmlChars(text, true);
    return text;
}

void markTitleDecrypted(model::Conversation& room)
{
    room.isTitleDecrypted.exchange(true);
    room.titleDecryptionState.exchange(kDecrypted);
}

} // namespace

ConversationEncryptionManager::ConversationEncryptionManager(
    const teliq::handle<IConversationServiceFactory>& factory, const teliq::handle<ICoreFramework>& core)
    : mFactory(factory)
    , mCoreFramework(core)
{
}

ConversationEncryptionManager::~ConversationEncryptionManager() = default;

void ConversationEncryptionManager::init()
{
    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationService();
    mChangeNotifier = factory->getConversationChangeNotifier();
    auto core = mCoreFramework.get_shared();
    mEncryptionService = core->getEncryptionService();
    mContactService = core->getContactService();
    mConversationAdapter = factory->getConversationAdapter();
    mConversationModel = factory->getConversationModel();
    mRoomSettingsManager = factory->getRoomSettingsManager();
    mConversationsManager = factory->getConversationsManager();
}

void ConversationEncryptionManager::decryptMessages(
    const RoomPtr& room, std::vector<MessagePtr> messages, const TextProcessor& textProcessor, bool notifyFlag)
{
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                       [](const MessagePtr& m) { return !m || m->decryptionState == kDecrypted; }),
        messages.end());
    auto remaining = filterMessages(std::move(messages), textProcessor, room);
    if (remaining.empty())
        return;

    // One key request per key URL in the batch, each message decrypted with its own key.
    std::vector<std::pair<std::string, std::vector<MessagePtr>>> batches;
    for (const auto& message : remaining) {
        auto it = std::find_if(batches.begin(), batches.end(),
            [&message](const auto& batch) { return batch.first == message->encryptionKeyUrl; });
        if (it == batches.end())
            batches.emplace_back(message->encryptionKeyUrl, std::vector<MessagePtr>{message});
        else
            it->second.push_back(message);
    }

    auto service = mEncryptionService.get_shared();
    const std::string roomId = room->getConversationId().toTeliqString();
    std::weak_ptr<ConversationEncryptionManager> weak = weak_from_this();
    for (const auto& [keyUrl, batch] : batches) {
        service->getEncryptionToken(
            keyUrl,
            [weak, room, batch = batch, textProcessor, notifyFlag, keyUrl = keyUrl](
                std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                auto self = weak.lock();
                if (!self)
                    return;
                try {
                    self->onMessageKey(room, batch, textProcessor, notifyFlag, keyUrl, key, result);
                } catch (const teliq::expired_reference_exception&) {
                    // The handle has logged it; the work ends here.
                }
            },
            roomId);
    }
}

std::vector<ConversationEncryptionManager::MessagePtr> ConversationEncryptionManager::filterMessages(
    std::vector<MessagePtr> messages, const TextProcessor& textProcessor, const RoomPtr& room)
{
    auto needsNoKey = [](const MessagePtr& m) {
        if (m->encryptionKeyUrl.empty())
            return true;
        auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(m->object);
        const bool encryptedEvent = event && !event->decrypted && event->encryptionKey == m->encryptionKeyUrl;
        return m->text.empty() && !m->hasContent() && !encryptedEvent;
    };
    std::vector<MessagePtr> plain;
    std::vector<MessagePtr> remaining;
    for (auto& message : messages)
        (needsNoKey(message) ? plain : remaining).push_back(std::move(message));
    if (plain.empty())
        return remaining;

    std::map<teliq::guid, std::string> texts;
    for (const auto& message : plain)
        texts[message->messageId] = textProcessor(displayable(*message, message->text));
    auto copies
        = mConversationModel.get_shared()->cloneAndUpdateMessages(room, plain, [&texts](const MessagePtr& copy) {
              auto it = texts.find(copy->messageId);
              if (it != texts.end())
                  copy->text = it->second;
              copy->textFormat = static_cast<model::TextFormat>(kRichText);
              copy->decryptionState = kDecrypted;
              if (!copy->sharedContents)
                  copy->encryptionKeyUrl.clear();
          });
    mChangeNotifier.get_shared()->notifyOnMessagesChanged(room, copies, false);
    return remaining;
}

void ConversationEncryptionManager::onMessageKey(const RoomPtr& room, const std::vector<MessagePtr>& messages,
    const TextProcessor& textProcessor, bool notifyFlag, const std::string& keyUrl, const KeyPtr& key,
    const teliq::Result& result)
{
    const std::string roomId = room->getConversationId().toTeliqString();
    if (failed(result) || !key) {
        TELIQ_LOG(Warn,
            "Unable to retrieve key, the content will remain encrypted for conversation: " + roomId
                + " errorCode=" + encryption::error_codes::toString(result.errorCode));
        return;
    }
    auto service = mEncryptionService.get_shared();
    std::map<teliq::guid, std::string> texts;
    for (const auto& message : messages) {
        std::string clear;
        if (service->decryptString(message->text, key, clear))
            texts[message->messageId] = textProcessor(displayable(*message, clear));
    }

    std::set<std::string> eventIds;
    auto update = [&](const MessagePtr& copy) {
        auto it = texts.find(copy->messageId);
        if (it != texts.end()) {
            copy->textFormat = static_cast<model::TextFormat>(kRichText);
            copy->text = it->second;
            copy->decryptionState = kDecrypted;
            if (!copy->sharedContents)
                copy->encryptionKeyUrl.clear();
        } else {
            TELIQ_LOG(Error,
                "Unable to decrypt message: " + copy->messageId.toTeliqString() + " in conversation " + roomId
                    + " with key " + keyUrl);
            copy->decryptionState = kDecryptionFailed;
        }
        if (copy->sharedContents)
            decryptSharedContents(copy, key);
        auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(copy->object);
        if (event && !event->decrypted && event->encryptionKey == key->mKeyUri) {
            std::string clear;
            if (service->decryptString(event->displayName, key, clear)) {
                event->displayName = clear;
                event->decrypted = true;
            }
            if (service->decryptString(event->location, key, clear))
                event->location = clear;
            eventIds.insert(event->eventId);
        }
    };
    auto copies = mConversationModel.get_shared()->cloneAndUpdateMessages(room, messages, update);
    auto notifier = mChangeNotifier.get_shared();
    notifier->notifyOnMessagesChanged(room, copies, notifyFlag);
    if (eventIds.empty())
        return;
    // Other messages of the same events now refer to clear text as well.
    std::vector<MessagePtr> related;
    for (const auto& message : room->getMessages()) {
        auto event = message ? std::dynamic_pointer_cast<model::ScheduledEvent>(message->object) : nullptr;
        if (event && eventIds.count(event->eventId))
            related.push_back(message);
    }
    if (!related.empty())
        notifier->notifyOnMessagesChanged(room, related, notifyFlag);
}

void ConversationEncryptionManager::decryptSharedContents(const MessagePtr& message, const KeyPtr& key)
{
    if (!message || !message->sharedContents)
        return;
    auto service = mEncryptionService.get_shared();
    for (auto& content : *message->sharedContents) {
        std::string clear;
        if (service->decryptString(content.displayName, key, clear)) {
            content.displayName = clear;
        } else {
            TELIQ_LOG(Error,
                "Failed to decrypt shared content display name in messages: " + message->messageId.toTeliqString());
        }
        // The thumbnail may be shared with the message this one was copied from.
        if (content.thumbnail)
            content.thumbnail = std::make_shared<model::ContentThumbnail>(*content.thumbnail);
        if (static_cast<int32_t>(content.type) == kEncryptedAddressContent) {
            if (service->decryptString(content.contentUrl, key, clear))
                content.contentUrl = clear;
            if (content.thumbnail && service->decryptString(content.thumbnail->remoteUrl, key, clear))
                content.thumbnail->remoteUrl = clear;
        }
        if (content.thumbnail)
            content.thumbnail->isPreviewable
                = MimeUtils::isImage(content.displayName) || !content.transcodedPages.empty();
    }
}

void ConversationEncryptionManager::decryptConversation(const teliq::guid& roomId)
{
    auto room = mConversationService.get_shared()->getConversation(roomId);
    if (!room)
        return;
    if (room->isTitleDecrypted.load() || room->titleDecryptionState.load() != 0)
        return;
    decryptConversationTitle(room, room->getTitleEncryptionKeyUrl(), room->getTitle(), false);
}

void ConversationEncryptionManager::decryptConversationTitle(
    const RoomPtr& room, const std::string& keyUrl, const std::string& encryptedTitle, bool force)
{
    if (!room)
        return;
    // A title without a key is plain, and an empty title has nothing to decrypt.
    if (!room->isTitleDecrypted.load() && keyUrl.empty() && room->getTitleEncryptionKeyUrl().empty())
        markTitleDecrypted(*room);
    if (room->getTitle().empty() && encryptedTitle.empty())
        markTitleDecrypted(*room);

    const std::string roomId = room->getConversationId().toTeliqString();
    std::weak_ptr<ConversationEncryptionManager> weak = weak_from_this();
    if ((force || !room->isTitleDecrypted.load()) && !keyUrl.empty() && !encryptedTitle.empty()) {
        TELIQ_LOG(Info, "Decrypting conversation: " + roomId + " with key " + keyUrl);
        room->titleDecryptionState.exchange(1);
        mEncryptionService.get_shared()->getEncryptionToken(
            keyUrl,
            [weak, room, encryptedTitle](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                auto self = weak.lock();
                if (!self)
                    return;
                try {
                    self->onTitleKey(room, encryptedTitle, key, result);
                } catch (const teliq::expired_reference_exception&) {
                }
            },
            roomId);
    }

    // Warms the key cache for the messages that follow.
    const std::string activityKeyUrl = room->getDefaultEncryptionKeyUrl();
    if (!activityKeyUrl.empty() && !room->isTitleDecrypted.load()) {
        mEncryptionService.get_shared()->getEncryptionToken(
            activityKeyUrl,
            [activityKeyUrl](std::shared_ptr<model::EncryptionKey>, const teliq::Result& result) {
                if (failed(result)) {
                    TELIQ_LOG(Error,
                        "Unable to retrieve encryption key: " + activityKeyUrl
                            + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                }
            },
            roomId);
    }
}

void ConversationEncryptionManager::onTitleKey(
    const RoomPtr& room, const std::string& encryptedTitle, const KeyPtr& key, const teliq::Result& result)
{
    const std::string roomId = room->getConversationId().toTeliqString();
    if (failed(result) || !key) {
        TELIQ_LOG(Warn,
            "Unable to retrieve encryption key, room title will remain encrypted for conversation: " + roomId
                + " errorCode=" + encryption::error_codes::toString(result.errorCode));
        room->titleDecryptionState.exchange(0);
        mConversationsManager.get_shared()->persistConversations({room});
        return;
    }
    if (room->titleDecryptionState.load() == kDecrypted)
        return;
    std::string title;
    if (!mEncryptionService.get_shared()->decryptString(encryptedTitle, key, title)) {
        TELIQ_LOG(Warn, "Failed to decrypt conversation title: " + roomId + " using key: " + key->mKeyUri);
        room->titleDecryptionState.exchange(kDecryptionFailed);
        mConversationsManager.get_shared()->persistConversations({room});
        return;
    }
    const bool wasDecrypted = room->isTitleDecrypted.exchange(true);
    room->titleDecryptionState.exchange(kDecrypted);
    if (!wasDecrypted)
        mConversationsManager.get_shared()->persistConversations({room});
    if (room->getTitle() != title)
        mRoomSettingsManager.get_shared()->setNewConversationTitle(room, title);
}
