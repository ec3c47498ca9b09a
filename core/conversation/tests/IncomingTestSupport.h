// Test support of the message manager: the managers wired by the real
// factory (with the real message manager) around the real conversation model
// on the session's keyed store, the adapter's activities handed to the
// message manager as the conversation service hands them, and a listener that
// records what the message manager announces. Every wait is bounded.
#pragma once

#include "core/conversation/ConversationMessageManager.h"
#include "core/conversation/ConversationModel.h"
#include "core/conversation/tests/ManagersWorld.h"
#include "core/model/EncryptionKey.h"
#include "core/model/Message.h"

#include <atomic>
#include <future>

namespace mgrtest {

// The conversation service stand-in with the vector-clock toggle of the real one.
class ClockedService : public Service {
public:
    bool isVectorClocksEnabled() override { return vectorClocks.load(); }
    std::atomic<bool> vectorClocks{false};
};

// Every call the message manager makes on the listeners, as a short text.
class MessageRecorder : public callbacks::ConversationService {
public:
    void onConversationsChanged(std::vector<teliq::guid> ids) override { add("changed " + Recorder::join(ids)); }
    void onMessagesArrived(teliq::guid room, std::vector<teliq::guid> ids, model::AlertType alert) override
    {
        {
            std::lock_guard lock(mMutex);
            for (const auto& id : ids)
                mArrived.push_back(id);
        }
        add("messages " + room.toTeliqString() + " " + std::to_string(ids.size()) + " " + std::to_string(int(alert)));
    }
    void onMessagesChanged(teliq::guid room, std::vector<teliq::guid> ids) override
    {
        add("messagesChanged " + room.toTeliqString() + " " + Recorder::join(ids));
    }
    void onMessageIdChanged(teliq::guid room, teliq::guid newId, teliq::guid oldId) override
    {
        add("idChanged " + room.toTeliqString() + " " + newId.toTeliqString() + " " + oldId.toTeliqString());
    }
    void onSelfMentionsAdded(std::vector<teliq::guid> rooms, std::vector<teliq::guid> messages) override
    {
        add("mentions " + Recorder::join(rooms) + " " + Recorder::join(messages));
    }
    void onMissingMessagesChanged(teliq::guid room, bool fetching) override
    {
        add("missing " + room.toTeliqString() + (fetching ? " 1" : " 0"));
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    // The ids announced as arrived, in order.
    std::vector<teliq::guid> arrived()
    {
        std::lock_guard lock(mMutex);
        return mArrived;
    }
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& call : calls())
            n += call.rfind(prefix, 0) == 0;
        return n;
    }
    bool waitFor(const std::string& prefix, int n = 1)
    {
        return signal.waitFor([&] { return count(prefix) >= n; });
    }
    bool waitArrived(size_t n)
    {
        return signal.waitFor([&] { return arrived().size() >= n; });
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mCalls.clear();
        mArrived.clear();
    }
    Signal signal;

private:
    void add(std::string call)
    {
        {
            std::lock_guard lock(mMutex);
            mCalls.push_back(std::move(call));
        }
        signal.notify();
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::vector<teliq::guid> mArrived;
};

// The factory of the world, making the real message manager.
class MessagesFactory : public WorldFactory {
public:
    using WorldFactory::WorldFactory;
    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        auto self = std::static_pointer_cast<ConversationServiceFactory>(shared_from_this());
        return std::make_shared<ConversationMessageManager>(
            teliq::handle<ConversationServiceFactory>(self), getCoreFramework(), getConfig());
    }
};

// Hands the adapter's activities to the message manager by verb and object,
// as the conversation service does.
class Dispatcher : public IConversationAdapterCallback {
public:
    void onActivityArrived(const transport::AdapterActivity& activity) override
    {
        auto manager = messages.lock();
        if (!manager)
            return;
        using transport::ActivityType;
        if (activity.type == ActivityType::POST || activity.type == ActivityType::SHARE)
            manager->onPostActivityArrived(activity);
        else if (activity.type == ActivityType::UPDATE && activity.objectType == transport::CONTENT)
            manager->onContentUpdatedActivityArrived(activity);
        else if (activity.type == ActivityType::UPDATE && activity.objectType == transport::VANTOR_SESSION_SUMMARY)
            manager->onVantorSessionSummaryArrived(activity);
        else
            return;
        handled.notify();
    }
    void onIsTypingArrived(const transport::AdapterIsTyping&) override { }
    void onMessageFlagStateChanged(const std::vector<transport::AdapterFlag>&, bool) override { }

    std::weak_ptr<ConversationMessageManager> messages;
    Signal handled;
};

// Puts the clocked conversation service in the session's core; before
// signing in, so that the store's handle of the service is this one.
inline std::shared_ptr<ClockedService> useClockedService(Session& session)
{
    auto service = std::dynamic_pointer_cast<ClockedService>(session.core->service);
    if (!service) {
        service = std::make_shared<ClockedService>();
        session.core->service = service;
    }
    return service;
}

struct MessagesWorld {
    Session& session;
    std::shared_ptr<ClockedService> service;
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<MessagesFactory> factory;
    std::shared_ptr<MessageRecorder> recorder = std::make_shared<MessageRecorder>();
    std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>();
    std::shared_ptr<ConversationMessageManager> messages;

    explicit MessagesWorld(Session& s)
        : session(s)
        , service(useClockedService(s))
    {
        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
        service->model = model;
        service->registerCallback(recorder);
        factory = std::make_shared<MessagesFactory>(session.managerCoreHandle(),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            session.adapterHandle(), std::make_shared<ConversationServiceConfig>());
        factory->init();
        messages = std::dynamic_pointer_cast<ConversationMessageManager>(
            factory->getConversationMessageManager().get_shared());
        dispatcher->messages = messages;
        session.adapter->registerCallback(dispatcher);
    }

    // A server room of the user and the peer, as the model holds it after a sync.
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
        service->notifyOnConversationsAdded({room});
        recorder->clear();
        return room;
    }

    // The room's key, as the key service gives it to the user.
    std::shared_ptr<model::EncryptionKey> roomKey(const std::shared_ptr<model::Conversation>& room)
    {
        std::promise<std::shared_ptr<model::EncryptionKey>> got;
        session.core->encryption->getEncryptionToken(
            room->getDefaultEncryptionKeyUrl(),
            [&got](std::shared_ptr<model::EncryptionKey> key, const teliq::Result&) { got.set_value(key); },
            room->getConversationId().toTeliqString());
        auto future = got.get_future();
        return future.wait_for(kWait) == std::future_status::ready ? future.get() : nullptr;
    }

    // Waits until the room's message of that id is decrypted.
    std::shared_ptr<model::Message> waitDecrypted(
        const std::shared_ptr<model::Conversation>& room, const teliq::guid& id)
    {
        std::shared_ptr<model::Message> found;
        recorder->signal.waitFor([&] {
            found = room->getMessage(id);
            return found && found->decryptionState == model::Message::Decrypted;
        });
        return found;
    }
};

} // namespace mgrtest
