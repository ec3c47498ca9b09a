#include "core/conversation/RoomLifecycleManager.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/SpaceActionTelemetry.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationsManager.h"
#include "core/model/ITeamService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/EmailUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace {

// A new temporary id, through the text form as every id the rooms manager sees.
teliq::guid newTemporaryId()
{
    return teliq::guid(teliq::guid::generateGuid().toTeliqString());
}

template <class T> std::shared_ptr<T> lockSoftly(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

} // namespace

RoomLifecycleManager::RoomLifecycleManager(teliq::handle<ConversationServiceFactory> factory,
    teliq::handle<ICoreFramework> core, std::shared_ptr<ConversationServiceConfig> config)
    : mFactory(std::move(factory))
    , mCoreFramework(std::move(core))
    , mConfig(config ? std::move(config) : std::make_shared<ConversationServiceConfig>())
{
}

RoomLifecycleManager::~RoomLifecycleManager() = default;

void RoomLifecycleManager::init()
{
    auto factory = mFactory.get_shared();
    mConversationService = factory->getConversationServiceBase();
    mModel = factory->getConversationModelHandle();
    mAdapter = factory->getConversationAdapterHandle();
    mMessageFlagsManager = factory->getMessageFlagsManager();
    mConversationsManager = static_cast<const ConversationServiceFactory&>(*factory).getConversationsManager();
    auto core = mCoreFramework.get_shared();
    mTeamService = core->getTeamService();
    mContactService = core->getContactService();
    mEncryptionService = core->getEncryptionService();
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::getConversation(const teliq::guid& id)
{
    if (auto room = mModel.get_shared()->getConversation(id))
        return room;
    // A room of a team the user has not joined is known only to the team service.
    if (auto teams = lockSoftly(mTeamService))
        return teams->getTeamRoom(id);
    return nullptr;
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::createBaseConversation(
    const teliq::guid& id, const std::string& title, int32_t capacity)
{
    auto room = mModel.get_shared()->createConversation(static_cast<uint64_t>(std::max(capacity, 0)), 1);
    if (!room)
        return nullptr;
    room->setConversationId(id);
    room->setTitle(title);
    return room;
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::createRoom(const std::string& title,
    const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t capacity,
    bool oneToOne, CreateRoomCallback callback)
{
    return createRoom(newTemporaryId(), title, participantIds, emails, capacity, oneToOne, std::move(callback));
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::createRoom(const teliq::guid& temporaryId,
    const std::string& title, const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails,
    int32_t capacity, bool oneToOne, CreateRoomCallback callback)
{
    const auto valid = teliq::EmailUtils::validEmails(emails);
    if (title.empty() && participantIds.empty() && valid.empty()) {
        TELIQ_LOG(Warn, "No valid remote participants specified or conversation title, unable to create room.");
        return nullptr;
    }
    TELIQ_LOG(Info,
        "Creating room. TempId: " + temporaryId.toTeliqString() + " with "
            + std::to_string(participantIds.size() + emails.size()) + " participants (ID, Email) ("
            + std::to_string(participantIds.size()) + ", " + std::to_string(emails.size()) + ").");
    auto room
        = createProvisionalConversation(temporaryId, title, participantIds, valid, capacity, oneToOne, true, false);
    if (!room)
        return nullptr;

    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mAdapter.get_shared()->getUsersGuid(valid,
        [weak, room, temporaryId, callback](const std::vector<transport::AdapterParticipant>& people, bool failed) {
            if (auto self = weak.lock())
                self->onEmailsLooked(room, temporaryId, people, failed, callback);
        });
    loadPreExistingOneOnOneConversation(room);
    return room;
}

void RoomLifecycleManager::onEmailsLooked(const RoomPtr& room, const teliq::guid& temporaryId,
    const std::vector<transport::AdapterParticipant>& people, bool failed, const CreateRoomCallback& callback)
{
    if (failed) {
        TELIQ_LOG(Error, "Failed to retrieve emails to guids for : " + temporaryId.toTeliqString());
    } else if (!people.empty()) {
        model::IConversationModel::Participants participants;
        for (const auto& person : people) {
            if (auto participant = participantOf(person.id))
                participants.push_back(participant);
        }
        mModel.get_shared()->addOrModifyParticipantsToConversationInMemory(room, participants);
        mConversationService.get_shared()->notifyOnParticipantsStatusChanged(temporaryId);
    }
    if (callback)
        callback(failed, room);
}

void RoomLifecycleManager::loadPreExistingOneOnOneConversation(const RoomPtr& room)
{
    if (!room->isOneOnOne)
        return;
    const auto participants = room->getParticipants();
    if (participants.size() != 2)
        return;
    const auto self = mContactService.get_shared()->getSelfContact();
    auto other = participants[0];
    if (self && other && other->contact && other->contact->getId() == self->getId())
        other = participants[1];
    if (!other || !other->contact || other->contact->getId().isNull())
        return;
    const teliq::guid provisionalId = room->getConversationId();
    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mAdapter.get_shared()->getOneOnOneConversationIfExistsForUser(other->contact->getId(), provisionalId,
        mConfig->roomActivitiesLimit,
        [weak, provisionalId](const transport::AdapterConversation& record, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onOneOnOneLooked(provisionalId, record, result);
        });
}

void RoomLifecycleManager::onOneOnOneLooked(
    const teliq::guid& provisionalId, const transport::AdapterConversation& record, const teliq::Result& result)
{
    if (result.errorHappened() || result.errorCode != 0 || record.conversationId.isNull()) {
        TELIQ_LOG(Debug, "no 1-1 conv exists on server");
        return;
    }
    const teliq::guid serverId = record.conversationId;
    TELIQ_LOG(Info, "Conversation " + serverId.toTeliqString() + " has been successfully fetched instead of create.");
    auto service = mConversationService.get_shared();
    if (service->getConversation(serverId)) {
        TELIQ_LOG(Debug,
            "Removing provisional " + provisionalId.toTeliqString() + " and switching to conversation "
                + serverId.toTeliqString());
        service->notifyListeners([&](const auto& listener) { listener->onOneOnOneFoundWithDeletedUser(serverId); });
        removeConversations({provisionalId}, true);
        return;
    }
    TELIQ_LOG(Debug,
        "Removing provisional " + provisionalId.toTeliqString() + " and replacing with " + serverId.toTeliqString());
    if (auto rooms = lockSoftly(mConversationsManager))
        rooms->onConversationsArrived({record}, 0);
    else
        TELIQ_LOG(Warn, "No rooms manager to take the existing one-to-one room");
    if (serverId != provisionalId)
        removeConversations({provisionalId}, true);
}

void RoomLifecycleManager::createRoomOnServer(const teliq::guid& temporaryId, const std::string& title,
    const std::vector<teliq::guid>& participantIds, bool oneToOne, CreateOnServerCallback callback)
{
    TELIQ_LOG(Info, "Requesting to create room with " + std::to_string(participantIds.size()) + " participant(s).");
    const std::string recordId = temporaryId.toTeliqString();
    if (auto telemetry = lockSoftly(mCoreFramework.get_shared()->getTelemetryService())) {
        if (auto node = telemetry->createEmptyNode()) {
            node->attachInteger("http_status", 0);
            node->attachInteger("error_code", 0);
            node->attachString("error_description", std::string());
            node->attachInteger(metrics::ConversationCreate::uuidCount, static_cast<int32_t>(participantIds.size()));
            node->attachString(metrics::ConversationCreate::roomType,
                oneToOne ? metrics::ConversationCreate::one2One : metrics::ConversationCreate::group);
            telemetry->introduceEvent(metrics::ConversationCreate::recordName, recordId, node,
                metrics::ConversationCreate::eventType, model::OPERATIONAL);
        }
    }
    TELIQ_ASSERT(!participantIds.empty());

    transport::AdapterConversation record;
    record.one_to_one = oneToOne;
    if (oneToOne)
        record.activitiesLimit = mConfig->roomActivitiesLimit;
    const std::weak_ptr<IEncryptionService> encryption = mEncryptionService;
    if (!title.empty()) {
        record.titleEncrypter = [encryption, title](const std::shared_ptr<model::EncryptionKey>& key) {
            auto service = encryption.lock();
            return service ? service->encryptString(title, key) : std::string();
        };
    }
    std::vector<std::string> ids;
    for (const auto& id : participantIds) {
        transport::AdapterParticipant participant;
        participant.id = id;
        record.participants.push_back(participant);
        ids.push_back(id.toTeliqString());
    }
    record.kmsMessageGenerator = [encryption, ids](transport::KmsMessageReady ready) {
        auto service = encryption.lock();
        if (!service) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(1503));
            return;
        }
        service->createResource(ids, ready);
    };

    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mAdapter.get_shared()->createRoom(record, temporaryId,
        [weak, temporaryId, callback](const transport::AdapterConversation& created, const teliq::Result& result) {
            if (auto self = weak.lock())
                self->onCreatedOnServer(temporaryId, created, result, callback);
        });
}

void RoomLifecycleManager::onCreatedOnServer(const teliq::guid& temporaryId,
    const transport::AdapterConversation& record, teliq::Result result, const CreateOnServerCallback& callback)
{
    // A service error code is a refusal even when the answer was delivered.
    const bool failed = result.errorHappened() || result.errorCode != 0;
    if (failed) {
        result.isError = true;
        // The key service's answer is never written to the log, decrypted or not.
        TELIQ_LOG(Error,
            "Failed to create room: " + temporaryId.toTeliqString()
                + " status: " + std::to_string(result.httpStatusCode) + " code: " + std::to_string(result.errorCode)
                + (record.kmsMessage.empty() ? "" : " (the key service answered)"));
    } else {
        TELIQ_LOG(Info, "Group has been created.");
    }
    if (callback)
        callback(record, result);

    auto telemetry = lockSoftly(mCoreFramework.get_shared()->getTelemetryService());
    if (!telemetry)
        return;
    const std::string recordId = temporaryId.toTeliqString();
    const auto& name = metrics::ConversationCreate::recordName;
    telemetry->updateInteger(name, recordId, "error_code", result.errorCode, false);
    telemetry->updateString(name, recordId, "error_description", result.message, false);
    telemetry->updateInteger(name, recordId, "http_status", result.httpStatusCode, false);
    telemetry->markEventSubmittable(name, recordId, false, !failed, false);
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::createProvisionalConversation(const teliq::guid& temporaryId,
    const std::string& title, const std::vector<teliq::guid>& participantIds, const std::vector<std::string>&,
    int32_t capacity, bool oneToOne, bool, bool ephemeral)
{
    const int64_t now = TimeUtils::getNowUTC();
    auto model = mModel.get_shared();
    auto room = model->createConversation(static_cast<uint64_t>(std::max(capacity, 0)), participantIds.size());
    if (!room)
        return nullptr;
    room->isEphemeral = ephemeral;
    room->isProvisional = true;
    room->setConversationId(temporaryId);
    room->setTitle(title);
    room->lastReadableDate = now;
    room->lastSeenDate = now;
    room->isRead = true;
    room->isOneOnOne = oneToOne;
    room->isMuted = !oneToOne;

    const auto self = mContactService.get_shared()->getSelfContact();
    const teliq::guid selfId = self ? self->getId() : teliq::guid();
    model::IConversationModel::Participants participants;
    participants.reserve(participantIds.size() + 1);
    for (const auto& id : participantIds) {
        if (id == selfId)
            continue;
        if (auto participant = participantOf(id))
            participants.push_back(participant);
    }
    if (self)
        participants.push_back(std::make_shared<model::Participant>(self, false, false));

    model->addConversationToMemory(room);
    model->addOrModifyParticipantsToConversationInMemory(room, participants);
    mConversationService.get_shared()->notifyOnConversationsAdded({room});
    return room;
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::addConversation(
    const teliq::guid& id, const std::string& title, const std::vector<teliq::guid>& participantIds, bool oneToOne)
{
    TELIQ_LOG(Info,
        "Requesting to add a conversation " + id.toTeliqString() + " with " + std::to_string(participantIds.size())
            + " participant(s).");
    auto room = createProvisionalConversation(id, title, participantIds, {}, 0, oneToOne, true, false);
    if (!room)
        return nullptr;
    room->isProvisional = false;
    if (auto rooms = lockSoftly(mConversationsManager))
        rooms->syncIndividualConversation(id, false);
    return room;
}

void RoomLifecycleManager::addConversations(const std::vector<teliq::guid>& ids)
{
    auto model = mModel.get_shared();
    auto rooms = lockSoftly(mConversationsManager);
    for (const auto& id : ids) {
        if (model->getConversation(id) || !rooms)
            continue;
        rooms->syncIndividualConversation(id, false);
    }
}

IRoomLifecycleManager::RoomPtr RoomLifecycleManager::addEphemeralConversation(const std::string& title,
    const std::vector<teliq::guid>& participantIds, int32_t capacity, bool oneToOne, bool flag)
{
    const teliq::guid id = newTemporaryId();
    TELIQ_LOG(Info,
        "Requesting to add a Ephemeral conversation with guid of " + id.toTeliqString() + " with "
            + std::to_string(participantIds.size()) + " participant(s).");
    auto room = createProvisionalConversation(id, title, participantIds, {}, capacity, oneToOne, flag, true);
    if (room)
        room->isTitleDecrypted = false;
    return room;
}

bool RoomLifecycleManager::isEphemeralConversation(const teliq::guid& id)
{
    auto room = getConversation(id);
    return room && room->isEphemeral;
}

std::shared_ptr<model::Participant> RoomLifecycleManager::participantOf(const teliq::guid& contactId)
{
    auto contact = mContactService.get_shared()->getContact(contactId, false);
    if (!contact)
        return nullptr;
    return std::make_shared<model::Participant>(contact, false, false);
}

void RoomLifecycleManager::notifyChanged(const RoomPtr& room)
{
    mConversationService.get_shared()->notifyOnConversationsChanged({room});
}
