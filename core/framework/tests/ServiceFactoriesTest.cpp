// The services of higher layers made through the factories their layers
// offer: each in its place of the service list, handed out by its getter,
// driven through sign-in and exit, and gone with the list.
#include "FrameworkTestSupport.h"
#include "ServiceFactoriesSupport.h"

#include "core/conversation/ImageService.h"
#include "core/conversation/ImageServiceFactory.h"
#include "core/framework/BasicServices.h"
#include "core/model/IPresenceService.h"
#include "core/notes/NotesServiceFactories.h"
#include "core/people/CalendarService.h"
#include "core/people/ContactService.h"
#include "core/people/PeopleServiceFactories.h"
#include "core/people/PresenceService.h"

using namespace fwtest;

namespace {

struct Factories : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    ScopedLogCapture logs;
    void SetUp() override
    {
        cloud.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home().dataFolder(), ignored);
    }
};

ServiceFactories allFactories()
{
    ServiceFactories factories;
    people::addServiceFactories(factories);
    notes::addServiceFactories(factories);
    conversation::addImageServiceFactory(factories);
    return factories;
}

// The service an entry of the list keeps: itself, or the service its
// contract object holds.
template <typename S> std::shared_ptr<S> kept(const ServicePtr& entry)
{
    if (auto contract = std::dynamic_pointer_cast<ServiceContract<S>>(entry))
        return contract->service();
    return std::dynamic_pointer_cast<S>(entry);
}

} // namespace

TEST_F(Factories, EachServiceHasItsPlaceItsGetterAndGoesWithTheList)
{
    auto framework = std::make_shared<CoreFramework>();
    framework->setServiceFactories(allFactories());
    ASSERT_TRUE(startFramework(framework));
    auto services = framework->services();
    ASSERT_EQ(services.size(), 17u);

    // List order: encryption, telemetry, search, contact, image, upgrade,
    // call history, voicemail, team, integration, presence, whiteboard,
    // conversation, paired devices, telephony, calendar, notes.
    auto contact = kept<ContactService>(services[3]);
    auto image = kept<ImageService>(services[4]);
    auto calendar = kept<CalendarService>(services[15]);
    auto presence = kept<PresenceService>(services[10]);
    ASSERT_TRUE(contact && image && calendar && presence);

    // The getters hand out the very objects the list keeps.
    EXPECT_EQ(framework->getContactService().get_shared().get(), static_cast<IContactService*>(contact.get()));
    EXPECT_EQ(framework->getImageService().get_shared().get(), static_cast<IImageService*>(image.get()));
    EXPECT_EQ(framework->getCalendarService().get_shared().get(), static_cast<ICalendarService*>(calendar.get()));
    EXPECT_EQ(framework->getPresenceService().get_shared().get(),
        static_cast<IPresenceService*>(presence.get()));
    const auto notesArea = notesAreaServices(*framework);
    const std::vector<IService*> listed = {services[6].get(), services[7].get(), services[9].get(), services[16].get()};
    EXPECT_EQ(notesArea, listed);
    // Reached through the interface the lower layers hold, too.
    std::shared_ptr<ICoreFramework> core = framework;
    EXPECT_EQ(core->getCalendarService().get_shared().get(), static_cast<ICalendarService*>(calendar.get()));

    // Sign-in and exit run through the real services.
    const std::string email = "factories@example.com";
    cloud.createUser(email);
    EXPECT_EQ(signIn(framework, email), 0);
    EXPECT_TRUE(logs.capture->waitFor("Key-service channel negotiated."));
    framework->exit(false);

    // The list was the only owner: the services are gone with it.
    services.clear();
    std::weak_ptr<ContactService> weakContact = contact;
    std::weak_ptr<ImageService> weakImage = image;
    contact.reset();
    image.reset();
    calendar.reset();
    presence.reset();
    EXPECT_TRUE(weakContact.expired());
    EXPECT_TRUE(weakImage.expired());
    EXPECT_THROW(framework->getNotesService().get_shared(), teliq::expired_reference_exception);
    EXPECT_THROW(framework->getCalendarService().get_shared(), teliq::expired_reference_exception);
}

TEST_F(Factories, WithoutFactoriesTheLeastFormsStandInAndTheirGettersAreEmpty)
{
    auto framework = startFramework(std::make_shared<CoreFramework>());
    ASSERT_TRUE(framework);
    EXPECT_EQ(framework->services().size(), 17u);
    EXPECT_THROW(framework->getImageService().get_shared(), teliq::expired_reference_exception);
    EXPECT_THROW(framework->getNotesService().get_shared(), teliq::expired_reference_exception);
    EXPECT_THROW(framework->getPresenceService().get_shared(), teliq::expired_reference_exception);
    // The contact service without a factory is the framework's own least form.
    EXPECT_TRUE(framework->getContactService().get_shared());
    framework->exit(false);
}
