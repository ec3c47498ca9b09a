// The message pipeline of all rooms of the signed-in user: the user's own
// messages (checked, shown at once under a temporary id, encrypted and
// posted, confirmed by the server's copy, retried, deleted), drafts, removal
// past a room's retention period, and the incoming side (posts, system
// messages, content updates, mentions, history and missing messages).
//
// The factory owns it through a shared pointer; every completion handed to
// another component holds it weakly and does nothing once it is gone.
// Sending side: ConversationMessageManager*.cpp; incoming side:
// ConversationMessageManagerIncoming*.cpp.
#pragma once

#include "core/conversation/ConversationServiceConfig.h"
#include "core/conversation/DraftInfo.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IMissingMessagesManager.h"
#include "core/model/AdapterMissingActivity.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class ConversationServiceBase;
class ConversationServiceFactory;
class ICoreFramework;
class IContactService;
class IConversationAdapter;
class IConversationEncryptionManager;
class IConversationsManager;
class IEncryptionService;
class IImageService;
class IParticipantManager;
class IRoomLifecycleManager;
class IScheduledEventManager;
class ISharedContentManager;
class ITelemetryService;
class RichTextTransformer;

namespace model {
class Contact;
class IConversationModel;
class EncryptionKey;
} // namespace model

class ConversationMessageManager : public IConversationMessageManager,
                                   public std::enable_shared_from_this<ConversationMessageManager>,
                                   public MissingMessagesManagerCallback {
public:
    // The actor id of the virus-scanning bot, unless the setting of that
    // name holds another.
    static constexpr const char* defaultVirusScannerBotId = "cd16d6ec-532a-4f8f-b37f-0ba81c9ba5fb";

    // Only stores its arguments; init() takes the rest from the factory.
    ConversationMessageManager(teliq::handle<ConversationServiceFactory> factory,
        teliq::handle<ICoreFramework> coreFramework, std::shared_ptr<ConversationServiceConfig> config);
    ~ConversationMessageManager() override;

    // Needs a shared owner.
    void init() override;

    // Sending side.
    MessageValidationResult sendMessage(
        const teliq::guid& roomId, const std::string& text, const std::vector<model::MentionInfo>& mentions) override;
    void retrySendMessage(const teliq::guid& roomId, const teliq::guid& messageId) override;
    void deleteMessage(const teliq::guid& messageId) override;
    void saveDraft(const teliq::guid& roomId, const std::string& text, const std::vector<model::MentionInfo>& mentions,
        const std::vector<FileData>& files) override;
    std::shared_ptr<DraftInfo> loadDraft(const teliq::guid& roomId) override;
    void sendMessageWithEncryption(const teliq::guid& roomId, const MessagePtr& message) override;
    void handleDeleteActivity(const ConversationPtr& room, const transport::AdapterActivity& activity) override;
    void onDeleteActivityArrived(const transport::AdapterActivity& activity) override;
    bool isMarkdownEnabled() const override;
    bool isMarkdownFeatureFlagEnabled() const override;
    std::vector<model::SharedContent> buildSharedContentModel(const std::vector<FileData>& files) override;
    MessagePtr addOutboundMessageToModel(const teliq::guid& roomId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<model::SharedContent>& contents) override;
    std::string processTextFromMessage(const std::string& text) override;
    void setAllowRetentionDateReachedMsg(bool allow) override;
    void removeMessagesForRetention() override;

    // A new identifier's text: from the core's identifier hook when one is
    // installed, else a random UUID.
    virtual std::string generateUUID();

    // The outgoing message record (not placed anywhere).
    MessagePtr constructMessage(const ConversationPtr& room, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<model::SharedContent>& contents);
    // Replaces the message by its tombstone in the deleter's name; false for
    // no message, true when it is a tombstone afterwards.
    bool tombstoneConversationMessage(
        const ConversationPtr& room, const MessagePtr& message, const std::shared_ptr<model::Contact>& deleter);
    // The send measurement of one message, opened per send and retry.
    void watchMessage(const teliq::guid& messageId);
    void finishWatchingMessage(const teliq::guid& messageId, bool succeeded, int32_t httpStatus, int32_t errorCode,
        bool clientError, const std::string& errorDescription, const std::string& trackingId);
    // The key lookup and the post of a message already in its room.
    void _sendMessageWithEncryption(const teliq::guid& roomId, const MessagePtr& message);
    // True when the activity is the server's copy of one of the user's own
    // temporary messages: the confirmation is then under way (or the copy
    // was a repeat) and the caller does nothing more with it.
    bool handleTemporaryMessage(const ConversationPtr& room, const transport::AdapterActivity& activity);
    // Turns the messages into retention tombstones in the contact's name.
    void retentionTombstoneConversationMessages(
        const ConversationPtr& room, const Messages& messages, const std::shared_ptr<model::Contact>& contact);
    bool isRetentionDateReachedMsgAllowed() const { return mAllowRetentionDateReachedMsg.load(); }

    // Incoming side: members and helpers of ConversationMessageManagerIncoming*.cpp
    void decryptAndProcessMessages(const ConversationPtr& room, Messages messages, bool flag) override;
    void fetchMoreMessages(const teliq::guid& roomId, const teliq::guid& messageId, bool backward,
        std::function<void(bool)> completion) override;
    void fetchMoreMessages(
        const teliq::guid& roomId, int64_t time, bool backward, std::function<void(bool)> completion) override;
    void fetchMissingMessages(const teliq::guid& roomId) override;
    void syncMissingMessages() override;
    void onPostActivityArrived(const transport::AdapterActivity& activity) override;
    void onContentUpdatedActivityArrived(const transport::AdapterActivity& activity) override;
    void onMentionsArrived(const Activities& activities) override;
    Messages addMessagesToConversation(const ConversationPtr& room, const Messages& messages, bool latestMessages,
        bool persist, const Clocks& clocks, const Clocks& unusedClocks, bool flag) override;
    void addMessageToConversation(const ConversationPtr& room, const transport::AdapterActivity& activity) override;
    void addMentionsToModel(const std::vector<std::shared_ptr<model::Mention>>& mentions, bool persist) override;
    MessagesWithClocks createAndAddMessages(const Activities& activities, const ConversationPtr& room) override;
    void createAndAddMessage(
        const transport::AdapterActivity& activity, const ConversationPtr& room, MessagesWithClocks& messages) override;
    MessagePtr createAndPopulateNormalMessage(const transport::AdapterActivity& activity) override;
    MessagePtr createAndPopulateTeamRoomAddedMessage(const transport::AdapterActivity& activity) override;
    MessagePtr createAndPopulateParticipantMessage(const transport::AdapterActivity& activity) override;
    MessagePtr createAndPopulateUpdatedConversationTitleMessage(
        const transport::AdapterActivity& activity, const std::string& title, bool decrypted) override;
    MessagePtr createAndPopulateContentAssignMessage(const transport::AdapterActivity& activity) override;
    void onVantorSessionSummaryArrived(const transport::AdapterActivity& activity) override;
    void emitConversationTitleUpdatedMessage(
        const ConversationPtr& room, const transport::AdapterActivity& activity, bool decrypted) override;
    Messages addFetchedActivities(
        const ConversationPtr& room, const Activities& activities, bool latestMessages) override;

    void onFetchingMissingMessagesStatusChanged(const teliq::guid& conversationId, State state) override;
    void onFetchedMissingActivities(const teliq::guid& conversationId,
        const std::vector<transport::AdapterMissingActivity>& activities, bool isSuccess) override;
    void onScheduledFetchingMissingMessages(const teliq::guid& conversationId) override;

    // The files of an activity as shared contents, one per file, in order.
    static std::vector<model::SharedContent> convertSharedContent(const transport::AdapterActivity& activity);
    // The marker that ends the history at the room's retention limit.
    transport::AdapterActivity createRetentionReachedAdapterActivity();
    MessagePtr createAndPopulateVantorSummaryMessage(const transport::AdapterActivity& activity);
    MessagePtr createAndPopulateEmptyMessage(const transport::AdapterActivity& activity);
    // End of the incoming side

private:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;

    // The steps of a send; each is a continuation holding the manager weakly.
    void onProvisionalRoomCreated(const ConversationPtr& room, const MessagePtr& message, bool failed,
        const teliq::guid& realRoomId, uint16_t statusCode);
    void onKeyForSend(const ConversationPtr& room, const std::string& keyUrl, const MessagePtr& message,
        const KeyPtr& key, const teliq::Result& result);
    void onRoomKeyedForSend(
        const ConversationPtr& room, const MessagePtr& message, const KeyPtr& key, const teliq::Result& result);
    void postMessage(const ConversationPtr& room, const MessagePtr& message, const KeyPtr& key);
    void onSendReply(const ConversationPtr& room, const teliq::guid& messageId, const Activities& activities,
        const teliq::Result& result);
    void markFailed(const ConversationPtr& room, const MessagePtr& message);
    void sendEncryptionTelemetry(const ConversationPtr& room, const teliq::Result& result);
    void onKeyForTemporaryMessage(const ConversationPtr& room, const MessagePtr& temporary,
        const transport::AdapterActivity& activity, const KeyPtr& key, const teliq::Result& result);
    void releaseTemporaryId(const teliq::guid& temporaryId);
    // The outgoing message placed and shown; richText, when given, is its
    // already built rich text.
    MessagePtr placeOutboundMessage(const teliq::guid& roomId, const std::string& text,
        const std::vector<model::MentionInfo>& mentions, const std::vector<model::SharedContent>& contents,
        std::string richText);
    MessagePtr buildOutgoingMessage(
        const ConversationPtr& room, std::string richText, const std::vector<model::SharedContent>& contents);
    void sendMessageMetrics(const MessagePtr& message);
    void sendPresenceMetrics(const ConversationPtr& room);
    std::shared_ptr<model::Contact> selfContact();
    // A delete of a scheduled event goes to the scheduled-event manager.
    void forwardScheduleActivity(const transport::AdapterActivity& activity);

    // The settings' value of the virus-scanning bot, or the default.
    std::string mVirusScannerBotId;
    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ConversationServiceBase> mConversationService;
    std::shared_ptr<ConversationServiceConfig> mConfig;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IImageService> mImageService;
    teliq::handle<ITelemetryService> mTelemetryService;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<IConversationAdapter> mConversationAdapter;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<IMissingMessagesManager> mMissingMessagesManager;
    teliq::handle<IParticipantManager> mParticipantManager;
    teliq::handle<IRoomLifecycleManager> mRoomLifecycleManager;
    teliq::handle<IScheduledEventManager> mScheduledEventManager;
    teliq::handle<ISharedContentManager> mSharedContentManager;
    teliq::handle<IConversationEncryptionManager> mConversationEncryptionManager;
    std::shared_ptr<RichTextTransformer> mRichTextTransformer;
    std::atomic<bool> mAllowRetentionDateReachedMsg{true};
    // Temporary ids of own messages whose server copy is being confirmed.
    std::set<teliq::guid> mPendingTemporaryMessageIds;
    std::mutex mPendingTemporaryMessageIdsMutex;
    // Fetches under way: room id, anchor time, backward.
    std::list<std::tuple<teliq::guid, int64_t, bool>> mPendingFetchMoreRequests;
    std::mutex mPendingFetchMoreRequestsMutex;

    // Incoming side: members and helpers of ConversationMessageManagerIncoming*.cpp
    void fetchMoreFromServer(const ConversationPtr& room, bool backward, int64_t sinceTime,
        std::function<void(const teliq::Result&)> completion, const Activities& collected);
    // End of the incoming side
};
