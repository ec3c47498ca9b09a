// The removing side of the room lifecycle: leaving and hiding rooms, the
// remove state that hides a room while it is being left, moving rooms into and
// out of teams, removing rooms from the model and ephemeral rooms.
#include "core/constants/MessagingTelemetry.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/IConversationManagers.h"
#include "core/conversation/RoomLifecycleManager.h"
#include "core/conversation/SpaceActionTelemetry.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationModel.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"

namespace {

constexpr int32_t kUnknownConversation = 1700;

// The key-service message of a request, made by the encryption service when
// the adapter asks for it.
transport::KmsMessageGenerator kmsMessageOf(const std::weak_ptr<IEncryptionService>& service,
    std::function<void(IEncryptionService&, IEncryptionService::AuthorisationCallback)> make)
{
    return [service, make](transport::KmsMessageReady ready) {
        auto encryption = service.lock();
        if (!encryption) {
            ready(std::string(), nullptr, teliq::Result::FailedResultClientError(1503));
            return;
        }
        make(*encryption,
            [ready](const std::string& message, const teliq::Result& result) { ready(message, nullptr, result); });
    };
}

} // namespace

void RoomLifecycleManager::leaveRoom(const teliq::guid& id, ResultCallback callback)
{
    TELIQ_LOG(Debug, "Requesting to leave room with id: " + id.toTeliqString());
    auto room = getConversation(id);
    if (!room) {
        if (callback)
            callback(teliq::Result::FailedResult(kUnknownConversation, "Unknown Conversation", std::string()));
        return;
    }
    if (room->isProvisional) {
        // The server has no such room yet: nothing to ask it.
        removeConversations({id}, true);
        if (callback)
            callback(teliq::Result());
        return;
    }
    setConversationsRemoveState({id}, true);
    leaveOrHide(room, id, room->isOneOnOne, callback);
}

void RoomLifecycleManager::leaveOrHide(
    const RoomPtr& room, const teliq::guid& id, bool hide, const ResultCallback& callback)
{
    const teliq::guid self = mContactService.get_shared()->getSelfContactId();
    transport::AdapterActivity activity;
    activity.actor.id = self;
    if (hide) {
        activity.conversation.conversationId = id;
    } else {
        activity.conversationId = id;
        activity.objectId = self;
        const std::string resource = room->getKmsResourceUrl();
        const std::string person = self.toTeliqString();
        activity.kmsMessageGenerator = kmsMessageOf(std::weak_ptr<IEncryptionService>(mEncryptionService),
            [resource, person](IEncryptionService& service, IEncryptionService::AuthorisationCallback done) {
                service.deleteAuthorisation(resource, person, std::move(done));
            });
    }
    const std::string recordId = SpaceActionTelemetry::initiateSpaceActionTelemetryRecord(
        mCoreFramework, metrics::SpaceActions::leaveRoomAction, room);
    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    auto completion = [weak, room, id, hide, recordId, callback](const teliq::Result& result) {
        if (auto manager = weak.lock())
            manager->onLeft(room, id, hide, recordId, result, callback);
    };
    auto adapter = mAdapter.get_shared();
    if (hide)
        adapter->hideRoom(activity, completion);
    else
        adapter->leaveRoom(activity, completion);
}

void RoomLifecycleManager::onLeft(const RoomPtr&, const teliq::guid& id, bool hide, const std::string& recordId,
    const teliq::Result& result, const ResultCallback& callback)
{
    if (result.errorHappened()) {
        TELIQ_LOG(Warn,
            std::string(
                hide ? "Failed to hide room with conversation ID: " : "Failed to leave room with conversation ID: ")
                + id.toTeliqString());
        handleRoomLeaveError(id);
    } else {
        removeConversations({id}, true);
    }
    SpaceActionTelemetry::updateAndSubmitSpaceActionTelemetryRecord(mCoreFramework, recordId, result);
    if (callback)
        callback(result);
}

void RoomLifecycleManager::handleRoomLeaveError(const teliq::guid& id)
{
    // Held until the error is told, so the room outlives the whole path.
    auto room = getConversation(id);
    setConversationsRemoveState({id}, false);
    mConversationService.get_shared()->notifyOnConversationErrorHappened(
        id, teliq::guid(), ConversationError::LeaveRoomFailed);
}

void RoomLifecycleManager::setConversationsRemoveState(const std::vector<teliq::guid>& ids, bool removeState)
{
    auto model = mModel.get_shared();
    std::vector<RoomPtr> changed;
    for (const auto& id : ids) {
        auto room = getConversation(id);
        if (!room || room->isBeingRemoved == removeState)
            continue;
        room->isBeingRemoved = removeState;
        // A team room only the team service knows is not announced.
        if (model->getConversation(id))
            changed.push_back(room);
    }
    if (!changed.empty())
        mConversationService.get_shared()->notifyOnConversationsChanged(changed);
}

void RoomLifecycleManager::moveRoomToTeam(const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback)
{
    auto room = getConversation(id);
    auto teamRoom = getConversation(teamId);
    const std::string failure = "Failed to move room with conversation ID: " + id.toTeliqString()
        + " to team with ID: " + teamId.toTeliqString();
    if (!room || !teamRoom) {
        TELIQ_LOG(Warn, failure + ". Team and/or the room were not found in the model");
        if (callback)
            callback(false);
        return;
    }
    auto team = teamRoom->getTeam();
    if (!team) {
        TELIQ_LOG(Warn, failure + ". Team not found in the model");
        if (callback)
            callback(false);
        return;
    }
    const std::string title = room->getTitle();
    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mCoreFramework.get_shared()->getEncryptionService().get_shared()->getEncryptionToken(
        room->getTitleEncryptionKeyUrl(),
        [weak, title, room, id, team, teamId, teamRoom, callback](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            if (auto manager = weak.lock())
                manager->onTitleKeyForMove(title, room, id, team, teamId, teamRoom, key, result, callback);
        },
        id.toTeliqString());
}

void RoomLifecycleManager::onTitleKeyForMove(const std::string& title, const RoomPtr& room, const teliq::guid& id,
    const TeamPtr& team, const teliq::guid& teamId, const RoomPtr& teamRoom,
    const std::shared_ptr<model::EncryptionKey>& key, const teliq::Result& result, const SuccessCallback& callback)
{
    if (result.errorHappened() || result.errorCode != 0 || !key) {
        TELIQ_LOG(Error,
            "Failed to access encryption key, cannot get conversationTitle for conversation ID: " + id.toTeliqString()
                + " errorCode=" + encryption::error_codes::toString(result.errorCode));
        if (callback)
            callback(false);
        return;
    }
    auto encryption = mCoreFramework.get_shared()->getEncryptionService().get_shared();
    const std::string encryptedTitle = encryption->encryptString(title, key);

    // Optimistic: the room shows in the team at once; a refusal takes it back.
    const auto previousTeam = room->getTeam();
    const bool previousJoined = room->isJoined.exchange(true);
    room->setTeam(team);
    notifyChanged(room);

    transport::AdapterActivity activity;
    activity.conversationId = teamId;
    activity.objectId = id;
    activity.conversation.displayName = encryptedTitle;
    activity.conversation.encryptionKeyForDisplayName = room->getTitleEncryptionKeyUrl();
    activity.actor.id = mContactService.get_shared()->getSelfContactId();
    const std::string resource = room->getKmsResourceUrl();
    const std::string teamResource = teamRoom->getKmsResourceUrl();
    activity.kmsMessageGenerator = kmsMessageOf(std::weak_ptr<IEncryptionService>(mEncryptionService),
        [resource, teamResource](IEncryptionService& service, IEncryptionService::AuthorisationCallback done) {
            service.createAuthorisation(resource, {teamResource}, std::move(done));
        });
    const std::string recordId = SpaceActionTelemetry::initiateTeamSpaceActionTelemetryRecord(
        mCoreFramework, metrics::TeamSpaceActions::moveRoomToTeamAction, team, room);

    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mAdapter.get_shared()->moveRoom(
        activity,
        [weak, room, id, teamId, recordId, previousTeam, previousJoined, callback](const teliq::Result& answer) {
            auto manager = weak.lock();
            if (!manager)
                return;
            SpaceActionTelemetry::updateAndSubmitTeamSpaceActionTelemetryRecord(
                manager->mCoreFramework, recordId, answer);
            if (answer.errorHappened()) {
                TELIQ_LOG(Warn,
                    "Failed to move room with conversation ID: " + id.toTeliqString()
                        + " to team with ID: " + teamId.toTeliqString());
                room->setTeam(previousTeam);
                room->isJoined = previousJoined;
                manager->notifyChanged(room);
            } else {
                manager->mModel.get_shared()->updateConversationsProperties({room});
            }
            if (callback)
                callback(!answer.errorHappened());
        },
        true);
}

void RoomLifecycleManager::removeRoomFromTeam(
    const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback)
{
    auto room = getConversation(id);
    auto teamRoom = getConversation(teamId);
    auto team = teamRoom ? teamRoom->getTeam() : nullptr;
    if (!room || !team) {
        TELIQ_LOG(Warn,
            "Failed to remove room with conversation ID: " + id.toTeliqString()
                + " from a team. Conversation is not a member of a team.");
        if (callback)
            callback(false);
        return;
    }
    const auto previousTeam = room->getTeam();
    const bool previousJoined = room->isJoined.exchange(false);
    room->setTeam(nullptr);
    notifyChanged(room);

    transport::AdapterActivity activity;
    activity.conversationId = team->getId();
    activity.objectId = id;
    activity.actor.id = mContactService.get_shared()->getSelfContactId();
    const std::string resource = room->getKmsResourceUrl();
    const std::string teamResource = teamRoom->getKmsResourceUrl();
    activity.kmsMessageGenerator = kmsMessageOf(std::weak_ptr<IEncryptionService>(mEncryptionService),
        [resource, teamResource](IEncryptionService& service, IEncryptionService::AuthorisationCallback done) {
            service.createAuthorisation(resource, {teamResource}, std::move(done));
        });
    const std::string recordId = SpaceActionTelemetry::initiateTeamSpaceActionTelemetryRecord(
        mCoreFramework, metrics::TeamSpaceActions::removeRoomFromTeamAction, team, room);
    const teliq::guid ownTeamId = team->getId();

    std::weak_ptr<RoomLifecycleManager> weak = weak_from_this();
    mAdapter.get_shared()->moveRoom(
        activity,
        [weak, room, id, ownTeamId, recordId, previousTeam, previousJoined, callback](const teliq::Result& answer) {
            auto manager = weak.lock();
            if (!manager)
                return;
            SpaceActionTelemetry::updateAndSubmitTeamSpaceActionTelemetryRecord(
                manager->mCoreFramework, recordId, answer);
            if (answer.errorHappened()) {
                TELIQ_LOG(Warn,
                    "Failed to move room with conversation ID: " + id.toTeliqString()
                        + " out of team with ID: " + ownTeamId.toTeliqString());
                room->setTeam(previousTeam);
                room->isJoined = previousJoined;
                manager->notifyChanged(room);
            } else {
                manager->mModel.get_shared()->updateConversationsProperties({room});
            }
            if (callback)
                callback(!answer.errorHappened());
        },
        false);
}

void RoomLifecycleManager::removeConversations(const std::vector<teliq::guid>& ids, bool initiatedByUser)
{
    auto model = mModel.get_shared();
    std::vector<teliq::guid> removed;
    std::vector<std::string> keyUrls;
    for (const auto& id : ids) {
        auto room = model->getConversation(id);
        if (!room)
            continue;
        TELIQ_LOG(Debug,
            "Requesting to remove conversation " + id.toTeliqString()
                + ", initiated by user: " + (initiatedByUser ? "1" : "0"));
        removed.push_back(id);
        for (const auto& url : {room->getDefaultEncryptionKeyUrl(), room->getTitleEncryptionKeyUrl(),
                 room->getAvatarFields().encryptionKeyUrl}) {
            if (!url.empty())
                keyUrls.push_back(url);
        }
    }
    if (!keyUrls.empty()) {
        // The keys of a room the user left may be asked for again later.
        auto service = std::weak_ptr<IEncryptionService>(mEncryptionService).lock();
        if (auto keys = std::dynamic_pointer_cast<encryption::EncryptionService>(service))
            keys->removeFromDisallowed(keyUrls);
    }
    if (removed.empty())
        return;
    model->removeConversations(removed);
    if (auto flags = std::weak_ptr<IMessageFlagsManager>(mMessageFlagsManager).lock())
        flags->handleConversationsRemoval(removed);
    mConversationService.get_shared()->notifyOnConversationsRemoved(removed, initiatedByUser);
}

void RoomLifecycleManager::removeEphemeralConversation(const teliq::guid& id)
{
    auto room = getConversation(id);
    if (room && room->isEphemeral) {
        TELIQ_LOG(Info, "Requesting to remove a Ephemeral conversation " + id.toTeliqString());
        removeConversations({id}, true);
    } else {
        TELIQ_LOG(Info, "Conversation " + id.toTeliqString() + " isn't ephemeral. Not removing.");
    }
}
