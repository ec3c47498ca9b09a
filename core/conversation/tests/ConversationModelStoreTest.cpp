// The model's start-up load, paging, high-water marks, mentions, flags and
// retention against a real keyed store file.
#include "ConversationModelTestSupport.h"

#include "core/model/DataRetentionPolicy.h"
#include "core/runtime/TimeUtils.h"

#include <condition_variable>

namespace modeltest {
namespace {

using Load = std::tuple<int, std::vector<RoomPtr>, size_t>;

Load load(model::ConversationModel& model)
{
    Waiter<Load> done;
    model.getConversationsFromPersistency(
        0, [promise = done.promise](int status, const std::vector<RoomPtr>& rooms, const auto& policies) {
            promise->set_value({status, rooms, policies.size()});
        });
    return done.get();
}

using Page = std::pair<std::vector<MessagePtr>, uint64_t>;

Page fetch(model::ConversationModel& model, const RoomPtr& conversation, int64_t maxDate)
{
    Waiter<Page> done;
    model.fetchMoreMessages(conversation, 20, maxDate, true,
        [promise = done.promise](const std::vector<MessagePtr>& added, uint64_t relevant) {
            promise->set_value({added, relevant});
        });
    return done.get();
}

TEST_F(ModelTest, LoadReplacesStoredRoomsAndKeepsThoseOnlyInMemory)
{
    auto a = addRoom(1, "Alpha");
    auto b = addRoom(2, "Beta");
    b->isRead = true;
    model->updateConversationsProperties({a, b});
    model->addOrUpdateDataRetentionPolicies({std::make_shared<model::DataRetentionPolicy>("https://r/1", 10)}, true);
    room.drain();

    auto provisional = model->createConversation(0, 0);
    provisional->setConversationId(id(3, 1));
    provisional->isProvisional = true;
    model->addConversationToMemory(provisional);
    auto ephemeral = addRoom(4, "Ephemeral");
    ephemeral->isEphemeral = true;
    auto unstored = addRoom(5, "Never written");

    const auto [status, rooms, policies] = load(*model);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(policies, 1u);
    std::vector<RoomPtr> expected = rooms;
    expected.push_back(provisional);
    expected.push_back(ephemeral);
    EXPECT_EQ(model->getConversations(), expected);
    for (const auto& conversation : model->getConversations())
        EXPECT_EQ(model->getConversation(conversation->getConversationId()), conversation);
    EXPECT_NE(model->getConversation(id(1, 1)), a); // the stored room, read afresh
    EXPECT_EQ(model->getConversation(id(1, 1))->getTitle(), "Alpha");
    EXPECT_EQ(model->getConversation(id(5, 1)), nullptr);
    (void)unstored;
    // Counted after the load: the unread Alpha, the provisional and the
    // ephemeral room.
    EXPECT_EQ(model->getConversationUnreadCounter(model::AllUnread), 3u);
}

TEST_F(ModelTest, FailedLoadLeavesTheModelAsItWas)
{
    auto held = addRoom(1, "Alpha");
    // A store whose user database never opened fails every load.
    auto bare = std::make_shared<roomtest::TestWarehouse>(
        teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(room.core)),
        &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
    core->storeOverride = bare;
    auto other = newModel();
    other->addConversationToMemory(held);
    const auto [status, rooms, policies] = load(*other);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(rooms.empty());
    EXPECT_EQ(other->getConversations(), std::vector<RoomPtr>{held});
    EXPECT_EQ(other->getConversation(id(1, 1)), held);
}

TEST_F(ModelTest, PagingKeepsWhatLiesInTheStretchOfMaxDate)
{
    auto conversation = addRoom(1);
    std::vector<MessagePtr> stored;
    for (int i = 1; i <= 9; ++i)
        stored.push_back(message(i, 100 * i));
    model->persistMessages({{id(1, 1), stored}});
    room.drain();
    // Known history: 100..300, a gap, then 500 to now.
    conversation->setContinuousIntervals({model::Interval(100, 300), model::Interval(500, model::Interval::openEnd)});

    const auto [added, relevant] = fetch(*model, conversation, 800);
    EXPECT_EQ(idsOf(added), (std::vector<teliq::guid>{id(7, 2), id(6, 2), id(5, 2)}));
    EXPECT_EQ(relevant, 3u);
    EXPECT_EQ(idsOf(conversation->getMessages()), (std::vector<teliq::guid>{id(5, 2), id(6, 2), id(7, 2)}));

    // Asked again: nothing new, but the same number of relevant messages.
    const auto [none, again] = fetch(*model, conversation, 800);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(again, 3u);
    EXPECT_EQ(count("Message"), 9u);

    // A room without intervals keeps every stored message.
    auto open = addRoom(2);
    model->persistMessages({{id(2, 1), {message(20, 100), message(21, 200)}}});
    room.drain();
    const auto [all, kept] = fetch(*model, open, 1000);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(kept, 2u);
}

TEST_F(ModelTest, RecentContentArrivesMessageByMessage)
{
    auto conversation = addRoom(1);
    std::vector<MessagePtr> stored;
    for (int i = 1; i <= 3; ++i)
        stored.push_back(
            roomtest::message(id(i, 2), 100 * i, "file", model::NormalMessage, true, {roomtest::file(i, "f")}));
    stored.push_back(message(4, 400));
    model->persistMessages({{id(1, 1), stored}});
    room.drain();
    model->addMessagesToConversation(conversation, {stored[0]}, true, false, {}, {}, false);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<size_t, uint64_t>> calls;
    auto record = [&](const std::vector<MessagePtr>& added, uint64_t n) {
        std::lock_guard lock(mutex);
        calls.emplace_back(added.size(), n);
        changed.notify_all();
    };
    auto waitCalls = [&](size_t wanted) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, roomtest::kWait, [&] { return calls.size() >= wanted; });
        return calls;
    };
    model->fetchRecentContent(conversation, record);
    const auto three = waitCalls(3);
    std::multiset<std::pair<size_t, uint64_t>> seen(three.begin(), three.end());
    // The message held already comes back empty.
    EXPECT_EQ(seen, (std::multiset<std::pair<size_t, uint64_t>>{{0, 0}, {1, 1}, {1, 1}}));
    EXPECT_EQ(conversation->getMessages().size(), 3u);

    calls.clear();
    model->fetchRecentContent(addRoom(2), record);
    EXPECT_EQ(waitCalls(1), (std::vector<std::pair<size_t, uint64_t>>{{0, 0}}));
}

TEST_F(ModelTest, HighWaterMarksNeverGoBack)
{
    EXPECT_EQ(model->getConversationHighWaterMark(), 0);
    model->setConversationHighWaterMark(100);
    model->setConversationHighWaterMark(50);
    EXPECT_EQ(model->getConversationHighWaterMark(), 100);
    EXPECT_EQ(newModel()->getConversationHighWaterMark(), 100);

    // 0 is not cached: a mark stored later is read.
    EXPECT_EQ(model->getMentionHighWaterMark(), 0);
    room.store->setHighWaterMark(HighWaterMark::Mention, 70);
    EXPECT_EQ(model->getMentionHighWaterMark(), 70);
    model->setFlagsHighWaterMark(5);
    EXPECT_EQ(model->getFlagsHighWaterMark(), 5);
    EXPECT_EQ(model->getConversationHighWaterMark(), 100);

    // The marks live in the user's store across a restart.
    model.reset();
    ASSERT_TRUE(room.restart().first);
    auto restarted = newModel();
    EXPECT_EQ(restarted->getConversationHighWaterMark(), 100);
    EXPECT_EQ(restarted->getMentionHighWaterMark(), 70);
    restarted->setMentionHighWaterMark(60);
    EXPECT_EQ(restarted->getMentionHighWaterMark(), 70);
}

TEST_F(ModelTest, MentionsAndFlagsKeepOneEntryPerMessage)
{
    auto mention = [](int room, int message) { return std::make_shared<model::Mention>(id(message, 2), id(room, 1)); };
    // The store writes a mention of a message its conversation service holds.
    for (int n : {1, 2})
        room.core->conversationService->addRoom(id(n, 1))->setMessages({message(1, 100)});
    const auto first = mention(1, 1);
    const auto otherRoom = mention(2, 1);
    EXPECT_EQ(model->addMentions({first, mention(1, 1), otherRoom}, true),
        (std::vector<std::shared_ptr<model::Mention>>{first, otherRoom}));
    EXPECT_TRUE(model->addMentions({mention(1, 1)}, true).empty());
    EXPECT_EQ(model->getMentions().size(), 2u);
    EXPECT_EQ(count("Mention"), 2u);

    auto flag = [](int flagId, int message) {
        return std::make_shared<model::MessageFlag>(id(flagId, 4), id(message, 2), id(1, 1), 100, true);
    };
    auto f1 = flag(1, 1);
    auto f3 = flag(3, 2);
    EXPECT_EQ(
        model->addMessageFlags({f1, flag(2, 1), f3}, true), (std::vector<std::shared_ptr<model::MessageFlag>>{f1, f3}));
    EXPECT_EQ(model->getMessageFlag(id(9, 1), id(1, 2)), f1); // the room id is not compared
    EXPECT_EQ(model->getMessageFlag(id(3, 4)), f3);
    EXPECT_EQ(count("Flag"), 2u);

    EXPECT_EQ(
        model->removeMessageFlags({id(3, 4), id(8, 4)}, true), std::vector<std::shared_ptr<model::MessageFlag>>{f3});
    EXPECT_EQ(model->getMessageFlags(), std::vector<std::shared_ptr<model::MessageFlag>>{f1});
    EXPECT_EQ(count("Flag"), 1u);

    model->updateFlagIdInMemory(id(1, 4), id(7, 4), 777);
    EXPECT_EQ(model->getMessageFlag(id(7, 4)), f1);
    EXPECT_EQ(model->getMessageFlag(id(1, 4)), nullptr);
    EXPECT_EQ(f1->dateCreated.load(), 777);
    EXPECT_FALSE(f1->pendingAdd);
    EXPECT_EQ(count("Flag", "FlagId = '" + id(7, 4).toTeliqString() + "'"), 1u);
    model->updateFlagIdInMemory(id(1, 4), id(6, 4), 1); // unknown by now: nothing
    EXPECT_EQ(count("Flag", "FlagId = '" + id(6, 4).toTeliqString() + "'"), 0u);
}

TEST_F(ModelTest, RetentionPoliciesByUrlAndForTheUsersOrganisation)
{
    const auto org = id(1, 6);
    auto a = std::make_shared<model::DataRetentionPolicy>("https://retention/orgs/" + org.toTeliqString(), 10);
    a->displayDays = 10;
    auto b = std::make_shared<model::DataRetentionPolicy>("https://retention/" + org.toTeliqString() + "/other", 20);
    EXPECT_EQ(model->addOrUpdateDataRetentionPolicies({a, b}, true),
        (std::vector<std::shared_ptr<model::DataRetentionPolicy>>{a, b}));

    auto newA = std::make_shared<model::DataRetentionPolicy>(a->dataRetentionPolicyURL, 30);
    newA->displayDays = 99;
    EXPECT_TRUE(model->addOrUpdateDataRetentionPolicies({newA}, true).empty());
    EXPECT_EQ(model->getDataRetentionPolicy(a->dataRetentionPolicyURL), a);
    EXPECT_EQ(a->retentionPeriodDays.load(), 30);
    EXPECT_GT(a->retentionPeriodCachedTime.load(), 0);
    EXPECT_EQ(a->displayDays, 10);
    EXPECT_EQ(count("DataRetentionPolicy"), 2u);
    EXPECT_EQ(count("DataRetentionPolicy", "DATA_RETENTION_PERIOD = 30"), 1u);

    // Exact: case and a trailing slash matter.
    EXPECT_EQ(model->getDataRetentionPolicy(a->dataRetentionPolicyURL + "/"), nullptr);
    EXPECT_EQ(model->getDataRetentionPolicy("HTTPS://retention/orgs/" + org.toTeliqString()), nullptr);

    // The user's own: the policy whose address ends with the organisation.
    EXPECT_EQ(model->getSelfDataRetentionPeriod(), -1);
    auto self = core->people->add(1, "Me");
    self->setOrgId(org);
    core->people->self = self;
    EXPECT_EQ(model->getSelfDataRetentionPeriod(), 30);
    self->setOrgId(id(2, 6));
    EXPECT_EQ(model->getSelfDataRetentionPeriod(), -1);
}

TEST_F(ModelTest, DataPastRetentionLeavesTheStore)
{
    const std::string url = "https://retention/orgs/1";
    room.core->conversationService->periods[url] = 1;
    auto conversation = addRoom(1);
    conversation->setDataRetentionUrl(url);
    const int64_t now = TimeUtils::getNowUTC();
    model->persistMessages({{id(1, 1), {message(1, now - 3 * 86400000LL), message(2, now - 1000)}}});
    EXPECT_EQ(count("Message"), 2u);
    model->deleteMessagesPastRetentionFromPersistency();
    EXPECT_EQ(count("Message"), 1u);
    EXPECT_EQ(count("Message", "MESSAGE_ID = '" + id(2, 2).toTeliqString() + "'"), 1u);
}

} // namespace
} // namespace modeltest

namespace modeltest {
namespace {

// Completions may call the model again at once: the model holds none of its
// locks (nor a room's) while a completion runs, so none of these deadlocks.
TEST_F(ModelTest, CompletionsMayCallTheModel)
{
    auto conversation = addRoom(1, "Alpha");
    model->updateConversationsProperties({conversation});
    model->persistMessages({{id(1, 1), {message(1, 100)}}});
    room.drain();

    Waiter<size_t> paged;
    model->fetchMoreMessages(conversation, 10, 0, true,
        [this, conversation, promise = paged.promise](const std::vector<MessagePtr>& added, uint64_t) {
            model->cloneAndUpdateMessages(conversation, added, [](const MessagePtr& m) { m->text = "seen"; });
            model->updateUnreadCounters();
            promise->set_value(conversation->getMessages().size());
        });
    EXPECT_EQ(paged.get(), 1u);
    EXPECT_EQ(conversation->getMessage(id(1, 2))->text, "seen");

    bool searched = false;
    model->searchRooms("alp", 0, 10, [&](const std::vector<SearchResult>& hits, int64_t, bool) {
        model->addConversationToMemory(model->createConversation(0, 0));
        searched = hits.size() == 1 && model->getConversations().size() == 2;
    });
    EXPECT_TRUE(searched);

    Waiter<size_t> loaded;
    model->getConversationsFromPersistency(
        0, [this, promise = loaded.promise](int, const std::vector<RoomPtr>& rooms, const auto&) {
            model->addOrModifyParticipantsToConversationInMemory(
                rooms.front(), {participant(core->people->add(1, "A"))});
            promise->set_value(model->getConversations().size());
        });
    EXPECT_EQ(loaded.get(), 1u);
}

} // namespace
} // namespace modeltest
