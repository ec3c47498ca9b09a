// The team service's listener interface: every notification carries ids
// only; listeners read the records back through the team service.
#pragma once

#include "core/runtime/Guid.h"

#include <vector>

class ITeamServiceCallback {
public:
    using Ids = std::vector<teliq::guid>;

    virtual void onTeamsArrived(Ids teamIds) = 0;
    virtual void onTeamsChanged(Ids teamIds) = 0;
    virtual void onTeamsRemoved(Ids teamIds) = 0;
    virtual void onTeamIdChanged(teliq::guid newTeamId, teliq::guid oldTeamId) = 0;
    virtual void onTeamRoomIdChanged(teliq::guid teamId, teliq::guid newRoomId, teliq::guid oldRoomId) = 0;
    virtual void onTeamRoomsAdded(teliq::guid teamId, Ids roomIds) = 0;
    virtual void onTeamRoomCreated(teliq::guid teamId, teliq::guid roomId) = 0;
    virtual void onTeamRoomsRemoved(teliq::guid teamId, Ids roomIds) = 0;
    virtual void onTeamRoomsChanged(teliq::guid teamId, Ids roomIds) = 0;
    virtual ~ITeamServiceCallback() = default;
};
