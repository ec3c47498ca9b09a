// The conversation and team services made through the factories of their
// layers: in their places of the service list, handed out by their getters,
// the stored rooms loaded at sign-in (the state broadcast to every service)
// and gone with the list.
#include "FrameworkTestSupport.h"

#include "core/conversation/ConversationService.h"
#include "core/conversation/ConversationServiceFactories.h"
#include "core/conversation/ImageServiceFactory.h"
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
