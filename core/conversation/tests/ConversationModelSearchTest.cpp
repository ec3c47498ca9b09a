// Local searches of rooms in memory and of messages in a real store.
#include "ConversationModelTestSupport.h"

namespace modeltest {
namespace {

struct Found {
    std::vector<SearchResult> hits;
    int64_t paging = -1;
    bool complete = false;
};

std::vector<std::string> titles(const std::vector<SearchResult>& hits)
{
    std::vector<std::string> texts;
    for (const auto& hit : hits)
        texts.push_back(hit.hitString);
    return texts;
}

struct SearchTest : ModelTest {
    // A room whose latest activity is at `time`.
    RoomPtr makeRoom(int n, const std::string& title, int64_t time, bool oneToOne = false)
    {
        auto conversation = addRoom(n, title, oneToOne);
        model->addMessagesToConversation(conversation, {message(n, time)}, true, false, {}, {}, false);
        return conversation;
    }
    void join(const RoomPtr& conversation, std::vector<std::shared_ptr<model::Contact>> contacts)
    {
        model::IConversationModel::Participants list;
        for (auto& contact : contacts)
            list.push_back(participant(contact));
        model->addOrModifyParticipantsToConversationInMemory(conversation, list);
    }
    // Room searches call back before they return.
    Found rooms(const std::string& query, uint32_t limit = 10)
    {
        Found found;
        model->searchRooms(query, 0, limit, [&found](const std::vector<SearchResult>& hits, int64_t paging, bool done) {
            found = {hits, paging, done};
        });
        return found;
    }
};

TEST_F(SearchTest, RoomsByTitleNewestFirst)
{
    makeRoom(1, "Design/Berlin", 300);
    makeRoom(2, "Desk plans", 100);
    makeRoom(3, "Ann Smith", 900, true);
    auto hidden = makeRoom(4, "Berlin secrets", 800);
    hidden->isTitleDecrypted = false;
    makeRoom(5, "Zeta", 200);
    auto team = model->createConversation(0, 0);
    team->setConversationId(id(6, 1));
    team->setTitle("Team Berlin sync");
    team->isTitleDecrypted = true;
    core->teams->unjoined = {team};

    // Every decrypted, titled group room, unjoined team rooms included.
    const auto all = rooms("");
    EXPECT_EQ(titles(all.hits), (std::vector<std::string>{"Design/Berlin", "Zeta", "Desk plans", "Team Berlin sync"}));
    EXPECT_TRUE(all.hits[0].hitPositions.empty());
    EXPECT_EQ(all.hits[0].hitType, RoomTitleHit);
    EXPECT_EQ(all.hits[0].itemId, id(1, 1));
    EXPECT_EQ(all.hits[0].sortKey, 300);
    EXPECT_EQ(all.paging, 0);
    EXPECT_TRUE(all.complete);

    struct Case {
        const char* query;
        std::vector<std::string> titles;
        std::vector<HitPositionInfo> firstHits;
    } cases[] = {
        // "Berlin" only matches Design/Berlin with the second set of separators.
        {"BERLIN", {"Design/Berlin", "Team Berlin sync"}, {{7, 13}}},
        {"desi", {"Design/Berlin"}, {{0, 4}}},
        {"de pl", {"Desk plans"}, {{0, 2}, {5, 7}}},
        {"ann", {}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto found = rooms(c.query);
        EXPECT_EQ(titles(found.hits), c.titles);
        if (!found.hits.empty()) {
            EXPECT_EQ(found.hits[0].hitPositions, c.firstHits);
        }
    }
}

TEST_F(SearchTest, RoomsThroughThePeopleInThem)
{
    auto me = core->people->add(1, "Bert Self");
    core->people->self = me;
    auto berta = core->people->add(2, "Berta Lang");
    auto bernd = core->people->add(3, "Bernd Ott");
    auto alpha = makeRoom(10, "Alpha", 100);
    auto gamma = makeRoom(11, "Gamma", 300);
    auto direct = makeRoom(12, "Bernd", 500, true);
    auto berlin = makeRoom(13, "Berlin office", 400);
    auto delta = makeRoom(14, "Delta", 600);
    join(alpha, {berta});
    join(gamma, {berta, bernd});
    join(direct, {bernd});
    join(berlin, {berta});
    join(delta, {me});

    const auto found = rooms("ber");
    // The title hit first; then each room once, through the first person
    // found in it, newest first; never a one-to-one room or through the user.
    EXPECT_EQ(titles(found.hits), (std::vector<std::string>{"Berlin office", "Berta Lang", "Berta Lang"}));
    EXPECT_EQ(found.hits[0].hitType, RoomTitleHit);
    ASSERT_EQ(found.hits.size(), 3u);
    EXPECT_EQ(found.hits[1].itemId, id(11, 1));
    EXPECT_EQ(found.hits[1].secondaryId, berta->getId());
    EXPECT_EQ(found.hits[1].hitType, RoomParticipantHit);
    EXPECT_EQ(found.hits[1].hitPositions, (std::vector<HitPositionInfo>{{0, 3}}));
    EXPECT_EQ(found.hits[1].sortKey, 300);
    EXPECT_EQ(found.hits[2].itemId, id(10, 1));

    // Title hits reaching seven times the limit leave the people alone.
    EXPECT_EQ(titles(rooms("ber", 0).hits), std::vector<std::string>{"Berlin office"});
}

TEST_F(SearchTest, RoomsContainingEveryGivenPerson)
{
    auto a = core->people->add(1, "A");
    auto b = core->people->add(2, "B");
    auto c = core->people->add(3, "C");
    join(makeRoom(1, "Only a", 100), {a});
    join(makeRoom(2, "All three", 200), {a, b, c});
    join(makeRoom(3, "Pair", 300, true), {a, b});
    join(makeRoom(4, "Both", 400), {b, a});
    makeRoom(5, "Nobody", 500);

    auto search = [&](const std::string& query, std::vector<std::string> ids) {
        std::vector<std::string> found;
        model->searchRoomsContainingContacts(
            query, 0, 0, ids, [&found](const std::vector<SearchResult>& hits, int64_t, bool) { found = titles(hits); });
        return found;
    };
    const std::string idA = a->getId().toTeliqString();
    const std::string idB = b->getId().toTeliqString();
    EXPECT_EQ(search("", {idA, idB}), (std::vector<std::string>{"Both", "All three"}));
    EXPECT_EQ(search("all", {idA, idB}), std::vector<std::string>{"All three"});
    EXPECT_EQ(search("", {}), (std::vector<std::string>{"Nobody", "Both", "All three", "Only a"}));
}

TEST_F(SearchTest, OneToOneAndRoomsWithGivenPeopleFirst)
{
    auto ann = core->people->add(1, "Ann");
    auto other = core->people->add(2, "Other");
    join(makeRoom(1, "Ann Smith", 100, true), {ann});
    join(makeRoom(2, "Ann Other", 900, true), {other});
    join(makeRoom(3, "Ann's plans", 500), {other});
    join(makeRoom(4, "Annual report", 50), {ann});

    std::vector<SearchResult> found;
    model->searchOneToOneAndRooms("ann", 0, {ann->getId().toTeliqString()},
        [&found](const std::vector<SearchResult>& hits, int64_t, bool) { found = hits; });
    EXPECT_EQ(titles(found), (std::vector<std::string>{"Ann Smith", "Annual report", "Ann's plans"}));

    model->searchOneToOneAndRooms(
        "ann", 0, {}, [&found](const std::vector<SearchResult>& hits, int64_t, bool) { found = hits; });
    EXPECT_EQ(titles(found), (std::vector<std::string>{"Ann Other", "Ann's plans", "Ann Smith", "Annual report"}));
}

TEST_F(SearchTest, MessagesThroughTheStoresFullTextSearch)
{
    // The store resolves its hits through its conversation service, which
    // knows all three rooms; the model holds two of them.
    for (int n : {1, 2, 3})
        room.core->conversationService->addRoom(id(n, 1));
    auto open = addRoom(1);
    auto archived = addRoom(2);
    archived->isArchived = true;
    model->persistMessages({
        {id(1, 1), {roomtest::message(id(1, 2), 100, "quarterly numbers"), roomtest::message(id(2, 2), 200, "lunch")}},
        {id(2, 1), {roomtest::message(id(3, 2), 300, "quarterly plan")}},
        {id(3, 1), {roomtest::message(id(4, 2), 400, "quarterly outlook")}},
    });
    room.drain();

    auto search = [&](uint32_t limit) {
        Waiter<Found> done;
        model->searchMessages("quarterly", false, 0, limit, {},
            [promise = done.promise](const std::vector<SearchResult>& hits, int64_t paging, bool complete) {
                promise->set_value({hits, paging, complete});
            });
        return done.get();
    };
    // Hits of archived rooms and of rooms not in memory are dropped, but
    // count towards the limit.
    const auto all = search(20);
    ASSERT_EQ(all.hits.size(), 1u);
    EXPECT_EQ(all.hits[0].itemId, id(1, 2));
    EXPECT_EQ(all.hits[0].secondaryId, id(1, 1));
    EXPECT_EQ(all.hits[0].hitType, MessageHit);
    EXPECT_EQ(all.hits[0].hitString, "quarterly numbers");
    EXPECT_FALSE(all.hits[0].hitPositions.empty());
    EXPECT_TRUE(all.complete);
    EXPECT_FALSE(search(3).complete);
    EXPECT_TRUE(search(4).complete);
}

} // namespace
} // namespace modeltest
