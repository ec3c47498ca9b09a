// The team service's transport: team requests on the conversation service
// and the team activities of the event channel. Every operation returns at
// once; its callback runs later on an HTTP task, exactly once, unless the
// adapter is gone by then.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/AdapterTeam.h"
#include "core/model/Result.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <string>
#include <vector>

class ITeamAdapterCallback {
public:
    virtual void onActivityArrived(const transport::AdapterActivity& activity) = 0;
    virtual ~ITeamAdapterCallback() = default;
};

class ITeamAdapter : public network::INetworkManagerCallback, public NotificationHelper<ITeamAdapterCallback> {
public:
    using TeamsCallback = std::function<void(const std::vector<transport::AdapterTeam>&, bool failed)>;
    using TeamCallback = std::function<void(const transport::AdapterTeam&, bool failed)>;
    using RoomCallback = std::function<void(const transport::AdapterConversation&, bool failed)>;
    using JoinCallback
        = std::function<void(const teliq::guid& teamId, const teliq::guid& roomId, const teliq::Result&)>;
    using ResultCallback = std::function<void(const teliq::Result&)>;

    ~ITeamAdapter() override = default;
    virtual void getTeams(const std::string& sinceDate, TeamsCallback callback) = 0;
    virtual void getTeam(const teliq::guid& teamId, const std::string& sinceDate, TeamCallback callback) = 0;
    virtual void createTeam(const transport::AdapterTeam& team, TeamCallback callback) = 0;
    virtual void createTeamRoom(const transport::AdapterConversation& room, RoomCallback callback) = 0;
    virtual void joinTeamRoom(const teliq::guid& teamId, const teliq::guid& roomId, JoinCallback callback) = 0;
    virtual void setTeamTitleAndSummary(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void archiveTeam(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void archiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void unarchiveTeam(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
    virtual void unarchiveTeamRoom(const transport::AdapterActivity& activity, ResultCallback callback) = 0;
};
