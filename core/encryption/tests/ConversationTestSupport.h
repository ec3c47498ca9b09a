// Small stand-ins for the conversation managers, the key cache and the core
// framework around the conversation encryption manager. Key requests wait
// until the test answers them, so every ordering is the test's choice.
#pragma once

#include "core/encryption/ContentCiphers.h"
#include "core/encryption/ConversationEncryptionManager.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationAdapter.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationService.h"
#include "core/model/IConversationServiceFactory.h"
#include "core/model/IConversationsManager.h"
#include "core/model/IRoomSettingsManager.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/model/Team.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace enctest {

using MessagePtr = std::shared_ptr<model::Message>;
using RoomPtr = std::shared_ptr<model::Conversation>;
using KeyPtr = std::shared_ptr<model::EncryptionKey>;

inline MessagePtr copyMessage(const model::Message& m)
{
    auto copy = std::make_shared<model::Message>(m.messageType, m.messageId, m.text, m.textFormat, m.sender, m.object,
        m.encryptionKeyUrl, m.publishedTime, false, m.isPendingSend, m.isSelfMentioned, m.isSendFailed,
        std::vector<model::SharedContent>(), m.auxInfo);
    copy->decryptionState = m.decryptionState;
    copy->sharedContents = m.sharedContents;
    return copy;
}

class FakeEncryptionService : public IEncryptionService {
public:
    struct Request {
        std::string keyUrl;
        KeyCallback callback;
        std::string context;
    };

    std::map<std::string, KeyPtr> keys;
    std::vector<Request> requests;
    std::vector<std::vector<std::string>> resourceRequests;
    std::vector<std::string> rotations;

    KeyPtr addKey(const std::string& uri)
    {
        auto key = makeKey(uri);
        keys[uri] = key;
        return key;
    }

    // Answers every waiting request: the key when known, else key_not_cached.
    void answerAll()
    {
        auto waiting = std::move(requests);
        requests.clear();
        for (auto& r : waiting) {
            auto it = keys.find(r.keyUrl);
            if (it != keys.end())
                r.callback(it->second, teliq::Result());
            else
                r.callback(nullptr,
                    teliq::Result::FailedResult(encryption::error_codes::key_not_cached, std::string(), std::string()));
        }
    }

    void ping(std::function<void(const teliq::Result&)>) override { }
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string& context) override
    {
        requests.push_back({keyUrl, std::move(callback), context});
    }
    bool decryptString(const std::string& text, const KeyPtr& key, std::string& out) override
    {
        return encryption::decryptString(text, key, out);
    }
    std::string encryptString(const std::string& text, const KeyPtr& key) override
    {
        return encryption::encryptString(text, key);
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(const std::string& scr, const KeyPtr& key) override
    {
        return encryption::createContentDecrypter(scr, key);
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const KeyPtr& key) override
    {
        return encryption::createContentEncrypter(key);
    }
    void createResource(const std::vector<std::string>& userIds, KmsMessageCallback callback) override
    {
        resourceRequests.push_back(userIds);
        callback("kms-create-message", addKey("kms://keys/created-" + std::to_string(resourceRequests.size())),
            teliq::Result());
    }
    void rotateKey(const std::string& resource, KmsMessageCallback callback) override
    {
        rotations.push_back(resource);
        callback(
            "kms-rotate-message", addKey("kms://keys/rotated-" + std::to_string(rotations.size())), teliq::Result());
    }
};

class FakeModel : public model::IConversationModel {
public:
    std::map<teliq::guid, RoomPtr> rooms;

    RoomPtr getConversation(const teliq::guid& id) override
    {
        auto it = rooms.find(id);
        return it == rooms.end() ? nullptr : it->second;
    }
    std::vector<MessagePtr> cloneAndUpdateMessages(
        const RoomPtr& room, const std::vector<MessagePtr>& messages, const MessageUpdate& update) override
    {
        std::vector<MessagePtr> copies;
        auto list = room->getMessages();
        for (const auto& m : messages) {
            for (auto& held : list) {
                if (held->messageId == m->messageId) {
                    auto copy = copyMessage(*held);
                    update(copy);
                    held = copy;
                    copies.push_back(copy);
                }
            }
        }
        room->setMessages(list);
        return copies;
    }
};

class FakeNotifier : public IConversationChangeNotifier {
public:
    struct MessagesChanged {
        std::vector<MessagePtr> messages;
        bool flag;
    };
    std::vector<MessagesChanged> messageChanges;
    std::vector<std::vector<RoomPtr>> roomChanges;

    void notifyOnMessagesChanged(const RoomPtr&, const std::vector<MessagePtr>& messages, bool flag) override
    {
        messageChanges.push_back({messages, flag});
    }
    void notifyOnConversationsChanged(const std::vector<RoomPtr>& rooms) override { roomChanges.push_back(rooms); }
};

class FakeConversationsManager : public IConversationsManager {
public:
    FakeModel* model = nullptr;
    std::vector<std::vector<RoomPtr>> persisted;
    std::vector<teliq::guid> synced;
    std::vector<transport::AdapterConversation> arrived;

    void persistConversations(const std::vector<RoomPtr>& rooms) override { persisted.push_back(rooms); }
    void syncIndividualConversation(const teliq::guid& id, bool) override { synced.push_back(id); }
    std::vector<RoomPtr> onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int32_t) override
    {
        for (const auto& r : records) {
            arrived.push_back(r);
            if (auto room = model->getConversation(r.conversationId))
                room->setKmsResourceUrl(r.kmsResourceObjectUrl);
        }
        return {};
    }
};

class FakeRoomSettings : public IRoomSettingsManager {
public:
    std::vector<std::pair<RoomPtr, std::string>> titles;
    void setNewConversationTitle(const RoomPtr& room, const std::string& title) override
    {
        titles.emplace_back(room, title);
        room->setTitle(title);
    }
};

class FakeAdapter : public IConversationAdapter {
public:
    std::vector<std::pair<transport::AdapterActivity, KeyActivityCallback>> created;
    std::vector<std::pair<transport::AdapterActivity, KeyActivityCallback>> updated;
    std::vector<std::pair<teliq::guid, ConversationCallback>> fetched;

    void createKRO(const transport::AdapterActivity& activity, KeyActivityCallback callback) override
    {
        created.emplace_back(activity, std::move(callback));
    }
    void updateKey(const transport::AdapterActivity& activity, KeyActivityCallback callback) override
    {
        updated.emplace_back(activity, std::move(callback));
    }
    void getConversation(
        const teliq::guid& id, int32_t, const std::string&, const std::string&, ConversationCallback callback) override
    {
        fetched.emplace_back(id, std::move(callback));
    }

    // The rest of the adapter is not used by the encryption manager.
    void startUploadSession(const std::string&, int64_t, UploadSessionCallback) override { }
    void endUploadSession(const std::string&, int64_t, EndUploadSessionCallback) override { }
    void getConversationSpace(const teliq::guid&, bool, SpaceCallback) override { }
    void getConversations(int32_t, int32_t, const std::string&, ConversationsCallback, bool) override { }
    void getConversationActivities(
        const teliq::guid&, int32_t, bool, const std::string&, ActivitiesPageCallback) override
    {
    }
    void getMentions(int32_t, const std::string&, ActivitiesCallback) override { }
    void getFlags(const std::string&, FlagsCallback) override { }
    void bulkGetActivities(const std::vector<transport::AdapterFlag>&, FlagsCallback) override { }
    void sendMessage(const transport::AdapterActivity&, ActivitiesCallback) override { }
    void sendAcknowledge(const transport::AdapterActivity&, ResultCallback) override { }
    void deleteMessage(const transport::AdapterActivity&, ResultCallback) override { }
    void sendIsTyping(const transport::AdapterIsTyping&) override { }
    void createRoom(const transport::AdapterConversation&, const teliq::guid&, ConversationCallback) override { }
    void uploadContentFromMemory(
        const std::string&, const Bytes&, const teliq::guid&, Transform, UploadCallback) override
    {
    }
    void uploadContentFromFile(
        const std::string&, const std::string&, const teliq::guid&, Transform, UploadCallback) override
    {
    }
    void downloadContentToFile(
        const std::string&, const std::string&, const teliq::guid&, Transform, DownloadCallback) override
    {
    }
    void setConversationTitle(const transport::AdapterActivity&, ActivityCallback) override { }
    void toggleFavoriteRoom(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void hideRoom(const transport::AdapterActivity&, ResultCallback) override { }
    void leaveRoom(const transport::AdapterActivity&, ResultCallback) override { }
    void moveRoom(const transport::AdapterActivity&, ResultCallback, bool) override { }
    void assignModerator(const transport::AdapterActivity&, ResultCallback) override { }
    void removeModerator(const transport::AdapterActivity&, ResultCallback) override { }
    void toggleLockRoom(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void toggleMuteRoom(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void toggleMentionsNotifications(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void toggleMessageNotifications(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void resetMentionsNotifications(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void resetMessageNotifications(const transport::AdapterActivity&, bool, ResultCallback) override { }
    void getConversationsLeft(int32_t, const std::string&, const std::string&, ConversationsCallback) override { }
    void addParticipant(const transport::AdapterParticipantChange&, ResultCallback) override { }
    void removeParticipant(const transport::AdapterParticipantChange&, ResultCallback) override { }
    void getUsersGuid(const std::vector<std::string>&, UsersCallback) override { }
    void getRoomMeetingInformation(const std::string&, MeetingInformationCallback) override { }
    void flagMessage(const teliq::guid&, const teliq::guid&, FlagsCallback) override { }
    void unflagMessage(const teliq::guid&, FlagsCallback) override { }
    void uploadRoomAvatar(const transport::AdapterUploadRoomAvatar&, ResultCallback) override { }
    void removeRoomAvatar(const transport::AdapterActivity&, ResultCallback) override { }
    void getMissingActivities(const teliq::guid&, const VectorClock::ClockRange&, MissingActivitiesCallback) override {
    }
    void syncDataRetentionPolicy(const std::string&, RetentionCallback) override { }
    void syncDataRetentionPolicies(const std::set<std::string>&, RetentionsCallback) override { }
    void getOneOnOneConversationIfExistsForUser(
        const teliq::guid&, const teliq::guid&, int32_t, ConversationCallback) override
    {
    }
    void healOneToOneKmsKey(const teliq::guid&, ResultCallback) override { }

    // Runs the activity's key-service request as the real adapter does, then answers.
    static void answer(std::pair<transport::AdapterActivity, KeyActivityCallback>& call, const std::string& kroUrl,
        const teliq::Result& result)
    {
        call.first.kmsMessageGenerator([&](const std::string&, const KeyPtr& key, const teliq::Result&) {
            call.second(kroUrl, result.errorHappened() ? nullptr : key, result);
        });
    }
};

class FakeConversationService : public IConversationService {
public:
    FakeModel* model = nullptr;
    RoomPtr getConversation(const teliq::guid& id) override { return model->getConversation(id); }
    std::vector<MessagePtr> addMessagesToConversation(const RoomPtr&, const std::vector<MessagePtr>& messages, bool,
        const std::vector<VectorClock::Clock>&, const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    RoomPtr createBaseConversation(const teliq::guid& id, const std::string&) override
    {
        return std::make_shared<model::Conversation>(id);
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
};

class FakeContactService : public IContactService {
public:
    std::shared_ptr<model::Contact> self = std::make_shared<model::Contact>(teliq::guid::generateGuid());
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        return std::make_shared<model::Contact>(id);
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return self; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
};

// Everything the manager reaches, owned by the test.
struct World : IConversationServiceFactory, ICoreFramework, std::enable_shared_from_this<World> {
    std::shared_ptr<FakeEncryptionService> encryption = std::make_shared<FakeEncryptionService>();
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeConversationsManager> rooms = std::make_shared<FakeConversationsManager>();
    std::shared_ptr<FakeRoomSettings> settings = std::make_shared<FakeRoomSettings>();
    std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
    std::shared_ptr<FakeConversationService> service = std::make_shared<FakeConversationService>();
    std::shared_ptr<FakeContactService> contacts = std::make_shared<FakeContactService>();
    std::shared_ptr<ConversationEncryptionManager> manager;

    static std::shared_ptr<World> create()
    {
        auto world = std::make_shared<World>();
        world->rooms->model = world->model.get();
        world->service->model = world->model.get();
        world->manager = std::make_shared<ConversationEncryptionManager>(
            teliq::handle<IConversationServiceFactory>(std::static_pointer_cast<IConversationServiceFactory>(world)),
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(world)));
        world->manager->init();
        return world;
    }

    RoomPtr addRoom(const std::string& keyUrl = {})
    {
        auto room = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
        room->setDefaultEncryptionKeyUrl(keyUrl);
        model->rooms[room->getConversationId()] = room;
        return room;
    }

    // Adds a message to the room; the text is encrypted under `key` when one is given.
    MessagePtr addMessage(const RoomPtr& room, const std::string& text, const KeyPtr& key, int32_t format = 1)
    {
        auto m = std::make_shared<model::Message>();
        m->messageId = teliq::guid::generateGuid();
        m->textFormat = static_cast<model::TextFormat>(format);
        m->text = key ? encryption::encryptString(text, key) : text;
        m->encryptionKeyUrl = key ? key->mKeyUri : std::string();
        auto list = room->getMessages();
        list.push_back(m);
        room->setMessages(list);
        return m;
    }

    MessagePtr current(const RoomPtr& room, const MessagePtr& m) { return room->getMessage(m->messageId); }

    teliq::handle<IConversationService> getConversationService() override
    {
        return std::shared_ptr<IConversationService>(service);
    }
    teliq::handle<IConversationChangeNotifier> getConversationChangeNotifier() override
    {
        return std::shared_ptr<IConversationChangeNotifier>(notifier);
    }
    teliq::handle<IConversationAdapter> getConversationAdapter() override
    {
        return std::shared_ptr<IConversationAdapter>(adapter);
    }
    teliq::handle<model::IConversationModel> getConversationModel() override
    {
        return std::shared_ptr<model::IConversationModel>(model);
    }
    teliq::handle<IRoomSettingsManager> getRoomSettingsManager() override
    {
        return std::shared_ptr<IRoomSettingsManager>(settings);
    }
    teliq::handle<IConversationsManager> getConversationsManager() override
    {
        return std::shared_ptr<IConversationsManager>(rooms);
    }

    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return std::shared_ptr<IEncryptionService>(encryption);
    }
    teliq::handle<IContactService> getContactService() override { return std::shared_ptr<IContactService>(contacts); }
};

// The processor the message manager would pass: marks what it saw.
inline std::string processed(const std::string& text)
{
    return "[" + text + "]";
}

} // namespace enctest
