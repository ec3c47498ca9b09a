#include "core/conversation/ScheduledEventManager.h"

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/MessagePipelineLink.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/ScheduledEvent.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace {

bool checkIsScheduledEventActivityType(transport::ActivityType type)
{
    return type == transport::ActivityType::SCHEDULE || type == transport::ActivityType::UPDATE
        || type == transport::ActivityType::_DELETE;
}

// The seven change marks of an update, "0" or "1" each, in their fixed order.
std::string changeDigits(const transport::AdapterScheduledEvent& event)
{
    std::string text;
    for (bool changed : {event.agendaChanged, event.attendeesChanged, event.locationChanged, event.recurrenceChanged,
             event.recurringFreqChanged, event.subjectChanged, event.timeChanged})
        text += std::to_string(changed ? 1 : 0);
    return text;
}

} // namespace

ScheduledEventManager::ScheduledEventManager(
    teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core)
    : mFactory(std::move(factory))
    , mCoreFramework(std::move(core))
{
}

ScheduledEventManager::~ScheduledEventManager() = default;

void ScheduledEventManager::init()
{
    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mModel = factory->getConversationModelHandle();
    mContactService = mCoreFramework.get_shared()->getContactService();
    mConversationsManager = static_cast<const ConversationServiceFactory&>(*factory).getConversationsManager();
    if (!mPipeline)
        mPipeline = std::make_shared<MessagePipelineLink>(
            mCoreFramework, mModel, mConversationService, factory->getConversationEncryptionManager());
}

void ScheduledEventManager::setMessagePipeline(std::shared_ptr<MessagePipelineLink> link)
{
    mPipeline = std::move(link);
}

void ScheduledEventManager::onScheduleActivityArrived(const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::EVENT);
    TELIQ_ASSERT(checkIsScheduledEventActivityType(adapterActivity.type));

    auto room = mModel.get_shared()->getConversation(adapterActivity.conversationId);
    if (!room) {
        mConversationsManager.get_shared()->syncIndividualConversation(adapterActivity.conversationId, false);
        return;
    }

    std::shared_ptr<model::Message> message;
    switch (adapterActivity.type) {
    case transport::ActivityType::UPDATE:
        message = createAndPopulateScheduledEventUpdateMessage(adapterActivity);
        break;
    case transport::ActivityType::_DELETE:
        message = createAndPopulateScheduledEventDeleteMessage(adapterActivity);
        break;
    case transport::ActivityType::SCHEDULE:
        message = createAndPopulateScheduledEventMessage(adapterActivity);
        break;
    default:
        return;
    }

    const std::vector<std::shared_ptr<model::Message>> messages{message};
    const auto added
        = mPipeline->addMessagesToConversation(room, messages, false, true, {adapterActivity.vectorClock}, {}, false);
    mPipeline->decryptAndProcessMessages(room, messages, false);
    auto rooms = mConversationsManager.get_shared();
    rooms->persistConversations({room});
    mPipeline->updateConversationsCount();
    mModel.get_shared()->removeAllReadersFromConversation(room);
    mConversationService.get_shared()->notifyOnMessagesArrived(room, added, model::AlertType::None);
}

std::shared_ptr<model::Message> ScheduledEventManager::build(
    const transport::AdapterActivity& adapterActivity, int32_t type, const std::string& text, bool first)
{
    auto room = mModel.get_shared()->getConversation(adapterActivity.conversationId);
    auto sender = mContactService.get_shared()->getContact(adapterActivity.actor.id, false);
    auto event = getCreateOrUpdateScheduledEvent(room, adapterActivity.scheduledEvent,
        first ? adapterActivity.activityId : teliq::guid(), adapterActivity.activityId,
        adapterActivity.encryptionUrlForActivity);
    const int64_t publishedTime = adapterActivity.published;
    TELIQ_ASSERT(publishedTime != 0);
    return std::make_shared<model::Message>(static_cast<model::MessageType>(type), adapterActivity.activityId, text,
        model::RichText, sender, event, adapterActivity.encryptionUrlForActivity, publishedTime, false, false, false,
        false, std::vector<model::SharedContent>{}, std::string());
}

std::shared_ptr<model::Message> ScheduledEventManager::createAndPopulateScheduledEventMessage(
    const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::SCHEDULE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::EVENT);
    return build(adapterActivity, model::EventScheduled, std::string(), true);
}

std::shared_ptr<model::Message> ScheduledEventManager::createAndPopulateScheduledEventUpdateMessage(
    const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::UPDATE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::EVENT);
    return build(adapterActivity, model::EventUpdated, changeDigits(adapterActivity.scheduledEvent), false);
}

std::shared_ptr<model::Message> ScheduledEventManager::createAndPopulateScheduledEventDeleteMessage(
    const transport::AdapterActivity& adapterActivity)
{
    TELIQ_ASSERT(adapterActivity.type == transport::ActivityType::_DELETE);
    TELIQ_ASSERT(adapterActivity.objectType == transport::ObjectType::EVENT);
    return build(adapterActivity, model::EventCancelled, std::string(), false);
}

std::shared_ptr<model::ScheduledEvent> ScheduledEventManager::getCreateOrUpdateScheduledEvent(
    const std::shared_ptr<model::Conversation>& room, const transport::AdapterScheduledEvent& event,
    const teliq::guid& messageId, const teliq::guid& activityId, const std::string& encryptionKeyUrl)
{
    const auto stored = room ? room->getScheduledEvent(event.id) : nullptr;
    std::shared_ptr<model::ScheduledEvent> result;
    if (stored && stored->lastUpdated > event.published && stored->firstActivityId.isNull() && !messageId.isNull()) {
        // A late, older announcement: the newer version keeps its content and learns its first message.
        result = std::make_shared<model::ScheduledEvent>(*stored);
        result->firstActivityId = messageId;
    } else if (stored && stored->lastUpdated >= event.published) {
        return stored;
    } else {
        TELIQ_LOG(Debug, "Creating scheduled event for " + event.id);
        teliq::guid first = messageId;
        if (stored && !stored->firstActivityId.isNull() && messageId.isNull())
            first = stored->firstActivityId;
        auto organizer = mContactService.get_shared()->getContact(event.organizer.id, false);
        result = std::make_shared<model::ScheduledEvent>(first, event.id, event.displayName, event.startTime,
            event.endTime, event.isRecurring, organizer, event.location, event.published, event.deleted, false,
            encryptionKeyUrl);
    }

    if (!room) {
        TELIQ_LOG(Warn, "Found a scheduled event but conversation was null.");
        return result;
    }
    auto model = mModel.get_shared();
    model->addOrUpdateScheduledEventToConversation(room, result);
    if (stored && !result->firstActivityId.isNull()) {
        std::vector<std::shared_ptr<model::Message>> earlier;
        for (const auto& message : room->getMessages()) {
            auto shown = message ? std::dynamic_pointer_cast<model::ScheduledEvent>(message->object) : nullptr;
            if (shown && shown->eventId == event.id && message->messageId != activityId)
                earlier.push_back(message);
        }
        if (!earlier.empty())
            model->cloneAndUpdateMessages(
                room, earlier, [result](const std::shared_ptr<model::Message>& copy) { copy->object = result; });
    }
    return result;
}
