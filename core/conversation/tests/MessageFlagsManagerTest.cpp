// Message flags against the local stand-in with the real key service, the
// real adapter and the conversation model on a keyed store: the user's toggle
// (shown at once, undone when refused), an unflag raced against its flag
// request, flags pushed from elsewhere, room removal, and the full sync in
// batches with its reconciliation.
#include "core/conversation/tests/SettingsWorld.h"

using namespace settingstest;

namespace {

const std::string kFlags = "/user/api/v1/apps/flags";

struct MessageFlags : ::testing::Test {
    Session session;
    std::unique_ptr<SettingsWorld> world;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<SettingsWorld>(session);
        const auto seeded = session.seed(1, 0);
        roomId = seeded.first.front();
        peer = seeded.second;
        room = world->addServerRoom(roomId);
    }
    void TearDown() override { world.reset(); }

    MessageFlagsManager& flags() { return *world->flags; }

    // A message of the peer in the room, on the server and in the model.
    std::shared_ptr<model::Message> message(const std::string& text = "flag me")
    {
        return world->addMessage(room, world->post(peer, roomId, text));
    }
    std::vector<localcloud::RecordedRequest> requests(const std::string& method, const std::string& suffix = {})
    {
        std::vector<localcloud::RecordedRequest> out;
        for (auto& request : session.cloud.requests(kFlags + suffix))
            if (request.method == method)
                out.push_back(std::move(request));
        return out;
    }
    // The server's flags of the user: flag id to flagged activity id.
    std::map<teliq::guid, teliq::guid> serverFlags()
    {
        mgrtest::Calls<std::vector<transport::AdapterFlag>> answers;
        session.adapter->getFlags(
            "0", [&](const std::vector<transport::AdapterFlag>& found, transport::FlagError) { answers.add(found); });
        std::map<teliq::guid, teliq::guid> out;
        if (!answers.wait()) {
            ADD_FAILURE() << "the flags were not listed";
            return out;
        }
        const auto lists = answers.values();
        for (const auto& flag : lists.front())
            out[flag.flagId] = flag.activity.activityId;
        return out;
    }
    bool waitFor(const std::function<bool()>& condition) { return world->waitFor(condition); }
    std::shared_ptr<model::MessageFlag> flagOf(const std::shared_ptr<model::Message>& m)
    {
        return flags().getMessageFlag(roomId, m->messageId);
    }
    // Flags the room's first posts as another device of the user did, unheard
    // of here: (flag id, activity id) pairs, oldest first.
    std::vector<std::pair<teliq::guid, teliq::guid>> flaggedElsewhereEarlier(const teliq::guid& room, int limit)
    {
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(session.self.toTeliqString());
        body["room"] = web::json::value::string(room.toTeliqString());
        body["limit"] = web::json::value::number(limit);
        std::vector<std::pair<teliq::guid, teliq::guid>> out;
        const auto answer = session.cloud.admin("POST", "/admin/flags", body);
        for (const auto& flag : answer.at("flags").as_array())
            out.emplace_back(teliq::guid(flag.at("id").as_string()), teliq::guid(flag.at("activity").as_string()));
        return out;
    }
    // The flagged-activity batches the client fetched, in order: their sizes.
    std::vector<size_t> bulkBatches()
    {
        std::vector<size_t> out;
        for (const auto& request : session.sent("POST", "bulk_activities_fetch"))
            out.push_back(web::json::value::parse(request.body).at("activityUrls").as_array().size());
        return out;
    }
    // Flags the message as the user would elsewhere; the server's flag id.
    teliq::guid flagElsewhere(const teliq::guid& activity)
    {
        auto body = web::json::value::object();
        body["activity"] = web::json::value::string(activity.toTeliqString());
        return teliq::guid(session.act(session.self, "flag", roomId, body).at("id").as_string());
    }
};

} // namespace

TEST_F(MessageFlags, AToggleShowsAtOnceTakesTheServersIdAndASecondToggleUnflags)
{
    const auto m = message();
    flags().toggleMessageFlag(roomId, m->messageId);
    EXPECT_TRUE(m->isFlagged);
    auto flag = flagOf(m);
    ASSERT_TRUE(flag);
    EXPECT_EQ(world->recorder->count("flagsAdded"), 1);

    // The server's answer may already have swapped the id by now, so the
    // provisional id is read from the swap's report.
    ASSERT_TRUE(world->flagIds->signal.waitFor([&] { return !world->flagIds->changes().empty(); }));
    const auto [swapped, provisional] = world->flagIds->changes().front();
    EXPECT_FALSE(flag->pendingAdd);
    const auto server = serverFlags();
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(flag->getFlagId(), server.begin()->first);
    EXPECT_EQ(swapped, flag->getFlagId());
    EXPECT_NE(flag->getFlagId(), provisional);
    EXPECT_EQ(server.begin()->second, m->messageId);

    flags().toggleMessageFlag(roomId, m->messageId);
    // Told at once, and again once the server removed it.
    EXPECT_GE(world->recorder->count("flagsRemoved"), 1);
    ASSERT_TRUE(waitFor([&] { return !flagOf(m); }));
    EXPECT_FALSE(m->isFlagged);
    EXPECT_TRUE(serverFlags().empty());
    const auto deletes = requests("DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].path.find(server.begin()->first.toTeliqString()), std::string::npos);

    const auto records = session.managerCore->telemetry->records("toggleMessageFlag_record");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].submitted);
    EXPECT_TRUE(records[0].success);
    EXPECT_EQ(records[0].fields.at("request_type"), "unflag");
    EXPECT_EQ(records[0].fields.at("conv_type"), "Group");
}

TEST_F(MessageFlags, AnUnflagWhileTheFlagRequestIsOutWaitsForTheServersId)
{
    const auto m = message();
    session.fail(R"({"method": "POST", "path": ")" + kFlags + R"(", "delay_ms": 1500})");
    flags().toggleMessageFlag(roomId, m->messageId);
    flags().toggleMessageFlag(roomId, m->messageId);
    EXPECT_FALSE(m->isFlagged);
    // Nothing can be removed by an id the server never gave.
    EXPECT_TRUE(requests("DELETE").empty());
    EXPECT_EQ(world->recorder->count("flagsRemoved"), 1);
    // A third toggle while both are pending is ignored.
    flags().toggleMessageFlag(roomId, m->messageId);
    EXPECT_FALSE(m->isFlagged);

    ASSERT_TRUE(waitFor([&] { return !flagOf(m); }));
    EXPECT_EQ(requests("DELETE").size(), 1u);
    EXPECT_TRUE(serverFlags().empty());
    EXPECT_EQ(requests("POST").size(), 1u);
    EXPECT_FALSE(m->isFlagged);
    EXPECT_EQ(world->recorder->count("error"), 0);
}

TEST_F(MessageFlags, ARefusedFlagIsUndoneWithItsError)
{
    struct Case {
        int status;
        int error;
    };
    for (const auto& c : {Case{400, 6}, Case{500, 7}}) {
        SCOPED_TRACE(c.status);
        const auto m = message();
        world->recorder->clear();
        session.fail(R"({"method": "POST", "path": ")" + kFlags + R"(", "status": )" + std::to_string(c.status) + "}");
        flags().toggleMessageFlag(roomId, m->messageId);
        ASSERT_TRUE(world->recorder->waitFor("flagsRemoved"));
        // Shown at once, taken back when refused.
        const auto calls = world->recorder->calls();
        const auto first = [&](const std::string& prefix) {
            return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
                return c.rfind(prefix, 0) == 0;
            }) - calls.begin();
        };
        EXPECT_LT(first("flagsAdded"), first("flagsRemoved"));
        EXPECT_FALSE(m->isFlagged);
        EXPECT_FALSE(flagOf(m));
        EXPECT_EQ(world->recorder->count("error " + roomId.toTeliqString() + " " + m->messageId.toTeliqString() + " "
                      + std::to_string(c.error)),
            1);
        auto telemetry = session.managerCore->telemetry;
        EXPECT_TRUE(telemetry->signal.waitFor([&] {
            for (const auto& record : telemetry->records("toggleMessageFlag_record"))
                if (record.id == m->messageId.toTeliqString() && record.submitted && !record.success)
                    return true;
            return false;
        }));
    }
}

TEST_F(MessageFlags, AFailedUnflagMarksTheMessageAgain)
{
    const auto m = message();
    flags().toggleMessageFlag(roomId, m->messageId);
    auto flag = flagOf(m);
    ASSERT_TRUE(world->flagIds->signal.waitFor([&] { return !world->flagIds->changes().empty(); }));
    world->recorder->clear();
    session.fail(R"({"method": "DELETE", "path_prefix": ")" + kFlags + R"(/", "status": 500})");
    flags().toggleMessageFlag(roomId, m->messageId);
    // Removed at once, back when the server refused.
    ASSERT_TRUE(world->recorder->waitFor("flagsAdded"));
    EXPECT_EQ(world->recorder->calls().front().rfind("messagesChanged", 0), 0u);
    EXPECT_EQ(world->recorder->count("flagsRemoved"), 1);
    EXPECT_TRUE(m->isFlagged);
    EXPECT_FALSE(flag->pendingRemove);
    EXPECT_EQ(flagOf(m), flag);
    EXPECT_EQ(world->recorder->count("error " + roomId.toTeliqString() + " " + m->messageId.toTeliqString() + " 7"), 1);
    EXPECT_EQ(serverFlags().size(), 1u);
}

TEST_F(MessageFlags, PushedFlagsAreApplied)
{
    const auto m = message();
    const auto flagId = flagElsewhere(m->messageId);
    ASSERT_TRUE(waitFor([&] { return flagOf(m) != nullptr; }));
    EXPECT_EQ(flagOf(m)->getFlagId(), flagId);
    EXPECT_TRUE(m->isFlagged);

    auto body = web::json::value::object();
    body["flag"] = web::json::value::string(flagId.toTeliqString());
    session.act(session.self, "unflag", roomId, body);
    ASSERT_TRUE(waitFor([&] { return flagOf(m) == nullptr; }));
    EXPECT_FALSE(m->isFlagged);
}

TEST_F(MessageFlags, RemovingARoomRemovesItsFlagsAndTellsListenersOnce)
{
    const auto first = message("one");
    const auto second = message("two");
    const auto other = world->addServerRoom(session.seed(1, 0).first.front());
    auto third = world->addMessage(other, world->post(peer, other->getConversationId(), "three"));
    flags().addMessageFlags(
        {std::make_shared<model::MessageFlag>(teliq::guid::generateGuid(), first->messageId, roomId, 1),
            std::make_shared<model::MessageFlag>(teliq::guid::generateGuid(), second->messageId, roomId, 2),
            std::make_shared<model::MessageFlag>(
                teliq::guid::generateGuid(), third->messageId, other->getConversationId(), 3)},
        true);
    world->recorder->clear();
    flags().handleConversationsRemoval({roomId});
    EXPECT_EQ(world->recorder->count("flagsRemoved"), 1);
    ASSERT_EQ(flags().getMessageFlags().size(), 1u);
    EXPECT_EQ(flags().getMessageFlags().front()->messageId, third->messageId);
}

TEST_F(MessageFlags, TheFlagsSettingReadsAsABoolean)
{
    struct Case {
        const char* value;
        bool available;
    };
    for (const auto& c : {Case{"true", true}, Case{"1", true}, Case{"false", false}, Case{"", false}}) {
        session.core->setSetting("desktop-flags", c.value);
        EXPECT_EQ(flags().isFlagsAvailable(), c.available) << c.value;
    }
}

TEST_F(MessageFlags, FourHundredFiftyFlagsAreFetchedInBatchesOf200_200And50)
{
    const auto big = session.seed(1, 450).first.front();
    auto bigRoom = world->addServerRoom(big);
    const auto made = flaggedElsewhereEarlier(big, 450);
    ASSERT_EQ(made.size(), 450u);

    // Hundreds of messages are added, stored and decrypted: a longer bound for slow (sanitised) builds.
    const auto longWait = std::chrono::seconds(90);
    flags().syncFlags();
    ASSERT_TRUE(world->waitFor([&] { return flags().getMessageFlags().size() == 450; }, longWait));
    EXPECT_EQ(bulkBatches(), (std::vector<size_t>{200, 200, 50}));
    for (const auto& [flagId, activityId] : made) {
        auto flag = flags().getMessageFlag(flagId);
        ASSERT_TRUE(flag);
        EXPECT_EQ(flag->messageId, activityId);
        auto m = bigRoom->getMessage(activityId);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->isFlagged);
    }
    const auto events = session.managerCore->telemetry->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "Flags");
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].first, "flagsBatchExceeded");
    EXPECT_EQ(mgrtest::Telemetry::text(events[0].fields[0].second), "450");
    EXPECT_TRUE(session.logs.capture->waitFor("Number of flags requested: 450- Requesting in batches of 200"));
    EXPECT_EQ(session.logs.capture->count("Number of flags requested:"), 1);

    // A flag the model holds under an id the server no longer lists goes at the next sync.
    const auto gone = made.front();
    auto body = web::json::value::object();
    body["flag"] = web::json::value::string(gone.first.toTeliqString());
    session.act(session.self, "unflag", big, body);
    // The push of that removal may come first; either way the model ends without it.
    flags().syncFlags();
    ASSERT_TRUE(world->waitFor([&] { return flags().getMessageFlags().size() == 449; }, longWait));
    EXPECT_FALSE(bigRoom->getMessage(gone.second)->isFlagged);
}

TEST_F(MessageFlags, ASyncKeepsWhatAPartialOrLaterAnswerLacksAndDropsWhatTheServerDoesNotList)
{
    const auto seededRoom = session.seed(1, 4).first.front();
    auto other = world->addServerRoom(seededRoom);
    const auto made = flaggedElsewhereEarlier(seededRoom, 1);
    ASSERT_EQ(made.size(), 1u);
    // Known here and listed by the server, but missing from a partial answer.
    auto listedMessage = world->addMessage(other, made[0].second);
    flags().addMessageFlags({std::make_shared<model::MessageFlag>(made[0].first, made[0].second, seededRoom, 1)}, true);
    listedMessage->isFlagged = true;
    // Known here under an id the server never gave.
    const auto stale = message("stale");
    flags().addMessageFlags(
        {std::make_shared<model::MessageFlag>(teliq::guid::generateGuid(), stale->messageId, roomId, 1)}, true);
    stale->isFlagged = true;
    // Flagged by the user while the sync runs: its request lands after the list was read.
    const auto fresh = message("fresh");
    session.fail(R"({"method": "POST", "path": ")" + kFlags + R"(", "delay_ms": 300})");
    session.fail(
        R"({"method": "POST", "path": "/conversation/api/v1/bulk_activities_fetch", "delay_ms": 900, "times": 2,
        "json": {"multistatus": []}})");
    flags().toggleMessageFlag(roomId, fresh->messageId);
    flags().syncFlags();

    ASSERT_TRUE(waitFor([&] { return !flagOf(stale); }));
    EXPECT_FALSE(stale->isFlagged);
    EXPECT_TRUE(flags().getMessageFlag(made[0].first));
    EXPECT_TRUE(listedMessage->isFlagged);
    ASSERT_TRUE(flagOf(fresh));
    EXPECT_TRUE(fresh->isFlagged);
    ASSERT_TRUE(world->flagIds->signal.waitFor([&] { return !world->flagIds->changes().empty(); }));
    // Whatever the order of the replies, the new flag stays.
    ASSERT_TRUE(flagOf(fresh));
    EXPECT_FALSE(flagOf(fresh)->pendingAdd);
}

TEST_F(MessageFlags, AnEmptyServerListRemovesTheLocalFlags)
{
    const auto m = message();
    flags().addMessageFlags(
        {std::make_shared<model::MessageFlag>(teliq::guid::generateGuid(), m->messageId, roomId, 1)}, true);
    m->isFlagged = true;
    world->recorder->clear();
    flags().syncFlags();
    ASSERT_TRUE(world->recorder->waitFor("flagsRemoved"));
    EXPECT_TRUE(flags().getMessageFlags().empty());
    EXPECT_FALSE(m->isFlagged);
    EXPECT_TRUE(bulkBatches().empty());
}
