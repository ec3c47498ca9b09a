// The managers of this area wired by the real factory around the real
// conversation model on the session's keyed store, with stand-ins of the rooms
// and flags managers of later parts that record what they are asked.
#pragma once

#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/tests/ManagersTestSupport.h"

namespace mgrtest {

class RoomsManager : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>&) override { }
    void syncIndividualConversation(const teliq::guid& id, bool flag) override
    {
        std::lock_guard lock(mMutex);
        synced.emplace_back(id, flag);
    }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>& records, int32_t) override
    {
        {
            std::lock_guard lock(mMutex);
            for (const auto& record : records)
                arrived.push_back(record.conversationId);
        }
        signal.notify();
        return {};
    }
    std::vector<std::pair<teliq::guid, bool>> syncs()
    {
        std::lock_guard lock(mMutex);
        return synced;
    }
    std::vector<teliq::guid> arrivals()
    {
        std::lock_guard lock(mMutex);
        return arrived;
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<std::pair<teliq::guid, bool>> synced;
    std::vector<teliq::guid> arrived;
};

class FlagsManager : public IMessageFlagsManager {
public:
    void init() override { }
    void handleConversationsRemoval(const std::vector<teliq::guid>& ids) override
    {
        std::lock_guard lock(mMutex);
        removed.insert(removed.end(), ids.begin(), ids.end());
    }
    std::vector<teliq::guid> removals()
    {
        std::lock_guard lock(mMutex);
        return removed;
    }

private:
    std::mutex mMutex;
    std::vector<teliq::guid> removed;
};

class WorldFactory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<RoomsManager> rooms = std::make_shared<RoomsManager>();
    std::shared_ptr<FlagsManager> flags = std::make_shared<FlagsManager>();

protected:
    std::shared_ptr<IMessageFlagsManager> createMessageFlagsManager() override { return flags; }
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return rooms; }
};

struct World {
    Session& session;
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<WorldFactory> factory;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<IRoomLifecycleManager> lifecycle;
    std::shared_ptr<IParticipantManager> participants;

    explicit World(Session& s)
        : session(s)
    {
        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
        session.core->service->model = model;
        session.core->service->registerCallback(recorder);
        factory = std::make_shared<WorldFactory>(session.managerCoreHandle(),
            teliq::handle<ConversationServiceBase>(
                std::static_pointer_cast<ConversationServiceBase>(session.core->service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            session.adapterHandle(), std::make_shared<ConversationServiceConfig>());
        factory->init();
        lifecycle = factory->getRoomLifecycleManager().get_shared();
        participants = factory->getParticipantManager().get_shared();
    }

    // A server room of the user and the peer, as the model holds it after a sync.
    std::shared_ptr<model::Conversation> addServerRoom(
        const teliq::guid& id, const std::vector<teliq::guid>& people, bool oneToOne = false)
    {
        const auto state = session.roomState(id);
        auto room = std::make_shared<model::Conversation>(id);
        room->isOneOnOne = oneToOne;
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
        session.core->service->notifyOnConversationsAdded({room});
        recorder->clear();
        return room;
    }

    teliq::guid newUser(const std::string& email)
    {
        return teliq::guid(session.cloud.createUser(email).at("id").as_string());
    }

    std::vector<std::string> members(const teliq::guid& room)
    {
        std::vector<std::string> out;
        const auto state = session.roomState(room);
        for (const auto& member : state.at("members").as_array())
            out.push_back(member.is_string() ? member.as_string() : member.at("id").as_string());
        return out;
    }
};

// Collects the calls of one callback and waits (bounded) for them.
template <class T> class Calls {
public:
    void add(T value)
    {
        {
            std::lock_guard lock(mMutex);
            mValues.push_back(std::move(value));
        }
        signal.notify();
    }
    bool wait(size_t n = 1)
    {
        return signal.waitFor([&] { return values().size() >= n; });
    }
    std::vector<T> values()
    {
        std::lock_guard lock(mMutex);
        return mValues;
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<T> mValues;
};

} // namespace mgrtest
