// The helper link driving the real teliq-mac-halcyn against the stand-in.
#include "core/eventchannel/HalcynProcess.h"
#include "core/eventchannel/tests/EventChannelTestSupport.h"
#include "ipc/Identifiers.h"
#include "ipc/StringCopy.h"
#include "ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <future>

using namespace teliq::test;

namespace {

struct Link {
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<CallbackRecorder> recorder = std::make_shared<CallbackRecorder>();
    std::shared_ptr<network::HalcynProcess> process = std::make_shared<network::HalcynProcess>(
        core, std::static_pointer_cast<network::IHalcynManagerCallback>(recorder));
};

std::vector<std::string> sharedObjectsOf(const std::string& ipcId)
{
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.find(ipcId) != std::string::npos)
                found.push_back("/dev/shm/" + name);
        }
        closedir(dir);
    }
    return found;
}

// The state letter of /proc/<pid>/stat ('T' once stopped), or 0.
char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command name in parentheses, which may itself hold ") ".
    const auto close = text.rfind(") ");
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

void connectLink(Link& link, const CloudUser& user)
{
    link.process->connectToHalcyn(cloudEventChannelUrl() + "?bufferStates=true", user.token, "", "1.2.3", true);
    ASSERT_TRUE(link.recorder->waitFor("connected"));
    // The buffer-state message: the connection is authorised.
    ASSERT_TRUE(link.recorder->waitFor("event"));
}

} // namespace

TEST(HalcynProcess, SharedObjectsAreOwnerOnlyUnguessableAndRemovedOnTerminate)
{
    TrustCloud trust;
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    const std::string ipcId = link.process->getIpcId();
    ASSERT_EQ(ipcId.rfind(std::to_string(getpid()) + "_", 0), 0u);
    const auto objects = sharedObjectsOf(ipcId);
    ASSERT_EQ(objects.size(), 6u);
    for (const auto& path : objects) {
        EXPECT_EQ(fileMode(path), 0600u) << path;
        EXPECT_NE(path.find("hyl_" + ipcId), std::string::npos) << path;
    }
    const pid_t helper = link.process->helperProcessId();
    ASSERT_GT(helper, 0);
    link.process->terminate();
    EXPECT_TRUE(sharedObjectsOf(ipcId).empty());
    EXPECT_TRUE(processGone(helper));
}

TEST(HalcynProcess, EventsReachTheCallbackInOrder)
{
    TrustCloud trust;
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    const CloudUser user = newCloudUser();
    connectLink(link, user);
    for (int i = 1; i <= 250; ++i)
        pushCloudEvent(user, numberedEvent(i));
    ASSERT_TRUE(link.recorder->waitFor("event", 251));
    const auto events = link.recorder->all("event");
    for (int i = 1; i <= 250; ++i)
        ASSERT_EQ(web::json::value::parse(events[i].text).at("data").at("number").as_integer(), i);
    link.process->pingHalcyn();
    link.process->terminate();
    EXPECT_TRUE(link.recorder->all("lost").empty());
}

TEST(HalcynProcess, DestroyedWithoutTerminateStillEndsTheHelper)
{
    TrustCloud trust;
    std::string ipcId;
    pid_t helper = -1;
    {
        Link link;
        ASSERT_EQ(link.process->initialise(), 0);
        ipcId = link.process->getIpcId();
        helper = link.process->helperProcessId();
        ASSERT_TRUE(link.recorder); // the listener holds the link only weakly
    }
    EXPECT_TRUE(processGone(helper));
    EXPECT_TRUE(sharedObjectsOf(ipcId).empty());
}

TEST(HalcynProcess, TerminateReturnsWithADeadHelperAndAFullCommandChannel)
{
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    const pid_t helper = link.process->helperProcessId();
    ASSERT_EQ(kill(helper, SIGSTOP), 0); // it reads nothing any more
    // The stop is delivered asynchronously: until it has taken effect the
    // helper still reads commands and frees slots.
    ASSERT_TRUE(waitUntil([helper] { return processState(helper) == 'T'; }));
    int written = 0;
    while (link.process->sendCommand(
        identifiers::HalcynProcessId, [](halcynipc::Command& c) { c.type = halcynipc::Ping; }, false, 0))
        ++written;
    EXPECT_EQ(written, halcynipc::kCommandSlots);
    // A sender blocked on the full channel is released by terminate() too.
    auto blocked = std::async(std::launch::async, [&] { link.process->pingHalcyn(); });
    auto done = std::async(std::launch::async, [&] { link.process->terminate(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(processGone(helper));
}

TEST(HalcynProcess, AKilledHelperIsReportedAsALostConnection)
{
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    const pid_t helper = link.process->helperProcessId();
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    const auto lost = link.recorder->waitFor("lost");
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->reason.noReconnect);
    EXPECT_FALSE(lost->reason.maintenance);
    EXPECT_FALSE(lost->reason.authError);
    link.process->terminate();
}

TEST(HalcynProcess, MalformedEventPacketsAreDroppedWithALogLine)
{
    RegisteredSink logs;
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    // Write into the link's event channel as a faulty helper would.
    auto writer = halcynipc::EventChannel::openForWrite(
        halcynipc::eventChannelName(link.process->getIpcId()), ipc::OpenMode::Attach);
    ASSERT_TRUE(writer);
    using Packet = halcynipc::packet<halcynipc::Event>;
    const std::vector<std::function<void(Packet&)>> faults = {
        [](Packet& p) {
            StringUtils::copy(p.id, "someone-else");
            p.payload.type = halcynipc::HalcynEvent;
        },
        [](Packet& p) {
            StringUtils::copy(p.id, identifiers::HalcynProcessId);
            p.payload.type = 9;
        },
        [](Packet& p) {
            StringUtils::copy(p.id, identifiers::HalcynProcessId);
            p.payload.type = -3;
        },
        [](Packet& p) {
            StringUtils::copy(p.id, identifiers::HalcynProcessId);
            p.payload.type = halcynipc::HalcynEvent;
            std::memset(p.payload.text, 'x', sizeof(p.payload.text));
        },
        [](Packet& p) {
            std::memset(p.id, 'i', sizeof(p.id));
            p.payload.type = halcynipc::HalcynConnected;
        },
    };
    for (const auto& fault : faults) {
        ASSERT_TRUE(writer->write(
            [&](Packet& p) {
                std::memset(&p, 0, sizeof(p));
                fault(p);
            },
            false, 5000));
    }
    // A good event after them still arrives.
    ASSERT_TRUE(writer->write(
        [](Packet& p) {
            std::memset(&p, 0, sizeof(p));
            StringUtils::copy(p.id, identifiers::HalcynProcessId);
            p.payload.type = halcynipc::HalcynEvent;
            StringUtils::copy(p.payload.text, "{\"data\":{}}");
        },
        false, 5000));
    const auto event = link.recorder->waitFor("event");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, "{\"data\":{}}");
    EXPECT_TRUE(link.recorder->all("connected").empty());
    ASSERT_TRUE(logs.drain());
    EXPECT_EQ(logs.sink->linesWith("Dropping a malformed Halcyn event packet").size(), faults.size());
    writer.reset();
    link.process->terminate();
}

TEST(HalcynProcess, TooLongTextsAreRefusedVisibly)
{
    RegisteredSink logs;
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    link.process->sendMessage(std::string(131070, 'm'));
    ASSERT_TRUE(logs.sink->waitFor("Halcyn message too long to send, length: 131070"));
    link.process->connectToHalcyn("wss://127.0.0.1/x", std::string(8192, 't'), "", "1", false);
    const auto failed = link.recorder->waitFor("failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->response.errorCode, -40);
    link.process->terminate();
}

TEST(HalcynProcess, AnOversizedEventMakesTheManagerResynchronise)
{
    TrustCloud trust;
    RegisteredSink logs;
    Link link;
    ASSERT_EQ(link.process->initialise(), 0);
    const CloudUser user = newCloudUser();
    connectLink(link, user);
    web::json::value event = numberedEvent(1);
    event["data"]["padding"] = web::json::value::string(std::string(140000, 'p'));
    pushCloudEvent(user, event);
    // Reported as a lost connection: the manager reconnects and syncs.
    const auto lost = link.recorder->waitFor("lost");
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->reason.noReconnect);
    EXPECT_TRUE(logs.sink->waitFor("Received too large Halcyn payload, size: "));
    link.process->terminate();
}

TEST(HalcynProcess, ClosingTheChannelsRemovesTheirObjects)
{
    // Opened by this side alone: closing leaves nothing behind.
    Link link;
    ASSERT_TRUE(link.process->openChannels());
    const std::string ipcId = link.process->getIpcId();
    EXPECT_EQ(sharedObjectsOf(ipcId).size(), 6u);
    link.process->closeChannels();
    EXPECT_TRUE(sharedObjectsOf(ipcId).empty());
}
