// The conversation service's dispatch of one incoming post (the room looked
// up, its dates moved, the message handed to the message pipeline and
// announced to the listeners) with 10,000 rooms in memory, against the same
// with 1,000: the ratio of the two is the figure. The managers of the rooms
// list and the messages are small stand-ins that do the least of their
// work, so that the service's own cost is what is measured; nothing is
// stored and nothing goes to the network.
#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationService.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/IConversationServiceCallback.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/ITeamService.h"
#include "core/model/Message.h"
#include "core/runtime/ICoreFramework.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

teliq::guid idOf(int kind, int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return teliq::guid(std::string(text));
}

class People : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        return std::make_shared<model::Contact>(id);
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return self; }
    teliq::guid getSelfContactId() override { return self->getId(); }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    std::shared_ptr<model::Contact> self = std::make_shared<model::Contact>(idOf(9, 1));
};

class Teams : public ITeamService {
public:
    void addRoomsToTeam(
        const std::shared_ptr<model::Team>&, const std::vector<std::shared_ptr<model::Conversation>>&, bool) override
    {
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
};

class Core : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IContactService> getContactService() override { return people; }
    teliq::handle<ITeamService> getTeamService() override { return teams; }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(service);
    }

    std::weak_ptr<IConversationService> service;

    std::shared_ptr<IContactService> people = std::make_shared<People>();
    std::shared_ptr<ITeamService> teams = std::make_shared<Teams>();
};

class RoomList : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>&) override { }
    void syncIndividualConversation(const teliq::guid&, bool) override { }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
    void updateConversationDatesBasedOnIncomingActivity(
        const RoomPtr& room, const transport::AdapterActivity& activity) override
    {
        if (room)
            room->lastReadableDate = activity.published;
    }
    void onCreateConversationActivityArrived(const transport::AdapterActivity&) override { }
    void onNewTeamRoomActivityArrived(const transport::AdapterActivity&) override { }
    void onRemoveConversationActivityArrived(const transport::AdapterActivity&) override { }
    void onHideConversationActivityArrived(const transport::AdapterActivity&) override { }
    bool isConversationVisible(const teliq::guid&) override { return false; }
    std::vector<teliq::guid> getVisibleConversations() override { return {}; }
    void registerVisibleConversations(const std::vector<teliq::guid>&) override { }
    RoomPtr createConversation(const std::string&, const std::vector<teliq::guid>&, const std::vector<std::string>&,
        int32_t, bool, bool) override
    {
        return nullptr;
    }
    void addExistingConversation(const RoomPtr&, const transport::AdapterConversation&) override { }
    void updateProvisionalConversationId(const teliq::guid&, const teliq::guid&) override { }
    void updateConversationsCount() override { }
    std::shared_ptr<model::Message> getLastNonProvisionalMessage(const RoomPtr&) override { return nullptr; }
    void handleConversationsFromPersistency(const std::vector<RoomPtr>&) override { }
};

// Builds the message and announces it; the model's own insert is measured
// by the model's benchmark.
class Messages : public IConversationMessageManager {
public:
    void onPostActivityArrived(const transport::AdapterActivity& a) override
    {
        auto s = service.lock();
        auto m = model.lock();
        if (!s || !m)
            return;
        auto message = std::make_shared<model::Message>();
        message->messageId = a.activityId;
        message->publishedTime = a.published;
        s->notifyOnMessagesArrived(m->getConversation(a.conversationId), {message}, model::AlertType::None);
    }

    std::weak_ptr<ConversationServiceBase> service;
    std::weak_ptr<model::IConversationModel> model;
};

class Factory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        return messages;
    }

protected:
    std::shared_ptr<IConversationsManager> createConversationsManager() override
    {
        return std::make_shared<RoomList>();
    }
};

class Service : public ConversationService {
public:
    using ConversationService::ConversationService;

protected:
    std::shared_ptr<IConversationAdapter> createAdapterInstance() override
    {
        return std::make_shared<ConversationAdapter>(teliq::handle<network::INetworkManager>(), getCoreFramework());
    }
    std::shared_ptr<ConversationServiceFactory> createConversationFactoryInstance() override
    {
        auto self = std::static_pointer_cast<ConversationServiceBase>(shared_from_this());
        auto factory = std::make_shared<Factory>(getCoreFramework(), teliq::handle<ConversationServiceBase>(self),
            teliq::handle<model::IConversationModel>(getConversationModel()),
            teliq::handle<IConversationAdapter>(getConversationAdapter()), getConfig());
        factory->messages->service = self;
        factory->messages->model = getConversationModel();
        return factory;
    }
};

// Counts what the listeners hear, as the bridge would.
class Listener : public callbacks::ConversationService {
public:
    void onMessagesArrived(teliq::guid, std::vector<teliq::guid> ids, model::AlertType) override
    {
        heard += ids.size();
    }
    size_t heard = 0;
};

struct World {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::shared_ptr<Service> service;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::vector<teliq::guid> rooms;

    explicit World(int count)
    {
        service = std::make_shared<Service>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)), ConversationServiceConfig());
        core->service = service;
        service->initService();
        service->registerCallback(listener);
        auto model = service->getConversationModel();
        for (int i = 0; i < count; ++i) {
            auto room = std::make_shared<model::Conversation>(idOf(1, i));
            room->setTitle("Room " + std::to_string(i));
            model->addConversationToMemory(room);
            rooms.push_back(idOf(1, i));
        }
    }
    static World& of(int count)
    {
        static std::map<int, std::unique_ptr<World>> made;
        auto& world = made[count];
        if (!world)
            world = std::make_unique<World>(count);
        return *world;
    }
};

// A post of the peer; with "spread" into room after room (so at 10,000
// rooms every round also reaches memory the caches no longer hold), without
// into the same room each round.
void BM_IncomingPost(benchmark::State& state)
{
    auto& world = World::of(static_cast<int>(state.range(0)));
    const bool spread = state.range(1) != 0;
    transport::AdapterActivity activity;
    activity.type = transport::ActivityType::POST;
    activity.actor.id = idOf(9, 2);
    size_t next = 0;
    int64_t published = 1700000000000;
    for (auto _ : state) {
        ++next;
        activity.conversationId = world.rooms[spread ? next % world.rooms.size() : world.rooms.size() / 2];
        activity.activityId = idOf(2, static_cast<int>(next));
        activity.published = ++published;
        world.service->onActivityArrived(activity);
    }
    benchmark::DoNotOptimize(world.listener->heard);
}
BENCHMARK(BM_IncomingPost)
    ->ArgNames({"rooms", "spread"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
