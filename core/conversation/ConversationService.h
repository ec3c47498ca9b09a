// The conversation service: the one object through which the bridge and the
// other services reach rooms and messages, and the one receiver of what the
// conversation adapter reports (activities, typing, flag changes). It makes
// the adapter, the model and the managers' factory at initService, hands
// each public operation to the manager or the model that does the work, and
// dispatches each incoming activity by its verb.
//
// Threads: operations run on their caller's thread; activities arrive on the
// event dispatch task, completions on HTTP tasks, timer callbacks on the
// timer thread. The service keeps little state of its own: the typing sweep
// (typers lock, then typers-timer lock; never the other way round), the
// acknowledgements waiting for their messages (own lock, never held while
// calling out) and the markdown toggle's lock. Every continuation holds the
// service weakly and does nothing once it is gone.
#pragma once

#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceConfig.h"
#include "core/framework/ITelemetryServiceCallback.h"
#include "core/model/IConversationAdapterCallback.h"
#include "core/runtime/Handle.h"
#include "core/runtime/IService.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ConversationServiceFactory;
class IConversationAdapter;
class IConversationEncryptionManager;
class IConversationMessageManager;
class IContactService;
class IEncryptionService;
class IImageService;
class IMessageFlagsManager;
class IMissingMessagesManager;
class IParticipantManager;
class IRoomLifecycleManager;
class IScheduledEventManager;
class ISharedContentManager;
class ISyncManager;
class ITeamService;
class ITimerManager;
class IRoomSettingsManager;
class IConversationsManager;

namespace network {
class INetworkManager;
}
namespace model {
class IConversationModel;
}
namespace teliq {
class TimerImpl;
}

class ConversationService : public ConversationServiceBase,
                            public IService,
                            public std::enable_shared_from_this<ConversationService>,
                            public IConversationAdapterCallback,
                            public ITelemetryServiceCallback {
public:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using Rooms = std::vector<RoomPtr>;

    // The database-initialisation state broadcast once the stored rooms are in memory.
    static constexpr int32_t kConversationsLoadedFromDatabase = ConversationsLoadedFromDatabase;
    static constexpr uint64_t kTypersTimerPeriodMs = 10000;

    ConversationService(teliq::handle<ICoreFramework> coreFramework, const ConversationServiceConfig& config);
    ~ConversationService() override;

    // IService.
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override;
    // Nothing is pending: true at once, the completion is never called.
    bool onExit(std::function<void(bool)> completion) override;
    void onPowerEventHappened(PowerEvent event) override;
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationDiagnosticsRequired() override;
    bool processProtocolUri(const std::string&) override { return false; }

    // Rooms.
    RoomPtr addConversation(const teliq::guid& conversationId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, bool oneToOne) override;
    Rooms getConversations() override;
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& conversationId) override;
    std::vector<std::shared_ptr<model::Mention>> getMentions() override;
    std::vector<std::shared_ptr<model::MessageFlag>> getMessageFlags() override;
    std::shared_ptr<model::MessageFlag> getMessageFlag(
        const teliq::guid& conversationId, const teliq::guid& messageId) override;
    std::shared_ptr<model::MessageFlag> getMessageFlag(const teliq::guid& flagId) override;
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& flags, bool persist) override;
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool flag) override;
    void decryptConversation(const teliq::guid& conversationId) override;
    void markConversationRead(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    void turnProvisionalConversationToReal(const teliq::guid& conversationId, ProvisionalCallback callback) override;
    void toggleFavoriteRoom(const teliq::guid& conversationId, bool favorite) override;
    void leaveRoom(const teliq::guid& conversationId, std::function<void(const teliq::Result&)> callback) override;
    void moveRoomToTeam(
        const teliq::guid& conversationId, const teliq::guid& teamId, std::function<void(bool)> callback) override;
    void removeRoomFromTeam(
        const teliq::guid& conversationId, const teliq::guid& teamId, std::function<void(bool)> callback) override;
    void assignModerator(const teliq::guid& conversationId, const std::string& participantId) override;
    void removeModerator(const teliq::guid& conversationId, const teliq::guid& participantId) override;
    void toggleLockRoom(const teliq::guid& conversationId, bool lock, std::function<void(bool)> callback) override;
    void toggleMuteRoom(const teliq::guid& conversationId, bool mute) override;
    void toggleMarkdownEnabled() override;
    void setMarkdownEnabled(bool enabled) override;
    void toggleMentionsNotifications(
        const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback) override;
    void toggleMessageNotifications(
        const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback) override;
    void resetMentionsNotifications(
        const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback) override;
    void resetMessageNotifications(
        const teliq::guid& conversationId, bool on, std::function<void(int32_t)> callback) override;
    void sendUserTypingStatus(const teliq::guid& conversationId, bool typing) override;
    RoomPtr createRoom(const std::string& title, const std::vector<teliq::guid>& participantIds,
        const std::vector<std::string>& emails) override;
    RoomPtr createRoom(const teliq::guid& teamId, const std::string& title,
        const std::vector<teliq::guid>& participantIds, const std::vector<std::string>& emails) override;
    RoomPtr createOneToOneRoom(const std::string& title, const teliq::guid& contactId, const std::string& email,
        bool createOnServerNow) override;
    RoomPtr addEphemeralConversation(
        const std::string& title, const std::vector<teliq::guid>& participantIds, bool oneToOne, bool flag) override;
    std::shared_ptr<model::Conversation> createBaseConversation(
        const teliq::guid& conversationId, const std::string& title) override;
    bool isEphemeralConversation(const teliq::guid& conversationId) override;
    void removeEphemeralConversation(const teliq::guid& conversationId) override;
    void addExistingConversation(const std::shared_ptr<model::Conversation>& conversation,
        const transport::AdapterConversation& record) override;

    // Messages.
    void addMessageToConversation(const RoomPtr& conversation, const transport::AdapterActivity& activity) override;
    void saveDraft(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files) override;
    std::shared_ptr<DraftInfo> loadDraft(const teliq::guid& conversationId) override;
    void retrySendMessage(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    int32_t sendMessage(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions) override;
    int32_t sendContent(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<FileData>& files) override;
    void sendWhiteboard(const teliq::guid& conversationId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::string& whiteboardUrl, const FileData& file,
        bool annotation) override;
    void toggleMessageFlag(const teliq::guid& conversationId, const teliq::guid& messageId) override;
    void deleteMessage(const teliq::guid& messageId) override;
    // Loads the stored rooms; the callback gets the store's status.
    void populateInternalInitialStateFromPersistencyAsync(std::function<void(int)> callback) override;
    void fetchMoreMessages(const teliq::guid& conversationId, const teliq::guid& messageId, bool flag,
        std::function<void(bool)> callback) override;
    void fetchMoreMessages(
        const teliq::guid& conversationId, int64_t before, bool flag, std::function<void(bool)> callback) override;
    void fetchRecentContent(const teliq::guid& conversationId, std::function<void()> callback) override;
    void downloadSharedContent(const teliq::guid& roomId, const teliq::guid& messageId, int32_t contentIndex,
        const std::string& folder) override;
    void setConversationTitle(const teliq::guid& conversationId, const std::string& title) override;
    void searchRoomsLocally(
        const std::string& query, int64_t pagingValue, uint32_t limit, SearchCallback callback) override;
    void searchRoomsContainingContactsLocally(const std::string& query, int64_t pagingValue, uint32_t limit,
        const std::vector<std::string>& contactIds, SearchCallback callback) override;
    void searchRoomsIncludingOneToOneLocally(const std::string& query, int64_t pagingValue,
        const std::vector<std::string>& participantIds, SearchCallback callback) override;
    void searchMessagesLocally(const std::string& query, bool files, int64_t pagingValue, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, SearchCallback callback) override;
    void addParticipant(
        const teliq::guid& conversationId, const teliq::guid& userId, ParticipantCallback callback) override;
    void addParticipant(
        const teliq::guid& conversationId, const std::string& email, ParticipantCallback callback) override;
    void removeParticipant(
        const teliq::guid& conversationId, const teliq::guid& userId, ParticipantCallback callback) override;
    bool canAddOrRemoveParticipant(const teliq::guid& conversationId) override;
    void registerVisibleConversations(const std::vector<teliq::guid>& conversationIds) override;
    void removeConversations(const std::vector<teliq::guid>& conversationIds, bool initiatedByUser) override;
    void addConversations(const std::vector<teliq::guid>& conversationIds) override;
    void setConversationsRemoveState(const std::vector<teliq::guid>& conversationIds, bool removing) override;
    uint32_t getConversationUnreadCounter(model::ConversationUnreadCounter kind) override;
    void getRoomMeetingInformation(const teliq::guid& conversationId, MeetingInformationCallback callback) override;
    bool isRoomModerationEnabled() override;
    void updateProvisionalConversationId(const teliq::guid& temporaryId, const teliq::guid& serverId) override;
    bool isFlagsAvailable() override;
    bool isIntegrationsMarketplaceEnabled() override;
    bool isMarkdownEnabled() override;
    bool isMarkdownFeatureFlagEnabled() override;
    bool isMoveRoomToTeamEnabled() override;
    bool isExpressiveMessagingFeatureFlagEnabled() override;
    void uploadRoomAvatar(const teliq::guid& roomId, const std::shared_ptr<model::Image>& image,
        std::function<void(bool)> callback) override;
    void removeRoomAvatar(const teliq::guid& roomId, std::function<void(bool)> callback) override;
    uint32_t getMaximumSizeOfRoomAvatarInBytes() override;
    bool isChangeRoomAvatarEnabled() override;
    bool isVectorClocksEnabled() override;
    void fetchMissingMessages(const teliq::guid& conversationId) override;
    void syncDataRetentionPolicies() override;
    void syncNewDataRetentionPolicies() override;
    std::shared_ptr<model::DataRetentionPolicy> getDataRetentionPolicy(const teliq::guid& conversationId) override;
    std::shared_ptr<model::DataRetentionPolicy> getDataRetentionPolicyByUrl(const std::string& url) override;
    int32_t getDataRetentionPeriod(const teliq::guid& conversationId) override;
    int32_t getDataRetentionPeriodByUrl(const std::string& policyUrl) override;
    int32_t getSelfDataRetentionPeriod() override;
    bool isRetentionFeatureFlagEnabled() override;
    bool isConversationActive(const RoomPtr& conversation) override;
    void setAllowRetentionDateReachedMsg(bool allow) override;
    void deleteDataForRetention() override;
    int32_t getSyncStatus() const override;
    std::shared_ptr<model::Message> createAndPopulateNormalMessage(const transport::AdapterActivity& activity) override;
    std::vector<std::shared_ptr<model::Message>> addMessagesToModel(const RoomPtr& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool latest,
        const std::vector<VectorClock::Clock>& clocks, const std::vector<VectorClock::Clock>& unusedClocks) override;
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(
        const std::shared_ptr<model::Conversation>& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool latest,
        const std::vector<VectorClock::Clock>& clocks, const std::vector<VectorClock::Clock>& unusedClocks) override;
    void decryptAndProcessMessages(
        const RoomPtr& conversation, std::vector<std::shared_ptr<model::Message>> messages, bool flag) override;

    // IConversationAdapterCallback.
    void onActivityArrived(const transport::AdapterActivity& activity) override;
    void onIsTypingArrived(const transport::AdapterIsTyping& typing) override;
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>& flags, bool flagged) override;

    teliq::handle<ISharedContentManager> getSharedContentManager() const { return mSharedContentManager; }
    teliq::handle<IRoomLifecycleManager> getRoomLifecycleManager() const { return mRoomLifecycleManager; }
    teliq::handle<IConversationEncryptionManager> getConversationEncryptionManager() const
    {
        return mConversationEncryptionManager;
    }
    teliq::handle<IConversationMessageManager> getConversationMessageManager() const
    {
        return mConversationMessageManager;
    }
    teliq::handle<ConversationServiceFactory> getConversationServiceFactory() const;
    const std::shared_ptr<model::IConversationModel>& getConversationModel() const { return mConversationModel; }
    const std::shared_ptr<IConversationAdapter>& getConversationAdapter() const { return mConversationAdapter; }
    const teliq::handle<ICoreFramework>& getCoreFramework() const { return mCoreFramework; }
    const std::shared_ptr<ConversationServiceConfig>& getConfig() const { return mConfig; }

    // One expiry sweep of the typing indicators; run by the typers timer.
    virtual void removeExpiredTypers();

    // ITelemetryServiceCallback.
    void onCreateEvent(
        std::string recordName, std::string contextId, std::shared_ptr<model::TelemetryEventContext> context) override;
    void onNotSubmittableEventReconstituted(std::string, std::string) override { }

    // Applies an acknowledgement whose message is in the room.
    void processAcknowledgeActivityArrived(
        const std::shared_ptr<model::Conversation>& room, const transport::AdapterActivity& activity);
    // Moves the room's read position; the id of the message a read receipt is
    // due for, or the null id.
    teliq::guid _markConversationRead(const std::shared_ptr<model::Conversation>& room, const teliq::guid& messageId);
    // Acknowledgements waiting for their messages.
    size_t pendingAcknowledgements();

protected:
    // The overridable makers of the adapter, the model and the managers' factory.
    virtual std::shared_ptr<IConversationAdapter> createAdapterInstance();
    virtual std::shared_ptr<model::IConversationModel> createModelInstance();
    virtual std::shared_ptr<ConversationServiceFactory> createConversationFactoryInstance();

    void callbackErased(const std::weak_ptr<IConversationServiceCallback>&) override { }

private:
    template <class T> struct Seam {
        teliq::handle<T> handle;
        bool present = false;
        // Null when the manager offers no such operations; throws when it is gone.
        std::shared_ptr<T> get() const { return present ? handle.get_shared() : nullptr; }
    };
    template <class T, class M> static Seam<T> seamOf(const teliq::handle<M>& manager);

    void onParticipantActivityArrived(const transport::AdapterActivity& activity);
    void onAcknowledgeActivityArrived(const transport::AdapterActivity& activity);
    void onUpdateActivityArrived(const transport::AdapterActivity& activity);
    void startTypersTimer();
    void sendReadReceipt(const RoomPtr& room, const teliq::guid& messageId);
    void onConversationsLoaded(int status, const Rooms& rooms,
        const std::vector<std::shared_ptr<model::DataRetentionPolicy>>& policies, std::function<void(int)> callback,
        int64_t startNs);
    // Applies the waiting acknowledgements of these messages of the room.
    void applyPendingAcknowledgements(const teliq::guid& roomId, const std::vector<teliq::guid>& messageIds);
    bool readToggle(const std::string& key);
    teliq::guid selfId();

    class ArrivalWatcher;

    std::shared_ptr<IConversationAdapter> mConversationAdapter;
    std::shared_ptr<model::IConversationModel> mConversationModel;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IImageService> mImageService;
    teliq::handle<ITeamService> mTeamService;
    std::shared_ptr<ConversationServiceFactory> mConversationServiceFactory;
    teliq::handle<IConversationEncryptionManager> mConversationEncryptionManager;
    teliq::handle<IScheduledEventManager> mScheduledEventManager;
    teliq::handle<IParticipantManager> mParticipantManager;
    teliq::handle<IRoomSettingsManager> mRoomSettingsManager;
    teliq::handle<IMessageFlagsManager> mMessageFlagsManager;
    teliq::handle<ISharedContentManager> mSharedContentManager;
    teliq::handle<IRoomLifecycleManager> mRoomLifecycleManager;
    teliq::handle<IMissingMessagesManager> mMissingMessagesManager;
    teliq::handle<IConversationMessageManager> mConversationMessageManager;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<ISyncManager> mSyncManager;
    std::shared_ptr<ITimerManager> mTimerManager;
    std::mutex mTypersTimerMutex;
    std::unique_ptr<teliq::TimerImpl> mTypersTimer;
    std::mutex mTypersMutex;
    std::shared_ptr<ConversationServiceConfig> mConfig;

    Seam<IConversationsManager> mRooms;
    Seam<ISyncManager> mSync;
    Seam<IConversationMessageManager> mMessages;
    Seam<IMessageFlagsManager> mFlags;
    Seam<IRoomSettingsManager> mRoomSettings;
    Seam<IScheduledEventManager> mScheduledEvents;
    std::shared_ptr<ArrivalWatcher> mArrivalWatcher;

    // Acknowledgements that overtook their messages, by room: at most one per
    // reader and room (a later one replaces it), applied when the message arrives.
    std::mutex mPendingAcksMutex;
    std::map<teliq::guid, std::vector<transport::AdapterActivity>> mPendingAcks;
    std::atomic<size_t> mPendingAckCount{0};
    // The markdown setting's read and write happen as one step.
    std::mutex mMarkdownMutex;
};
