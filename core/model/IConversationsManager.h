// What the lower layers call on the rooms manager, which lives in a higher
// layer and implements this interface. The defaults stand for a manager that
// holds no rooms.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/model/AdapterConversation.h"
#include "core/model/ConversationSyncStates.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
struct Message;
} // namespace model

class IConversationsManager {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;

    virtual ~IConversationsManager() = default;
    // Has the model store the rooms.
    virtual void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>& rooms) = 0;
    // Fetches one room from the server into the model.
    virtual void syncIndividualConversation(const teliq::guid& conversationId, bool flag) = 0;
    // Applies server room records to the model.
    virtual std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int32_t number)
        = 0;
    // (failed, the id under which the room is now known, error code).
    using ProvisionalCallback = std::function<void(bool, const teliq::guid&, int32_t)>;
    // Has a provisional room created on the server; the callback is called once.
    virtual void turnProvisionalConversationToReal(
        const std::shared_ptr<model::Conversation>& /*room*/, ProvisionalCallback callback)
    {
        if (callback)
            callback(true, teliq::guid(), 0);
    }

    // Merges the records; messages published at or after sinceTime (ms, 0 for
    // none) count as missed. The summary feeds the sync's mark and telemetry.
    virtual ConversationsArrivedResult onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int64_t /*sinceTime*/)
    {
        onConversationsArrived(records, int32_t(0));
        return {};
    }
    // Merges one record into the model and notes what it did.
    virtual void updateStateFromIncomingConversation(
        const transport::AdapterConversation& /*record*/, ConversationSyncStates& /*states*/)
    {
    }
    // True when the room's read flag changed.
    virtual bool updateReadStateOfConversation(
        const RoomPtr& /*room*/, const teliq::guid& /*actorId*/, const teliq::guid& /*acknowledgedMessageId*/)
    {
        return false;
    }
    // The room's newest message the server has confirmed, or null.
    virtual std::shared_ptr<model::Message> getLastNonProvisionalMessage(const RoomPtr& /*room*/) { return nullptr; }
    virtual void updateConversationDatesBasedOnIncomingConversation(
        const RoomPtr& /*room*/, const transport::AdapterConversation& /*record*/)
    {
    }
    virtual void updateConversationDatesBasedOnIncomingActivity(
        const RoomPtr& /*room*/, const transport::AdapterActivity& /*activity*/)
    {
    }
    // Recounts the unread counters and tells the listeners when they changed.
    virtual void updateConversationsCount() { }
    // A provisional room, made real on the server at once when asked; null when none was made.
    virtual RoomPtr createConversation(const std::string& /*title*/, const std::vector<teliq::guid>& /*participantIds*/,
        const std::vector<std::string>& /*emails*/, int32_t /*messageCount*/, bool /*oneToOne*/,
        bool /*createOnServerNow*/)
    {
        return nullptr;
    }
    virtual void addExistingConversation(const RoomPtr& /*room*/, const transport::AdapterConversation& /*record*/) { }
    virtual void updateProvisionalConversationId(const teliq::guid& /*oldId*/, const teliq::guid& /*newId*/) { }
    // The rooms on screen; applied 200 ms after the last call.
    virtual void registerVisibleConversations(const std::vector<teliq::guid>& /*ids*/) { }
    virtual bool isConversationVisible(const teliq::guid& /*id*/) { return false; }
    virtual std::vector<teliq::guid> getVisibleConversations() { return {}; }
    // One-to-one rooms become recent contacts.
    virtual void addRecentConversations(const std::vector<RoomPtr>& /*rooms*/) { }
    // The rooms the store held at sign-in.
    virtual void handleConversationsFromPersistency(const std::vector<RoomPtr>& /*rooms*/) { }
    virtual void onNewTeamRoomActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onCreateConversationActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onHideConversationActivityArrived(const transport::AdapterActivity& /*activity*/) { }
    virtual void onRemoveConversationActivityArrived(const transport::AdapterActivity& /*activity*/) { }
};
