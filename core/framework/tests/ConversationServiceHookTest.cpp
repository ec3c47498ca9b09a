// The conversation and team services made through the factories of their
// layers: in their places of the service list, handed out by their getters,
// the stored rooms loaded at sign-in (the state broadcast to every service)
// and gone with the list.
#include "FrameworkTestSupport.h"

#include "core/conversation/ConversationService.h"
#include "core/conversation/ConversationServiceFactories.h"
#include "core/conversation/IConversationServiceCallback.h"
#include "core/conversation/ImageServiceFactory.h"
#include "core/model/IConversationModel.h"
#include "core/notes/NotesServiceFactories.h"
#include "core/people/PeopleServiceFactories.h"
#include "core/teams/TeamService.h"
#include "core/teams/TeamServiceFactories.h"

using namespace fwtest;

namespace {

// Hears the database-initialisation states the framework broadcasts.
class StateWatcher : public IService {
public:
    void onDatabaseInitializationComplete(DatabaseInitializationState state) override { states.set(state); }
    void onLoginComplete() override { }
    void initService() override { }
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }
    Outcome<int> states;
};

class WatchedFramework : public CoreFramework {
public:
    std::shared_ptr<StateWatcher> watcher = std::make_shared<StateWatcher>();
    ServicePtr createWhiteboardService() override { return watcher; }
};

} // namespace

TEST(ConversationServiceHook, TheRealConversationAndTeamServicesServeTheFramework)
{
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home().dataFolder(), ignored);
    ScopedLogCapture logs;

    auto framework = std::make_shared<WatchedFramework>();
    ServiceFactories factories;
    people::addServiceFactories(factories);
    notes::addServiceFactories(factories);
    conversation::addImageServiceFactory(factories);
    conversation::addConversationServiceFactory(factories);
    teams::addTeamServiceFactory(factories);
    framework->setServiceFactories(std::move(factories));
    ASSERT_TRUE(startFramework(framework));

    // List order: ... team (8), ..., conversation (12).
    auto services = framework->services();
    ASSERT_EQ(services.size(), 17u);
    auto conversation = std::dynamic_pointer_cast<ConversationService>(services[12]);
    auto team = std::dynamic_pointer_cast<TeamService>(services[8]);
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(team);
    EXPECT_EQ(
        framework->getConversationService().get_shared().get(), static_cast<IConversationService*>(conversation.get()));
    EXPECT_EQ(framework->getTeamService().get_shared().get(), static_cast<ITeamService*>(team.get()));
    // Composed at start-up: the managers exist.
    EXPECT_TRUE(std::weak_ptr<IRoomLifecycleManager>(conversation->getRoomLifecycleManager()).lock());

    // Sign-in loads the (empty) stored rooms first and tells every service.
    const std::string email = "conversations@example.com";
    cloud.createUser(email);
    EXPECT_EQ(signIn(framework, email), 0);
    EXPECT_TRUE(logs.capture->waitFor("Fetching previous conversation state from persistency."));
    EXPECT_TRUE(logs.capture->waitFor("Found no conversations in database."));
    ASSERT_TRUE(framework->watcher->states.wait());
    EXPECT_EQ(framework->watcher->states.value(), static_cast<int>(ConversationsLoadedFromDatabase));
    EXPECT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
    // The event channel's first connection starts the initial sync of the
    // (empty) account, which leaves a high-water mark.
    ASSERT_TRUE(logs.capture->waitFor("Updating high watermark to: "));
    EXPECT_GT(conversation->getConversationModel()->getConversationHighWaterMark(), 0);
    framework->exit(false);

    services.clear();
    std::weak_ptr<ConversationService> weakConversation = conversation;
    std::weak_ptr<TeamService> weakTeam = team;
    conversation.reset();
    team.reset();
    framework.reset();
    EXPECT_TRUE(weakConversation.expired());
    EXPECT_TRUE(weakTeam.expired());
}

namespace {

// Every room the conversation service announces.
class Arrivals : public callbacks::ConversationService {
public:
    void onConversationsArrived(std::vector<teliq::guid> ids) override
    {
        for (const auto& id : ids)
            rooms.set(id.toTeliqString());
    }
    Outcome<std::string> rooms;
};

std::shared_ptr<CoreFramework> startWithConversations()
{
    auto framework = std::make_shared<CoreFramework>();
    ServiceFactories factories;
    people::addServiceFactories(factories);
    conversation::addConversationServiceFactory(factories);
    teams::addTeamServiceFactory(factories);
    framework->setServiceFactories(std::move(factories));
    return startFramework(framework);
}

std::shared_ptr<ConversationService> conversationsOf(const std::shared_ptr<CoreFramework>& framework)
{
    return std::dynamic_pointer_cast<ConversationService>(framework->getConversationService().get_shared());
}

} // namespace

TEST(ConversationServiceHook, TheInitialSyncBringsTheRoomsAndTheMarkOutlivesARestart)
{
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home().dataFolder(), ignored);
    ScopedLogCapture logs;
    const std::string email = "rooms.owner@example.com";
    const auto user = cloud.createUser(email);
    auto seed = web::json::value::object();
    seed["user"] = user.at("id");
    seed["rooms"] = web::json::value::number(3);
    seed["activities"] = web::json::value::number(2);
    const auto seeded = cloud.admin("POST", "/admin/conversation/seed", seed);
    std::vector<std::string> rooms;
    for (const auto& id : seeded.at("rooms").as_array())
        rooms.push_back(id.as_string());
    ASSERT_EQ(rooms.size(), 3u);

    int64_t mark = 0;
    {
        auto framework = startWithConversations();
        ASSERT_TRUE(framework);
        auto service = conversationsOf(framework);
        auto arrivals = std::make_shared<Arrivals>();
        service->registerCallback(arrivals);
        EXPECT_EQ(signIn(framework, email), 0);
        ASSERT_TRUE(logs.capture->waitFor("Updating high watermark to: "));
        for (const auto& id : rooms)
            EXPECT_TRUE(service->getConversation(teliq::guid(id))) << id;
        mark = service->getConversationModel()->getConversationHighWaterMark();
        EXPECT_GT(mark, 0);
        ASSERT_TRUE(waitForStoredWrites(framework));
        framework->exit(false);
    }
    {
        // The next start signs in from the stored token: the rooms and the
        // mark come back from the keyed store before the server is asked.
        auto framework = startWithConversations();
        ASSERT_TRUE(framework);
        auto service = conversationsOf(framework);
        Outcome<bool> found;
        framework->attemptToLogin([&found](bool ok, bool) { found.set(ok); });
        ASSERT_TRUE(found.wait());
        EXPECT_TRUE(found.value());
        ASSERT_TRUE(logs.capture->waitFor("Deserialisation time: ", 2));
        for (const auto& id : rooms)
            EXPECT_TRUE(service->getConversation(teliq::guid(id))) << id;
        EXPECT_GE(service->getConversationModel()->getConversationHighWaterMark(), mark);
        framework->exit(false);
    }
}
