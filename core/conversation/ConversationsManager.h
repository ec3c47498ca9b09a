// The conversation service's manager of the room list: merges the server's
// room records into the room model, keeps each room's dates and read state,
// makes provisional rooms real and refreshes the rooms on screen. Made by the
// factory behind a shared pointer; its asynchronous steps hold it weakly.
#pragma once

#include "core/conversation/ConversationServiceConfig.h"
#include "core/conversation/IConversationServiceManager.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"
#include "core/runtime/ReqestsLimiter.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ConversationServiceBase;
class ConversationServiceFactory;
class ICoreFramework;
class IConversationAdapter;
class IConversationEncryptionManager;
class IConversationMessageManager;
class IContactService;
class IEncryptionService;
class IImageService;
class IParticipantManager;
class IRoomLifecycleManager;
class ITeamService;
class ITimerManager;

namespace model {
class IConversationModel;
}
namespace teliq {
class TimerImpl;
}

class ConversationsManager : public IConversationsManager,
                             public IConversationServiceManager,
                             public std::enable_shared_from_this<ConversationsManager> {
public:
    ConversationsManager(teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core,
        std::shared_ptr<ConversationServiceConfig> config);
    ~ConversationsManager() override;

    void init() override;

    // Room list merge.
    ConversationsArrivedResult onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int64_t sinceTime) override;
    // The lower layers' form: merges without counting missed messages; the rooms new to the model.
    std::vector<RoomPtr> onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int32_t number) override;
    void updateStateFromIncomingConversation(
        const transport::AdapterConversation& record, ConversationSyncStates& states) override;
    void addExistingConversation(const RoomPtr& room, const transport::AdapterConversation& record) override;

    // Read state, stored and recent rooms.
    bool updateReadStateOfConversation(
        const RoomPtr& room, const teliq::guid& actorId, const teliq::guid& acknowledgedMessageId) override;
    std::shared_ptr<model::Message> getLastNonProvisionalMessage(const RoomPtr& room) override;
    void persistConversations(const std::vector<RoomPtr>& rooms) override;
    void updateConversationsCount() override;
    void addRecentConversations(const std::vector<RoomPtr>& rooms) override;
    void handleConversationsFromPersistency(const std::vector<RoomPtr>& rooms) override;

    // Room dates.
    void updateConversationDatesBasedOnIncomingConversation(
        const RoomPtr& room, const transport::AdapterConversation& record) override;
    void updateConversationDatesBasedOnIncomingActivity(
        const RoomPtr& room, const transport::AdapterActivity& activity) override;

    // Room activities.
    void onNewTeamRoomActivityArrived(const transport::AdapterActivity& activity) override;
    void onCreateConversationActivityArrived(const transport::AdapterActivity& activity) override;
    void onHideConversationActivityArrived(const transport::AdapterActivity& activity) override;
    void onRemoveConversationActivityArrived(const transport::AdapterActivity& activity) override;

    // Provisional rooms.
    RoomPtr createConversation(const std::string& title, const std::vector<teliq::guid>& participantIds,
        const std::vector<std::string>& emails, int32_t messageCount, bool oneToOne, bool createOnServerNow) override;
    void turnProvisionalConversationToReal(const RoomPtr& room, ProvisionalCallback callback) override;
    void updateProvisionalConversationId(const teliq::guid& oldId, const teliq::guid& newId) override;

    // Visible rooms and single-room fetches.
    void registerVisibleConversations(const std::vector<teliq::guid>& ids) override;
    bool isConversationVisible(const teliq::guid& id) override;
    std::vector<teliq::guid> getVisibleConversations() override;
    void syncIndividualConversation(const teliq::guid& id, bool sinceHighWaterMark) override;

    // Delay of the visible-rooms refresh, in milliseconds.
    static constexpr uint64_t kVisibleConversationsDelayMs = 200;
    // The service's error code of a room the user is not a member of.
    static constexpr int32_t kNotMemberErrorCode = 1404001;

private:
    void notifyPendingMessages(
        const teliq::guid& provisionalId, const teliq::guid& realId, const teliq::Result& result);
    void onVisibleConversationsTimer(const std::vector<teliq::guid>& ids);
    void decryptMessagesByKey(const RoomPtr& room, const std::vector<std::shared_ptr<model::Message>>& messages);
    int32_t countMissed(const RoomPtr& room, const std::vector<std::shared_ptr<model::Message>>& added,
        int64_t sinceTime, const teliq::guid& self);
    teliq::guid selfId();
    std::shared_ptr<ConversationServiceBase> service();

    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ITeamService> mTeamService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IImageService> mImageService;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<IConversationAdapter> mConversationAdapter;
    teliq::handle<IConversationMessageManager> mConversationMessageManager;
    teliq::handle<IConversationEncryptionManager> mConversationEncryptionManager;
    teliq::handle<IParticipantManager> mParticipantManager;
    teliq::handle<IRoomLifecycleManager> mRoomLifecycleManager;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::unique_ptr<teliq::TimerImpl> mVisibleConversationsTimer;
    std::shared_ptr<ConversationServiceConfig> mConfig;
    std::vector<teliq::guid> mVisibleConversations;
    std::mutex mVisibleConversationsMutex;
    Utils::ReqestsLimiter mRequestsLimiter;
    std::map<teliq::guid, std::vector<ProvisionalCallback>> mPendingProvisionalCallbacks;
    std::mutex mPendingProvisionalCallbacksMutex;
};
