// The participant manager: the people of each room in the conversation
// model. It makes participants of server records, adds the people it meets
// first in activities, applies membership and moderator activities, marks
// readers, and carries the user's own changes: adding and removing people
// (applied at once, undone when the server refuses) and moderators (applied
// when the server accepted).
//
// It keeps no state and no lock of its own; completions hold it weakly and do
// nothing once it is gone. Otherwise every caller's completion, when given, is
// called exactly once.
#pragma once

#include "core/conversation/IParticipantManager.h"
#include "core/runtime/Handle.h"

#include <memory>

class ICoreFramework;
class IContactService;
class IConversationAdapter;
class IEncryptionService;
class IRoomLifecycleManager;
class ConversationServiceBase;
class ConversationServiceFactory;

namespace model {
class IConversationModel;
}

class ParticipantManager : public IParticipantManager, public std::enable_shared_from_this<ParticipantManager> {
public:
    ParticipantManager(teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core);
    ~ParticipantManager() override;

    void init() override;
    ParticipantPtr getOrCreateParticipant(
        const RoomPtr& conversation, const transport::AdapterParticipant& participant) override;
    bool canAddOrRemoveParticipant(const teliq::guid& conversationId) override;
    void addParticipant(
        const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion) override;
    void addParticipant(
        const teliq::guid& conversationId, const std::string& participantIdOrEmail, Completion completion) override;
    void removeParticipant(
        const teliq::guid& conversationId, const teliq::guid& participantId, Completion completion) override;
    void assignModerator(const teliq::guid& conversationId, const std::string& participantIdOrEmail) override;
    void removeModerator(const teliq::guid& conversationId, const teliq::guid& participantId) override;
    std::vector<ParticipantPtr> populateParticipants(
        const RoomPtr& conversation, const std::vector<transport::AdapterParticipant>& participants) override;
    void makeParticipantReader(
        const RoomPtr& conversation, const ParticipantPtr& participant, int64_t lastAckTime, bool notify) override;
    bool isRoomModerationEnabled() const override;
    void onParticipantActivityArrived(const RoomPtr& conversation, const transport::AdapterActivity& activity) override;

    // Sends the assignment of a member as moderator.
    void assignModeratorToConversation(const teliq::guid& conversationId, const teliq::guid& participantId);

    // Contact changes: none of them changes a room.
    void onSelfUserAvailable(teliq::guid selfId);
    void onContactsChanged(const std::vector<teliq::guid>& ids);

private:
    void onAdded(const RoomPtr& room, const teliq::guid& participantId, bool addedHere, const std::string& recordId,
        const teliq::Result& result, const Completion& completion);
    void onRemoved(const RoomPtr& room, const ParticipantPtr& participant, bool wasModerator,
        const std::string& recordId, const teliq::Result& result, const Completion& completion);
    void onModeratorChanged(const RoomPtr& room, const teliq::guid& participantId, bool assign,
        const std::string& recordId, const teliq::Result& result);
    transport::AdapterActivity moderatorActivity(const teliq::guid& conversationId, const teliq::guid& participantId);

    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<IConversationAdapter> mAdapter;
    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<IRoomLifecycleManager> mRoomLifecycleManager;
};
