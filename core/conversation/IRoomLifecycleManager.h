// Brings rooms into existence and takes them out again: provisional rooms the
// user creates (created on the server later), rooms added by id, ephemeral
// rooms of calls; leaving, hiding, moving rooms into and out of teams, and
// removing rooms from the model.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/AdapterConversation.h"
#include "core/model/Result.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class Conversation;
}

class IRoomLifecycleManager : public IConversationServiceManager {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    // The e-mail lookup failed, and the provisional room.
    using CreateRoomCallback = std::function<void(bool, const RoomPtr&)>;
    using CreateOnServerCallback = std::function<void(const transport::AdapterConversation&, const teliq::Result&)>;
    using ResultCallback = std::function<void(const teliq::Result&)>;
    using SuccessCallback = std::function<void(bool)>;

    ~IRoomLifecycleManager() override = default;
    // A bare room record, neither in the model nor announced.
    virtual RoomPtr createBaseConversation(const teliq::guid& id, const std::string& title, int32_t capacity) = 0;
    // A provisional room under a new temporary id; null when it would have
    // no title and nobody to invite. The callback is called once, when the
    // e-mail lookup completed.
    virtual RoomPtr createRoom(const std::string& title, const std::vector<teliq::guid>& participantIds,
        const std::vector<std::string>& emails, int32_t capacity, bool oneToOne, CreateRoomCallback callback)
        = 0;
    virtual RoomPtr createRoom(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t capacity,
        bool oneToOne, CreateRoomCallback callback)
        = 0;
    // Asks the server to create the provisional room; the callback gets the
    // server's record and a result that fails when the service refused.
    virtual void createRoomOnServer(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, bool oneToOne, CreateOnServerCallback callback)
        = 0;
    virtual RoomPtr addEphemeralConversation(const std::string& title, const std::vector<teliq::guid>& participantIds,
        int32_t capacity, bool oneToOne, bool flag)
        = 0;
    virtual bool isEphemeralConversation(const teliq::guid& id) = 0;
    virtual void removeEphemeralConversation(const teliq::guid& id) = 0;
    // Hides rooms from the interface while they are being left (or shows them again).
    virtual void setConversationsRemoveState(const std::vector<teliq::guid>& ids, bool removeState) = 0;
    // The callback, when given, is called exactly once.
    virtual void leaveRoom(const teliq::guid& id, ResultCallback callback) = 0;
    // The callbacks are called exactly once when given.
    virtual void moveRoomToTeam(const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback) = 0;
    virtual void removeRoomFromTeam(const teliq::guid& id, const teliq::guid& teamId, SuccessCallback callback) = 0;
    virtual RoomPtr createProvisionalConversation(const teliq::guid& temporaryId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails, int32_t capacity,
        bool oneToOne, bool flag, bool ephemeral)
        = 0;
    // A room known by its server id, announced and then synced.
    virtual RoomPtr addConversation(
        const teliq::guid& id, const std::string& title, const std::vector<teliq::guid>& participantIds, bool oneToOne)
        = 0;
    virtual void removeConversations(const std::vector<teliq::guid>& ids, bool initiatedByUser) = 0;
    // Has every room the model lacks synced.
    virtual void addConversations(const std::vector<teliq::guid>& ids) = 0;
};
