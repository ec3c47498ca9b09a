// The room lifecycle manager: creates provisional rooms (on the server later,
// at the rooms manager's request), finds an existing one-to-one room instead
// of a second one, adds rooms by id and ephemeral rooms for calls; leaves,
// hides, moves rooms into and out of teams and removes rooms from the model.
//
// It keeps no lock of its own: room flags are atomic and the room's own lock
// guards its id and texts. Every completion holds the manager weakly and does
// nothing once it is gone; otherwise each caller's callback, when given, is
// called exactly once.
#pragma once

#include "core/conversation/ConversationServiceConfig.h"
#include "core/conversation/IRoomLifecycleManager.h"
#include "core/runtime/Handle.h"

#include <memory>

class ICoreFramework;
class IContactService;
class IConversationAdapter;
class IConversationsManager;
class IEncryptionService;
class IMessageFlagsManager;
class ITeamService;
class ConversationServiceBase;
class ConversationServiceFactory;

namespace model {
class EncryptionKey;
class IConversationModel;
class Participant;
class Team;
} // namespace model

class RoomLifecycleManager : public IRoomLifecycleManager, public std::enable_shared_from_this<RoomLifecycleManager> {
public:
    RoomLifecycleManager(teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core,
        std::shared_ptr<ConversationServiceConfig> config);
    ~RoomLifecycleManager() override;

    void init() override;
    RoomPtr createBaseConversation(const teliq::guid& id, const std::string& title, int32_t capacity) override;
    RoomPtr createRoom(const std::string& title, const std::vector<teliq::guid>& participantIds,
        const std::vector<std::string>& emails, int32_t capacity, bool oneToOne, CreateRoomCallback callback) override;
    RoomPtr createRoom(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t capacity,
        bool oneToOne, CreateRoomCallback callback) override;
    void createRoomOnServer(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, bool oneToOne, CreateOnServerCallback callback) override;
    RoomPtr addEphemeralConversation(const std::string& title, const std::vector<teliq::guid>& participantIds,
        int32_t capacity, bool oneToOne, bool flag) override;
    bool isEphemeralConversation(const teliq::guid& id) override;
    void removeEphemeralConversation(const teliq::guid& id) override;
    void setConversationsRemoveState(const std::vector<teliq::guid>& ids, bool removeState) override;
    void leaveRoom(const teliq::guid& id, ResultCallback callback) override;
    void moveRoomToTeam(const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback) override;
    void removeRoomFromTeam(const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback) override;
    RoomPtr createProvisionalConversation(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t capacity,
        bool oneToOne, bool flag, bool ephemeral) override;
    RoomPtr addConversation(const teliq::guid& id, const std::string& title,
        const std::vector<teliq::guid>& participantIds, bool oneToOne) override;
    void removeConversations(const std::vector<teliq::guid>& ids, bool initiatedByUser) override;
    void addConversations(const std::vector<teliq::guid>& ids) override;

    // The model's room, else a team room the team service knows; else null.
    RoomPtr getConversation(const teliq::guid& id);

private:
    using TeamPtr = std::shared_ptr<model::Team>;

    void onEmailsLooked(const RoomPtr& room, const teliq::guid& temporaryId,
        const std::vector<transport::AdapterParticipant>& people, bool failed, const CreateRoomCallback& callback);
    void loadPreExistingOneOnOneConversation(const RoomPtr& room);
    void onOneOnOneLooked(
        const teliq::guid& provisionalId, const transport::AdapterConversation& record, const teliq::Result& result);
    void onCreatedOnServer(const teliq::guid& temporaryId, const transport::AdapterConversation& record,
        teliq::Result result, const CreateOnServerCallback& callback);
    void leaveOrHide(const RoomPtr& room, const teliq::guid& id, bool hide, const ResultCallback& callback);
    void onLeft(const RoomPtr& room, const teliq::guid& id, bool hide, const std::string& recordId,
        const teliq::Result& result, const ResultCallback& callback);
    void handleRoomLeaveError(const teliq::guid& id);
    void onTitleKeyForMove(const std::string& title, const RoomPtr& room, const teliq::guid& id, const TeamPtr& team,
        const teliq::guid& teamId, const RoomPtr& teamRoom, const std::shared_ptr<model::EncryptionKey>& key,
        const teliq::Result& result, const SuccessCallback& callback);
    std::shared_ptr<model::Participant> participantOf(const teliq::guid& contactId);
    void notifyChanged(const RoomPtr& room);

    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<IConversationAdapter> mAdapter;
    teliq::handle<ITeamService> mTeamService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IMessageFlagsManager> mMessageFlagsManager;
    std::shared_ptr<ConversationServiceConfig> mConfig;
};
