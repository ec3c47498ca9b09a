// The search service against the stand-in: the bodies of its directory and
// message searches, the search key at the key service, the deferred server
// search of a typing burst, and held-back server pages.
#include "core/conversation/tests/SearchTestSupport.h"

#include "core/runtime/TimeUtils.h"

using namespace searchtest;

namespace {

std::string text(const web::json::value& body, const char* key)
{
    return body.has_field(key) && body.at(key).is_string() ? body.at(key).as_string() : std::string("<absent>");
}

web::json::value entry(const std::string& type, const std::string& machineType, const std::string& name)
{
    auto e = web::json::value::object();
    e["id"] = web::json::value::string(teliq::guid::generateGuid().toTeliqString());
    e["type"] = web::json::value::string(type);
    e["machineType"] = web::json::value::string(machineType);
    e["name"] = web::json::value::string(name);
    return e;
}

// The same keys with the same values, in any order.
void expectSameObject(const web::json::value& sent, const web::json::value& expected)
{
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent.size(), expected.size()) << sent.serialize();
    for (const auto& [key, value] : expected.as_object()) {
        ASSERT_TRUE(sent.has_field(key)) << key;
        EXPECT_EQ(sent.at(key).serialize(), value.serialize()) << key;
    }
}

} // namespace

TEST(SearchStandIn, DirectoryBodies)
{
    SearchWorld world;
    auto user = web::json::value::object();
    user["email"] = web::json::value::string("abc.person@localcloud.invalid");
    user["name"] = web::json::value::string("Abc Person");
    const auto made = world.session.cloud.admin("POST", "/admin/users", user);
    auto entries = web::json::value::object();
    entries["entries"] = web::json::value::array({entry("MACHINE", "ROBOT", "Abc Robot"),
        entry("MACHINE", "ROOM_DEVICE", "Abc Room"), entry("MACHINE", "ROOM_DEVICE", "Abc Desk")});
    world.session.cloud.admin("POST", "/admin/search/directory", entries);

    struct Case {
        SearchType type;
        const char* body;
        size_t hits;
    };
    const std::vector<Case> cases = {
        {SearchType::Contact,
            R"({"queryString":"abc","limit":120,"includeRooms":false,"includePeople":true,"includeRobots":false,"searchEmailField":true})",
            1},
        {SearchType::ContactWithRobots,
            R"({"queryString":"abc","limit":120,"includeRooms":false,"includePeople":true,"includeRobots":true,"searchEmailField":true})",
            2},
        {SearchType::Robot,
            R"({"queryString":"abc","limit":120,"includeRooms":false,"includePeople":false,"includeRobots":true,"searchEmailField":false})",
            1},
        {SearchType::Device,
            R"({"queryString":"abc","limit":20,"includeRooms":true,"includePeople":false,"includeMyBots":false,"searchEmailField":false})",
            2},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(SearchService::getStringType(c.type));
        Results results;
        world.service->search(c.type, "d", "ABC", 6, true, results.callback(), {}, true, 0, 3);
        ASSERT_TRUE(results.waitCount(2));
        const auto server = results.all()[1];
        EXPECT_EQ(server.results.size(), c.hits);
        EXPECT_TRUE(server.finished);
        EXPECT_FALSE(server.more);
        const auto bodies = world.bodies("directory");
        ASSERT_EQ(bodies.size(), ++sent);
        expectSameObject(bodies.back(), web::json::value::parse(c.body));
        world.service->closeSearchSession("d");
    }
    // The person met in the directory is made known to the contact service.
    const auto learned = world.core->people->learnedIds();
    EXPECT_NE(std::find(learned.begin(), learned.end(), teliq::guid(made.at("id").as_string())), learned.end());
    // The devices go to the paired device service.
    ASSERT_EQ(world.core->devices->updateCalls().size(), 1u);
    EXPECT_EQ(world.core->devices->updateCalls()[0].size(), 2u);
    // Each reply is reported.
    int directoryEvents = 0;
    for (const auto& event : world.core->telemetry->events())
        directoryEvents += event.type == "client_search_directory";
    EXPECT_EQ(directoryEvents, 4);
}

// A people search without robots keeps people only, whatever the server sends.
TEST(SearchStandIn, PeopleSearchWithoutRobotsDropsMachines)
{
    SearchWorld world;
    auto person = web::json::value::object();
    person["id"] = web::json::value::string(teliq::guid::generateGuid().toTeliqString());
    person["displayName"] = web::json::value::string("Abc Person");
    person["type"] = web::json::value::string("PERSON");
    const auto reply
        = web::json::value::array({person, entry("MACHINE", "ROBOT", "Abc Robot"), entry("MACHINE", "BOT", "Abc Bot")});
    const std::vector<std::pair<SearchType, size_t>> cases
        = {{SearchType::Contact, 1}, {SearchType::ContactWithRobots, 3}};
    for (const auto& [type, expected] : cases) {
        auto rule = web::json::value::object();
        rule["path"] = web::json::value::string("/nabrel/api/v1/directory");
        rule["json"] = reply;
        world.session.cloud.addFailure(rule);
        Results results;
        world.service->search(type, "p", "abc", 10, true, results.callback(), {}, true, 0, 3);
        ASSERT_TRUE(results.waitCount(2));
        EXPECT_EQ(results.all()[1].results.size(), expected) << SearchService::getStringType(type);
        world.service->closeSearchSession("p");
    }
}

TEST(SearchStandIn, MessageSearchBodiesAndPages)
{
    SearchWorld world;
    auto [rooms, peer] = world.session.seed(1, 0);
    const auto room = rooms.front();
    world.core->rooms->addRoom(room);
    for (const char* words : {"abc one", "abc two", "abc three"}) {
        auto body = web::json::value::object();
        body["text"] = web::json::value::string(words);
        world.session.act(peer, "post", room, body);
    }

    Results results;
    world.service->search(SearchType::Content, "m", "ABC", 1, true, results.callback(), {}, true, 0, 3);
    ASSERT_TRUE(results.waitCount(2));
    auto bodies = world.bodies("search");
    ASSERT_EQ(bodies.size(), 1u);
    const auto& first = bodies[0];
    EXPECT_EQ(text(first, "limit"), "21");
    const auto query = text(first, "query");
    EXPECT_EQ(std::count(query.begin(), query.end(), '.'), 4) << "the query leaves as a JWE";
    EXPECT_EQ(query.find("abc"), std::string::npos);
    EXPECT_EQ(text(first, "searchEncryptionKeyUrl"), world.core->getValue("SearchEncryptionKeyUrl", nullptr));
    EXPECT_EQ(text(first, "searchEncryptionKeyUrl"), world.service->searchKey()->mKeyUri);
    EXPECT_FALSE(first.has_field("types"));
    EXPECT_FALSE(first.has_field("endDate"));

    // Three hits for a page of one: one now, two held back.
    auto server = results.all()[1];
    ASSERT_EQ(server.results.size(), 1u);
    EXPECT_EQ(server.results[0].hitType, MessageHit);
    EXPECT_EQ(server.results[0].secondaryId, room);
    EXPECT_TRUE(server.more);
    EXPECT_EQ(world.core->rooms->addedCount(), 3);
    EXPECT_EQ(world.core->rooms->decryptedCount(), 3);
    const auto session = world.service->sessionSnapshot("m");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->notYetReturned.size(), 2u);
    EXPECT_TRUE(session->proceedWithServerSearch);
    ASSERT_NE(session->startFrom, 0);

    // The held-back page, then the next server page below the oldest hit.
    Results more;
    world.service->searchMore("m", 2, true, more.callback());
    ASSERT_TRUE(more.waitCount(2));
    EXPECT_EQ(more.all()[0].results.size(), 2u);
    EXPECT_FALSE(more.all()[0].finished);
    EXPECT_TRUE(more.all()[1].results.empty());
    EXPECT_TRUE(more.all()[1].finished);
    EXPECT_FALSE(more.all()[1].more);
    bodies = world.bodies("search");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(text(bodies[1], "endDate"), TimeUtils::fromUnixEpochToZulu(session->startFrom));
    EXPECT_EQ(text(bodies[1], "limit"), "20");
    // The hits already in the room made no new messages.
    EXPECT_EQ(world.core->rooms->addedCount(), 3);

    // Files: no query, the limit alone, the content type.
    Results files;
    world.service->searchServerForFiles("f", 5, files.callback(), {});
    ASSERT_TRUE(files.waitCount(1));
    bodies = world.bodies("search");
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(text(bodies[2], "limit"), "5");
    EXPECT_FALSE(bodies[2].has_field("query"));
    EXPECT_EQ(bodies[2].at("types"), web::json::value::parse(R"(["content"])"));

    int contentEvents = 0;
    for (const auto& event : world.core->telemetry->events())
        contentEvents += event.type == "client_search_content";
    EXPECT_EQ(contentEvents, 3);
}

TEST(SearchStandIn, MessageHitsOfUnknownRoomsAreDropped)
{
    SearchWorld world;
    auto [rooms, peer] = world.session.seed(1, 0);
    auto body = web::json::value::object();
    body["text"] = web::json::value::string("abc hidden");
    world.session.act(peer, "post", rooms.front(), body);
    Results results;
    world.service->search(SearchType::Content, "m", "abc", 5, true, results.callback(), {}, true, 0, 3);
    ASSERT_TRUE(results.waitCount(2));
    EXPECT_TRUE(results.all()[1].results.empty());
    EXPECT_EQ(world.core->rooms->addedCount(), 0);
}

TEST(SearchStandIn, AQueryThatCannotBeEncryptedIsNotSent)
{
    SearchWorld world;
    world.keys->failEncryption = true;
    Results results;
    world.service->search(SearchType::Content, "m", "secret words", 5, true, results.callback(), {}, true, 0, 3);
    ASSERT_TRUE(results.waitCount(2));
    EXPECT_TRUE(results.all()[1].results.empty());
    EXPECT_TRUE(results.all()[1].finished);
    EXPECT_TRUE(world.bodies("search").empty());
    for (const auto& request : world.session.cloud.requests())
        EXPECT_EQ(request.body.find("secret words"), std::string::npos) << request.path;
}

TEST(SearchStandIn, TheSearchKeyIsCreatedOnceAndKept)
{
    SearchWorld world;
    EXPECT_EQ(world.keys->created.load(), 1);
    EXPECT_EQ(world.keys->fetched.load(), 0);
    const auto url = world.core->getValue("SearchEncryptionKeyUrl", nullptr);
    ASSERT_FALSE(url.empty());
    const auto writes = world.core->settingWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].survive);
    EXPECT_EQ(writes[0].type, LocalSetting);

    // The next login (a new service, as after a restart) fetches that key.
    auto again = world.makeService();
    again->onLoginComplete();
    ASSERT_TRUE(world.keys->waitAnswers(2));
    EXPECT_EQ(world.keys->created.load(), 1);
    EXPECT_EQ(world.keys->fetched.load(), 1);
    ASSERT_NE(again->searchKey(), nullptr);
    EXPECT_EQ(again->searchKey()->mKeyUri, url);

    // A stored key the key service does not know is replaced by a new one.
    world.core->set("SearchEncryptionKeyUrl", url + "0");
    auto third = world.makeService();
    third->onLoginComplete();
    ASSERT_TRUE(world.keys->waitAnswers(4));
    EXPECT_EQ(world.keys->created.load(), 2);
    EXPECT_NE(world.core->getValue("SearchEncryptionKeyUrl", nullptr), url + "0");
}

// Of a burst of keystrokes only the last text reaches the server, after the
// server search delay, which waits on a timer.
TEST(SearchStandIn, TypingBurst)
{
    SearchWorld world;
    Results results;
    for (const char* typed : {"ab", "abc", "abcd", "abc", "abcde"})
        world.service->search(SearchType::Contact, "t", typed, 6, true, results.callback(), {}, true, 300, 3);
    // One live timer of the server search delay; nothing sent yet.
    EXPECT_EQ(world.core->timers->delays(), std::vector<uint64_t>({300}));
    EXPECT_EQ(world.service->serverSearchDelay(), 300);
    EXPECT_TRUE(world.bodies("directory").empty());
    ASSERT_EQ(results.count(), 5u);

    ASSERT_EQ(world.core->timers->fire(300), 1u);
    ASSERT_TRUE(results.waitCount(6));
    const auto bodies = world.bodies("directory");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(text(bodies[0], "queryString"), "abcde");
    EXPECT_EQ(results.all()[5].searchId, "t");

    // Closed during the wait: the timer goes and nothing is sent.
    world.service->search(SearchType::Contact, "t", "abcdef", 6, true, results.callback(), {}, true, 300, 3);
    world.service->closeSearchSession("t");
    EXPECT_TRUE(world.core->timers->delays().empty());
}
