// The helper program run as the main program runs it, against the local
// stand-in's event channel.
#include "eventchannel-helper/tests/HelperHarness.h"
#include "localcloud/cpp/LocalCloud.h"

#include <gtest/gtest.h>

using namespace teliq::test;

namespace {

std::string eventChannelUrl()
{
    return "wss://127.0.0.1:" + std::to_string(localcloud::LocalCloud::instance().port())
        + "/v1/events?bufferStates=true";
}

struct User {
    std::string id;
    std::string token;
};

User newUser()
{
    auto& cloud = localcloud::LocalCloud::instance();
    static int counter = 0;
    const auto user
        = cloud.createUser("helper" + std::to_string(++counter) + "_" + std::to_string(getpid()) + "@example.com");
    User result;
    result.id = user.at("id").as_string();
    result.token = cloud.createToken(result.id).accessToken;
    return result;
}

void pushEvent(const User& user, const web::json::value& event)
{
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user.id);
    body["event"] = event;
    localcloud::LocalCloud::instance().admin("POST", "/admin/events", body);
}

web::json::value numberedEvent(int number)
{
    web::json::value data = web::json::value::object();
    data["eventType"] = web::json::value::string("conversation.activity");
    data["number"] = web::json::value::number(number);
    web::json::value event = web::json::value::object();
    event["data"] = data;
    return event;
}

int numberOf(const std::string& text)
{
    const auto value = web::json::value::parse(text);
    return value.at("data").at("number").as_integer();
}

HelperHarness::Options trusting()
{
    HelperHarness::Options options;
    options.caFile = localcloud::LocalCloud::instance().caFile();
    return options;
}

// Connects and waits until the buffer-state message came through: the
// connection is then authorised and events are delivered.
void connectAndAuthorise(HelperHarness& helper, const User& user)
{
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(helper.connect(eventChannelUrl(), user.token));
    ASSERT_TRUE(helper.waitForEvent(halcynipc::HalcynConnected));
    ASSERT_TRUE(helper.waitForEvent(halcynipc::HalcynEvent));
    ASSERT_NE(helper.eventsOf(halcynipc::HalcynEvent)[0].text.find("halcyn.buffer_state"), std::string::npos);
}

} // namespace

TEST(HalcynHelper, TooFewArgumentsEndAtOnceWithoutLogging)
{
    HelperHarness helper;
    ASSERT_TRUE(helper.start({"/ipcId=x", "/launchCount=1"}));
    EXPECT_EQ(helper.waitForExit(), 255);
    EXPECT_FALSE(std::filesystem::exists(helper.logFolder() + "/TeliqMacDesktop"));
}

TEST(HalcynHelper, EventsArriveInOrderAndTheTokenNeverLeavesTheChannel)
{
    HelperHarness helper(trusting());
    const User user = newUser();
    connectAndAuthorise(helper, user);

    // The Connect command's block went back with its token wiped.
    const auto* base = static_cast<const char*>(helper.commands->segmentAddress());
    for (int slot = 0; slot < halcynipc::kCommandSlots; ++slot) {
        const auto* packet = reinterpret_cast<const halcynipc::packet<halcynipc::Command>*>(
            base + halcynipc::CommandChannel::kSlotOffset + slot * sizeof(halcynipc::packet<halcynipc::Command>));
        EXPECT_EQ(std::string(packet->payload.token).find(user.token), std::string::npos) << slot;
    }

    constexpr int kEvents = 300; // more than the event channel holds at once
    for (int i = 1; i <= kEvents; ++i)
        pushEvent(user, numberedEvent(i));
    ASSERT_TRUE(helper.waitForCount(halcynipc::HalcynEvent, kEvents + 1));
    const auto received = helper.eventsOf(halcynipc::HalcynEvent);
    for (int i = 1; i <= kEvents; ++i)
        ASSERT_EQ(numberOf(received[i].text), i);
    for (const auto& event : received)
        EXPECT_EQ(event.id, identifiers::HalcynProcessId);

    // The stand-in saw the tracking and agent headers.
    const auto connections = localcloud::LocalCloud::instance().admin("GET", "/admin/connections");
    bool seen = false;
    for (const auto& connection : connections.at("connections").as_array()) {
        if (connection.at("user").is_string() && connection.at("user").as_string() == user.id) {
            seen = true;
            EXPECT_EQ(connection.at("tracking_id").as_string().rfind("ITCLIENT_", 0), 0u);
            EXPECT_EQ(connection.at("user_agent").as_string(), "teliqmac/9.9.9");
        }
    }
    EXPECT_TRUE(seen);

    // A sent text goes out but is never written to the log.
    const std::string secret = "outgoing-text-" + std::to_string(getpid());
    ASSERT_TRUE(helper.send(halcynipc::Send, [&](halcynipc::Command& c) { StringUtils::copy(c.message, secret); }));
    ASSERT_TRUE(helper.send(halcynipc::Terminate));
    EXPECT_EQ(helper.waitForExit(), 0);
    const std::string log = helper.logText();
    EXPECT_NE(log.find("Send message request has arrived."), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find(user.token), std::string::npos);
    EXPECT_NE(log.find("Connect to halcyn request has arrived: " + eventChannelUrl()), std::string::npos);
}

TEST(HalcynHelper, ServerClosesAreReportedWithTheirReason)
{
    struct Case {
        int code;
        std::array<char, 4> reason;
    };
    for (const Case& c : {Case{1001, {0, 1, 0, 0}}, Case{1003, {1, 0, 0, 0}}, Case{1000, {0, 0, 0, 0}}}) {
        HelperHarness helper(trusting());
        const User user = newUser();
        connectAndAuthorise(helper, user);
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(user.id);
        body["code"] = web::json::value::number(c.code);
        body["reason"] = web::json::value::string("bye");
        localcloud::LocalCloud::instance().admin("POST", "/admin/connections/close", body);
        const auto lost = helper.waitForEvent(halcynipc::HalcynConnectionLost);
        ASSERT_TRUE(lost) << c.code;
        EXPECT_EQ(lost->reason, c.reason) << c.code;
    }
}

TEST(HalcynHelper, ADroppedConnectionIsReportedAsLost)
{
    HelperHarness helper(trusting());
    const User user = newUser();
    connectAndAuthorise(helper, user);
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user.id);
    body["drop"] = web::json::value::boolean(true);
    localcloud::LocalCloud::instance().admin("POST", "/admin/connections/close", body);
    const auto lost = helper.waitForEvent(halcynipc::HalcynConnectionLost);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->reason[0], 0); // reconnect
}

TEST(HalcynHelper, DisconnectReportsAFinalLoss)
{
    HelperHarness helper(trusting());
    const User user = newUser();
    connectAndAuthorise(helper, user);
    ASSERT_TRUE(helper.send(halcynipc::Disconnect));
    const auto lost = helper.waitForEvent(halcynipc::HalcynConnectionLost);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->reason, (std::array<char, 4>{1, 0, 0, 0}));
}

TEST(HalcynHelper, OversizedEventIsReportedByItsLength)
{
    HelperHarness helper(trusting());
    const User user = newUser();
    connectAndAuthorise(helper, user);
    web::json::value event = numberedEvent(1);
    event["data"]["padding"] = web::json::value::string(std::string(200000, 'p'));
    const size_t length = event.serialize().size();
    pushEvent(user, event);
    pushEvent(user, numberedEvent(2));
    const auto tooLarge = helper.waitForEvent(halcynipc::PayloadTooLarge);
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->text, std::to_string(length));
    // The channel goes on with the next event.
    ASSERT_TRUE(helper.waitForCount(halcynipc::HalcynEvent, 2));
    EXPECT_EQ(numberOf(helper.eventsOf(halcynipc::HalcynEvent)[1].text), 2);
}

TEST(HalcynHelper, ReusedEventBlocksCarryNothingOfEarlierEvents)
{
    HelperHarness helper(trusting());
    const User user = newUser();
    connectAndAuthorise(helper, user);
    // Long events, then short ones into the same blocks.
    for (int i = 1; i <= 2 * halcynipc::kEventSlots; ++i) {
        web::json::value event = numberedEvent(i);
        if (i <= halcynipc::kEventSlots)
            event["data"]["padding"] = web::json::value::string(std::string(2000, 'p'));
        pushEvent(user, event);
    }
    ASSERT_TRUE(helper.waitForCount(halcynipc::HalcynEvent, 2 * halcynipc::kEventSlots + 1));
    EXPECT_EQ(helper.staleBytes.load(), 0);
}

TEST(HalcynHelper, ASendRightAfterConnectNeverOvertakesIt)
{
    // The service closes a connection whose first frame is not the
    // authorization message: a send that overtook the connect would show.
    HelperHarness helper(trusting());
    const User user = newUser();
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(helper.connect(eventChannelUrl(), user.token));
    ASSERT_TRUE(helper.send(halcynipc::Send, [](halcynipc::Command& c) { StringUtils::copy(c.message, "{}"); }));
    ASSERT_TRUE(helper.waitForEvent(halcynipc::HalcynEvent)); // the buffer state: authorised
    pushEvent(user, numberedEvent(1));
    ASSERT_TRUE(helper.waitForCount(halcynipc::HalcynEvent, 2));
    EXPECT_TRUE(helper.eventsOf(halcynipc::HalcynConnectionLost).empty());
}

TEST(HalcynHelper, UntrustedServerIsRefusedWithItsCertificate)
{
    HelperHarness helper; // no CA file: the stand-in's test CA is not trusted
    const User user = newUser();
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(helper.connect(eventChannelUrl(), user.token));
    const auto rejected = helper.waitForEvent(halcynipc::CertsRejected);
    ASSERT_TRUE(rejected);
    const auto json = web::json::value::parse(rejected->text);
    EXPECT_EQ(json.at("halcynUrl").as_string(), "");
    const auto details = web::json::value::parse(json.at("value").as_string());
    EXPECT_EQ(details.at("IsCertChainVerified").as_string(), "false");
    EXPECT_NE(rejected->code, 0);
    EXPECT_TRUE(helper.eventsOf(halcynipc::HalcynConnected).empty());
}

TEST(HalcynHelper, ConnectFailuresAreReported)
{
    struct Case {
        std::string url;
        std::string token;
        int32_t code;
        std::string explanation;
    };
    const std::vector<Case> cases = {
        {"", "token", -40, "Halcyn URL is empty."},
        {"wss://127.0.0.1:1/v1/events", "", -40, "Bearer token is empty."},
        // The token travels over TLS only; plain ws is for a server on this machine.
        {"ws://example.com/v1/events", "token", -2, "The event channel needs a wss address."},
        {"https://127.0.0.1/v1/events", "token", -2, ""},
    };
    HelperHarness helper(trusting());
    ASSERT_TRUE(helper.start());
    size_t occurrence = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(helper.connect(c.url, c.token));
        const auto failed = helper.waitForEvent(halcynipc::FailedToCreateConnection, ++occurrence);
        ASSERT_TRUE(failed) << c.url;
        EXPECT_EQ(failed->code, c.code) << c.url;
        const auto json = web::json::value::parse(failed->text);
        if (!c.explanation.empty()) {
            EXPECT_EQ(json.at("value").as_string(), c.explanation) << c.url;
        }
        EXPECT_EQ(json.at("halcynUrl").as_string(), c.url);
    }
}

TEST(HalcynHelper, MalformedCommandsAreDroppedAndTheHelperGoesOn)
{
    HelperHarness helper(trusting());
    ASSERT_TRUE(helper.start());
    // Another target, and a Connect whose url runs to the end of its field.
    ASSERT_TRUE(helper.send(halcynipc::Connect, {}, "someone-else"));
    ASSERT_TRUE(helper.send(halcynipc::Connect, [](halcynipc::Command& c) {
        std::memset(c.url, 'u', sizeof(c.url));
        StringUtils::copy(c.token, "token");
    }));
    ASSERT_TRUE(helper.send(7));
    ASSERT_TRUE(helper.send(-1));
    // Still serving: an empty address is answered.
    ASSERT_TRUE(helper.connect("", "token"));
    const auto failed = helper.waitForEvent(halcynipc::FailedToCreateConnection);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, -40);
    EXPECT_EQ(helper.eventsOf(halcynipc::FailedToCreateConnection).size(), 1u);
    ASSERT_TRUE(helper.send(halcynipc::Terminate));
    EXPECT_EQ(helper.waitForExit(), 0);
    const std::string log = helper.logText();
    EXPECT_NE(log.find("Assertion failed: command.id == identifiers::HalcynProcessId"), std::string::npos);
    EXPECT_NE(log.find("Dropping a malformed Connect command"), std::string::npos);
    EXPECT_NE(log.find("Command received from main process, type: 7"), std::string::npos);
}

TEST(HalcynHelper, UnansweredHeartbeatsEndTheHelper)
{
    HelperHarness::Options options;
    options.answerHeartbeats = false;
    HelperHarness helper(options);
    ASSERT_TRUE(helper.start());
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_EQ(helper.eventsOf(halcynipc::HeartBeat).size(), 4u);
    EXPECT_NE(helper.logText().find("Parent process died, exiting."), std::string::npos);
}

TEST(HalcynHelper, EndsWhenItsParentIsGone)
{
    HelperHarness::Options options;
    options.processId = "1"; // not its parent: as if the main program had died
    HelperHarness helper(options);
    ASSERT_TRUE(helper.start());
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_TRUE(helper.eventsOf(halcynipc::HeartBeat).empty());
}

TEST(HalcynHelper, LaunchCountZeroStartsANewLogRunAndOtherCountsAppend)
{
    struct Case {
        std::string launchCount;
        bool newRun;
    };
    for (const Case& c : {Case{"0", true}, Case{"1", false}, Case{"x", true}}) {
        HelperHarness helper;
        const std::string folder = helper.logFolder() + "/TeliqMacDesktop/halcyn";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/current_log.txt") << "line of the previous run\n";
        ASSERT_TRUE(helper.start({SystemUtils::ipcIdArgumentName + "=" + helper.ipcId(),
            SystemUtils::launchCountArgumentName + "=" + c.launchCount,
            SystemUtils::processIdArgumentName + "=" + std::to_string(getpid())}));
        ASSERT_TRUE(helper.waitForEvent(halcynipc::HeartBeat));
        ASSERT_TRUE(helper.send(halcynipc::Terminate));
        ASSERT_EQ(helper.waitForExit(), 0);
        const bool kept = helper.logText().find("line of the previous run") != std::string::npos;
        EXPECT_EQ(kept, !c.newRun) << c.launchCount;
        EXPECT_EQ(std::filesystem::exists(folder + "/last_run_current_log.txt"), c.newRun) << c.launchCount;
    }
}

TEST(HalcynHelper, TerminateClosesTheChannelsAndLogsTheRun)
{
    HelperHarness helper;
    ASSERT_TRUE(helper.start());
    ASSERT_TRUE(helper.waitForEvent(halcynipc::HeartBeat));
    ASSERT_TRUE(helper.send(halcynipc::Terminate));
    EXPECT_EQ(helper.waitForExit(), 0);
    const std::string log = helper.logText();
    for (const char* line : {"Teliq native halcyn process has started, version: 1.0.0.1",
             "Setting up heartbeat timer with value: 2000", "Entering runloop.", "Terminate request has arrived.",
             "IPC channels have been closed.", "Application has terminated."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The helper unlinked the names when it closed its ends.
    for (const auto& path : channelObjectPaths(halcynipc::commandChannelName(helper.ipcId())))
        EXPECT_FALSE(fileMode(path)) << path;
}
