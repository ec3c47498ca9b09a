// The room settings manager: the signed-in user's per-room settings
// (favourite, lock, mute, the mention and message notification tags), the
// room title and avatar, the retention policies of the rooms, and the
// incoming activities that change them.
//
// A setting changes in the room and the store only after the server has
// confirmed it; listeners hear that the room changed whatever the outcome.
// Every caller's callback is called exactly once, also when the request is
// refused before it is sent. It keeps no state and no lock of its own:
// completions hold it weakly and the room strongly.
#pragma once

#include "core/conversation/IConversationServiceManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/KmsMessageGenerator.h"
#include "core/model/Result.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <set>
#include <string>

class ICoreFramework;
class IConversationAdapter;
class IConversationEncryptionManager;
class IConversationsManager;
class IEncryptionService;
class ConversationServiceBase;
class ConversationServiceFactory;
class MessagePipelineLink;

namespace model {
class EncryptionKey;
class IConversationModel;
} // namespace model

class RoomSettingsManager : public IRoomSettingsManager,
                            public IConversationServiceManager,
                            public std::enable_shared_from_this<RoomSettingsManager> {
public:
    RoomSettingsManager(teliq::handle<ConversationServiceFactory> factory, teliq::handle<ICoreFramework> core);
    ~RoomSettingsManager() override;

    void init() override;

    void toggleFavoriteRoom(const teliq::guid& roomId, bool favorite) override;
    void toggleLockRoom(const teliq::guid& roomId, bool lock, BoolCallback callback) override;
    void toggleMuteRoom(const teliq::guid& roomId, bool mute) override;
    void toggleMentionsNotifications(const teliq::guid& roomId, bool on, ResultCallback callback) override;
    void toggleMessageNotifications(const teliq::guid& roomId, bool on, ResultCallback callback) override;
    void resetMentionsNotifications(const teliq::guid& roomId, bool onTag, ResultCallback callback) override;
    void resetMessageNotifications(const teliq::guid& roomId, bool onTag, ResultCallback callback) override;

    void setConversationTitle(const teliq::guid& roomId, const std::string& title) override;
    void setNewConversationTitle(const std::shared_ptr<model::Conversation>& room, const std::string& title) override;

    void uploadAvatar(
        const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, BoolCallback callback) override;
    void removeAvatar(const teliq::guid& roomId, BoolCallback callback) override;
    uint32_t getMaximumSizeOfRoomAvatarInBytes() const override;

    void syncDataRetentionPolicies() override;
    void syncNewDataRetentionPolicies() override;
    int32_t getDataRetentionPeriod(const teliq::guid& roomId) override;
    int32_t getDataRetentionPeriodByUrl(const std::string& url) override;
    int32_t getSelfDataRetentionPeriod() override;

    void onMuteActivityArrived(const transport::AdapterActivity& adapterActivity) override;
    void onFavoriteActivityArrived(const transport::AdapterActivity& adapterActivity) override;
    void onRoomLockActivityArrived(const transport::AdapterActivity& adapterActivity) override;
    void onRoomTagUnTagActivityArrived(const transport::AdapterActivity& adapterActivity) override;
    void onAssignActivityArrived(const transport::AdapterActivity& adapterActivity) override;
    void onConversationUpdateActivityArrived(const transport::AdapterActivity& adapterActivity) override;

    // Who adds the timeline messages and uploads encrypted pictures; the room model's by default.
    void setMessagePipeline(std::shared_ptr<MessagePipelineLink> link);

private:
    using RoomPtr = std::shared_ptr<model::Conversation>;
    enum class Space { Favorite, Lock, Mute };
    enum class Tag { Mentions, Messages };

    void toggleSpaceAction(Space space, const teliq::guid& roomId, bool value, BoolCallback callback);
    void onSpaceActionDone(Space space, const RoomPtr& room, bool value, const std::string& recordId,
        const teliq::Result& result, const BoolCallback& callback);
    void changeTag(Tag tag, bool reset, const teliq::guid& roomId, bool on, ResultCallback callback);
    void setConversationTitleWithEncryption(const RoomPtr& room, const std::string& title);
    void _uploadAvatar(const teliq::guid& roomId, const std::shared_ptr<model::Image>& image, BoolCallback callback);
    void doAvatarUpload(const teliq::guid& roomId, transport::KmsMessageGenerator provider,
        const std::shared_ptr<model::EncryptionKey>& key, const std::string& location, const std::string& mimeType,
        const std::string& scr, uint64_t size, BoolCallback callback);
    void syncDataRetentionPoliciesWithServer(const std::set<std::string>& urls);
    std::set<std::string> retentionUrls();
    // Stores the room, recounts the unread rooms and tells listeners it changed.
    void applied(const RoomPtr& room);
    RoomPtr knownRoom(const transport::AdapterActivity& adapterActivity, const char* warning);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<ConversationServiceFactory> mFactory;
    teliq::handle<ConversationServiceBase> mConversationService;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IConversationAdapter> mAdapter;
    teliq::handle<model::IConversationModel> mModel;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<IConversationEncryptionManager> mConversationEncryptionManager;
    std::shared_ptr<MessagePipelineLink> mPipeline;
};
