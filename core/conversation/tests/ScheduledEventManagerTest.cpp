// Scheduled-meeting messages on the real conversation model and keyed store:
// one record per meeting, always the newest, linked to the message that
// first announced it, whatever order the activities arrive in.
#include "core/conversation/tests/SettingsWorld.h"

#include "core/model/ScheduledEvent.h"

using namespace settingstest;

namespace {

struct ScheduledEvents : ::testing::Test {
    Session session;
    std::unique_ptr<SettingsWorld> world;
    teliq::guid roomId;
    std::shared_ptr<model::Conversation> room;
    const std::string meeting = "meeting-1";

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<SettingsWorld>(session);
        roomId = session.seed(1, 0).first.front();
        room = world->addServerRoom(roomId);
    }
    void TearDown() override { world.reset(); }

    transport::AdapterActivity activity(transport::ActivityType type, int64_t published, bool timeChanged = false)
    {
        transport::AdapterActivity a;
        a.activityId = teliq::guid::generateGuid();
        a.conversationId = roomId;
        a.type = type;
        a.objectType = transport::ObjectType::EVENT;
        a.published = published;
        a.actor.id = session.self;
        a.encryptionUrlForActivity = room->getDefaultEncryptionKeyUrl();
        a.scheduledEvent.id = meeting;
        a.scheduledEvent.displayName = "title";
        a.scheduledEvent.published = published;
        a.scheduledEvent.deleted = type == transport::ActivityType::_DELETE;
        a.scheduledEvent.timeChanged = timeChanged;
        a.scheduledEvent.startTime = published + 3600000;
        return a;
    }
    // Hands the activity over and waits until its message is decrypted, so
    // that no late decryption copy races the next activity.
    void arrive(const transport::AdapterActivity& a)
    {
        world->events->onScheduleActivityArrived(a);
        const std::string decrypted = "messagesChanged " + roomId.toTeliqString() + " [" + a.activityId.toTeliqString();
        ASSERT_TRUE(world->recorder->waitFor(decrypted));
    }
    std::shared_ptr<model::ScheduledEvent> shown(const teliq::guid& messageId)
    {
        auto m = room->getMessage(messageId);
        return m ? std::dynamic_pointer_cast<model::ScheduledEvent>(m->object) : nullptr;
    }
};

} // namespace

TEST_F(ScheduledEvents, AnUpdateKeepsTheFirstMessageAndEarlierMessagesShowTheNewestVersion)
{
    const auto schedule = activity(transport::ActivityType::SCHEDULE, 1000);
    const auto update = activity(transport::ActivityType::UPDATE, 2000, true);
    ASSERT_NO_FATAL_FAILURE(arrive(schedule));
    ASSERT_NO_FATAL_FAILURE(arrive(update));

    auto stored = room->getScheduledEvent(meeting);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lastUpdated, 2000);
    EXPECT_EQ(stored->firstActivityId, schedule.activityId);
    EXPECT_EQ(shown(schedule.activityId), stored);
    EXPECT_EQ(shown(update.activityId), stored);
    auto updateMessage = room->getMessage(update.activityId);
    EXPECT_EQ(updateMessage->messageType, model::EventUpdated);
    EXPECT_EQ(updateMessage->text, "0000001");
    EXPECT_EQ(room->getMessage(schedule.activityId)->messageType, model::EventScheduled);
    EXPECT_EQ(world->recorder->count("messages " + roomId.toTeliqString()), 2);
    EXPECT_EQ(world->factory->rooms->persisted(), (std::vector<teliq::guid>{roomId, roomId}));

    const auto cancel = activity(transport::ActivityType::_DELETE, 3000);
    ASSERT_NO_FATAL_FAILURE(arrive(cancel));
    stored = room->getScheduledEvent(meeting);
    EXPECT_TRUE(stored->cancelled);
    EXPECT_EQ(stored->firstActivityId, schedule.activityId);
    EXPECT_EQ(room->getMessage(cancel.activityId)->messageType, model::EventCancelled);
    EXPECT_TRUE(room->getMessage(cancel.activityId)->text.empty());
    EXPECT_EQ(shown(schedule.activityId), stored);
    EXPECT_EQ(shown(update.activityId), stored);
}

TEST_F(ScheduledEvents, ALateOlderScheduleOnlyLinksTheNewerVersionToItsMessage)
{
    const auto update = activity(transport::ActivityType::UPDATE, 2000);
    const auto schedule = activity(transport::ActivityType::SCHEDULE, 1000);
    ASSERT_NO_FATAL_FAILURE(arrive(update));
    EXPECT_TRUE(room->getScheduledEvent(meeting)->firstActivityId.isNull());
    ASSERT_NO_FATAL_FAILURE(arrive(schedule));

    auto stored = room->getScheduledEvent(meeting);
    EXPECT_EQ(stored->lastUpdated, 2000);
    EXPECT_EQ(stored->firstActivityId, schedule.activityId);
    EXPECT_EQ(shown(update.activityId), stored);
    EXPECT_EQ(shown(schedule.activityId), stored);

    // The same published time again: the stored record is reused as it is.
    auto again = activity(transport::ActivityType::UPDATE, 2000);
    auto message = world->events->createAndPopulateScheduledEventUpdateMessage(again);
    EXPECT_EQ(std::dynamic_pointer_cast<model::ScheduledEvent>(message->object), stored);
}

TEST_F(ScheduledEvents, ActivitiesOfUnknownRoomsOrVerbsProduceNoMessage)
{
    auto elsewhere = activity(transport::ActivityType::SCHEDULE, 1000);
    elsewhere.conversationId = teliq::guid::generateGuid();
    world->events->onScheduleActivityArrived(elsewhere);
    EXPECT_EQ(world->factory->rooms->synced(), std::vector<teliq::guid>{elsewhere.conversationId});

    auto other = activity(transport::ActivityType::POST, 1000);
    world->events->onScheduleActivityArrived(other);
    EXPECT_TRUE(
        session.logs.capture->waitFor("Assertion failed: checkIsScheduledEventActivityType(adapterActivity.type)"));
    EXPECT_EQ(room->getMessageCount(), 0u);

    // A message built for a room the model lacks carries its record, stored nowhere.
    auto fetched = activity(transport::ActivityType::SCHEDULE, 0);
    fetched.conversationId = elsewhere.conversationId;
    auto message = world->events->createAndPopulateScheduledEventMessage(fetched);
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::dynamic_pointer_cast<model::ScheduledEvent>(message->object));
    EXPECT_TRUE(session.logs.capture->waitFor("Found a scheduled event but conversation was null."));
    EXPECT_TRUE(session.logs.capture->waitFor("Assertion failed: publishedTime != 0"));
}
