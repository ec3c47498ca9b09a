#include "core/eventchannel/ProcessUtils.h"
#include "core/eventchannel/tests/EventChannelTestSupport.h"

#include <gtest/gtest.h>

using namespace teliq::test;

namespace {
// Enough switches for the helper to start; it opens no channel and waits.
const std::vector<std::string> kIdleHelper = {"/ipcId=none", "/launchCount=1", "/processId=0"};
const std::string kHelper = "teliq-mac-halcyn";
} // namespace

TEST(ProcessUtils, AProgramMissingFromTheProgramsFolderIsNotStarted)
{
    RegisteredSink logs;
    ProcessUtils launcher;
    EXPECT_FALSE(launcher.launchProcess({}, "no-such-helper"));
    EXPECT_TRUE(logs.sink->waitFor("Path to exe is empty for : no-such-helper"));
    EXPECT_EQ(launcher.processId("no-such-helper"), -1);
}

TEST(ProcessUtils, RelaunchEndsThePreviousProcessAndDestructionEndsTheLast)
{
    pid_t second = -1;
    {
        ProcessUtils launcher;
        ASSERT_TRUE(launcher.launchProcess(kIdleHelper, kHelper));
        const pid_t first = launcher.processId(kHelper);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(launcher.launchProcess(kIdleHelper, kHelper));
        second = launcher.processId(kHelper);
        EXPECT_NE(second, first);
        // Ended and reaped: no zombie is left either.
        EXPECT_TRUE(processGone(first));
        EXPECT_FALSE(processGone(second));
    }
    EXPECT_TRUE(processGone(second));
}
