// REST and event-channel adapter of the team service: reads, creations,
// joins and team activities on the conversation service, and the pushed
// "conversation.activity" events handed to the listeners. It keeps no state
// beyond its network handle and listeners; every answer goes back through
// the caller's callback, exactly once, and never after the adapter is gone.
#pragma once

#include "core/encryption/KmsMessageRefreshHelper.h"
#include "core/teams/ITeamAdapter.h"

#include "core/runtime/Handle.h"

#include <memory>
#include <string>

class TeamAdapter : public ITeamAdapter, public KmsMessageRefreshHelper<TeamAdapter> {
public:
    explicit TeamAdapter(teliq::handle<network::INetworkManager> networkManager);
    ~TeamAdapter() override = default;

    void onHalcynEventArrived(const web::json::value& event) override;

    void getTeams(const std::string& sinceDate, TeamsCallback callback) override;
    void getTeam(const teliq::guid& teamId, const std::string& sinceDate, TeamCallback callback) override;
    void createTeam(const transport::AdapterTeam& team, TeamCallback callback) override;
    void createTeamRoom(const transport::AdapterConversation& room, RoomCallback callback) override;
    void joinTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, JoinCallback callback) override;
    void setTeamTitleAndSummary(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void archiveTeam(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void archiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void unarchiveTeam(const transport::AdapterActivity& activity, ResultCallback callback) override;
    void unarchiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback) override;

    // Fills the record from one team object; may throw the JSON library's
    // exception for a team without a text "objectType".
    static void parseSingleTeam(const web::json::value& team, transport::AdapterTeam& adapterTeam);
    // The body of an "archive" or "unarchive" of a team or room.
    static web::json::value activityBody(
        const transport::AdapterActivity& activity, const std::string& verb, const std::string& objectType);
    static web::json::value updateBody(const transport::AdapterActivity& activity);

private:
    void sendActivity(const transport::AdapterActivity& activity, const std::string& verb,
        const std::string& objectType, ResultCallback callback);
    void post(const web::json::value& body, const std::string& errorText, const std::string& exceptionText,
        ResultCallback callback);

    teliq::handle<network::INetworkManager> mNetworkManager;
};
