#include "core/conversation/ParticipantManager.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/SpaceActionTelemetry.h"
#include "core/model/AdapterParticipantChange.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/Participant.h"
#include "core/runtime/EmailUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

namespace {

// Calls the caller's completion once; what it throws is logged, never answered by a second call.
void complete(const IParticipantManager::Completion& completion, bool succeeded, const teliq::guid& id)
{
    if (!completion)
        return;
    try {
        completion(succeeded, id);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("A participant completion failed: ") + e.what());
    }
}

bool isModerated(const std::vector<std::shared_ptr<model::Participant>>& participants)
{
    for (const auto& participant : participants) {
        if (participant && participant->isModerator)
            return true;
    }
    return false;
}

} // namespace

ParticipantManager::ParticipantManager(
    teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core)
    : mFactory(std::move(factory))
    , mCoreFramework(std::move(core))
{
}

ParticipantManager::~ParticipantManager() = default;

void ParticipantManager::init()
{
    auto core = mCoreFramework.get_shared();
    mContactService = core->getContactService();
    mEncryptionService = core->getEncryptionService();
    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mAdapter = factory->getConversationAdapterHandle();
    mModel = factory->getConversationModelHandle();
    mRoomLifecycleManager = factory->getRoomLifecycleManager();
}

IParticipantManager::ParticipantPtr ParticipantManager::getOrCreateParticipant(
    const RoomPtr& conversation, const transport::AdapterParticipant& record)
{
    if (!conversation)
        return nullptr;
    if (auto existing = conversation->getParticipant(record.id)) {
        TELIQ_ASSERT_MSG(existing->contact, "ParticipantContainsEmptyContact");
        return existing;
    }
    auto contact = mContactService.get_shared()->getContact(record.id, false);
    if (!contact) {
        // A participant is known by its contact's id: none is made without one.
        TELIQ_ASSERT_MSG(contact, "CreateContact-EmptyContact");
        return nullptr;
    }
    auto participant = std::make_shared<model::Participant>(contact, record.isModerator, false);
    mModel.get_shared()->addParticipantsToConversation(conversation, {participant});
    mConversationService.get_shared()->notifyOnParticipantStatusChanged(
        conversation->getConversationId(), record.id, true, record.isModerator);
    return participant;
}

std::vector<IParticipantManager::ParticipantPtr> ParticipantManager::populateParticipants(
    const RoomPtr& conversation, const std::vector<transport::AdapterParticipant>& participants)
{
    std::vector<ParticipantPtr> result;
    result.reserve(participants.size());
    auto contacts = mContactService.get_shared();
    const teliq::guid self = contacts->getSelfContactId();
    const int64_t lastReadable = conversation ? conversation->lastReadableDate.load() : 0;
    for (const auto& entry : participants) {
        auto contact = contacts->getContact(entry.id, false);
        if (!contact)
            continue;
        const bool reader = lastReadable > 0 && entry.lastSeenActivityDate >= lastReadable && entry.id != self;
        auto participant = std::make_shared<model::Participant>(contact, entry.isModerator, reader);
        participant->lastAckActivityTime = entry.lastAckTime;
        result.push_back(participant);
    }
    return result;
}

void ParticipantManager::makeParticipantReader(
    const RoomPtr& conversation, const ParticipantPtr& participant, int64_t lastAckTime, bool notify)
{
    if (!conversation || !participant || participant->isReader)
        return;
    if (participant->contact && participant->contact->getId() == mContactService.get_shared()->getSelfContactId())
        return;
    participant->isReader = true;
    participant->lastAckActivityTime = lastAckTime;
    mModel.get_shared()->modifyParticipantsInConversation(conversation, {participant});
    if (notify)
        mConversationService.get_shared()->notifyOnReadersChanged(conversation->getConversationId());
}

void ParticipantManager::onParticipantActivityArrived(
    const RoomPtr& conversation, const transport::AdapterActivity& activity)
{
    if (!conversation)
        return;
    getOrCreateParticipant(conversation, activity.actor);
    const teliq::guid roomId = conversation->getConversationId();
    auto service = mConversationService.get_shared();
    if (activity.type == transport::ActivityType::LEAVE) {
        auto participant = conversation->getParticipant(activity.participant.id);
        if (!participant)
            return;
        mModel.get_shared()->removeParticipantsFromConversation(conversation, {participant});
        service->notifyOnParticipantStatusChanged(roomId, activity.participant.id, false, false);
        return;
    }
    auto participant = getOrCreateParticipant(conversation, activity.participant);
    if (!participant) {
        TELIQ_ASSERT(participant);
        return;
    }
    if (activity.type == transport::ActivityType::ASSIGNMODERATOR && !participant->isModerator) {
        participant->isModerator = true;
        mModel.get_shared()->modifyParticipantsInConversation(conversation, {participant});
        service->notifyOnParticipantStatusChanged(roomId, activity.participant.id, true, true);
    } else if (activity.type == transport::ActivityType::UNASSIGNMODERATOR && participant->isModerator) {
        participant->isModerator = false;
        mModel.get_shared()->modifyParticipantsInConversation(conversation, {participant});
        service->notifyOnParticipantStatusChanged(roomId, activity.participant.id, false, true);
    }
}

bool ParticipantManager::canAddOrRemoveParticipant(const teliq::guid& conversationId)
{
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    if (!room)
        return false;
    const std::string prefix = "conversationID: " + conversationId.toTeliqString();
    if (room->isOneOnOne) {
        TELIQ_LOG(Debug, prefix + " - cannot add/remove participants to a 1-1 conversation");
        return false;
    }
    auto self = room->getParticipant(mContactService.get_shared()->getSelfContactId());
    if (!self) {
        TELIQ_LOG(Debug, prefix + " - cannot add/remove participants because SELF is not yet loaded");
        return false;
    }
    if (isModerated(room->getParticipants()) && !self->isModerator) {
        TELIQ_LOG(Debug,
            prefix
                + " - cannot add/remove participants because room is moderated and SELF is not among the moderators");
        return false;
    }
    return true;
}

void ParticipantManager::addParticipant(
    const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion)
{
    TELIQ_LOG(Debug,
        "Attempting to add pariticpant:" + participantId.toTeliqString()
            + " to conversation:" + conversationId.toTeliqString());
    auto room = mModel.get_shared()->getConversation(conversationId);
    if (!room) {
        TELIQ_LOG(
            Warn, "Attempting to add a participant to a non existing conversation:" + conversationId.toTeliqString());
        complete(completion, false, participantId);
        return;
    }
    if (!canAddOrRemoveParticipant(conversationId)) {
        TELIQ_LOG(Warn, "Unable to add or remove participant from conversation:" + conversationId.toTeliqString());
        complete(completion, false, participantId);
        return;
    }
    const std::string resource = room->getKmsResourceUrl();
    // A member stays as filed: re-adding must not clear its moderator and reader flags.
    const bool addedHere = room->getParticipant(participantId) == nullptr;
    if (addedHere) {
        auto contact = mContactService.get_shared()->getContact(participantId, false);
        if (!contact) {
            TELIQ_ASSERT(contact);
            complete(completion, false, participantId);
            return;
        }
        auto participant = std::make_shared<model::Participant>(contact, false, false);
        mModel.get_shared()->addOrModifyParticipantsToConversationInMemory(room, {participant});
        mConversationService.get_shared()->notifyOnParticipantStatusChanged(conversationId, participantId, true, false);
    }
    if (room->isProvisional) {
        // The server learns of the people when the room is created there.
        complete(completion, true, participantId);
        return;
    }
    transport::AdapterParticipantChange change;
    change.conversationId = conversationId;
    change.participantId = participantId;
    change.actorId = mContactService.get_shared()->getSelfContactId();
    const std::weak_ptr<IEncryptionService> encryption = mEncryptionService;
    const std::string person = participantId.toTeliqString();
    change.kmsMessageGenerator = [encryption, resource, person](transport::KmsMessageReady ready) {
        auto service = encryption.lock();
        if (!service) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(1503));
            return;
        }
        service->createAuthorisation(resource, {person},
            [ready](const std::string& message, const teliq::Result& result) { ready(message, nullptr, result); });
    };
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(
        mCoreFramework, metrics::SpaceActions::addParticipantAction, room);
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    mAdapter.get_shared()->addParticipant(
        change, [weak, room, participantId, addedHere, recordId, completion](const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onAdded(room, participantId, addedHere, recordId, result, completion);
        });
}

void ParticipantManager::onAdded(const RoomPtr& room, const teliq::guid& participantId, bool addedHere,
    const std::string& recordId, const teliq::Result& result, const Completion& completion)
{
    const teliq::guid roomId = room->getConversationId();
    if (result.errorHappened()) {
        TELIQ_LOG(Error,
            "Failed to add participant:" + participantId.toTeliqString()
                + " to conversation:" + roomId.toTeliqString());
        // The refused person leaves the room again, unless they were a member before.
        if (addedHere) {
            if (auto participant = room->getParticipant(participantId)) {
                mModel.get_shared()->removeParticipantsFromConversationInMemory(room, {participant});
                mConversationService.get_shared()->notifyOnParticipantStatusChanged(
                    roomId, participantId, false, false);
            }
        }
    } else {
        TELIQ_LOG(Debug,
            "Successfully added pariticpant:" + participantId.toTeliqString()
                + " to conversation:" + roomId.toTeliqString());
    }
    SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(mCoreFramework, recordId, result);
    complete(completion, !result.errorHappened(), participantId);
}

void ParticipantManager::addParticipant(
    const teliq::guid& conversationId, const std::string& participantIdOrEmail, Completion completion)
{
    const auto valid = teliq::EmailUtils::validEmails({participantIdOrEmail});
    if (valid.empty()) {
        const teliq::guid id(participantIdOrEmail);
        if (!id.isNull()) {
            addParticipant(conversationId, id, std::move(completion));
            return;
        }
        // Neither an address nor an id names nobody: nothing to send.
        complete(completion, false, teliq::guid());
        return;
    }
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    mAdapter.get_shared()->getUsersGuid(valid,
        [weak, conversationId, completion](const std::vector<transport::AdapterParticipant>& people, bool failed) {
            auto self = weak.lock();
            if (!self)
                return;
            if (failed)
                TELIQ_LOG(Error, "Failed to retrieve guids for : " + conversationId.toTeliqString());
            if (!failed && people.size() == 1) {
                self->addParticipant(conversationId, people.front().id, completion);
                return;
            }
            complete(completion, false, teliq::guid());
        });
}

void ParticipantManager::removeParticipant(
    const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion)
{
    TELIQ_LOG(Debug,
        "Attempting to remove: Pariticpant [" + participantId.toTeliqString() + "] from the Conversation ["
            + conversationId.toTeliqString() + "]");
    const bool allowed = canAddOrRemoveParticipant(conversationId);
    auto room = mModel.get_shared()->getConversation(conversationId);
    if (!room) {
        TELIQ_LOG(Warn,
            "Unable to find conversation:" + conversationId.toTeliqString()
                + " when attempting to remove participant:" + participantId.toTeliqString());
        complete(completion, false, participantId);
        return;
    }
    auto participant = room->getParticipant(participantId);
    if (!participant) {
        TELIQ_ASSERT(participant);
        TELIQ_LOG(Warn,
            "Unable to find participant:" + participantId.toTeliqString()
                + " in converation:" + conversationId.toTeliqString());
        complete(completion, false, participantId);
        return;
    }
    TELIQ_LOG(Debug,
        "participant:" + participantId.toTeliqString() + " and conversation:" + conversationId.toTeliqString()
            + " exist in service");
    if (participantId == mContactService.get_shared()->getSelfContactId()) {
        // Removing oneself is leaving the room.
        mRoomLifecycleManager.get_shared()->leaveRoom(
            conversationId, [completion, participantId](const teliq::Result& result) {
                complete(completion, !result.errorHappened(), participantId);
            });
        return;
    }
    if (!allowed) {
        TELIQ_ASSERT(allowed);
        complete(completion, false, participantId);
        return;
    }
    const bool wasModerator = participant->isModerator;
    mModel.get_shared()->removeParticipantsFromConversationInMemory(room, {participant});
    mConversationService.get_shared()->notifyOnParticipantStatusChanged(conversationId, participantId, false, false);
    if (room->isProvisional) {
        complete(completion, true, participantId);
        return;
    }
    transport::AdapterParticipantChange change;
    change.conversationId = conversationId;
    change.participantId = participantId;
    change.actorId = mContactService.get_shared()->getSelfContactId();
    const std::weak_ptr<IEncryptionService> encryption = mEncryptionService;
    const std::string resource = room->getKmsResourceUrl();
    const std::string person = participantId.toTeliqString();
    change.kmsMessageGenerator = [encryption, resource, person](transport::KmsMessageReady ready) {
        auto service = encryption.lock();
        if (!service) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(1503));
            return;
        }
        service->deleteAuthorisation(resource, person,
            [ready](const std::string& message, const teliq::Result& result) { ready(message, nullptr, result); });
    };
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(
        mCoreFramework, metrics::SpaceActions::removeParticipantAction, room);
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    mAdapter.get_shared()->removeParticipant(
        change, [weak, room, participant, wasModerator, recordId, completion](const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onRemoved(room, participant, wasModerator, recordId, result, completion);
        });
}

void ParticipantManager::onRemoved(const RoomPtr& room, const ParticipantPtr& participant, bool wasModerator,
    const std::string& recordId, const teliq::Result& result, const Completion& completion)
{
    const teliq::guid roomId = room->getConversationId();
    const teliq::guid participantId = participant->contact ? participant->contact->getId() : teliq::guid();
    if (result.errorHappened()) {
        TELIQ_LOG(Error,
            "Failed to remove participant:" + participantId.toTeliqString()
                + " from the conversation:" + roomId.toTeliqString());
        participant->isModerator = wasModerator;
        mModel.get_shared()->addOrModifyParticipantsToConversationInMemory(room, {participant});
        mConversationService.get_shared()->notifyOnParticipantStatusChanged(roomId, participantId, true, wasModerator);
    } else {
        TELIQ_LOG(Debug,
            "Successfully removed participant:" + participantId.toTeliqString()
                + " from conversation:" + roomId.toTeliqString());
    }
    SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(mCoreFramework, recordId, result);
    complete(completion, !result.errorHappened(), participantId);
}

bool ParticipantManager::isRoomModerationEnabled() const
{
    auto core = std::weak_ptr<ICoreFramework>(mCoreFramework).lock();
    if (!core)
        return false;
    const std::string value = core->getValue("room-moderation", nullptr);
    return !value.empty() && StringUtils::toBool(value);
}

void ParticipantManager::assignModerator(const teliq::guid& conversationId, const std::string& participantIdOrEmail)
{
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    if (!room)
        return;
    if (room->isProvisional) {
        TELIQ_LOG(
            Debug, "Ignoring assign moderator request as room " + conversationId.toTeliqString() + "is provisional");
        return;
    }
    for (const auto& participant : room->getParticipants()) {
        if (participant && participant->contact
            && participant->contact->getId().toTeliqString() == participantIdOrEmail) {
            assignModeratorToConversation(conversationId, teliq::guid(participantIdOrEmail));
            return;
        }
    }
    TELIQ_LOG(Debug,
        "Participant " + participantIdOrEmail + " is not a member of conversation " + conversationId.toTeliqString()
            + ", therefore we must addParticipant before assigning as a moderator");
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    addParticipant(conversationId, participantIdOrEmail,
        [weak, conversationId, participantIdOrEmail](bool succeeded, const teliq::guid& participantId) {
            auto self = weak.lock();
            if (!self)
                return;
            TELIQ_ASSERT(
                teliq::guid(participantIdOrEmail).isNull() || participantIdOrEmail == participantId.toString());
            if (succeeded)
                self->assignModeratorToConversation(conversationId, participantId);
            else
                TELIQ_LOG(Error,
                    "Failed to add participant " + participantId.toTeliqString() + " to conversation "
                        + conversationId.toTeliqString());
        });
}

transport::AdapterActivity ParticipantManager::moderatorActivity(
    const teliq::guid& conversationId, const teliq::guid& participantId)
{
    transport::AdapterActivity activity;
    activity.conversationId = conversationId;
    activity.objectId = participantId;
    activity.actor.id = mContactService.get_shared()->getSelfContactId();
    return activity;
}

void ParticipantManager::assignModeratorToConversation(
    const teliq::guid& conversationId, const teliq::guid& participantId)
{
    TELIQ_LOG(Debug,
        "conversationId: " + conversationId.toTeliqString() + ", participantId: " + participantId.toTeliqString());
    const auto activity = moderatorActivity(conversationId, participantId);
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    if (!room)
        return;
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(
        mCoreFramework, metrics::SpaceActions::assignModeratorAction, room);
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    mAdapter.get_shared()->assignModerator(
        activity, [weak, room, participantId, recordId](const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onModeratorChanged(room, participantId, true, recordId, result);
        });
}

void ParticipantManager::removeModerator(const teliq::guid& conversationId, const teliq::guid& participantId)
{
    TELIQ_LOG(Debug,
        "conversationId: " + conversationId.toTeliqString() + ", participantId: " + participantId.toTeliqString());
    auto room = mConversationService.get_shared()->getConversation(conversationId);
    if (!room)
        return;
    if (room->isProvisional) {
        TELIQ_LOG(
            Debug, "Ignoring remove moderator request as room " + conversationId.toTeliqString() + "is provisional");
        return;
    }
    const auto activity = moderatorActivity(conversationId, participantId);
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(
        mCoreFramework, metrics::SpaceActions::unassignModeratorAction, room);
    std::weak_ptr<ParticipantManager> weak = weak_from_this();
    mAdapter.get_shared()->removeModerator(
        activity, [weak, room, participantId, recordId](const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onModeratorChanged(room, participantId, false, recordId, result);
        });
}

void ParticipantManager::onModeratorChanged(const RoomPtr& room, const teliq::guid& participantId, bool assign,
    const std::string& recordId, const teliq::Result& result)
{
    const teliq::guid roomId = room->getConversationId();
    if (result.errorHappened()) {
        TELIQ_LOG(Warn,
            std::string(assign ? "Failed to assign participant with ID: " : "Failed to remove participant with ID: ")
                + participantId.toTeliqString() + " as a moderator of conversation with ID: " + roomId.toTeliqString());
        mConversationService.get_shared()->notifyOnConversationErrorHappened(roomId, participantId,
            assign ? ConversationError::AssignModeratorFailed : ConversationError::RemoveModeratorFailed);
    } else if (auto participant = room->getParticipant(participantId);
               participant && participant->isModerator != assign) {
        participant->isModerator = assign;
        mModel.get_shared()->modifyParticipantsInConversation(room, {participant});
        mConversationService.get_shared()->notifyOnParticipantStatusChanged(roomId, participantId, assign, true);
    }
    SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(mCoreFramework, recordId, result);
}

void ParticipantManager::onSelfUserAvailable(teliq::guid)
{
}

void ParticipantManager::onContactsChanged(const std::vector<teliq::guid>& ids)
{
    auto contacts = mContactService.get_shared();
    auto model = mModel.get_shared();
    for (const auto& id : ids) {
        auto contact = contacts->getContact(id, false);
        if (!contact)
            continue;
        for (const auto& weakRoom : contact->getConversations()) {
            auto room = weakRoom.lock();
            if (!room)
                continue;
            if (auto participant = room->getParticipant(id))
                model->addOrModifyParticipantsToConversationInMemory(room, {participant});
        }
    }
}
