#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/MessageOrder.h"
#include "core/conversation/view/tests/ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

constexpr int64_t kBase = 1700000000000; // 2023-11-14 22:13:20 UTC

class GrouperTest : public ::testing::Test {
protected:
    std::shared_ptr<model::Message> text(int id, int64_t time, const std::shared_ptr<model::Contact>& sender = nullptr)
    {
        return makeMessage(model::NormalMessage, id, "t", sender ? sender : mAna, time);
    }

    // Group sizes of a grouping, e.g. {2, 1}.
    static std::vector<std::size_t> sizes(const std::vector<MessageGroup>& groups)
    {
        std::vector<std::size_t> out;
        for (const auto& group : groups) {
            out.push_back(group.messages.size());
        }
        return out;
    }

    ScopedTimeZone mZone{"UTC"};
    std::shared_ptr<model::Contact> mAna = makeContact(2, "Ana");
    std::shared_ptr<model::Contact> mBob = makeContact(3, "Bob");
};

TEST_F(GrouperTest, GroupingRules)
{
    const int64_t midnight = 1700006400000; // 2023-11-15 00:00 UTC
    auto withFile = text(3, kBase + 2000);
    withFile->sharedContents = std::vector<model::SharedContent>{model::SharedContent()};
    auto provider = makeContact(9, "Bot", model::Contact::PROVIDER);
    struct Case {
        std::string what;
        std::vector<std::shared_ptr<model::Message>> messages;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"60000 ms apart", {text(1, kBase), text(2, kBase + 60000)}, {2}},
        {"60001 ms apart", {text(1, kBase), text(2, kBase + 60001)}, {1, 1}},
        {"other sender", {text(1, kBase), text(2, kBase + 1000, mBob)}, {1, 1}},
        {"across midnight", {text(1, midnight - 5000), text(2, midnight + 5000)}, {1, 1}},
        {"older message same day", {text(1, kBase), text(2, kBase - 3600000)}, {2}},
        {"older message other day", {text(1, midnight + 1000), text(2, midnight - 1000)}, {1, 1}},
        {"file between", {text(1, kBase), withFile, text(4, kBase + 3000)}, {1, 1, 1}},
        {"system line", {text(1, kBase), makeMessage(model::ParticipantAddedMessage, 2, "", mAna, kBase + 1, mBob)},
            {1, 1}},
        {"provider",
            {makeMessage(model::NormalMessage, 1, "", provider, kBase),
                makeMessage(model::NormalMessage, 2, "", provider, kBase + 1)},
            {1, 1}},
        {"missing entry skipped", {text(1, kBase), nullptr, text(2, kBase + 1000)}, {2}},
        {"empty", {}, {}},
    };
    const MessageGrouper grouper({}, {});
    for (const auto& c : cases) {
        EXPECT_EQ(sizes(grouper.getGroups(c.messages)), c.sizes) << c.what;
    }
    {
        ScopedTimeZone tokyo("Asia/Tokyo"); // the same two moments fall on the 15th there
        EXPECT_EQ(sizes(grouper.getGroups({text(1, midnight - 5000), text(2, midnight + 5000)})),
            std::vector<std::size_t>{2});
    }
}

TEST_F(GrouperTest, BannerSplitsAndLinksNeighbours)
{
    const std::vector<std::shared_ptr<model::Message>> messages
        = {text(1, kBase), text(2, kBase + 1000), text(3, kBase + 2000)};
    const auto groups = MessageGrouper({}, guidOf(2)).getGroups(messages);
    ASSERT_EQ(sizes(groups), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(groups[1].startsAtBanner);
    EXPECT_FALSE(groups[0].startsAtBanner);
    EXPECT_EQ(groups[0].nextGroupId, guidOf(2));
    EXPECT_EQ(groups[1].previousGroupId, guidOf(1));
    EXPECT_TRUE(groups[0].previousGroupId.isNull());
    EXPECT_TRUE(groups[1].nextGroupId.isNull());

    const auto first = MessageGrouper({}, guidOf(1)).getGroups(messages);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].startsAtBanner);

    const MessageGrouper own(messages, guidOf(2));
    EXPECT_EQ(own.getGroup(guidOf(2)).messages.size(), 2u);
    const auto none = own.getGroup(guidOf(3));
    EXPECT_TRUE(none.messages.empty());
    EXPECT_TRUE(none.groupId.isNull());
}

TEST_F(GrouperTest, AddedMessagesReturnEachTouchedGroupOnce)
{
    // Shown: b at 50 s; added: a at 0 s and c at 100 s. Alone a and c form
    // two groups, in the full list one.
    auto a = text(1, kBase);
    auto b = text(2, kBase + 50000);
    auto c = text(3, kBase + 100000);
    const MessageGrouper grouper({c, a, b}, {});
    const auto touched = grouper.addMessages({c, a});
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].messages.size(), 3u);
    EXPECT_FALSE(touched[0].isNewGroup);

    // The added messages make up the whole group.
    const auto whole = grouper.addMessages({a, b, c});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].isNewGroup);
}

TEST_F(GrouperTest, AddedMessages)
{
    auto shown = text(1, kBase);
    auto joining = text(2, kBase + 1000);
    auto alone = text(3, kBase + 200000, mBob);
    auto unknown = text(9, kBase + 1, mBob);
    const MessageGrouper grouper({shown, joining, alone}, {});
    const auto touched = grouper.addMessages({unknown, joining, alone});
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[0].groupId, guidOf(1));
    EXPECT_FALSE(touched[0].isNewGroup);
    EXPECT_EQ(touched[1].groupId, guidOf(3));
    EXPECT_TRUE(touched[1].isNewGroup);

    // New messages just before the banner group bring that group along.
    auto bannerMessage = text(4, kBase + 2000);
    const MessageGrouper withBanner({shown, joining, bannerMessage}, guidOf(4));
    const auto result = withBanner.addMessages({joining});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1].groupId, guidOf(4));
    EXPECT_TRUE(result[1].startsAtBanner);
    EXPECT_FALSE(result[1].isNewGroup);
    // ... but never twice.
    EXPECT_EQ(withBanner.addMessages({joining, bannerMessage}).size(), 2u);
}

TEST_F(GrouperTest, OrderIsStrictAndPutsMissingMessagesLast)
{
    auto early = text(1, kBase);
    auto late = text(2, kBase + 5000);
    auto staged = text(3, kBase - 5000);
    staged->isStaged = true;
    auto tieA = text(4, kBase + 100);
    auto tieB = text(5, kBase + 100);
    const auto sorted = sort(std::vector<std::shared_ptr<model::Message>>{staged, nullptr, late, tieB, early, tieA});
    ASSERT_EQ(sorted.size(), 6u);
    EXPECT_EQ(sorted[0], early);
    EXPECT_EQ(sorted[1], tieB);
    EXPECT_EQ(sorted[2], tieA);
    EXPECT_EQ(sorted[3], late);
    EXPECT_EQ(sorted[4], staged);
    EXPECT_EQ(sorted[5], nullptr);

    auto room = std::make_shared<model::Conversation>(guidOf(100));
    room->setMessages({early, late, staged});
    const auto ids = sort(room, {guidOf(99), staged->messageId, guidOf(50), late->messageId, early->messageId});
    EXPECT_EQ(ids, (std::vector<teliq::guid>{guidOf(1), guidOf(2), guidOf(3), guidOf(50), guidOf(99)}));
}

TEST_F(GrouperTest, Dumps)
{
    const auto groups
        = MessageGrouper({}, {}).getGroups({text(1, kBase), text(2, kBase + 1), text(3, kBase + 1, mBob)});
    const std::string a = guidOf(1).toTeliqString();
    const std::string b = guidOf(2).toTeliqString();
    const std::string c = guidOf(3).toTeliqString();
    EXPECT_EQ(toString(groups), a + ":[" + a + "," + b + ",]," + c + ":[" + c + "],");
    EXPECT_EQ(toString(std::vector<MessageGroup>{groups[1]}), c + ":[" + c + "]");
    EXPECT_EQ(toString(std::vector<MessageGroup>{}), "");
    EXPECT_EQ(toString(std::vector<teliq::guid>{guidOf(1), guidOf(2)}), a + "," + b + ",");
}

} // namespace
