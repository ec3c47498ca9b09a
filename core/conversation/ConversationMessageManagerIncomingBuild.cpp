// Messages built from activities: the message of each verb and object type,
// posts and shares with their files, and the system messages (people, team
// rooms, titles, room pictures, call summaries, placeholders). The builders
// only build; adding, storing and announcing belong to their callers.
#include "core/conversation/ConversationMessageManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/IParticipantManager.h"
#include "core/conversation/IScheduledEventManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Message.h"
#include "core/runtime/MimeUtils.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace {

using transport::ActivityType;

constexpr const char* kWhiteboardMime = "application/x-norvane-teliq-whiteboard";
constexpr const char* kAnnotatedMime = "application/x-norvane-teliq-annotated";
// The call summaries.
constexpr auto kHadGroupCall = static_cast<model::MessageType>(5);
constexpr auto kMissedGroupCall = static_cast<model::MessageType>(6);
constexpr auto kUnavailableForGroupCall = static_cast<model::MessageType>(7);
constexpr auto kHadCall = static_cast<model::MessageType>(8);
constexpr auto kMissedCall = static_cast<model::MessageType>(9);
constexpr auto kOtherMissedCall = static_cast<model::MessageType>(10);
constexpr auto kUnavailableForCall = static_cast<model::MessageType>(11);

// The local verb of the marker that ends a room's history at its retention limit.
constexpr auto kRetentionReached = static_cast<ActivityType>(28);

void checkPublished(const transport::AdapterActivity& activity)
{
    const int64_t publishedTime = activity.published;
    TELIQ_ASSERT(publishedTime != 0);
}

// A contact that stands for nobody known.
std::shared_ptr<model::Contact> placeholderContact()
{
    auto contact = std::make_shared<model::Contact>();
    contact->setType(model::Contact::UNKNOWN);
    return contact;
}

model::ContentType contentTypeOf(int32_t kind)
{
    switch (kind) {
    case 2:
        return model::ImageContent;
    case 3:
        return model::Sticky;
    case 4:
        return model::ActionableContent;
    default:
        return model::File;
    }
}

} // namespace

std::vector<model::SharedContent> ConversationMessageManager::convertSharedContent(
    const transport::AdapterActivity& activity)
{
    std::vector<model::SharedContent> contents;
    contents.reserve(activity.sharedContents.size());
    for (const auto& file : activity.sharedContents) {
        const auto type = contentTypeOf(file.contentKind);
        const bool previewable = !file.transcodedItems.empty() || MimeUtils::isImage(file.displayName);
        std::shared_ptr<model::ContentThumbnail> thumbnail;
        if (!file.thumbnailUrl.empty())
            thumbnail = std::make_shared<model::ContentThumbnail>(
                file.thumbnailUrl, file.thumbnailScr, nullptr, file.thumbnailWidth, file.thumbnailHeight, previewable);
        std::vector<model::TranscodedPreviewPage> pages;
        pages.reserve(file.transcodedItems.size());
        for (const auto& item : file.transcodedItems)
            pages.push_back({item.url, item.scr});
        std::vector<model::SharedContentAction> actions;
        if (type == model::ActionableContent) {
            for (const auto& action : file.actions) {
                model::SharedContentAction converted;
                converted.actionKind
                    = action.type == "edit" ? model::SharedContentAction::Edit : model::SharedContentAction::Other;
                converted.mimeKind = action.mimeType == kWhiteboardMime ? model::SharedContentAction::Whiteboard
                    : action.mimeType == kAnnotatedMime                 ? model::SharedContentAction::AnnotatedImage
                                                                        : model::SharedContentAction::OtherMime;
                converted.link = action.url;
                actions.push_back(std::move(converted));
            }
        }
        contents.emplace_back(type, file.contentId, file.displayName, file.fileSize, file.mimeType, file.url, file.scr,
            std::move(thumbnail), std::string(), nullptr, model::NotDownloaded, std::move(pages), std::move(actions));
    }
    return contents;
}

void ConversationMessageManager::createAndAddMessage(
    const transport::AdapterActivity& activity, const ConversationPtr& room, MessagesWithClocks& messages)
{
    auto message = createAndPopulateEmptyMessage(activity);
    const auto objectType = activity.objectType;
    switch (activity.type) {
    case ActivityType::POST:
    case ActivityType::SHARE:
        message = createAndPopulateNormalMessage(activity);
        break;
    case ActivityType::UNKNOWN:
        message = createUnknownMessage(activity);
        break;
    case ActivityType::CREATE:
        if (objectType == transport::CONVERSATION)
            message = createRoomCreatedMessage(activity, room);
        break;
    case ActivityType::LEAVE:
        message = createAndPopulateParticipantMessage(activity);
        break;
    case ActivityType::ADD:
        message = objectType == transport::CONVERSATION ? createAndPopulateTeamRoomAddedMessage(activity)
                                                        : createAndPopulateParticipantMessage(activity);
        break;
    case ActivityType::UPDATE:
        if (objectType == transport::EVENT)
            message = scheduledEventMessage(activity);
        else if (objectType == transport::VANTOR_SESSION_SUMMARY)
            message = createAndPopulateVantorSummaryMessage(activity);
        else if (objectType == transport::CONVERSATION)
            message = createAndPopulateUpdatedConversationTitleMessage(activity, activity.displayName, false);
        break;
    case ActivityType::TOMBSTONE:
        message = createTombstoneMessage(activity);
        break;
    case ActivityType::SCHEDULE:
        if (objectType == transport::EVENT)
            message = scheduledEventMessage(activity);
        break;
    case ActivityType::ASSIGN:
    case ActivityType::UNASSIGN:
        if (objectType == transport::CONTENT)
            message = createAndPopulateContentAssignMessage(activity);
        break;
    case ActivityType::_DELETE:
        if (objectType == transport::EVENT)
            message = scheduledEventMessage(activity);
        break;
    default:
        if (activity.type == kRetentionReached)
            message = createNoMoreMessagesMessage(activity, room);
        break;
    }
    // Every activity gives an entry, so that its clock still reaches the model.
    if (!message)
        message = createAndPopulateEmptyMessage(activity);
    messages.add(std::move(message), activity.vectorClock);
}

ConversationMessageManager::MessagePtr ConversationMessageManager::scheduledEventMessage(
    const transport::AdapterActivity& activity)
{
    auto events = mScheduledEventManager.get_shared();
    switch (activity.type) {
    case ActivityType::SCHEDULE:
        return events->createAndPopulateScheduledEventMessage(activity);
    case ActivityType::UPDATE:
        return events->createAndPopulateScheduledEventUpdateMessage(activity);
    case ActivityType::_DELETE:
        return events->createAndPopulateScheduledEventDeleteMessage(activity);
    default:
        return nullptr;
    }
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createUnknownMessage(
    const transport::AdapterActivity& activity)
{
    auto sender = mContactService.get_shared()->getContact(activity.actor.id, false);
    return std::make_shared<model::Message>(model::UnknownMessage, activity.activityId, activity.displayName,
        model::PlainText, std::move(sender), nullptr, activity.encryptionUrlForActivity, activity.published, false,
        false, false, false, std::vector<model::SharedContent>(), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createRoomCreatedMessage(
    const transport::AdapterActivity& activity, const ConversationPtr& room)
{
    auto sender = mContactService.get_shared()->getContact(activity.actor.id, false);
    const std::string keyUrl = room ? room->getDefaultEncryptionKeyUrl() : std::string();
    checkPublished(activity);
    const std::string title = room ? room->getTitle() : std::string();
    const bool titleDecrypted = room && room->isTitleDecrypted.load();
    return std::make_shared<model::Message>(model::RoomCreated, activity.activityId, title, model::PlainText,
        std::move(sender), nullptr, keyUrl, activity.published, titleDecrypted, false, false, false,
        std::vector<model::SharedContent>(), activity.objectId.toTeliqString());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createTombstoneMessage(
    const transport::AdapterActivity& activity)
{
    auto contacts = mContactService.get_shared();
    auto sender = contacts->getContact(activity.actor.id, true);
    TELIQ_ASSERT(sender);
    // Every tombstone names a deleter, if only an unknown one.
    if (!sender)
        sender = placeholderContact();
    auto object = contacts->getContact(activity.participant.id, false);
    TELIQ_ASSERT(object);
    return std::make_shared<model::Message>(model::TombStone, activity.activityId, activity.displayName,
        model::PlainText, std::move(sender), std::move(object), activity.encryptionUrlForActivity, activity.published,
        true, false, false, false, std::vector<model::SharedContent>(), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createNoMoreMessagesMessage(
    const transport::AdapterActivity& activity, const ConversationPtr& room)
{
    auto sender = mContactService.get_shared()->getSelfContact();
    const std::string title = room ? room->getTitle() : std::string();
    return std::make_shared<model::Message>(model::NoMoreMessages, activity.activityId, title, model::PlainText,
        std::move(sender), nullptr, std::string(), activity.published, true, false, false, false,
        std::vector<model::SharedContent>(), activity.objectId.toTeliqString());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateNormalMessage(
    const transport::AdapterActivity& activity)
{
    auto contacts = mContactService.get_shared();
    std::shared_ptr<model::Contact> sender;
    std::shared_ptr<model::IMessageObject> object;
    if (activity.provider.id.isNull()) {
        sender = contacts->getContact(activity.actor.id, false);
    } else {
        // Shown as the provider's message; the actor travels with it.
        sender = contacts->getContact(activity.provider.id, false);
        object = contacts->getContact(activity.actor.id, true);
    }
    checkPublished(activity);

    bool selfMentioned = false;
    const auto self = contacts->getSelfContactId();
    for (const auto& mentioned : activity.mentions) {
        if (!self.isNull() && mentioned.id == self) {
            selfMentioned = true;
            TELIQ_LOG(Debug, "Self mentioned in activity:" + activity.activityId.toTeliqString());
            break;
        }
    }

    const bool rich = !activity.content.empty();
    return std::make_shared<model::Message>(model::NormalMessage, activity.activityId,
        rich ? activity.content : activity.displayName, rich ? model::RichText : model::PlainText, std::move(sender),
        std::move(object), activity.encryptionUrlForActivity, activity.published, false, false, selfMentioned, false,
        convertSharedContent(activity), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateParticipantMessage(
    const transport::AdapterActivity& activity)
{
    auto service = mContactService.get_shared();
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (const auto* person : {&activity.actor, &activity.participant}) {
        auto contact = service->getContact(person->id, false);
        TELIQ_ASSERT(contact);
        if (contact)
            contacts.push_back(std::move(contact));
    }
    TELIQ_ASSERT(contacts.size() == 2);
    if (contacts.size() != 2)
        return nullptr;
    checkPublished(activity);
    const auto type
        = activity.type == ActivityType::ADD ? model::ParticipantAddedMessage : model::ParticipantRemovedMessage;
    return std::make_shared<model::Message>(type, activity.activityId, std::string(), model::RichText, contacts[0],
        contacts[1], std::string(), activity.published, true, false, false, false, std::vector<model::SharedContent>(),
        std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateTeamRoomAddedMessage(
    const transport::AdapterActivity& activity)
{
    auto sender = mContactService.get_shared()->getContact(activity.actor.id, false);
    checkPublished(activity);
    // The added room's title stays encrypted until its batch is decrypted.
    auto message = std::make_shared<model::Message>(model::TeamRoomCreated, activity.activityId, activity.displayName,
        model::PlainText, sender, nullptr, activity.encryptionUrlForActivity, activity.published, false, false, false,
        false, std::vector<model::SharedContent>(), activity.objectId.toTeliqString());
    const std::shared_ptr<model::IMessageObject> object;
    TELIQ_ASSERT(!sender || sender->getType() != model::Contact::ContactType::PROVIDER || object != nullptr);
    return message;
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateUpdatedConversationTitleMessage(
    const transport::AdapterActivity& activity, const std::string& title, bool decrypted)
{
    auto sender = mContactService.get_shared()->getContact(activity.actor.id, false);
    checkPublished(activity);
    return std::make_shared<model::Message>(model::ConversationTitleUpdatedMessage, activity.activityId, title,
        model::RichText, std::move(sender), nullptr, activity.encryptionUrlForActivity, activity.published, decrypted,
        false, false, false, std::vector<model::SharedContent>(), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateContentAssignMessage(
    const transport::AdapterActivity& activity)
{
    const auto& adapterActivity = activity;
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::ASSIGN
        || adapterActivity.type == transport::ActivityType::UNASSIGN);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::CONTENT);
    auto sender = mContactService.get_shared()->getContact(activity.actor.id, false);
    checkPublished(activity);
    return std::make_shared<model::Message>(model::RoomAvatarUpdated, activity.activityId, std::string(),
        model::RichText, std::move(sender), nullptr, activity.encryptionUrlForActivity, activity.published, true, false,
        false, false, std::vector<model::SharedContent>(), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateVantorSummaryMessage(
    const transport::AdapterActivity& activity)
{
    using Participant = transport::AdapterVantorParticipant;
    auto contacts = mContactService.get_shared();
    auto sender = contacts->getContact(activity.actor.id, false);
    const auto self = contacts->getSelfContactId();
    std::shared_ptr<model::Contact> object;
    model::MessageType type;

    if (activity.isGroupCall) {
        bool othersJoined = false;
        bool selfJoined = false;
        for (const auto& participant : activity.callParticipants) {
            if (participant.isInitiator)
                object = contacts->getContact(participant.participant.id, false);
            if (participant.state == Participant::LEFT) {
                if (participant.participant.id == self)
                    selfJoined = true;
                if (!participant.isInitiator)
                    othersJoined = true;
            }
        }
        type = !othersJoined ? kUnavailableForGroupCall : selfJoined ? kHadGroupCall : kMissedGroupCall;
    } else {
        const Participant* selfEntry = nullptr;
        const Participant* otherEntry = nullptr;
        for (const auto& participant : activity.callParticipants)
            (participant.participant.id == self ? selfEntry : otherEntry) = &participant;
        if (!selfEntry || !otherEntry || selfEntry->participant.displayName.empty()
            || otherEntry->participant.displayName.empty()) {
            TELIQ_LOG(Debug,
                "Received a vantor summary for a 1-1 but contact not known or self not in participant list - "
                "ignoring");
            return nullptr;
        }
        if (selfEntry->state == Participant::LEFT && otherEntry->state == Participant::LEFT) {
            type = kHadCall;
        } else if (selfEntry->isInitiator) {
            type = kOtherMissedCall;
            object = contacts->getContact(otherEntry->participant.id, false);
        } else {
            switch (selfEntry->state) {
            case Participant::IDLE:
            case Participant::NOTIFIED:
                type = kMissedCall;
                break;
            case Participant::DECLINED:
                type = kUnavailableForCall;
                break;
            default:
                type = kHadCall;
                break;
            }
        }
    }
    checkPublished(activity);
    return std::make_shared<model::Message>(type, activity.activityId, std::to_string(activity.duration),
        model::RichText, std::move(sender), std::move(object), std::string(), activity.published, true, false, false,
        false, std::vector<model::SharedContent>(), std::string());
}

ConversationMessageManager::MessagePtr ConversationMessageManager::createAndPopulateEmptyMessage(
    const transport::AdapterActivity& activity)
{
    return std::make_shared<model::Message>(model::Empty, activity.activityId, std::string(), model::RichText,
        placeholderContact(), placeholderContact(), std::string(), 0, true, false, false, false,
        std::vector<model::SharedContent>(), std::string());
}

void ConversationMessageManager::emitConversationTitleUpdatedMessage(
    const ConversationPtr& room, const transport::AdapterActivity& activity, bool decrypted)
{
    if (!room)
        return;
    const std::string title = decrypted ? room->getTitle() : activity.displayName;
    auto message = createAndPopulateUpdatedConversationTitleMessage(activity, title, decrypted);
    if (!message)
        return;
    const auto added = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
    mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
    if (!decrypted)
        decryptAndProcessMessages(room, {message}, false);
}

void ConversationMessageManager::onVantorSessionSummaryArrived(const transport::AdapterActivity& activity)
{
    TELIQ_LOG(Trace, "Vantor session summary has arrived for conversation " + activity.conversationId.toTeliqString());
    const auto& adapterActivity = activity;
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::UPDATE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::VANTOR_SESSION_SUMMARY);
    auto room = mConversationModel.get_shared()->getConversation(activity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(activity.conversationId, false);
        return;
    }
    auto message = createAndPopulateVantorSummaryMessage(activity);
    if (!message)
        return;
    const auto added = addMessagesToConversation(room, {message}, false, true, {activity.vectorClock}, {}, false);
    mParticipantManager.get_shared()->getOrCreateParticipant(room, activity.actor);
    mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
}
