// Crash file names, the display configuration summary, the crash handler in
// a child process and the next sign-in's report of what it wrote.
#include "FrameworkTestSupport.h"

#include "core/framework/BasicServices.h"
#include "core/framework/CrashHandler.h"
#include "core/framework/LoginTelemetry.h"

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fwtest;

// Run only as the child of the test below.
TEST(CrashChildOnly, Crash)
{
    const char* folder = std::getenv("TELIQ_CRASH_FOLDER");
    if (!folder)
        return;
    crashhandler::install(folder, "9.8.7");
    crashhandler::setLifecycleState("logged_in");
    ::raise(SIGSEGV);
}

TEST(LoginTelemetry, CrashFileNames)
{
    const std::string id = "0123abcd-4567-89ef-ABCD-0123456789ab";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"crash_info_" + id, true},
        {"crash_info_" + std::string("0123ABCD-4567-89EF-ABCD-0123456789AB"), true},
        {"crash_info_{" + id + "}", false},
        {"crash_info_" + id + "0", false},
        {"crash_info_" + id.substr(0, 35), false},
        {"crash_info_0123abcd+4567-89ef-abcd-0123456789ab", false},
        {"crash_info_0123abcg-4567-89ef-abcd-0123456789ab", false},
        {"crash_log_" + id, false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(logintelemetry::isCrashGuidFile(name, "crash_info_"), expected) << name;
}

TEST(LoginTelemetry, DisplayConfiguration)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1;1", "AB-1;1"},
        {"2;1", "BC-2;1"},
        {"1.5", "CA-1.5"},
        {"2", "BA-2"},
        {"", "AA-"},
        {"2;x", "BB-2;x"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(logintelemetry::displayConfigValue(text), expected) << text;
}

TEST(LoginTelemetry, ACrashIsWrittenByTheHandlerAndReportedOnceByTheNextSignIn)
{
    const std::string folder = home().productFolder();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    // A fresh process of this program runs the crashing body.
    const std::string variable = "TELIQ_CRASH_FOLDER=" + folder;
    const std::string filter = "--gtest_filter=CrashChildOnly.Crash";
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp = {const_cast<char*>(variable.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0);
    pollfd ended{pidfd, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 60000), 1);
    ::close(pidfd);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::string info;
    int crashFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (logintelemetry::isCrashGuidFile(name, "crash_info_")) {
            info = readFile(entry.path().string());
            ++crashFiles;
        }
        crashFiles += logintelemetry::isCrashGuidFile(name, "crash_log_");
    }
    ASSERT_EQ(crashFiles, 2);
    std::vector<std::string> lines;
    std::stringstream stream(info);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "9.8.7");
    EXPECT_EQ(lines[1], "SIGSEGV");
    EXPECT_EQ(lines[2].rfind("0x", 0), 0u);
    EXPECT_EQ(lines[3], "logged_in");
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + lines[6]));
    EXPECT_NE(readFile(folder + "/" + lines[6]).find("stack of the crashing thread"), std::string::npos);

    // The next run reports the crash once, and the files are gone.
    auto framework = startFramework(std::make_shared<CoreFramework>());
    ASSERT_TRUE(framework);
    EXPECT_FALSE(framework->didStartFromCrash());
    framework->sendLoginTelemetry(true, false);
    EXPECT_TRUE(framework->didStartFromCrash());
    auto telemetry = std::dynamic_pointer_cast<BasicTelemetryService>(framework->getTelemetryService().get_shared());
    ASSERT_TRUE(telemetry);
    const auto sent = telemetry->sentEventTypes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Process"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DiagnosticLog"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Login"), 1);
    auto record = telemetry->record("login_record", "");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->submittable);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(logintelemetry::isCrashGuidFile(name, "crash_info_")) << name;
        EXPECT_FALSE(logintelemetry::isCrashGuidFile(name, "crash_log_")) << name;
    }
    framework->sendLoginTelemetry(true, false);
    const auto again = telemetry->sentEventTypes();
    EXPECT_EQ(std::count(again.begin(), again.end(), "Process"), 1);
    framework->exit(false);
}
