// The sending side of the message manager: the checks of an outgoing text,
// the provisional message shown at once, the key lookup, encryption and post,
// the failure marks, the send measurement, and the markdown switches.
#include "core/conversation/ConversationMessageManager.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/conversation/ActivityConverter.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/DraftMessage.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/conversation/ISharedContentManager.h"
#include "core/conversation/MessageActionTelemetry.h"
#include "core/conversation/SendSupport_p.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationAdapterCallback.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IPresenceService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"
#include "core/richtext/Xml.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/StructuredLog.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <map>

using sendsupport::lockHandle;
using sendsupport::placeholderContact;
using sendsupport::succeeded;

namespace {

// The post was refused because the room no longer takes it: the message
// becomes a tombstone.
constexpr int32_t kConflictStatus = 409;
constexpr int32_t kRoomConflictError = 1409001;

std::string roomKind(const std::shared_ptr<model::Conversation>& room)
{
    if (room->isOneOnOne)
        return "1to1";
    return room->getTeam() ? "team" : "group";
}

} // namespace

// ---- Checking and placing an outgoing text ----

MessageValidationResult ConversationMessageManager::sendMessage(
    const teliq::guid& roomId, const std::string& text, const std::vector<model::MentionInfo>& mentions)
{
    // The rich form with markdown is what the length check weighs; when the
    // user writes markdown it is also the message's text, so it is built once.
    std::string markdownRichText;
    const int allowed = sendsupport::checkLength(text, mentions, markdownRichText);
    if (allowed == 0) {
        TELIQ_LOG(Warn, "messageContent is empty");
        return MessageValidationResult::EmptyMessage;
    }
    if (allowed == 1) {
        TELIQ_LOG(Warn, "message is longer than allowed");
        return MessageValidationResult::MessageTooLong;
    }

    auto model = mConversationModel.get_shared();
    auto room = model->getConversation(roomId);
    if (room) {
        auto searched = room;
        for (const auto& mention : mentions) {
            if (searched->getParticipant(mention.personId))
                continue;
            std::shared_ptr<model::Conversation> general;
            if (auto team = room->getTeam())
                general = mConversationService.get_shared()->getConversation(team->getId());
            if (!general || !general->getParticipant(mention.personId)) {
                TELIQ_LOG(Warn, "Mentioned user does not exist");
                return MessageValidationResult::MentionedUserNotFound;
            }
            searched = general;
        }
    }

    if (auto current = model->getConversation(roomId))
        current->setDraft(nullptr);

    const auto contents = buildSharedContentModel({});
    auto message = placeOutboundMessage(
        roomId, text, mentions, contents, isMarkdownEnabled() ? std::move(markdownRichText) : std::string());
    if (!message) {
        TELIQ_LOG(Warn, "Failed to send message for conversation: " + roomId.toTeliqString());
        return MessageValidationResult::Failed;
    }
    watchMessage(message->messageId);
    sendMessageWithEncryption(roomId, message);
    sendMessageMetrics(message);
    sendPresenceMetrics(model->getConversation(roomId));
    return MessageValidationResult::Valid;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::addOutboundMessageToModel(const teliq::guid& roomId,
    const std::string& text, const std::vector<model::MentionInfo>& mentions,
    const std::vector<model::SharedContent>& contents)
{
    return placeOutboundMessage(roomId, text, mentions, contents, std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::placeOutboundMessage(const teliq::guid& roomId,
    const std::string& text, const std::vector<model::MentionInfo>& mentions,
    const std::vector<model::SharedContent>& contents, std::string richText)
{
    auto model = mConversationModel.get_shared();
    auto room = model->getConversation(roomId);
    TELIQ_ASSERT(room);
    if (!room) {
        TELIQ_LOG(Warn, "Trying to add message to nonexistent conversation " + roomId.toTeliqString());
        return nullptr;
    }
    auto message = richText.empty() ? constructMessage(room, text, mentions, contents)
                                    : buildOutgoingMessage(room, std::move(richText), contents);
    // Shown at once but kept in memory only: the store gets the message
    // when the server's copy confirms it.
    const auto added = addMessagesToConversation(room, {message}, true, false, {}, {}, false);
    model->removeAllReadersFromConversation(room);
    mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
    return message;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::constructMessage(const ConversationPtr& room,
    const std::string& text, const std::vector<model::MentionInfo>& mentions,
    const std::vector<model::SharedContent>& contents)
{
    auto tokenized = MessageUtils::tokenizeMessage(text, mentions);
    return buildOutgoingMessage(
        room, ConversationServiceUtils::buildRichText(*tokenized, isMarkdownEnabled()), contents);
}

ConversationMessageManager::MessagePtr ConversationMessageManager::buildOutgoingMessage(
    const ConversationPtr& room, std::string richText, const std::vector<model::SharedContent>& contents)
{
    auto sender = selfContact();
    const int64_t now = TimeUtils::getNowUTC();
    const teliq::guid id(generateUUID());
    auto message = std::make_shared<model::Message>(model::NormalMessage, id, std::move(richText), model::RichText,
        sender, nullptr, room ? room->getDefaultEncryptionKeyUrl() : std::string(), now, true, true, false, false,
        contents, std::string());
    message->isStaged = true;
    TELIQ_ASSERT(message->publishedTime != 0);
    return message;
}

// ---- Making a provisional room real, then the key and the post ----

void ConversationMessageManager::sendMessageWithEncryption(const teliq::guid& roomId, const MessagePtr& message)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Warn, "Attempting to send message to unknown conversation " + roomId.toTeliqString());
        return;
    }
    StructuredLog::LogEntry entry("SendMessage",
        {StructuredLog::KeyValue("conversationId", roomId.toTeliqString().c_str()),
            StructuredLog::KeyValue("messageId", message->messageId.toTeliqString().c_str())});
    TELIQ_LOG(Debug, entry.toString());

    if (room->isProvisional) {
        std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
        mConversationsManager.get_shared()->turnProvisionalConversationToReal(
            room, [weak, room, message](bool failed, const teliq::guid& realId, int32_t statusCode) {
                if (auto self = weak.lock())
                    self->onProvisionalRoomCreated(room, message, failed, realId, static_cast<uint16_t>(statusCode));
            });
        return;
    }
    _sendMessageWithEncryption(room->getConversationId(), message);
}

void ConversationMessageManager::onProvisionalRoomCreated(const ConversationPtr& room, const MessagePtr& message,
    bool failed, const teliq::guid& realRoomId, uint16_t statusCode)
{
    auto model = lockHandle(mConversationModel);
    if (!model)
        return;
    if (failed) {
        const auto clones = model->cloneAndUpdateMessages(
            room, {message}, [](const std::shared_ptr<model::Message>& copy) { copy->isSendFailed = true; });
        finishWatchingMessage(message->messageId, false, statusCode, 0, false, std::string(), std::string());
        if (auto service = lockHandle(mConversationService))
            service->notifyOnMessagesChanged(room, clones, false);
        return;
    }
    auto realRoom = model->getConversation(realRoomId);
    TELIQ_ASSERT(realRoom);
    if (!realRoom) {
        TELIQ_LOG(Error, "Could not find " + realRoomId.toTeliqString() + " in the model.");
        return;
    }
    auto toSend = message;
    if (message->encryptionKeyUrl.empty()) {
        const std::string keyUrl = realRoom->getDefaultEncryptionKeyUrl();
        const auto clones = model->cloneAndUpdateMessages(realRoom, {message},
            [keyUrl](const std::shared_ptr<model::Message>& copy) { copy->encryptionKeyUrl = keyUrl; });
        TELIQ_ASSERT(clones.size() == 1);
        if (!clones.empty())
            toSend = clones.front();
    }
    _sendMessageWithEncryption(realRoom->getConversationId(), toSend);
    if (room->getConversationId() != realRoomId) {
        if (auto lifecycle = lockHandle(mRoomLifecycleManager))
            lifecycle->removeConversations({room->getConversationId()}, true);
    }
}

void ConversationMessageManager::_sendMessageWithEncryption(const teliq::guid& roomId, const MessagePtr& message)
{
    auto room = mConversationModel.get_shared()->getConversation(roomId);
    if (!room) {
        TELIQ_LOG(Warn, "Attempting to send message to unknown conversation " + roomId.toTeliqString());
        return;
    }
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    const std::string keyUrl = room->getDefaultEncryptionKeyUrl();
    if (keyUrl.empty() && !room->isProvisional) {
        mConversationEncryptionManager.get_shared()->handleUnencryptedConversation(
            roomId, [weak, room, message](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                if (auto self = weak.lock())
                    self->onRoomKeyedForSend(room, message, key, result);
            });
    } else {
        mEncryptionService.get_shared()->getEncryptionToken(
            keyUrl,
            [weak, room, keyUrl, message](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                if (auto self = weak.lock())
                    self->onKeyForSend(room, keyUrl, message, key, result);
            },
            roomId.toTeliqString());
    }
    mConversationsManager.get_shared()->addRecentConversations({room});
}

void ConversationMessageManager::onKeyForSend(const ConversationPtr& room, const std::string& keyUrl,
    const MessagePtr& message, const KeyPtr& key, const teliq::Result& result)
{
    if (succeeded(result) && key) {
        postMessage(room, message, key);
        return;
    }
    TELIQ_LOG(Error,
        "Failed to send message. Unable to retrieve encryption key: " + keyUrl + " "
            + sendsupport::keyErrorName(result.errorCode));
    teliq::Result failure = result;
    if (succeeded(failure)) {
        // A key lookup that reports success without a key has still failed.
        failure.isError = true;
        failure.isClientError = true;
    }
    onSendReply(room, message->messageId, {}, failure);
    sendEncryptionTelemetry(room, failure);
}

void ConversationMessageManager::onRoomKeyedForSend(
    const ConversationPtr& room, const MessagePtr& message, const KeyPtr& key, const teliq::Result& result)
{
    auto model = lockHandle(mConversationModel);
    if (!model)
        return;
    if (!succeeded(result) || !key) {
        TELIQ_LOG(Debug, "Failed to update conversation with encryption.");
        teliq::Result failure = result;
        if (succeeded(failure)) {
            // Keyed "successfully" without a key: nothing can be posted, so
            // the message is failed rather than left sending for ever.
            failure.isError = true;
            failure.isClientError = true;
        }
        onSendReply(room, message->messageId, {}, failure);
        return;
    }
    auto current = room->getMessage(message->messageId);
    if (!current)
        current = message;
    const std::string keyUri = key->mKeyUri;
    const auto clones = model->cloneAndUpdateMessages(
        room, {current}, [keyUri](const std::shared_ptr<model::Message>& copy) { copy->encryptionKeyUrl = keyUri; });
    if (auto service = lockHandle(mConversationService))
        service->notifyOnMessagesChanged(room, clones, false);
    if (auto rooms = lockHandle(mConversationsManager))
        rooms->persistConversations({room});
    postMessage(room, clones.empty() ? current : clones.front(), key);
}

void ConversationMessageManager::postMessage(const ConversationPtr& room, const MessagePtr& message, const KeyPtr& key)
{
    auto activity = ActivityConverter::messageToAdapterActivity(message, room, key, mEncryptionService);
    auto adapter = lockHandle(mConversationAdapter);
    if (!activity || !adapter) {
        // Never post a message whose text could not be encrypted.
        onSendReply(room, message->messageId, {}, teliq::Result::FailedResultClientError(0));
        return;
    }
    std::weak_ptr<ConversationMessageManager> weak = weak_from_this();
    const teliq::guid messageId = message->messageId;
    adapter->sendMessage(*activity,
        [weak, room, messageId](
            const std::vector<transport::AdapterActivity>& activities, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onSendReply(room, messageId, activities, result);
        });
}

void ConversationMessageManager::onSendReply(const ConversationPtr& room, const teliq::guid& messageId,
    const Activities& activities, const teliq::Result& result)
{
    if (succeeded(result) && !activities.empty()) {
        TELIQ_ASSERT(activities.size() == 1);
        auto service = lockHandle(mConversationService);
        if (auto dispatcher = std::dynamic_pointer_cast<IConversationAdapterCallback>(service))
            dispatcher->onActivityArrived(activities.front());
        else
            onPostActivityArrived(activities.front());
        return;
    }
    teliq::Result failure = result;
    if (succeeded(failure)) {
        // A post that reports success without the server's copy cannot be
        // confirmed: the message is failed so the user can send it again.
        failure.isError = true;
        failure.isClientError = true;
        failure.message = "The server returned no copy of the message";
    }

    auto model = lockHandle(mConversationModel);
    auto message = room->getMessage(messageId);
    TELIQ_LOG(Debug, "Failed to send message: " + messageId.toTeliqString() + ", marking message as failed");
    std::vector<std::shared_ptr<model::Message>> clones;
    if (model && message)
        clones = model->cloneAndUpdateMessages(
            room, {message}, [](const std::shared_ptr<model::Message>& copy) { copy->isSendFailed = true; });
    // Measured as failed when the service answered with an error code, too.
    finishWatchingMessage(messageId, false, failure.httpStatusCode, failure.errorCode, failure.isClientError,
        failure.message, failure.trackingId);
    auto service = lockHandle(mConversationService);
    if (service && !clones.empty())
        service->notifyOnMessagesChanged(room, clones, false);

    if (failure.httpStatusCode == kConflictStatus && failure.errorCode == kRoomConflictError) {
        if (auto rooms = lockHandle(mConversationsManager))
            rooms->syncIndividualConversation(room->getConversationId(), true);
        if (auto failed = room->getMessage(messageId))
            tombstoneConversationMessage(room, failed, selfContact());
    }
}

void ConversationMessageManager::sendEncryptionTelemetry(const ConversationPtr& room, const teliq::Result& result)
{
    auto telemetry = lockHandle(mTelemetryService);
    if (!telemetry)
        return;
    auto node = telemetry->createEmptyNode();
    node->attachString(ConversationEncryptionRecord::reason, sendsupport::keyErrorName(result.errorCode));
    node->attachString(ConversationEncryptionRecord::conversationId, room->getConversationId().toTeliqString());
    node->attachString(ConversationEncryptionRecord::conversationType, roomKind(room));
    // Whole milliseconds: a 32-bit field would wrap for any date after 1970.
    node->attachString(ConversationEncryptionRecord::creationDate,
        std::to_string(static_cast<int64_t>(room->lastImportantDate.load() > 0 ? room->lastImportantDate.load() : 0)));
    node->attachString(
        ConversationEncryptionRecord::defaultActivityEncryptionKeyUrl, room->getDefaultEncryptionKeyUrl());
    node->attachString(ConversationEncryptionRecord::encryptionKeyUrl, room->getTitleEncryptionKeyUrl());
    node->attachString(ConversationEncryptionRecord::kmsResourceObjectUrl, room->getKmsResourceUrl());
    telemetry->sendEvent(node, ConversationEncryptionRecord::recordName, model::NONE, false, true, true, false);
}

// ---- The send measurement ----

void ConversationMessageManager::watchMessage(const teliq::guid& messageId)
{
    auto telemetry = mCoreFramework.get_shared()->getTelemetryService().get_shared();
    auto node = telemetry->createEmptyNode();
    node->attachInteger("http_status", 0);
    node->attachInteger("error_code", 0);
    node->attachString("error_description", std::string());
    node->attachString("client_tracking_id", std::string());
    telemetry->introduceEvent(metrics::PerceivedSendTime::recordName, messageId.toTeliqString(), node,
        metrics::PerceivedSendTime::eventType, model::OPERATIONAL);
}

void ConversationMessageManager::finishWatchingMessage(const teliq::guid& messageId, bool succeededFlag,
    int32_t httpStatus, int32_t errorCode, bool clientError, const std::string& errorDescription,
    const std::string& trackingId)
{
    auto telemetry = lockHandle(mTelemetryService);
    if (!telemetry)
        return;
    const std::string& name = metrics::PerceivedSendTime::recordName;
    const std::string id = messageId.toTeliqString();
    telemetry->updateInteger(name, id, "http_status", httpStatus, false);
    telemetry->updateInteger(name, id, "error_code", errorCode, false);
    telemetry->updateString(name, id, "error_description", errorDescription, false);
    telemetry->updateString(name, id, "client_tracking_id", trackingId, false);
    telemetry->markEventSubmittable(name, id, false, succeededFlag, clientError);
}

// ---- Composition telemetry ----

void ConversationMessageManager::sendMessageMetrics(const MessagePtr& message)
{
    auto telemetry = lockHandle(mTelemetryService);
    if (!telemetry)
        return;
    static const std::map<std::string, std::string> fields = {
        {"strong", MessageTelemetryRecord::ComposeInfo::hasStrong},
        {"em", MessageTelemetryRecord::ComposeInfo::hasEm},
        {"a", MessageTelemetryRecord::ComposeInfo::hasAnchor},
        {"blockquote", MessageTelemetryRecord::ComposeInfo::hasBlockquote},
        {"pre", MessageTelemetryRecord::ComposeInfo::hasPre},
        {"hr", MessageTelemetryRecord::ComposeInfo::hasBreak},
        {"p", MessageTelemetryRecord::ComposeInfo::hasParagraph},
        {"li", MessageTelemetryRecord::ComposeInfo::hasListItem},
        {"ol", MessageTelemetryRecord::ComposeInfo::hasOrderedList},
        {"ul", MessageTelemetryRecord::ComposeInfo::hasUnorderedList},
        {"code", MessageTelemetryRecord::ComposeInfo::hasCode},
    };
    // One walk of the text: a text of nothing but paragraphs and line
    // breaks (or not well-formed) leaves no record.
    std::vector<std::string> elements;
    bool plain = true;
    const bool parsed = sendsupport::forEachElement(message->text, [&](const std::string& element) {
        elements.push_back(element);
        if (element != "p" && element != "br")
            plain = false;
    });
    if (!parsed || plain)
        return;
    const std::string& name = MessageTelemetryRecord::recordName;
    const std::string id = message->messageId.toTeliqString();
    int mentionCount = 0;
    bool rich = false;
    for (const auto& element : elements) {
        if (element == "teliq-mention") {
            ++mentionCount;
            continue;
        }
        auto found = fields.find(element);
        if (found == fields.end())
            continue;
        telemetry->updateBoolean(name, id, found->second, true, false);
        rich = true;
    }
    if (mentionCount > 0) {
        telemetry->updateInteger(name, id, MessageTelemetryRecord::ComposeInfo::mentionCount, mentionCount, false);
        rich = true;
    }
    if (!rich)
        return;
    telemetry->updateBoolean(name, id, MessageTelemetryRecord::ComposeInfo::hasRichText, true, false);
    telemetry->updateString(name, id, MessageTelemetryRecord::ComposeInfo::programmingLanguages, std::string(), false);
    telemetry->updateString(name, id, "Usage", "compose", false);
    telemetry->markEventSubmittable(name, id, false, true, false);
}

void ConversationMessageManager::sendPresenceMetrics(const ConversationPtr& room)
{
    auto core = lockHandle(mCoreFramework);
    auto presence = core ? lockHandle(core->getPresenceService()) : nullptr;
    if (!presence || !room || !room->isOneOnOne)
        return;
    auto telemetry = lockHandle(mTelemetryService);
    auto contacts = lockHandle(mContactService);
    if (!telemetry || !contacts)
        return;
    const teliq::guid self = contacts->getSelfContactId();
    teliq::guid remote;
    const auto participants = room->getParticipants();
    if (participants.size() == 2 && participants[0]->contact && participants[1]->contact)
        remote = participants[0]->contact->getId() == self ? participants[1]->contact->getId()
                                                           : participants[0]->contact->getId();
    auto node = telemetry->createEmptyNode();
    node->attachBoolean("presenceVisualsEnabled", presence->isVisualisationEnabled());
    node->attachString("selfPresence", sendsupport::presenceText(presence->getCachedPresence(self).state));
    node->attachString("remotePresence", sendsupport::presenceText(presence->getCachedPresence(remote).state));
    telemetry->sendEvent(node, "Presence", model::BEHAVIORAL, false, true, true, false);
}

// ---- Settings ----

bool ConversationMessageManager::isMarkdownFeatureFlagEnabled() const
{
    return StringUtils::toBool(mCoreFramework.get_shared()->getValue("desktop-markdown-enabled", nullptr));
}

bool ConversationMessageManager::isMarkdownEnabled() const
{
    if (!isMarkdownFeatureFlagEnabled())
        return false;
    return StringUtils::toBool(mCoreFramework.get_shared()->getValue("markdown-enabled", nullptr));
}

std::string ConversationMessageManager::generateUUID()
{
    return teliq::guid::generateGuid().toTeliqString();
}

std::shared_ptr<model::Contact> ConversationMessageManager::selfContact()
{
    std::shared_ptr<model::Contact> self;
    if (auto contacts = lockHandle(mContactService))
        self = contacts->getSelfContact();
    return self ? self : placeholderContact();
}
