#include "core/conversation/view/MessageStringFormatter.h"

#include "core/conversation/view/ContactModelUtils.h"
#include "core/model/Contact.h"
#include "core/model/Message.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/MessageUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

namespace {

using LS = LocalizedString;
using LP = LocalizedStringWithParams;

std::string nameOf(const std::shared_ptr<model::Contact>& contact)
{
    // As stored: an empty name stays empty.
    return contact ? contact->getDisplayName() : std::string();
}

std::string contentText(const model::Message& message)
{
    return MessageUtils::TokenizedMessageTextPrivate(message.text).text();
}

std::shared_ptr<model::Contact> objectContact(const model::Message& message)
{
    return std::dynamic_pointer_cast<model::Contact>(message.object);
}

bool objectIsSender(const model::Message& message)
{
    const auto object = objectContact(message);
    return object && message.sender && object->getId() == message.sender->getId();
}

std::string displayNameForEvent(
    const std::shared_ptr<const model::Message>& message, const std::shared_ptr<const IResourceLoader>& resourceLoader)
{
    TELIQ_ASSERT(message);
    if (!message) {
        return {};
    }
    const auto scheduledEvent = std::dynamic_pointer_cast<model::ScheduledEvent>(message->object);
    TELIQ_ASSERT(scheduledEvent);
    if (!scheduledEvent) {
        return {};
    }
    return scheduledEvent->decrypted ? scheduledEvent->displayName
                                     : resourceLoader->getLocalizedString(LS::DecryptingContent);
}

std::string durationText(const IResourceLoader& resourceLoader, const std::string& content)
{
    int32_t seconds = 0;
    if (!StringUtils::toInteger(content, seconds)) {
        // What the parse read stands: "90s" is 90 seconds, no number is 0.
        TELIQ_LOG(Warn, "messageContent did not contain int for duration");
    }
    if (seconds <= 59) {
        return stringApplyFormat(resourceLoader.getLocalizedStringWithParams(LP::Seconds), {std::to_string(seconds)});
    }
    if (seconds < 3600) {
        return stringApplyFormat(
            resourceLoader.getLocalizedStringWithParams(LP::Minutes), {std::to_string(seconds / 60)});
    }
    return stringApplyFormat(resourceLoader.getLocalizedStringWithParams(LP::HoursMinutes),
        {std::to_string(seconds / 3600), std::to_string((seconds / 60) % 60)});
}

} // namespace

MessageStringFormatter::MessageStringFormatter(
    std::shared_ptr<const IResourceLoader> resourceLoader, const teliq::guid& selfUserId)
    : mResourceLoader(std::move(resourceLoader))
    , mSelfUserId(selfUserId)
{
}

void MessageStringFormatter::setSelfUserId(const teliq::guid& selfUserId)
{
    mSelfUserId = selfUserId;
    if (mSelfUserId.isNull()) {
        TELIQ_LOG(Error, "Attempting to set seld uuid to null!");
        TELIQ_ASSERT(!mSelfUserId.isNull());
    }
}

bool MessageStringFormatter::isSelf(const model::Message& message) const
{
    return message.sender && message.sender->getId() == mSelfUserId;
}

MessageStringFormatter::Sentence MessageStringFormatter::text(LocalizedString id) const
{
    return {mResourceLoader->getLocalizedString(id), {}};
}

MessageStringFormatter::Sentence MessageStringFormatter::text(
    LocalizedStringWithParams id, std::vector<std::string> values) const
{
    return {mResourceLoader->getLocalizedStringWithParams(id), std::move(values)};
}

std::string MessageStringFormatter::getPlainStringForMessage(
    const std::shared_ptr<model::Message>& message, bool teamWording) const
{
    if (!message) {
        return {};
    }
    if (message->messageType == model::NormalMessage) {
        // The sender's own text is never read for slots.
        return contentText(*message);
    }
    Sentence sentence = dispatch(*message, teamWording);
    if (sentence.format.empty()) {
        return {};
    }
    std::string via;
    if (message->messageType >= model::EventScheduled && message->messageType <= model::EventCancelled) {
        const std::string viaName = mResourceLoader->getLocalizedString(LS::CalendarService);
        if (!viaName.empty()) {
            via = stringApplyFormat(mResourceLoader->getLocalizedStringWithParams(LP::Via), {viaName});
        }
    }
    // Numbered slots and the via slot in one pass over the localized text.
    std::vector<std::pair<std::string, std::string>> slots;
    slots.reserve(sentence.values.size() + 1);
    for (std::size_t i = 0; i < sentence.values.size(); ++i) {
        slots.emplace_back(std::to_string(i), std::move(sentence.values[i]));
    }
    slots.emplace_back("via", std::move(via));
    return fillSlots(sentence.format, slots);
}

std::string MessageStringFormatter::getStringForMessageForRoom(
    const std::shared_ptr<model::Message>& message, bool teamWording) const
{
    if (!message) {
        return {};
    }
    return getPlainStringForMessage(message, teamWording) + "  "
        + mResourceLoader->getLocalizedDatetime(message->publishedTime);
}

MessageStringFormatter::Sentence MessageStringFormatter::dispatch(const model::Message& message, bool team) const
{
    const bool self = isSelf(message);
    const bool decrypted = message.decryptionState == model::Message::Decrypted;
    const std::string senderName = nameOf(message.sender);
    const auto durationOf = [&] { return durationText(*mResourceLoader, message.text); };
    switch (static_cast<int32_t>(message.messageType)) {
    case model::ParticipantAddedMessage:
        return stringForParticipantAddedMessage(message, team);
    case model::ParticipantRemovedMessage:
        return stringForParticipantRemovedMessage(message, team);
    case model::ConversationTitleUpdatedMessage:
        if (!decrypted) {
            return text(LS::DecryptingContent);
        }
        if (self) {
            return text(team ? LP::YouRenamedTeam : LP::YouRenamedSpace, {contentText(message)});
        }
        return text(team ? LP::RenamedTeam : LP::RenamedSpace, {senderName, contentText(message)});
    case 5: // had a group call
        return text(LP::YouHadAMeeting, {durationOf()});
    case 6:
        return stringForVantorSummaryMissedGroupCallMessage(message);
    case 7:
        return stringForVantorSummaryUnavailableForGroupCallMessage(message);
    case 8: // had a call
        return text(LP::YouHadACall, {durationOf()});
    case 9: // missed a call
        return text(LS::YouMissedACall);
    case 10:
        return stringForVantorSummaryOtherMissedCallMessage(message);
    case 11: // unavailable for a call
        return text(LS::YouCancelledACall);
    case 12: // no one joined
        return text(LS::YouStartedAMeetingNoOneAvailable);
    case model::RoomCreated: {
        std::string title = contentText(message);
        if (!title.empty() && !decrypted) {
            title = mResourceLoader->getLocalizedString(LS::DecryptingContent);
        }
        if (self) {
            if (!title.empty()) {
                return text(team ? LP::ThisStartsTheNamedTeam : LP::ThisStartsTheNamedSpace, {title});
            }
            return text(team ? LS::ThisStartsTheTeam : LS::ThisStartsTheSpace);
        }
        if (!title.empty()) {
            return text(
                team ? LP::ThisStartsTheNamedTeamCreatedBy : LP::ThisStartsTheNamedSpaceCreatedBy, {title, senderName});
        }
        return text(team ? LP::ThisStartsTheTeamCreatedBy : LP::ThisStartsTheSpaceCreatedBy, {senderName});
    }
    case model::TeamRoomCreated:
        if (!decrypted) {
            return text(LS::DecryptingContent);
        }
        if (self) {
            return text(LP::YouCreatedSpace, {contentText(message)});
        }
        return text(LP::CreatedSpace, {senderName, contentText(message)});
    case model::TombStone:
        return stringForTombStoneMessage(message);
    case model::EventScheduled:
        return stringForScheduledEventScheduled(message);
    case model::EventUpdated:
        return stringForScheduledEventUpdated(message);
    case model::EventCancelled:
        return stringForScheduledEventCancelled(message);
    case model::RoomAvatarUpdated:
        if (!decrypted) {
            return text(LS::DecryptingContent);
        }
        if (self) {
            // The English text has no slot for the content; a translation may.
            return {mResourceLoader->getLocalizedString(LS::YouChangedTheSpaceAvatar), {contentText(message)}};
        }
        return text(LP::ChangedSpaceImage, {senderName, contentText(message)});
    default:
        return {};
    }
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForParticipantAddedMessage(
    const model::Message& message, bool team) const
{
    const auto object = objectContact(message);
    if (!message.object) {
        TELIQ_LOG(Warn, "no object in message");
    } else if (!object) {
        TELIQ_LOG(Error, "Object in message is not a contact");
    }
    const bool self = isSelf(message);
    const std::string addedName = object ? nameOf(object) : mResourceLoader->getLocalizedString(LS::UnknownParticipant);
    if (objectIsSender(message)) {
        if (self) {
            return text(team ? LS::YouJoinedThisTeam : LS::YouJoinedThisSpace);
        }
        return text(team ? LP::JoinedTeam : LP::JoinedSpace, {nameOf(message.sender)});
    }
    if (self) {
        return text(team ? LP::YouAddedToTeam : LP::YouAddedToSpace, {addedName});
    }
    if (object && object->getId() == mSelfUserId) {
        return text(team ? LP::AddedYouToTeam : LP::AddedYouToSpace, {nameOf(message.sender)});
    }
    return text(team ? LP::AddedToTeam : LP::AddedToSpace, {nameOf(message.sender), addedName});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForParticipantRemovedMessage(
    const model::Message& message, bool team) const
{
    const auto object = objectContact(message);
    if (!message.object) {
        TELIQ_LOG(Warn, "no object in message");
        return {};
    }
    if (!object) {
        TELIQ_LOG(Error, "Object in message is not a contact");
        return {};
    }
    const bool self = isSelf(message);
    if (objectIsSender(message)) {
        if (self) {
            return text(team ? LS::YouLeftTheTeam : LS::YouLeftTheSpace);
        }
        return text(team ? LP::LeftTeam : LP::LeftSpace, {nameOf(message.sender)});
    }
    if (self) {
        return text(team ? LP::YouRemovedFromTeam : LP::YouRemovedFromSpace, {nameOf(object)});
    }
    return text(team ? LP::RemovedFromTeam : LP::RemovedFromSpace, {nameOf(message.sender), nameOf(object)});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForVantorSummaryMissedGroupCallMessage(
    const model::Message& message) const
{
    if (!message.object) {
        TELIQ_LOG(Warn, "no object in message");
        return {};
    }
    return text(LP::YouMissedAMeeting, {durationText(*mResourceLoader, message.text)});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForVantorSummaryUnavailableForGroupCallMessage(
    const model::Message& message) const
{
    const auto object = objectContact(message);
    if (!message.object) {
        TELIQ_LOG(Warn, "no object in message");
        return {};
    }
    if (!object) {
        TELIQ_LOG(Error, "Object in message is not a contact");
        return {};
    }
    return text(LP::StartedMeetingNoOneAvailable, {nameOf(object)});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForVantorSummaryOtherMissedCallMessage(
    const model::Message& message) const
{
    const auto object = objectContact(message);
    if (!message.object) {
        TELIQ_LOG(Warn, "no object in message");
        return {};
    }
    if (!object) {
        TELIQ_LOG(Error, "Object in message is not a contact");
        return {};
    }
    return text(LP::WasUnavailable, {nameOf(object)});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForTombStoneMessage(const model::Message& message) const
{
    TELIQ_ASSERT(message.sender);
    TELIQ_ASSERT(message.object);
    const auto object = objectContact(message);
    std::string ownerName;
    if (object) {
        ownerName = nameOf(object);
    } else {
        if (message.object) {
            TELIQ_LOG(Error, "Tombstone message contains an object which is not a contact.");
        }
        ownerName = mResourceLoader->getLocalizedString(LS::UnknownParticipant);
    }
    if (!isSelf(message)) {
        if (objectIsSender(message)) {
            return text(LP::DeletedTheirOwnMessage, {nameOf(message.sender)});
        }
        return text(LP::DeletedSomeonesMessage, {nameOf(message.sender), ownerName});
    }
    if (object && object->getId() == mSelfUserId) {
        return text(LS::YouDeletedYourMessage);
    }
    return text(LP::YouDeletedSomeonesMessage, {ownerName});
}

MessageStringFormatter::Sentence MessageStringFormatter::scheduledEventSentence(
    const model::Message& message, LocalizedStringWithParams selfText, LocalizedStringWithParams otherText) const
{
    TELIQ_ASSERT(message.sender);
    TELIQ_ASSERT(message.object);
    // Shares the record without owning it: the caller holds the message.
    const std::shared_ptr<const model::Message> view(&message, [](const model::Message*) {});
    const std::string meetingName = displayNameForEvent(view, mResourceLoader);
    if (isSelf(message)) {
        return text(selfText, {meetingName});
    }
    return text(otherText, {nameOf(message.sender), meetingName});
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForScheduledEventScheduled(
    const model::Message& message) const
{
    return scheduledEventSentence(message, LP::YouCreatedMeeting, LP::CreatedMeeting);
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForScheduledEventUpdated(
    const model::Message& message) const
{
    return scheduledEventSentence(message, LP::YouUpdatedMeetingAgenda, LP::UpdatedMeetingAgenda);
}

MessageStringFormatter::Sentence MessageStringFormatter::stringForScheduledEventCancelled(
    const model::Message& message) const
{
    return scheduledEventSentence(message, LP::YouCancelledMeeting, LP::CancelledMeeting);
}

std::string MessageStringFormatter::toDurationString(const std::shared_ptr<model::Message>& message) const
{
    return durationText(*mResourceLoader, message ? message->text : std::string());
}

std::string MessageStringFormatter::getFromField(const std::shared_ptr<model::Message>& message, bool shortName) const
{
    if (!message) {
        return {};
    }
    const auto nameFor = [&](const std::shared_ptr<model::Contact>& contact) {
        return shortName ? model::ContactModelUtils::getShortName(mResourceLoader, contact)
                         : model::ContactModelUtils::getDisplayName(mResourceLoader, contact);
    };
    std::string result;
    const auto person = objectContact(*message);
    if (message->messageType == model::NormalMessage && person) {
        const std::string personName
            = person->getId() == mSelfUserId ? mResourceLoader->getLocalizedString(LS::You) : nameFor(person);
        result = stringApplyFormat(
            mResourceLoader->getLocalizedStringWithParams(LP::OnBehalfOf), {nameOf(message->sender), personName});
    } else {
        result = nameFor(message->sender);
    }
    if (mSelfUserId.isNull()) {
        TELIQ_ASSERT(false);
        TELIQ_LOG(Error, "mSelfUserId is null!");
    }
    if (isSelf(*message)) {
        return mResourceLoader->getLocalizedString(LS::You);
    }
    return result;
}

std::string MessageStringFormatter::getAttributeForPresence(model::Presence presence) const
{
    switch (presence.state) {
    case model::PresenceActive:
        return "active";
    case model::PresenceInactive:
        return presence.hoursSinceLastActive < 24 ? "inactive" : "extendedinactive";
    case model::PresenceDoNotDisturb:
        return "dnd";
    case model::PresenceOutOfOffice:
        return "pto";
    default:
        return {};
    }
}
