#include "core/conversation/view/MessageBuilder.h"

#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/MessageStringFormatter.h"
#include "core/conversation/view/TextFill.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/IPresenceService.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/HtmlText.h"
#include "core/runtime/ICoreFramework.h"

namespace {

using LS = LocalizedString;

const std::string kTemplateExtension = ".tplt";

// The content placed raw into a message's template: rich text only after
// the rich-text cleaner has reduced it to the accepted markup, plain text
// and our own notices escaped.
std::string getMessageContent(const model::Message& message, const IResourceLoader& resourceLoader)
{
    if (message.decryptionState < model::Message::Decrypted) {
        return "<i>" + htmlEncodeSimple(resourceLoader.getLocalizedString(LS::DecryptingContent)) + "</i>";
    }
    if (message.decryptionState == 3) {
        return "<i>" + htmlEncodeSimple(resourceLoader.getLocalizedString(LS::FailedToDecryptContent)) + "</i>";
    }
    if (message.textFormat == model::PlainText) {
        return htmlEncodeSimple(message.text);
    }
    return RichTextTransformer(nullptr).processContent(message.text, false);
}

std::shared_ptr<model::Contact> objectContact(const model::Message& message)
{
    return std::dynamic_pointer_cast<model::Contact>(message.object);
}

} // namespace

MessageBuilder::MessageBuilder(const teliq::handle<ICoreFramework>& coreFramework,
    std::shared_ptr<IResourceLoader> resourceLoader, std::string fragmentSeparator)
    : mResourceLoader(std::move(resourceLoader))
    , mCoreFramework(coreFramework)
    , mFragmentSeparator(std::move(fragmentSeparator))
    , mParticipantIdPrefix(ConversationTemplates::PARTICIPANT_ALPHA_PREFIX)
{
    mSelfContactId = mCoreFramework.get_shared()->getContactService().get_shared()->getSelfContactId();
}

MessageStringFormatter MessageBuilder::formatter() const
{
    return MessageStringFormatter(mResourceLoader, mSelfContactId);
}

std::string MessageBuilder::fill(const KeyValues& values, const char* templateName) const
{
    return mResourceLoader->executeHtmlTemplate(values, templateName, kTemplateExtension);
}

bool MessageBuilder::selfIsModerator(const ConversationPtr& conversation) const
{
    const auto participant = conversation ? conversation->getParticipant(mSelfContactId) : nullptr;
    return participant && participant->isModerator;
}

MessageBuilder::KeyValues MessageBuilder::getKeyValueVector(
    const ConversationPtr& conversation, const std::vector<MessagePtr>& messages) const
{
    KeyValues values;
    if (!conversation || messages.empty() || !messages.front() || !messages.back()) {
        return values;
    }
    const auto& first = *messages.front();
    const teliq::guid senderId = first.sender ? first.sender->getId() : teliq::guid();
    values.reserve(16);
    values.emplace_back("conversationId", conversation->getConversationId().toTeliqString());
    values.emplace_back("participantId",
        senderId == mSelfContactId ? std::string("me") : mParticipantIdPrefix + senderId.toTeliqString());
    values.emplace_back("firstMessageId", first.messageId.toTeliqString());
    values.emplace_back("lastMessageId", messages.back()->messageId.toTeliqString());
    values.emplace_back("actualParticipantId", senderId.toTeliqString());

    std::string presenceOverlay;
    const std::weak_ptr<IPresenceService> presenceHandle = mCoreFramework.get_shared()->getPresenceService();
    if (const auto presence = presenceHandle.lock(); presence && presence->isVisualisationEnabled()) {
        presenceOverlay = formatter().getAttributeForPresence(presence->getCachedPresence(senderId));
    }
    values.emplace_back("presenceOverlay", std::move(presenceOverlay));

    KeyValues timeValues = values;
    timeValues.emplace_back("publishedTime", mResourceLoader->getLocalizedDatetime(first.publishedTime));
    values.emplace_back("publishedTimeDiv", fill(timeValues, "PublishedTimeDivTemplate"));
    return values;
}

std::string MessageBuilder::getMessageDiv(
    const ConversationPtr& conversation, const MessagePtr& message, const teliq::guid& highlightedId) const
{
    if (!message) {
        return {};
    }
    return getMessageDiv(getKeyValueVector(conversation, {message}), message, conversation,
        selfIsModerator(conversation), message->messageId == highlightedId);
}

bool MessageBuilder::isRenderable(const ConversationPtr& conversation, const MessagePtr& message) const
{
    if (!message || !conversation) {
        return false;
    }
    if (message->messageType != model::NormalMessage) {
        return !getMessageDiv(conversation, message, teliq::guid()).empty();
    }
    // The same choice of template as getMessageDiv makes for a plain message.
    static const char* const kNames[] = {"MessageDivTemplate", "FailedMessageTemplate", "StagedMessageTemplate"};
    const size_t kind = message->isSendFailed ? 1 : message->isStaged ? 2 : 0;
    if (mPlainTemplates[kind] < 0) {
        mPlainTemplates[kind] = mResourceLoader->getHtmlTemplate(kNames[kind], kTemplateExtension).empty() ? 0 : 1;
    }
    return mPlainTemplates[kind] == 1;
}

std::string MessageBuilder::getMessageDiv(const KeyValues& values, const MessagePtr& messagePtr,
    const ConversationPtr& conversation, bool selfIsModerator, bool isHighlighted) const
{
    if (!messagePtr || !conversation) {
        return {};
    }
    const model::Message& message = *messagePtr;
    KeyValues v = values;
    v.emplace_back("messageId", message.messageId.toTeliqString());

    if (message.isSendFailed && message.messageType != model::TombStone
        && message.messageType != model::NoMoreMessages) {
        return failedMessageDiv(std::move(v), message);
    }
    if (message.isStaged) {
        v.emplace_back("messageContent", getMessageContent(message, *mResourceLoader));
        return fill(v, "StagedMessageTemplate");
    }
    const auto roomLine
        = [&](bool teamWording) { return formatter().getStringForMessageForRoom(messagePtr, teamWording); };
    switch (static_cast<int32_t>(message.messageType)) {
    case model::NormalMessage:
        return normalMessageDiv(std::move(v), message, selfIsModerator, isHighlighted);
    case model::ParticipantAddedMessage:
    case model::ParticipantRemovedMessage: {
        const auto object = objectContact(message);
        if (object && object->getType() == model::Contact::ORRANDEL_DEVICE) {
            return {};
        }
        return getInformationMessageDiv(v, messagePtr, conversation);
    }
    case model::ConversationTitleUpdatedMessage:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case model::EventCancelled:
    case model::RoomAvatarUpdated:
        return getInformationMessageDiv(v, messagePtr, conversation);
    case model::RoomCreated:
        v.emplace_back("messageContent", roomLine(conversation->isGeneralRoom()));
        v.emplace_back("visibility", conversation->isOneOnOne ? "none" : "block");
        return fill(v, "RoomCreatedMessageTemplate");
    case model::TeamRoomCreated:
        v.emplace_back("messageContent", roomLine(false));
        v.emplace_back("messageId", message.messageId.toTeliqString());
        // The linked room's id comes from the server: placed only when it is one.
        v.emplace_back("conversationId2", rawToken(message.auxInfo));
        return fill(v, "TeamRoomCreatedMessageTemplate");
    case model::TombStone:
        if (message.isSendFailed) {
            return {};
        }
        v.emplace_back("messageContent", roomLine(false));
        return fill(v, "DeletedMessageTemplate");
    case model::EventScheduled:
        if (!std::dynamic_pointer_cast<model::ScheduledEvent>(message.object)) {
            return {};
        }
        return scheduledEventDiv(std::move(v), message);
    case model::EventUpdated:
        if (MessageUtils::TokenizedMessageTextPrivate(message.text).text().starts_with('1')) {
            return getInformationMessageDiv(v, messagePtr, conversation);
        }
        return {};
    case model::NoMoreMessages:
        v.emplace_back("messageContent", std::string());
        v.emplace_back("visibility", "none");
        return fill(v, "NoMoreMessagesTemplate");
    default:
        return {};
    }
}

std::string MessageBuilder::normalMessageDiv(
    KeyValues v, const model::Message& message, bool selfIsModerator, bool isHighlighted) const
{
    v.emplace_back("messageContent", getMessageContent(message, *mResourceLoader));
    v.emplace_back("messageReactions", std::string());
    v.emplace_back("searchHighlight", isHighlighted ? "searchHighlight" : "");
    v.emplace_back("flagMessage", mResourceLoader->getLocalizedString(LS::FlagForFollowUp));
    v.emplace_back("unflagMessage", mResourceLoader->getLocalizedString(LS::Unflag));
    v.emplace_back("deleteMessage", mResourceLoader->getLocalizedString(LS::DeleteMessage));

    const teliq::guid senderId = message.sender ? message.sender->getId() : teliq::guid();
    const auto onBehalfOf = objectContact(message);
    const bool postedForSelf = message.sender && message.sender->getType() == model::Contact::PROVIDER && onBehalfOf
        && onBehalfOf->getId() == mSelfContactId;
    const bool mayDelete = senderId == mSelfContactId || postedForSelf || selfIsModerator;
    const bool flags = mCoreFramework.get_shared()->getConversationService().get_shared()->isFlagsAvailable();

    std::string actionItem;
    if (flags) {
        actionItem = fill(v, message.isFlagged ? "ActionItemFlaggedSpanTemplate" : "ActionItemUnflaggedSpanTemplate");
        if (mayDelete) {
            actionItem += mFragmentSeparator + fill(v, "ActionItemDeleteSpanTemplate");
        }
    } else if (mayDelete) {
        actionItem = fill(v, "ActionItemDeleteSpanTemplate");
    }
    v.emplace_back("actionItem", std::move(actionItem));
    return fill(v, "MessageDivTemplate");
}

std::string MessageBuilder::failedMessageDiv(KeyValues v, const model::Message& message) const
{
    v.emplace_back("messageContent", getMessageContent(message, *mResourceLoader));
    v.emplace_back("errorMessage", mResourceLoader->getLocalizedString(LS::FailedToSendClickToRetry));
    v.emplace_back("deleteMessage", mResourceLoader->getLocalizedString(LS::DeleteMessage));
    std::string actionItem = fill(v, "ActionItemDeleteSpanTemplate");
    v.emplace_back("actionItem", std::move(actionItem));
    return fill(v, "FailedMessageTemplate");
}

std::string MessageBuilder::scheduledEventDiv(KeyValues v, const model::Message& message) const
{
    const auto& event = *std::dynamic_pointer_cast<model::ScheduledEvent>(message.object);
    const auto start = mResourceLoader->getLocalizedDateTimeComponents(event.startTime);
    const auto end = mResourceLoader->getLocalizedDateTimeComponents(event.endTime);
    const std::string decrypting = mResourceLoader->getLocalizedString(LS::DecryptingContent);
    v.emplace_back("messageId", message.messageId.toTeliqString());
    // Meeting id and start time reach a script call in the page: placed only
    // when they are an id and a number.
    v.emplace_back("meetingId", rawToken(event.eventId));
    v.emplace_back("startTime", rawToken(std::to_string(event.startTime)));
    v.emplace_back("yyyy", start.year);
    v.emplace_back("mmm", start.month);
    v.emplace_back("d", start.day);
    v.emplace_back("yyyy_end", end.year);
    v.emplace_back("mmm_end", end.month);
    v.emplace_back("d_end", end.day);
    v.emplace_back("timespan", start.time + " - " + end.time);
    // Without an organiser the avatar names nobody.
    v.emplace_back("organizerId",
        event.organizer ? rawToken(mParticipantIdPrefix + event.organizer->getId().toTeliqString()) : std::string());
    v.emplace_back("isRecurring", event.recurring ? "scheduledEventRecurring" : "");
    v.emplace_back("organizerName", event.organizer ? event.organizer->getDisplayName() : std::string());
    v.emplace_back("scheduledEventLocation", event.decrypted ? event.location : decrypting);
    v.emplace_back("title", event.decrypted ? event.displayName : decrypting);
    return fill(v, "ScheduledEventTemplate");
}

std::string MessageBuilder::getInformationMessageDiv(
    const KeyValues& values, const MessagePtr& message, const ConversationPtr& conversation) const
{
    KeyValues v = values;
    v.emplace_back("messageContent",
        formatter().getStringForMessageForRoom(message, conversation && conversation->isGeneralRoom()));
    return fill(v, "InformationMessageTemplate");
}
