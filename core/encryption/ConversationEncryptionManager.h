// Applies the room keys to rooms and messages: decrypts room titles, message
// texts, shared-file names and scheduled events with the key each names,
// gives rooms without a key their first key and applies key updates. Keys
// come only from the encryption service. The manager keeps no state of its
// own beyond the rooms being keyed; every continuation holds it weakly.
#pragma once

#include "core/encryption/IConversationEncryptionManager.h"
#include "core/runtime/Handle.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ICoreFramework;
class IConversationAdapter;
class IConversationChangeNotifier;
class IConversationService;
class IConversationServiceFactory;
class IConversationsManager;
class IContactService;
class IEncryptionService;
class IRoomSettingsManager;

namespace model {
class IConversationModel;
}

class ConversationEncryptionManager : public IConversationEncryptionManager,
                                      public std::enable_shared_from_this<ConversationEncryptionManager> {
public:
    ConversationEncryptionManager(
        const teliq::handle<IConversationServiceFactory>& factory, const teliq::handle<ICoreFramework>& core);

    void init() override;
    ~ConversationEncryptionManager() override;
    void decryptMessages(const std::shared_ptr<model::Conversation>& room,
        std::vector<std::shared_ptr<model::Message>> messages, const TextProcessor& textProcessor,
        bool notifyFlag) override;
    void decryptSharedContents(
        const std::shared_ptr<model::Message>& message, const std::shared_ptr<model::EncryptionKey>& key) override;
    void decryptConversation(const teliq::guid& roomId) override;
    void decryptConversationTitle(const std::shared_ptr<model::Conversation>& room, const std::string& keyUrl,
        const std::string& encryptedTitle, bool force) override;
    void handleUnencryptedConversation(const teliq::guid& roomId, KeyCompletion callback) override;
    void onUpdateKeyActivityArrived(const transport::AdapterActivity& activity) override;

private:
    using MessagePtr = std::shared_ptr<model::Message>;
    using RoomPtr = std::shared_ptr<model::Conversation>;
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;

    // Passes the messages that need no key and returns the others.
    std::vector<MessagePtr> filterMessages(
        std::vector<MessagePtr> messages, const TextProcessor& textProcessor, const RoomPtr& room);
    void onMessageKey(const RoomPtr& room, const std::vector<MessagePtr>& messages, const TextProcessor& textProcessor,
        bool notifyFlag, const std::string& keyUrl, const KeyPtr& key, const teliq::Result& result);
    void onTitleKey(
        const RoomPtr& room, const std::string& encryptedTitle, const KeyPtr& key, const teliq::Result& result);

    // Room keying.
    void requestResource(const RoomPtr& room, const teliq::guid& roomId);
    void onKroCreated(const RoomPtr& room, const transport::AdapterActivity& activity, const std::string& kroUrl,
        const KeyPtr& key, const teliq::Result& result);
    void onRoomFetched(const RoomPtr& room, const transport::AdapterActivity& activity,
        const transport::AdapterConversation& record, const teliq::Result& result);
    void finishKeying(const RoomPtr& room, const teliq::guid& roomId, const std::string& kroUrl, const KeyPtr& key,
        const teliq::Result& result);
    // Hands the outcome to every caller waiting for the room.
    void completeKeying(const teliq::guid& roomId, const KeyPtr& key, const teliq::Result& result);
    std::vector<std::string> authorisationIds(const RoomPtr& room);
    void storeAndAnnounce(const RoomPtr& room);

    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IConversationAdapter> mConversationAdapter;
    teliq::handle<model::IConversationModel> mConversationModel;
    teliq::handle<IRoomSettingsManager> mRoomSettingsManager;
    teliq::handle<IConversationsManager> mConversationsManager;
    teliq::handle<IConversationService> mConversationService;
    teliq::handle<IConversationChangeNotifier> mChangeNotifier;
    teliq::handle<IConversationServiceFactory> mFactory;
    teliq::handle<ICoreFramework> mCoreFramework;

    // Callers waiting for the keying of each room; one resource request per room at a time.
    std::mutex mKeyingMutex;
    std::map<teliq::guid, std::vector<KeyCompletion>> mKeying;
};
