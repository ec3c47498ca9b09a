// The team service's notify operations: model records become ids, lists
// that would carry nothing (or a null id) fire nothing, and every listener
// is called through the service's one registry, on the calling thread.
#pragma once

#include "core/model/Conversation.h"
#include "core/model/ITeamServiceCallback.h"
#include "core/model/Team.h"

#include <memory>
#include <vector>

template <typename Service> class TeamServiceNotificationManager {
public:
    using Ids = std::vector<teliq::guid>;
    using Teams = std::vector<std::shared_ptr<model::Team>>;
    using Rooms = std::vector<std::shared_ptr<model::Conversation>>;
    using Listener = std::shared_ptr<ITeamServiceCallback>;

    void notifyOnTeamsArrived(const Teams& teams)
    {
        auto ids = teamIds(teams);
        if (!ids.empty())
            fire([&ids](const Listener& l) { l->onTeamsArrived(ids); });
    }
    void notifyOnTeamsChanged(const Teams& teams)
    {
        auto ids = teamIds(teams);
        if (!ids.empty())
            fire([&ids](const Listener& l) { l->onTeamsChanged(ids); });
    }
    void notifyOnTeamsRemoved(Ids ids)
    {
        if (!ids.empty())
            fire([&ids](const Listener& l) { l->onTeamsRemoved(ids); });
    }
    void notifyOnTeamIdChanged(const teliq::guid& newId, const teliq::guid& oldId)
    {
        if (!newId.isNull() && !oldId.isNull())
            fire([&](const Listener& l) { l->onTeamIdChanged(newId, oldId); });
    }
    void notifyOnTeamRoomIdChanged(teliq::guid teamId, teliq::guid newId, teliq::guid oldId)
    {
        if (!teamId.isNull() && !newId.isNull() && !oldId.isNull())
            fire([&](const Listener& l) { l->onTeamRoomIdChanged(teamId, newId, oldId); });
    }
    void notifyOnTeamRoomsAdded(const teliq::guid& teamId, const Ids& roomIds)
    {
        if (!roomIds.empty())
            fire([&](const Listener& l) { l->onTeamRoomsAdded(teamId, roomIds); });
    }
    void notifyOnTeamRoomCreated(const teliq::guid& teamId, teliq::guid roomId)
    {
        fire([&](const Listener& l) { l->onTeamRoomCreated(teamId, roomId); });
    }
    void notifyOnTeamRoomsRemoved(teliq::guid teamId, Ids roomIds)
    {
        if (!teamId.isNull() && !roomIds.empty())
            fire([&](const Listener& l) { l->onTeamRoomsRemoved(teamId, roomIds); });
    }
    void notifyOnTeamRoomsChanged(const teliq::guid& teamId, const Rooms& rooms)
    {
        Ids ids;
        ids.reserve(rooms.size());
        for (const auto& room : rooms) {
            if (room)
                ids.push_back(room->getConversationId());
        }
        notifyOnTeamRoomsChanged(teamId, std::move(ids));
    }
    void notifyOnTeamRoomsChanged(const teliq::guid& teamId, Ids roomIds)
    {
        if (!teamId.isNull() && !roomIds.empty())
            fire([&](const Listener& l) { l->onTeamRoomsChanged(teamId, roomIds); });
    }

private:
    static Ids teamIds(const Teams& teams)
    {
        Ids ids;
        ids.reserve(teams.size());
        for (const auto& team : teams) {
            if (team)
                ids.push_back(team->getId());
        }
        return ids;
    }
    template <typename Call> void fire(Call&& call) { static_cast<Service*>(this)->fireNotification(call); }
};
