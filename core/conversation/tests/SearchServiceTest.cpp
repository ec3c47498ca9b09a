// The search service's sessions, local pages, server hand-over and merge, on
// scripted local sources and a recording adapter.
#include "core/conversation/tests/SearchTestSupport.h"

using namespace searchtest;

namespace {

transport::AdapterParticipant person(const teliq::guid& id, const std::string& name)
{
    transport::AdapterParticipant p;
    p.id = id;
    p.displayName = name;
    return p;
}

transport::AdapterActivity activity(const teliq::guid& room, int64_t published)
{
    transport::AdapterActivity a;
    a.activityId = teliq::guid::generateGuid();
    a.conversationId = room;
    a.published = published;
    a.displayName = "hello";
    return a;
}

} // namespace

TEST(SearchRecords, ModifiersOfTheWrongKindAreReportedAndStillBuilt)
{
    Assertions assertions;
    SearchModifier text(SearchModifierType::START_DATE, std::string("room"));
    SearchModifier time(SearchModifierType::SHARED_IN, int64_t{42});
    SearchModifier fine(SearchModifierType::WITH, std::string("person"));
    EXPECT_EQ(text.type, SearchModifierType::START_DATE);
    EXPECT_EQ(text.stringValue, "room");
    EXPECT_EQ(time.timeValue, 42);
    const auto seen = assertions.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first,
        "type == SearchModifierType::SHARED_IN || type == SearchModifierType::SHARED_BY || type == "
        "SearchModifierType::WITH");
    EXPECT_EQ(seen[1].first, "type == SearchModifierType::START_DATE || type == SearchModifierType::END_DATE");
}

TEST(SearchRecords, TypeTextsAndToggles)
{
    const std::vector<std::pair<int, std::string>> texts = {{0, "Contact"}, {1, "Room"}, {2, "OneToOneAndRoom"},
        {3, "Content"}, {4, "ContentWithFiles"}, {5, "Device"}, {6, "CallHistory"}, {7, "Robot"}, {8, "Contact"},
        {9, "Contact"}, {10, "Unknown"}, {11, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [value, text] : texts)
        EXPECT_EQ(SearchService::getStringType(static_cast<SearchType>(value)), text) << value;

    OfflineWorld world;
    const std::vector<std::pair<std::string, bool>> toggles = {{"1", true}, {"0", false}, {"true", true}, {"", false}};
    for (const auto& [value, expected] : toggles) {
        world.core->set("desktop-search-calling-enabled", value);
        world.core->set("desktop-search-calling-with-chat-button-enabled", value);
        world.core->set("desktop-search-topbar-textfield-enabled", value);
        EXPECT_EQ(world.service->isCallingFromSearchEnabled(), expected) << value;
        EXPECT_EQ(world.service->isSearchChatButtonEnabled(), expected) << value;
        EXPECT_EQ(world.service->isSearchTopbarTextfieldEnabled(), expected) << value;
    }
}

TEST(SearchRecords, SearchRecordDefaultsOfTheTelemetryRecord)
{
    OfflineWorld world;
    world.core->set("desktop-search-calling-enabled", "1");
    auto context = std::make_shared<model::TelemetryEventContext>();
    world.service->onCreateEvent("other_record", "", context);
    EXPECT_EQ(context->eventTree, nullptr);
    world.service->onCreateEvent("client_search_record", "", context);
    ASSERT_NE(context->eventTree, nullptr);
    EXPECT_EQ(context->eventType, "client_search_record");
    EXPECT_FALSE(context->submittable);
    const auto& fields = context->eventTree->fields();
    ASSERT_EQ(fields.size(), 15u);
    EXPECT_EQ(fields.front().first, "start_time");
    EXPECT_EQ(fields[13].first, "calling_enabled");
    EXPECT_EQ(std::get<bool>(fields[13].second), true);
    EXPECT_EQ(std::get<bool>(fields[14].second), false);
}

// What the local page turns into, by type, page size and query length.
TEST(SearchService, LocalPageHandOver)
{
    struct Case {
        const char* name;
        SearchType type;
        int found;
        uint32_t limit;
        std::string query;
        int32_t characters;
        std::string source;
        std::vector<std::pair<size_t, std::pair<bool, bool>>> deliveries; // (hits, (finished, more))
        std::vector<std::string> server; // adapter calls
        bool session;
        size_t held;
    };
    const std::vector<Case> cases = {
        {"short people page goes to the server", SearchType::Contact, 4, 6, "ABC", 3, "people", {{4, {false, false}}},
            {"contacts"}, true, 0},
        {"short query stays local", SearchType::Contact, 4, 6, "ab", 3, "people", {{4, {true, false}}}, {}, false, 0},
        {"negative count never asks the server", SearchType::Robot, 1, 6, "abcdef", -1, "robots", {{1, {true, false}}},
            {}, false, 0},
        {"rooms never ask the server", SearchType::Room, 2, 6, "abcdef", 0, "rooms", {{2, {true, false}}}, {}, false,
            0},
        {"long message page holds hits back", SearchType::Content, 10, 6, "abc", 3, "messages", {{6, {true, true}}}, {},
            true, 4},
        {"robots with people", SearchType::ContactWithRobots, 0, 6, "abc", 3, "people+robots", {{0, {false, false}}},
            {"contacts"}, true, 0},
        {"people with self", SearchType::ContactWithRobotsAndSelf, 0, 6, "abc", 3, "people+robots+self",
            {{0, {true, false}}}, {}, false, 0},
        {"devices", SearchType::Device, 1, 6, "abc", 3, "devices", {{1, {false, false}}}, {"devices"}, true, 0},
        {"call history", SearchType::CallHistory, 1, 6, "abc", 3, "calls", {{1, {true, false}}}, {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineWorld world;
        world.core->sources->script({hits(c.found), 77, true});
        Results results;
        world.service->search(c.type, "s", c.query, c.limit, true, results.callback(), {}, true, 0, c.characters);
        const auto calls = world.core->sources->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].source, c.source);
        std::string lowered = c.query;
        for (auto& ch : lowered)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(calls[0].query, lowered);
        const auto got = results.all();
        ASSERT_EQ(got.size(), c.deliveries.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].results.size(), c.deliveries[i].first);
            EXPECT_EQ(got[i].finished, c.deliveries[i].second.first);
            EXPECT_EQ(got[i].more, c.deliveries[i].second.second);
        }
        std::vector<std::string> server;
        for (const auto& call : world.adapter()->calls())
            server.push_back(call.kind);
        EXPECT_EQ(server, c.server);
        auto session = world.service->sessionSnapshot("s");
        EXPECT_EQ(session != nullptr, c.session);
        if (session) {
            EXPECT_EQ(session->notYetReturned.size(), c.held);
            EXPECT_EQ(session->startFrom, 77);
        }
    }
}

TEST(SearchService, QueryIsLowerCasedAsciiOnly)
{
    OfflineWorld world;
    Results results;
    world.service->search(SearchType::Room, "s", "ÄBC Déf", 5, true, results.callback(), {}, true, 0, 3);
    ASSERT_EQ(world.core->sources->calls().size(), 1u);
    EXPECT_EQ(world.core->sources->calls()[0].query, "Äbc déf");
}

TEST(SearchService, ShortPeoplePageAsksTheServerForTheRest)
{
    OfflineWorld world;
    world.core->sources->script({hits(4), 0, true});
    Results results;
    world.service->search(SearchType::Contact, "s", "Abc", 6, true, results.callback(), {}, true, 0, 3);
    const auto calls = world.adapter()->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].query, "abc");
    EXPECT_EQ(calls[0].limit, 100u);
    EXPECT_FALSE(calls[0].flag);

    // The reply: 100 people, 4 of them already returned and one the user.
    const auto local = results.all()[0].results;
    std::vector<transport::AdapterParticipant> found;
    for (const auto& r : local)
        found.push_back(person(r.itemId, "abc local"));
    found.push_back(person(world.self, "abc me"));
    while (found.size() < 100)
        found.push_back(person(teliq::guid::generateGuid(), "abc person " + std::to_string(found.size())));
    world.adapter()->answerPeople(found);

    ASSERT_EQ(results.count(), 2u);
    const auto server = results.all()[1];
    EXPECT_EQ(server.results.size(), 2u);
    EXPECT_TRUE(server.finished);
    EXPECT_TRUE(server.more);
    EXPECT_EQ(server.results[0].itemId, found[5].id);
    EXPECT_EQ(server.results[0].hitPositions.size(), 1u);
    auto session = world.service->sessionSnapshot("s");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->notYetReturned.size(), 93u);
    EXPECT_FALSE(session->proceedWithServerSearch);
    EXPECT_EQ(session->returnedResults.size(), 6u);

    // The held-back people come in pages of the asked size.
    Results more;
    world.service->searchMore("s", 90, true, more.callback());
    ASSERT_EQ(more.count(), 1u);
    EXPECT_EQ(more.all()[0].results.size(), 90u);
    EXPECT_TRUE(more.all()[0].more);
    world.service->searchMore("s", 90, true, more.callback());
    ASSERT_EQ(more.count(), 2u);
    EXPECT_EQ(more.all()[1].results.size(), 3u);
    EXPECT_TRUE(more.all()[1].finished);
    EXPECT_FALSE(more.all()[1].more);
}

TEST(SearchService, SearchMoreServesHeldBackHitsThenTheNextSource)
{
    struct Case {
        const char* name;
        size_t held;
        uint32_t limit;
        bool local;
        bool server;
        size_t first; // hits of the first callback (-1: no callback)
        bool finished;
        bool more;
        std::string next; // "", "local" or "server"
        uint32_t nextLimit;
        size_t heldAfter;
    };
    const std::vector<Case> cases = {
        {"held back more than asked", 10, 4, true, true, 4, true, true, "", 0, 6},
        {"fewer held back, local next", 3, 5, true, true, 3, false, true, "local", 2, 0},
        // The local page of 0 holds its 2 hits back.
        {"exactly as asked, source still asked", 5, 5, true, true, 5, false, true, "local", 0, 2},
        {"exhausted", 0, 5, false, false, 0, true, false, "", 0, 0},
        {"server only, no own callback", 0, 5, false, true, size_t(-1), false, false, "server", 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineWorld world;
        // A message search of 6 whose source found 6 + held.
        world.core->sources->script({hits(static_cast<int>(6 + c.held)), 555, !c.local});
        Results first;
        world.service->search(SearchType::Content, "s", "abc", 6, true, first.callback(), {}, true, 0, 3);
        if (!c.server) {
            // The server step already ran dry.
            Results ignored;
            world.service->processServerSideResults("s", "abc", 1, {}, {}, {}, true, ignored.callback());
        }
        auto before = world.service->sessionSnapshot("s");
        ASSERT_TRUE(before);
        ASSERT_EQ(before->notYetReturned.size(), c.held);
        EXPECT_EQ(before->proceedWithLocalSearch, c.local);
        EXPECT_EQ(before->proceedWithServerSearch, c.server);

        // A full next local page: the server is not asked after it.
        world.core->sources->script({hits(2), 600, false});
        Results more;
        world.service->searchMore("s", c.limit, true, more.callback());
        const auto got = more.all();
        if (c.first == size_t(-1)) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_GE(got.size(), 1u);
            EXPECT_EQ(got[0].results.size(), c.first);
            EXPECT_EQ(got[0].finished, c.finished);
            EXPECT_EQ(got[0].more, c.more);
            for (size_t i = 0; i < c.first; ++i)
                EXPECT_EQ(got[0].results[i].itemId, before->notYetReturned[i].itemId);
        }
        const auto sourceCalls = world.core->sources->calls();
        const auto serverCalls = world.adapter()->calls();
        if (c.next == "local") {
            ASSERT_EQ(sourceCalls.size(), 2u);
            EXPECT_EQ(sourceCalls[1].startFrom, 555);
            EXPECT_EQ(sourceCalls[1].limit, c.nextLimit);
            EXPECT_TRUE(serverCalls.empty());
        } else if (c.next == "server") {
            EXPECT_EQ(sourceCalls.size(), 1u);
            ASSERT_EQ(serverCalls.size(), 1u);
            EXPECT_EQ(serverCalls[0].kind, "messages");
            EXPECT_EQ(serverCalls[0].limit, c.nextLimit);
        } else {
            EXPECT_EQ(sourceCalls.size(), 1u);
            EXPECT_TRUE(serverCalls.empty());
        }
        auto after = world.service->sessionSnapshot("s");
        EXPECT_EQ(after->notYetReturned.size(), c.heldAfter);
    }
}

TEST(SearchService, SearchMoreWithoutSessionNeverCallsBack)
{
    OfflineWorld world;
    Results results;
    world.service->searchMore("none", 5, true, results.callback());
    world.core->sources->script({hits(8), 1, false});
    world.service->search(SearchType::Content, "s", "abc", 6, true, results.callback(), {}, true, 0, 3);
    world.service->closeSearchSession("s");
    world.service->searchMore("s", 5, true, results.callback());
    EXPECT_EQ(results.count(), 1u);
}

// The callback is called without the service's lock: it may call the service.
TEST(SearchService, CallbacksMayCallTheServiceAgain)
{
    OfflineWorld world;
    world.core->sources->script({hits(10), 1, true});
    Results results;
    world.service->search(SearchType::Content, "s", "abc", 4, true, results.callback(), {}, true, 0, 3);
    std::atomic<int> nested{0};
    world.service->searchMore("s", 2, true, [&](std::string id, std::vector<SearchResult>, bool, bool) {
        ++nested;
        world.service->searchMore(id, 2, true, [&](std::string, std::vector<SearchResult>, bool, bool) { ++nested; });
        world.service->closeSearchSession(id);
    });
    EXPECT_EQ(nested.load(), 2);
    EXPECT_EQ(world.service->sessionSnapshot("s"), nullptr);
}

TEST(SearchService, ARestartDropsTheEarlierQuerysHits)
{
    OfflineWorld world;
    world.core->sources->script({hits(10), 1, false});
    Results results;
    world.service->search(SearchType::Content, "s", "abc", 4, true, results.callback(), {}, true, 0, 3);
    ASSERT_EQ(results.count(), 1u);

    // A report for the old text after the restart: no callback, no change.
    Sources::Report stale;
    world.core->sources->script({hits(2), 2, true});
    world.service->search(SearchType::Content, "s", "abcd", 4, true, results.callback(), {}, true, 0, 3);
    ASSERT_EQ(results.count(), 2u);
    auto session = world.service->sessionSnapshot("s");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->searchString, "abcd");
    EXPECT_EQ(world.core->sources->calls()[1].startFrom, 0);
    Results late;
    world.service->processServerSideResults(
        "s", "abc", 4, {}, {activity(teliq::guid::generateGuid(), 1)}, {}, true, late.callback());
    EXPECT_EQ(late.count(), 0u);
}

TEST(SearchService, AReusedIdPagesWithItsNewType)
{
    OfflineWorld world;
    world.core->sources->script({hits(10), 1, false});
    Results results;
    world.service->search(SearchType::Content, "s", "abc", 4, true, results.callback(), {}, true, 0, 3);
    world.core->sources->script({hits(10), 1, false});
    world.service->search(SearchType::Room, "s", "abc", 4, true, results.callback(), {}, true, 0, 3);
    EXPECT_EQ(world.service->sessionSnapshot("s")->type, SearchType::Room);
    world.service->searchMore("s", 10, true, results.callback());
    const auto calls = world.core->sources->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].source, "rooms");
}

TEST(SearchService, TypesWithoutServerSearchAnswerAFinishedEmptyPage)
{
    for (auto type : {SearchType::CallHistory, SearchType::Room, SearchType::OneToOneAndRoom,
             SearchType::ContactWithRobotsAndSelf}) {
        SCOPED_TRACE(SearchService::getStringType(type));
        OfflineWorld world;
        world.core->sources->script({hits(5), 1, true});
        Results results;
        world.service->search(type, "s", "abc", 5, true, results.callback(), {}, true, 0, 3);
        ASSERT_EQ(results.count(), 1u);
        // Held back nothing, the local source is done: the server step answers.
        world.service->searchMore("s", 5, true, results.callback());
        ASSERT_EQ(results.count(), 2u);
        EXPECT_TRUE(results.all()[1].results.empty());
        EXPECT_TRUE(results.all()[1].finished);
        EXPECT_FALSE(results.all()[1].more);
        EXPECT_FALSE(world.service->sessionSnapshot("s")->proceedWithServerSearch);
        // The session is exhausted: one more searchMore ends it at once.
        world.service->searchMore("s", 5, true, results.callback());
        ASSERT_EQ(results.count(), 3u);
        EXPECT_TRUE(results.all()[2].finished);
        EXPECT_TRUE(world.adapter()->calls().empty());
    }
}

TEST(SearchService, UnknownTypesAreIgnored)
{
    OfflineWorld world;
    Results results;
    world.service->search(static_cast<SearchType>(12), "s", "abc", 5, true, results.callback(), {}, true, 0, 3);
    world.service->search(SearchType::Unknown, "s", "abc", 5, true, results.callback(), {}, true, 0, 3);
    EXPECT_EQ(results.count(), 0u);
    EXPECT_TRUE(world.core->sources->calls().empty());
}

TEST(SearchService, ModifiersChooseTheSource)
{
    OfflineWorld world;
    Results results;
    const std::vector<SearchModifier> modifiers = {SearchModifier(SearchModifierType::SHARED_IN, std::string("r1")),
        SearchModifier(SearchModifierType::WITH, std::string("p1")),
        SearchModifier(SearchModifierType::SHARED_BY, std::string("p2")),
        SearchModifier(SearchModifierType::SHARED_IN, std::string("r2"))};
    world.service->search(SearchType::Room, "a", "x", 5, true, results.callback(), modifiers, true, 0, 3);
    world.service->search(SearchType::OneToOneAndRoom, "b", "x", 5, true, results.callback(), modifiers, true, 0, 3);
    world.service->search(
        SearchType::ContactWithRobotsAndSelf, "c", "x", 5, true, results.callback(), modifiers, true, 0, 3);
    world.service->search(SearchType::ContentWithFiles, "d", "x", 5, true, results.callback(), modifiers, true, 0, 3);
    const auto calls = world.core->sources->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].source, "roomsWith");
    EXPECT_EQ(calls[0].ids, std::vector<std::string>({"p1"}));
    EXPECT_EQ(calls[1].source, "roomsAndOneToOne");
    EXPECT_EQ(calls[1].ids, std::vector<std::string>({"p2"}));
    EXPECT_EQ(calls[2].source, "peopleInRooms");
    EXPECT_EQ(calls[2].ids, std::vector<std::string>({"r1", "r2"}));
    EXPECT_EQ(calls[3].source, "files");
    EXPECT_EQ(calls[3].ids.size(), 4u);
    // The people of given rooms come back once, without a session.
    ASSERT_EQ(results.count(), 4u);
    EXPECT_EQ(results.all()[2].searchId, "");
    EXPECT_EQ(world.service->sessionSnapshot("c"), nullptr);
}

TEST(SearchService, PeopleOfARoomAreSortedByName)
{
    OfflineWorld world;
    const std::vector<std::string> names = {"annabel", "Bob", "Anna", "anna", "", "Zed"};
    std::vector<SearchResult> found;
    for (const auto& name : names) {
        const auto id = teliq::guid::generateGuid();
        world.core->people->getContact(id, false)->setDisplayName(name);
        found.push_back(hit(id));
    }
    world.core->sources->script({found, 0, true});
    Results results;
    world.service->searchContactInConversation("room", "ANN", 10, true, results.callback());
    ASSERT_EQ(results.count(), 1u);
    const auto got = results.all()[0];
    EXPECT_EQ(got.searchId, "");
    EXPECT_TRUE(got.finished);
    EXPECT_FALSE(got.more);
    std::vector<std::string> sorted;
    for (const auto& r : got.results)
        sorted.push_back(world.core->people->getContact(r.itemId, false)->getDisplayName());
    ASSERT_EQ(sorted.size(), 6u);
    EXPECT_EQ(sorted[0], "");
    // Names that differ only in ASCII case compare equal.
    EXPECT_TRUE(sorted[1] == "Anna" || sorted[1] == "anna") << sorted[1];
    EXPECT_TRUE(sorted[2] == "Anna" || sorted[2] == "anna") << sorted[2];
    EXPECT_EQ(sorted[3], "annabel");
    EXPECT_EQ(sorted[4], "Bob");
    EXPECT_EQ(sorted[5], "Zed");
    EXPECT_EQ(world.core->sources->calls()[0].query, "ann");
}

TEST(SearchService, MergeOfServerReplies)
{
    OfflineWorld world;
    const auto room = teliq::guid::generateGuid();

    // Files: a full page keeps the server going; startFrom is the oldest time of all.
    Results files;
    world.service->searchServerForFiles("f", 3, files.callback(), {});
    ASSERT_EQ(world.adapter()->calls().size(), 1u);
    EXPECT_EQ(world.adapter()->calls()[0].kind, "messages");
    EXPECT_TRUE(world.adapter()->calls()[0].flag);
    std::vector<transport::AdapterActivity> page = {activity(room, 300), activity(room, 100), activity(room, 200)};
    world.service->processServerSideResults("f", "", 3, {}, page, {}, true, files.callback());
    auto session = world.service->sessionSnapshot("f");
    EXPECT_TRUE(session->proceedWithServerSearch);
    EXPECT_EQ(session->startFrom, 100);
    ASSERT_EQ(files.count(), 1u);
    EXPECT_EQ(files.all()[0].results.size(), 3u);
    EXPECT_EQ(files.all()[0].results[0].hitType, FileHit);
    EXPECT_EQ(files.all()[0].results[0].secondaryId, room);
    EXPECT_FALSE(files.all()[0].more);

    // Held back when not returning; an empty reply ends the server search.
    Results quiet;
    world.service->processServerSideResults(
        "f", "", 10, {}, {activity(room, 50), activity(room, 40)}, {}, false, quiet.callback());
    ASSERT_EQ(quiet.count(), 1u);
    EXPECT_TRUE(quiet.all()[0].results.empty());
    EXPECT_TRUE(quiet.all()[0].more);
    EXPECT_EQ(world.service->sessionSnapshot("f")->notYetReturned.size(), 2u);
    EXPECT_FALSE(world.service->sessionSnapshot("f")->proceedWithServerSearch);
    world.service->processServerSideResults("f", "", 10, {}, {}, {}, false, quiet.callback());
    EXPECT_FALSE(quiet.all()[1].more);
    EXPECT_EQ(world.service->sessionSnapshot("f")->startFrom, 0);

    // Limit 0 holds every new hit back and keeps the server going.
    world.service->processServerSideResults("f", "", 0, {}, {activity(room, 7)}, {}, true, quiet.callback());
    EXPECT_TRUE(quiet.all()[2].results.empty());
    EXPECT_TRUE(quiet.all()[2].more);
    EXPECT_TRUE(world.service->sessionSnapshot("f")->proceedWithServerSearch);

    // Devices: fewer than the limit are all returned; returnedResults keeps its size.
    const size_t returnedBefore = world.service->sessionSnapshot("f")->returnedResults.size();
    Results devices;
    world.service->processServerSideResults("f", "", 10, {}, {},
        {transport::AdapterAuxiliaryDevice{
            teliq::guid::generateGuid(), {}, "room", "", "Desk", "", "", "", false, false, false}},
        true, devices.callback());
    EXPECT_EQ(devices.all()[0].results[0].hitType, DeviceHit);
    EXPECT_EQ(world.service->sessionSnapshot("f")->returnedResults.size(), returnedBefore);

    // A closed session: no callback.
    world.service->closeSearchSession("f");
    Results closed;
    world.service->processServerSideResults("f", "", 10, {}, page, {}, true, closed.callback());
    EXPECT_EQ(closed.count(), 0u);
}

TEST(SearchService, SearchKeyFailureAnswersAFinishedPage)
{
    // No key service: the key cannot be made, and the search says so.
    OfflineWorld world(false);
    Results results;
    world.service->searchServerForFiles("f", 5, results.callback(), {});
    ASSERT_EQ(results.count(), 1u);
    EXPECT_TRUE(results.all()[0].finished);
    EXPECT_FALSE(results.all()[0].more);
    EXPECT_TRUE(world.adapter()->calls().empty());
}

TEST(SearchService, TheSearchKeyIsMadeOnceAndKept)
{
    OfflineWorld world;
    ASSERT_EQ(world.keys->made.load(), 1);
    const auto writes = world.core->settingWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key, "SearchEncryptionKeyUrl");
    EXPECT_EQ(writes[0].value, "kms://memory/keys/1");
    EXPECT_TRUE(writes[0].survive);
    EXPECT_EQ(writes[0].type, LocalSetting);
    // The next login fetches the stored key instead of making one.
    world.service->onLoginComplete();
    EXPECT_EQ(world.keys->made.load(), 1);
    EXPECT_EQ(world.service->searchKey()->mKeyUri, "kms://memory/keys/1");
}
