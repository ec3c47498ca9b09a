// The team service: the user's teams (groups of rooms whose general room has
// the team's id) kept in step with the server, created, joined, left,
// archived, renamed and re-arranged, with team and room titles decrypted
// through the key service and every change told to the listeners by id.
//
// Threads: operations run on their caller's thread, completions on the
// thread that delivers them (an HTTP task, the key service's thread, the
// event dispatch); listeners are called synchronously there. Locks:
// `syncLock` guards `isSyncing`; `provisionalLock` is held while a
// temporary team or room id is matched and replaced, and never while a
// listener or another service is called. Lock order: `provisionalLock`, the
// team model's lock, a team's mutex, a room's lock. Every completion holds
// the service weakly and does nothing once it is gone.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterTeam.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/IService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/ReqestsLimiter.h"
#include "core/teams/ITeamAdapter.h"
#include "core/teams/TeamModel.h"
#include "core/teams/TeamServiceNotificationManager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TeamService : public ITeamService,
                    public IService,
                    public std::enable_shared_from_this<TeamService>,
                    public TeamServiceNotificationManager<TeamService>,
                    public ITeamAdapterCallback {
public:
    using TeamPtr = std::shared_ptr<model::Team>;
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using ITeamService::Ids;
    using ITeamService::Rooms;
    using ITeamService::Teams;

    static constexpr const char* kNewTeamColor = "#4F5051";

    explicit TeamService(teliq::handle<ICoreFramework> coreFramework);
    ~TeamService() override = default;

    // IService.
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override;
    bool processProtocolUri(const std::string&) override { return false; }

    // ITeamService.
    Teams getTeams() override;
    RoomPtr getTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) override;
    RoomPtr getTeamRoom(const teliq::guid& roomId) override;
    TeamPtr getTeam(const teliq::guid& teamId) override;
    Rooms getUnjoinedTeamRooms(bool unjoined, bool archived) override;
    TeamPtr createTeam(const std::string& title, const std::string& summary) override;
    TeamPtr getOrCreateTeam(const transport::AdapterConversation& room) override;
    void joinTeamRoom(const teliq::guid& roomId, std::function<void(bool)> completion) override;
    void createTeamRoom(const teliq::guid& teamId, const std::string& title) override;
    void syncTeams() override;
    void removeTeams(const Ids& ids) override;
    void updateTeamRoomArchived(const Ids& roomIds) override;
    void leaveTeam(const teliq::guid& teamId) override;
    void leaveTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId) override;
    void archiveTeam(const teliq::guid& teamId) override;
    void archiveTeamRoom(const teliq::guid& roomId) override;
    void unarchiveTeam(const teliq::guid& teamId) override;
    void unarchiveTeamRoom(const teliq::guid& roomId) override;
    void setTeamInformation(const teliq::guid& teamId, const std::string& title, const std::string& summary) override;
    bool isTeamsEnabled() override;
    void moveRoomToTeam(
        const teliq::guid& roomId, const teliq::guid& teamId, std::function<void(bool)> completion) override;
    void removeRoomFromTeam(const teliq::guid& roomId, std::function<void(bool)> completion) override;
    void syncIndividualTeam(const teliq::guid& teamId) override;
    void updateTeamRooms(const Ids& roomIds) override;
    void addTeamsToMemory(const Teams& teams) override;
    void addRoomsToTeam(const TeamPtr& team, const Rooms& rooms, bool persist) override;

    // ITeamAdapterCallback: the team side of a pushed activity.
    void onActivityArrived(const transport::AdapterActivity& activity) override;

    // Applying server state.
    void onTeamsArrived(const std::vector<transport::AdapterTeam>& records);
    // The team as it now stands in the model; null when the record cannot be applied.
    TeamPtr updateStateFromIncomingTeam(const transport::AdapterTeam& record);
    TeamPtr createNewTeam(const transport::AdapterTeam& record);
    Rooms populateTeamRooms(const TeamPtr& team, const std::vector<transport::AdapterConversation>& records);
    void updateTeamRoomPropertiesFromAdapter(
        const TeamPtr& team, const RoomPtr& room, const transport::AdapterConversation& record, bool existed);
    void onNewTeamRoomCreated(const transport::AdapterConversation& record);
    void resetTeamRoomsInMemory(Ids roomIds);
    void onArchiveTeam(const teliq::guid& teamId);

    // Title decryption; returns at once, or after the key's callback when the
    // key is already in memory.
    void decryptTeam(const TeamPtr& team, const std::string& keyUrl, const std::string& encryptedTitle,
        const std::string& encryptedSummary, bool force);
    void decryptTeamRoom(const TeamPtr& team, const RoomPtr& room, const std::string& keyUrl,
        const std::string& encryptedTitle, bool force);

    // The creation telemetry record.
    std::string createTelemetryEvent(std::string conversationType);
    void submitTelemeteryEvent(std::string eventId, bool failed);

    const std::shared_ptr<model::TeamModel>& model() const { return teamModel; }
    const std::shared_ptr<ITeamAdapter>& adapter() const { return teamAdapter; }

protected:
    // The adapter made by initService; tests may hand in another.
    virtual std::shared_ptr<ITeamAdapter> createAdapter();
    // Milliseconds since 1970.
    virtual int64_t now();

private:
    struct IdSwap {
        TeamPtr team;
        bool swapped = false;
        TeamPtr dropped;
    };
    // Under provisionalLock: the team under the server id, or the temporary
    // team given the server id; a temporary team left beside a team already
    // known under the server id is dropped. The caller notifies.
    IdSwap swapTeamId(const teliq::guid& temporaryId, const teliq::guid& serverId);
    void notifySwap(const IdSwap& swap, const teliq::guid& temporaryId, const teliq::guid& serverId);
    struct RoomSwap {
        RoomPtr room;
        bool swapped = false;
        // The provisional room dropped beside the server's copy, and its team.
        TeamPtr droppedFrom;
    };
    // The same for a team room: the room under the server id, or the
    // provisional room given it; the caller notifies.
    RoomSwap swapRoomId(const teliq::guid& temporaryId, const teliq::guid& serverId);
    void notifyRoomSwap(const RoomSwap& swap, const teliq::guid& temporaryId, const teliq::guid& serverId);
    static bool selfModerator(const transport::AdapterTeam& record);
    teliq::guid selfId();
    void decryptAll();

    void onNewTeamCreationFail(const teliq::guid& temporaryId);
    void onNewTeamCreated(const transport::AdapterTeam& record);
    void onJoinTeamRoomFail(const teliq::guid& teamId, const teliq::guid& roomId);
    void onJoinTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId);

    void onCreateActivityArrived(const transport::AdapterActivity& activity);
    void onLeaveActivityArrived(const transport::AdapterActivity& activity);
    void onJoinRoomActivityArrived(const transport::AdapterActivity& activity);
    void onNewTeamRoomAddedActivityArrived(const transport::AdapterActivity& activity);
    void onParticipantActivityArrived(const transport::AdapterActivity& activity);
    void onUpdateActivityArrived(const transport::AdapterActivity& activity);
    void onUpdateTeamRoomActivityArrived(const transport::AdapterActivity& activity);
    void onRemoveRoomFromTeamActivityArrived(const transport::AdapterActivity& activity);
    void onArchiveRoomActivityArrived(const transport::AdapterActivity& activity);
    void onUnarchiveActivityArrived(const transport::AdapterActivity& activity);

    // Members under the names the rest of the client reads them by.
    teliq::handle<network::INetworkManager> networkManager;
    std::shared_ptr<ITeamAdapter> teamAdapter;
    teliq::handle<ICoreFramework> coreFramework;
    std::shared_ptr<model::TeamModel> teamModel;
    teliq::handle<IContactService> contactService;
    teliq::handle<IConversationService> conversationService;
    teliq::handle<IEncryptionService> encryptionService;
    teliq::handle<ITelemetryService> telemetryService;
    std::mutex provisionalLock;
    std::mutex syncLock;
    bool isSyncing = false;
    Utils::ReqestsLimiter teamRequestsLimiter;
    const int32_t highWaterMarkMarginMs = 18000000;
};
