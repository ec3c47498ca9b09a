// The local message search on a real keyed file: typed words always search
// for themselves, modifiers narrow the hits, hit ranges come from the
// full-text highlight, and a search that cannot run is reported.
#include "RoomStoreTestSupport.h"

#include "core/store/MessageSearch.h"

using namespace roomtest;

namespace {

TEST(MessageSearchExpression, EveryWordIsAQuotedPrefixTerm)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"hello", R"("hello"*)"},
        {"  hello  ", R"("hello"*)"},
        {"red car", R"(NEAR("red"* "car"*, 6))"},
        {"a b c", R"(NEAR("a"* "b"* "c"*, 9))"},
        {"e-mail", R"("e-mail"*)"},
        {"10:30", R"("10:30"*)"},
        {"AND", R"("AND"*)"},
        {"@john", R"("@john"*)"},
        {R"(say "hi")", R"(NEAR("say"* """hi"""*, 6))"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(messageSearchExpression(text), expected) << text;
}

TEST(MessageSearchExpression, HitRangesLeaveTheMarkersOut)
{
    const std::string s = "<.<!!>.>", e = "<!<..>!>";
    EXPECT_EQ(hitPositionsFromHighlight("ab" + s + "cd" + e + "ef" + s + "gh" + e),
        (std::vector<HitPositionInfo>{{2, 4}, {6, 8}}));
    EXPECT_EQ(hitPositionsFromHighlight("plain"), std::vector<HitPositionInfo>{});
    EXPECT_EQ(hitPositionsFromHighlight("x" + s + "unclosed"), std::vector<HitPositionInfo>{});
}

struct SearchOutcome {
    std::vector<MessageSearchresult> hits;
    long oldest = 0;
    teliq::Result result;

    std::vector<int64_t> ids() const
    {
        std::vector<int64_t> result;
        for (const auto& hit : hits)
            result.push_back(hit.messageId.bytes()[15]);
        return result;
    }
};

class MessageSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int room = 1; room <= 2; ++room)
            s.core->conversationService->addRoom(id(room));
        auto withFile
            = message(id(6, 2), 600, "quarterly numbers", model::NormalMessage, true, {file(1, "report.pdf")});
        s.store->storeMessagesAsync(
            {{id(1),
                 {message(id(1, 2), 100, "send me an e-mail at 10:30"),
                     message(id(2, 2), 200, "cats AND dogs", model::NormalMessage, true, {}, id(2, 9)),
                     message(id(3, 2), 300, "ping @john about the red car"), message(id(4, 2), 400, "the car is red"),
                     withFile}},
                {id(2), {message(id(5, 2), 500, "red car in the other room")}}});
        s.drain();
    }

    SearchOutcome search(const std::string& text, bool filesOnly = false, unsigned long limit = 0, long before = 0,
        std::vector<SearchModifier> modifiers = {})
    {
        Waiter<SearchOutcome> waiter;
        s.store->searchMessagesAsync(text, filesOnly, limit, before, modifiers,
            [promise = waiter.promise](const auto& hits, long oldest, const teliq::Result& result) {
                promise->set_value({hits, oldest, result});
            });
        return waiter.get();
    }

    RoomStore s;
};

TEST_F(MessageSearch, TypedWordsSearchForThemselves)
{
    struct Case {
        std::string text;
        std::vector<int64_t> ids;
    };
    const std::vector<Case> cases{
        {"e-mail", {1}},
        {"10:30", {1}},
        {"AND", {2}},
        {"@john", {3}},
        {"red car", {5, 4, 3}},
        {"car red", {5, 4, 3}},
        {"quarter", {}}, // files are found by file searches only
        {"\"", {}},
        {"NEAR(", {}},
    };
    for (const auto& c : cases) {
        const auto outcome = search(c.text);
        EXPECT_FALSE(outcome.result.isError) << c.text;
        EXPECT_EQ(outcome.ids(), c.ids) << c.text;
    }
}

TEST_F(MessageSearch, ModifiersLimitsAndPagesNarrowTheHits)
{
    auto in = [](int room) { return SearchModifier{SearchModifierType::SHARED_IN, id(room).toTeliqString(), 0}; };
    auto time = [](SearchModifierType type, int64_t value) { return SearchModifier{type, std::string(), value}; };
    EXPECT_EQ(search("red", false, 0, 0, {in(2)}).ids(), (std::vector<int64_t>{5}));
    EXPECT_EQ(search("red", false, 0, 0, {in(2), in(1)}).ids(), (std::vector<int64_t>{5, 4, 3}));
    EXPECT_EQ(search("", false, 0, 0, {{SearchModifierType::SHARED_BY, id(2, 9).toTeliqString(), 0}}).ids(),
        (std::vector<int64_t>{2}));
    EXPECT_EQ(search("", false, 2, 0, {{SearchModifierType::WITH, "x", 0}}).ids(), (std::vector<int64_t>{5, 4}));
    EXPECT_EQ(
        search("", false, 0, 0, {time(SearchModifierType::START_DATE, 100), time(SearchModifierType::END_DATE, 400)})
            .ids(),
        (std::vector<int64_t>{3, 2}));

    const auto first = search("red", false, 2);
    EXPECT_EQ(first.ids(), (std::vector<int64_t>{5, 4}));
    EXPECT_EQ(first.oldest, 400);
    const auto next = search("red", false, 2, first.oldest);
    EXPECT_EQ(next.ids(), (std::vector<int64_t>{3}));

    const auto none = search("", false, 0, 0, {});
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.oldest, 0);
    EXPECT_FALSE(none.result.isError);
}

TEST_F(MessageSearch, HitRangesPointIntoTheDisplayText)
{
    const auto outcome
        = search("red car", false, 1, 0, {SearchModifier{SearchModifierType::SHARED_IN, id(1).toTeliqString(), 0}});
    ASSERT_EQ(outcome.hits.size(), 1u);
    const auto& hit = outcome.hits[0];
    EXPECT_EQ(hit.text, "the car is red");
    EXPECT_EQ(hit.hitPositions, (std::vector<HitPositionInfo>{{4, 7}, {11, 14}}));
    EXPECT_EQ(hit.conversationId, id(1));

    const auto files = search("report", true);
    ASSERT_EQ(files.hits.size(), 1u);
    EXPECT_EQ(files.hits[0].text, "quarterly numbers");
    EXPECT_TRUE(files.hits[0].hitPositions.empty()); // the match lies in the file name
    EXPECT_EQ(files.hits[0].secondaryText, "report.pdf");
    EXPECT_EQ(files.hits[0].secondaryHitPositions, (std::vector<HitPositionInfo>{{0, 6}}));
}

TEST_F(MessageSearch, MessagesNotInMemoryAreReadAndAddedToTheirRoom)
{
    const auto room = s.core->conversationService->getConversation(id(2));
    EXPECT_EQ(room->getMessage(id(5, 2)), nullptr);
    EXPECT_EQ(search("other").ids(), (std::vector<int64_t>{5}));
    EXPECT_NE(room->getMessage(id(5, 2)), nullptr);
    EXPECT_EQ(s.core->conversationService->addedMessages, 1);
    EXPECT_EQ(search("other").ids(), (std::vector<int64_t>{5}));
    EXPECT_EQ(s.core->conversationService->addedMessages, 1);
}

TEST_F(MessageSearch, ASearchThatCannotRunIsReportedNotEmpty)
{
    s.db().exec("DROP TABLE MessageSearch");
    const auto outcome = search("red");
    EXPECT_TRUE(outcome.result.isError);
    EXPECT_TRUE(outcome.hits.empty());
}

} // namespace
