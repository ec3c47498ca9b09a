// The model's registry of rooms and its unread counters, on a real store.
#include "ConversationModelTestSupport.h"

#include <atomic>
#include <thread>

namespace modeltest {
namespace {

const std::string kLimitSetting = "desktop-social-rooms-participant-count-filter";

TEST_F(ModelTest, RoomsAreAddedOnceAndRemovedFromMemoryAndStore)
{
    roomtest::AssertRecorder asserts;
    auto first = addRoom(1);
    auto second = addRoom(2);
    auto again = model->createConversation(0, 0);
    again->setConversationId(id(1, 1));
    model->addConversationToMemory(again);
    model->addConversationToMemory(nullptr);
    EXPECT_EQ(model->getConversations(), (std::vector<RoomPtr>{first, second}));
    EXPECT_EQ(model->getConversation(id(1, 1)), first);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"conversation"});
    EXPECT_EQ(again->messageNotificationSetting.load(), -1);
    EXPECT_EQ(again->mentionNotificationSetting.load(), -1);

    model->updateConversationsProperties({first, second});
    EXPECT_EQ(count("Conversation"), 2u);
    // One unknown id: the known room goes, and the store is asked for all.
    model->removeConversations({id(9, 1), id(1, 1)});
    EXPECT_EQ(model->getConversations(), std::vector<RoomPtr>{second});
    EXPECT_EQ(model->getConversation(id(1, 1)), nullptr);
    EXPECT_EQ(count("Conversation"), 1u);
    EXPECT_EQ(first->getConversationId(), id(1, 1)); // the removed object stays usable
}

TEST_F(ModelTest, ProvisionalRoomTakesTheServerIdWithItsKey)
{
    roomtest::AssertRecorder asserts;
    auto before = addRoom(1);
    auto provisional = model->createConversation(0, 0);
    provisional->setConversationId(id(2, 1));
    provisional->isProvisional = true;
    model->addConversationToMemory(provisional);
    auto after = addRoom(3);

    model->updateConversationIdInMemory(id(2, 1), id(20, 1));
    EXPECT_EQ(model->getConversation(id(20, 1)), provisional);
    EXPECT_EQ(model->getConversation(id(2, 1)), nullptr);
    EXPECT_EQ(provisional->getConversationId(), id(20, 1));
    EXPECT_FALSE(provisional->isProvisional);
    EXPECT_EQ(model->getConversations(), (std::vector<RoomPtr>{before, provisional, after}));

    // Unknown old id, and a room that is not provisional: nothing changes,
    // so every room is still found under its own id.
    model->updateConversationIdInMemory(id(8, 1), id(9, 1));
    model->updateConversationIdInMemory(id(1, 1), id(10, 1));
    EXPECT_EQ(model->getConversation(id(1, 1)), before);
    EXPECT_EQ(model->getConversation(id(10, 1)), nullptr);
    EXPECT_EQ(before->getConversationId(), id(1, 1));
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"tempConversation->isProvisional"});

    // The server's room arrived before the swap: the swapped room replaces
    // it in the map and the list alike.
    auto temp = model->createConversation(0, 0);
    temp->setConversationId(id(4, 1));
    temp->isProvisional = true;
    model->addConversationToMemory(temp);
    model->updateConversationIdInMemory(id(4, 1), id(3, 1));
    EXPECT_EQ(model->getConversation(id(3, 1)), temp);
    EXPECT_EQ(model->getConversations(), (std::vector<RoomPtr>{before, provisional, temp}));
    for (const auto& conversation : model->getConversations())
        EXPECT_EQ(model->getConversation(conversation->getConversationId()), conversation);
    EXPECT_EQ(asserts.expressions().size(), 1u);
}

TEST_F(ModelTest, ActiveRoomsByParticipantCountSetting)
{
    auto people = [&](const RoomPtr& conversation, int n) {
        model::IConversationModel::Participants list;
        for (int i = 0; i < n; ++i)
            list.push_back(participant(core->people->add(100 * n + i, "P")));
        model->addOrModifyParticipantsToConversationInMemory(conversation, list);
    };
    auto five = addRoom(1);
    people(five, 5);
    auto six = addRoom(2);
    people(six, 6);
    auto empty = addRoom(3);
    auto favourite = addRoom(4);
    people(favourite, 6);
    favourite->isFavorite = true;

    struct Case {
        const char* setting;
        bool five, six, empty;
    } cases[] = {
        {nullptr, false, false, true},
        {"abc", false, false, true},
        {"5", true, false, true},
        {" 5 rooms", true, false, true},
        {"-1", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "absent");
        core->setValue(kLimitSetting, c.setting ? c.setting : "");
        EXPECT_EQ(model->isConversationActive(five), c.five);
        EXPECT_EQ(model->isConversationActive(six), c.six);
        EXPECT_EQ(model->isConversationActive(empty), c.empty);
        EXPECT_TRUE(model->isConversationActive(favourite));
        EXPECT_FALSE(model->isConversationActive(nullptr));
    }
}

struct Counters {
    uint32_t all, oneToOne, favourite, oneToOneFavourite, active, social, mentions, drafts, oneToOneDrafts;
    bool operator==(const Counters&) const = default;
};

Counters read(model::ConversationModel& model)
{
    auto c = [&](model::ConversationUnreadCounter counter) { return model.getConversationUnreadCounter(counter); };
    return {c(model::AllUnread), c(model::OneToOneUnread), c(model::AllFavoriteUnread),
        c(model::OneToOneFavoriteUnread), c(model::ActiveUnread), c(model::SocialUnread), c(model::MentionsUnread),
        c(model::AllDrafts), c(model::OneToOneDrafts)};
}

void PrintTo(const Counters& c, std::ostream* os)
{
    *os << c.all << " " << c.oneToOne << " " << c.favourite << " " << c.oneToOneFavourite << " " << c.active << " "
        << c.social << " " << c.mentions << " " << c.drafts << " " << c.oneToOneDrafts;
}

TEST_F(ModelTest, UnreadCountersFollowTheRooms)
{
    EXPECT_EQ(read(*model), Counters{});
    EXPECT_EQ(model->getConversationUnreadCounter(static_cast<model::ConversationUnreadCounter>(9)), 0u);

    auto group = addRoom(1);
    auto direct = addRoom(2, "", true);
    direct->isFavorite = true;
    auto read_ = addRoom(3);
    read_->isRead = true;
    read_->setDraft(std::make_shared<model::DraftMessage>());
    auto archived = addRoom(4, "", true);
    archived->isArchived = true;
    archived->setDraft(std::make_shared<model::DraftMessage>());
    model->addOrModifyParticipantsToConversationInMemory(group, {participant(core->people->add(1, "Ann"))});

    EXPECT_TRUE(model->updateUnreadCounters());
    // The unread one-to-one favourite counts everywhere a favourite does and
    // is active; the group room with one person is social (no setting).
    EXPECT_EQ(read(*model), (Counters{2, 1, 1, 1, 1, 1, 0, 2, 1}));
    EXPECT_FALSE(model->updateUnreadCounters());

    // Mentions count when their message is in memory and newer than the
    // last visit; a mention of an unknown room or message does not.
    auto mentioned = message(1, 1000);
    model->addMessagesToConversation(group, {mentioned}, true, false, {}, {}, false);
    group->lastSeenDate = 500;
    model->updateConversationsProperties({group});
    model->addMentions(
        {std::make_shared<model::Mention>(id(1, 2), id(1, 1)), std::make_shared<model::Mention>(id(9, 2), id(1, 1)),
            std::make_shared<model::Mention>(id(1, 2), id(9, 1))},
        false);
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model).mentions, 1u);
    group->lastSeenDate = 1000;
    model->updateConversationsProperties({group});
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model).mentions, 0u);

    // A change of only the uncompared counters is not reported: the
    // one-to-one favourite becomes two rooms, a favourite and a one-to-one.
    direct->isOneOnOne = false;
    group->isOneOnOne = true;
    model->updateConversationsProperties({direct, group});
    EXPECT_FALSE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model), (Counters{2, 1, 1, 0, 1, 1, 0, 2, 1}));

    // The room's state changes reach the counters when the room is written.
    group->isRead = true;
    model->updateConversationsProperties({group});
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model), (Counters{1, 0, 1, 0, 1, 0, 0, 2, 1}));

    // A draft counts as soon as it is set, wherever.
    archived->setDraft(nullptr);
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model), (Counters{1, 0, 1, 0, 1, 0, 0, 1, 0}));

    // People and the setting move rooms between active and social.
    direct->isFavorite = false;
    model->updateConversationsProperties({direct});
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model), (Counters{1, 0, 0, 0, 1, 0, 0, 1, 0}));
    model->addOrModifyParticipantsToConversationInMemory(
        direct, {participant(core->people->add(2, "Bob")), participant(core->people->add(3, "Cy"))});
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model).social, 1u);
    core->setValue(kLimitSetting, "2");
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model).active, 1u);

    // Removed rooms leave the counters.
    model->removeConversations({id(2, 1), id(3, 1)});
    EXPECT_TRUE(model->updateUnreadCounters());
    EXPECT_EQ(read(*model), Counters{});
}

TEST_F(ModelTest, ReadersNeverSeeARecountHalfDone)
{
    const int kRooms = 500;
    for (int i = 0; i < kRooms; ++i)
        addRoom(i);
    model->updateUnreadCounters();
    ASSERT_EQ(model->getConversationUnreadCounter(model::AllUnread), static_cast<uint32_t>(kRooms));

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done) {
            if (model->getConversationUnreadCounter(model::AllUnread) != static_cast<uint32_t>(kRooms))
                ++wrong;
        }
    });
    // Each setting change makes the recount walk every room again, without
    // changing any count.
    for (int i = 0; i < 200; ++i) {
        core->setValue(kLimitSetting, std::to_string(i % 2));
        model->updateUnreadCounters();
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace modeltest
