// Test support of the message manager: the real manager made by the real
// factory around the real conversation model on the session's keyed store,
// with the real key service and conversation adapter on the local stand-in.
// The conversation service stand-in hands the server's copies of posts and
// the delete activities to the manager as the service does; the rooms manager
// stand-in records what it is asked and makes provisional rooms real on demand.
#pragma once

#include "core/conversation/ConversationMessageManager.h"
#include "core/conversation/DraftMessage.h"
#include "core/conversation/SharedContentManager.h"
#include "core/conversation/tests/ManagersWorld.h"
#include "core/model/ActivityType.h"
#include "core/model/IConversationAdapterCallback.h"

#include <functional>
#include <map>

namespace msgtest {

using mgrtest::Calls;
using mgrtest::Session;
using mgrtest::Signal;

// The conversation service as the message manager reaches it.
class MessageService : public mgrtest::Service, public IConversationAdapterCallback {
public:
    bool isRetentionFeatureFlagEnabled() override { return retention.load(); }
    int32_t getDataRetentionPeriodByUrl(const std::string& url) override
    {
        std::lock_guard lock(mMutex);
        auto found = periods.find(url);
        return found == periods.end() ? -1 : found->second;
    }
    void setPeriod(const std::string& url, int32_t days)
    {
        std::lock_guard lock(mMutex);
        periods[url] = days;
    }

    // Posts and shares confirm the user's own messages (or are counted as
    // others' posts); deletes go to the manager's delete handling.
    void onActivityArrived(const transport::AdapterActivity& activity) override
    {
        auto manager = messages.lock();
        if (!manager)
            return;
        if (activity.type == transport::ActivityType::POST || activity.type == transport::ActivityType::SHARE) {
            auto room = getConversation(activity.conversationId);
            const bool confirmation = room && manager->handleTemporaryMessage(room, activity);
            posts.add({activity, confirmation});
        } else if (activity.type == transport::ActivityType::_DELETE) {
            manager->onDeleteActivityArrived(activity);
            deletes.add(activity);
        }
    }
    void onIsTypingArrived(const transport::AdapterIsTyping&) override { }
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>&, bool) override { }

    std::weak_ptr<ConversationMessageManager> messages;
    std::atomic<bool> retention{false};
    // Each post or share that reached the service, and whether it confirmed an own message.
    Calls<std::pair<transport::AdapterActivity, bool>> posts;
    Calls<transport::AdapterActivity> deletes;

private:
    std::mutex mMutex;
    std::map<std::string, int32_t> periods;
};

// The rooms manager: records, and turns provisional rooms real as told.
class SendRooms : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>& rooms) override
    {
        for (const auto& room : rooms)
            persisted.add(room->getConversationId());
    }
    void syncIndividualConversation(const teliq::guid& id, bool flag) override { synced.add({id, flag}); }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
    void turnProvisionalConversationToReal(
        const std::shared_ptr<model::Conversation>& room, ProvisionalCallback callback) override
    {
        if (makeReal)
            makeReal(room, std::move(callback));
        else if (callback)
            callback(true, teliq::guid(), 500);
    }
    void addRecentConversations(const std::vector<RoomPtr>& rooms) override
    {
        for (const auto& room : rooms)
            recent.add(room->getConversationId());
    }
    void updateConversationsCount() override { ++recounts; }

    std::function<void(const std::shared_ptr<model::Conversation>&, ProvisionalCallback)> makeReal;
    Calls<teliq::guid> persisted;
    Calls<std::pair<teliq::guid, bool>> synced;
    Calls<teliq::guid> recent;
    std::atomic<int> recounts{0};
};

class MessageFactory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<SendRooms> rooms = std::make_shared<SendRooms>();
    std::shared_ptr<mgrtest::FlagsManager> flags = std::make_shared<mgrtest::FlagsManager>();
    // Set to have the real shared-files manager made.
    std::shared_ptr<IConversationService> filesService;

protected:
    std::shared_ptr<IMessageFlagsManager> createMessageFlagsManager() override { return flags; }
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return rooms; }
    std::shared_ptr<ISharedContentManager> createSharedContentManager() override
    {
        if (!filesService)
            return nullptr;
        return std::make_shared<SharedContentManager>(getCoreFramework(), filesService,
            teliq::handle<IConversationServiceFactory>(
                std::static_pointer_cast<IConversationServiceFactory>(shared_from_this())));
    }
};

// The managers' core, with the file utilities the shared-files manager uses.
class FilesCore : public mgrtest::ManagerCore {
public:
    using ManagerCore::ManagerCore;
    std::shared_ptr<IFileUtils> getFileUtils() override { return files; }
    std::shared_ptr<FileUtils> files = std::make_shared<FileUtils>();
};

// Every listener call about messages, as short texts.
class MessageListener : public callbacks::ConversationService {
public:
    void onMessagesArrived(teliq::guid room, std::vector<teliq::guid> ids, model::AlertType) override
    {
        add("arrived " + room.toTeliqString() + " " + mgrtest::Recorder::join(ids));
    }
    void onMessagesChanged(teliq::guid room, std::vector<teliq::guid> ids) override
    {
        add("changed " + room.toTeliqString() + " " + mgrtest::Recorder::join(ids));
    }
    void onMessageIdChanged(teliq::guid room, teliq::guid newId, teliq::guid oldId) override
    {
        add("id " + room.toTeliqString() + " " + newId.toTeliqString() + " " + oldId.toTeliqString());
    }
    void onConversationsChanged(std::vector<teliq::guid> ids) override { add("rooms " + mgrtest::Recorder::join(ids)); }

    void add(std::string call) { calls.add(std::move(call)); }
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& call : calls.values())
            n += call.rfind(prefix, 0) == 0;
        return n;
    }
    bool waitFor(const std::string& prefix, int n = 1)
    {
        return calls.signal.waitFor([&] { return count(prefix) >= n; });
    }
    Calls<std::string> calls;
};

struct MessageWorld {
    Session& session;
    std::shared_ptr<MessageService> service = std::make_shared<MessageService>();
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<MessageFactory> factory;
    std::shared_ptr<ConversationMessageManager> manager;
    std::shared_ptr<MessageListener> listener = std::make_shared<MessageListener>();

    // With a core of its own, the world also runs the real shared-files manager.
    explicit MessageWorld(Session& s, std::shared_ptr<ICoreFramework> filesCore = nullptr)
        : session(s)
    {
        session.core->service = service;
        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
        service->model = model;
        service->registerCallback(listener);
        factory = std::make_shared<MessageFactory>(
            filesCore ? teliq::handle<ICoreFramework>(filesCore) : session.managerCoreHandle(),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            session.adapterHandle(), std::make_shared<ConversationServiceConfig>());
        if (filesCore)
            factory->filesService = service;
        factory->init();
        manager = std::dynamic_pointer_cast<ConversationMessageManager>(
            factory->getConversationMessageManager().get_shared());
        service->messages = manager;
        if (session.adapter)
            session.adapter->registerCallback(service);
    }

    // A room of the stand-in as the model holds it after a sync.
    std::shared_ptr<model::Conversation> addServerRoom(const teliq::guid& id, const std::vector<teliq::guid>& people)
    {
        const auto state = session.roomState(id);
        auto room = std::make_shared<model::Conversation>(id);
        if (state.is_object()) {
            room->setKmsResourceUrl(state.at("kmsResourceObjectUrl").as_string());
            room->setTitleEncryptionKeyUrl(state.at("defaultActivityEncryptionKeyUrl").as_string());
            room->setDefaultEncryptionKeyUrl(state.at("defaultActivityEncryptionKeyUrl").as_string());
        }
        room->setTitle("Room " + id.toTeliqString().substr(0, 4));
        model->addConversationToMemory(room);
        std::vector<std::shared_ptr<model::Participant>> list;
        for (const auto& person : people)
            list.push_back(
                std::make_shared<model::Participant>(session.core->contacts->getContact(person, false), false, false));
        model->addOrModifyParticipantsToConversationInMemory(room, list);
        room->isArrivalNotified = true;
        return room;
    }

    mgrtest::Telemetry& telemetry() { return *session.managerCore->telemetry; }

    std::vector<localcloud::RecordedRequest> posts() { return session.sent("POST", "activities"); }
};

} // namespace msgtest
