#include "core/runtime/FileLogger.h"
#include "core/constants/SystemUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using teliq::FileLogger;
using teliq::LogComponents;
using teliq::test::TempDir;

namespace {
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

unsigned mode(const std::string& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

LogComponents componentsFor(const std::string& file)
{
    LogComponents components;
    components.file = file;
    return components;
}

const std::string kHeaderText = "... Norvane Teliq session info header ...\n\n";

// Runs one test of this program in a child process (the helper tests below
// run only there), so redirected standard streams never touch the runner's.
int runChild(const std::string& test, const std::string& dir)
{
    const std::string filter = "--gtest_filter=FileLoggerChildOnly." + test;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    envText.push_back("TELIQ_CHILD_DIR=" + dir);
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + teliq::test::kWait;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* childDir()
{
    return std::getenv("TELIQ_CHILD_DIR");
}
} // namespace

TEST(FileLogger, FreshStartMovesThePreviousRunAside)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"current_log.txt", "last_run_current_log.txt"},
        {"current_log1.txt", "last_run_current_log1.txt"},
        {"current_log_header.txt", "last_run_current_log_header.txt"},
        {"prev_log.txt", "last_run_prev_log.txt"},
        {"cout_current_log.txt", "cout_last_run_current_log.txt"},
        {"cout_prev_log.txt", "cout_last_run_prev_log.txt"},
    };
    for (const auto& [from, to] : moves) {
        writeFile(dir / from, "new " + from);
        writeFile(dir / to, "old " + to);
    }
    auto files = std::make_shared<FileUtils>();
    {
        FileLogger logger(dir.path(), 100, files, false, true);
        logger.logMessage("first line", {});
    }
    for (const auto& [from, to] : moves) {
        SCOPED_TRACE(from);
        EXPECT_EQ(readFile(dir / to), "new " + from);
        if (from != "current_log.txt") {
            EXPECT_FALSE(exists(dir / from));
        }
    }
    EXPECT_EQ(readFile(dir / "current_log.txt"), "first line\n");
    EXPECT_EQ(mode(dir / "current_log.txt"), 0600u);
}

TEST(FileLogger, WithoutFreshStartAppendsAndMovesNothing)
{
    TempDir dir;
    writeFile(dir / "current_log.txt", "earlier\n");
    writeFile(dir / "prev_log.txt", "kept");
    {
        FileLogger logger(dir.path(), 100, std::make_shared<FileUtils>(), false, false);
        logger.logMessage("later", {});
    }
    EXPECT_EQ(readFile(dir / "current_log.txt"), "earlier\nlater\n");
    EXPECT_EQ(readFile(dir / "prev_log.txt"), "kept");
    EXPECT_FALSE(exists(dir / "last_run_current_log.txt"));
}

TEST(FileLogger, RotatesAtTheLimitAndKeepsTheFirstHeader)
{
    TempDir dir;
    const auto nested = dir / "logs/deeper";
    FileLogger logger(nested, 1, std::make_shared<FileUtils>(), false, true);
    EXPECT_EQ(mode(nested), 0700u);
    EXPECT_EQ(logger.getCurrentLogPath(), nested + "/current_log.txt");
    EXPECT_EQ(logger.getPartFilePath(1), nested + "/current_log1.txt");
    EXPECT_EQ(logger.getHeaderFilePath(), nested + "/current_log_header.txt");
    EXPECT_EQ(logger.getLastRunHeaderFilePath(), nested + "/last_run_current_log_header.txt");
    EXPECT_EQ(logger.getLastRunCurrentLogPath(1), nested + "/last_run_current_log1.txt");

    // 999 characters and a line feed: 500 lines fill the 500000 bytes exactly.
    auto line = [](int n) {
        std::string text = std::to_string(n) + ":";
        text.resize(999, 'x');
        return text;
    };
    std::string firstRun;
    for (int n = 0; n < 500; ++n) {
        logger.logMessage(line(n), {});
        firstRun += line(n) + "\n";
    }
    EXPECT_FALSE(exists(logger.getPartFilePath(1)));
    EXPECT_EQ(readFile(logger.getCurrentLogPath()).size(), 500000u);
    logger.logMessage(line(500), {});
    EXPECT_EQ(readFile(logger.getPartFilePath(1)), firstRun);
    EXPECT_EQ(readFile(logger.getCurrentLogPath()), line(500) + "\n");
    const auto header = readFile(logger.getHeaderFilePath());
    EXPECT_EQ(header, kHeaderText + firstRun.substr(0, 50003));
    EXPECT_EQ(mode(logger.getHeaderFilePath()), 0600u);

    // A second rotation drops the first part 1 and leaves the header alone.
    for (int n = 501; n < 1001; ++n)
        logger.logMessage(line(n), {});
    EXPECT_EQ(readFile(logger.getPartFilePath(1)).substr(0, 1000), line(500) + "\n");
    EXPECT_EQ(readFile(logger.getHeaderFilePath()), header);

    // A line longer than the whole limit goes whole into a fresh part 0.
    const std::string huge(600000, 'h');
    logger.logMessage(huge, {});
    EXPECT_EQ(readFile(logger.getCurrentLogPath()), huge + "\n");
}

TEST(FileLogger, ShortLogGivesAShortHeader)
{
    TempDir dir;
    FileLogger logger(dir.path(), 100, std::make_shared<FileUtils>(), false, true);
    logger.logMessage("only line", {});
    logger.rotateCurrentLogs();
    EXPECT_EQ(readFile(dir / "current_log_header.txt"), kHeaderText + "only line\n");
    EXPECT_EQ(readFile(dir / "current_log1.txt"), "only line\n");
    EXPECT_EQ(readFile(dir / "current_log.txt"), "");
}

TEST(FileLogger, RotatesOnlyWhenTheLineWouldPassTheLimit)
{
    // Part 0 holds 499000 bytes; the next line's length decides (its line feed not counted).
    const std::pair<size_t, bool> cases[] = {{999, false}, {1000, false}, {1001, true}};
    for (const auto& [length, rotated] : cases) {
        SCOPED_TRACE(length);
        TempDir dir;
        FileLogger logger(dir.path(), 1, std::make_shared<FileUtils>(), false, true);
        logger.logMessage(std::string(498999, 'a'), {});
        logger.logMessage(std::string(length, 'b'), {});
        EXPECT_EQ(exists(dir / "current_log1.txt"), rotated);
        EXPECT_EQ(readFile(dir / "current_log.txt").size(), rotated ? length + 1 : 499000 + length + 1);
    }
}

TEST(FileLogger, EmptyFolderMeansTheWorkingDirectory)
{
    TempDir dir;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        FileLogger logger("", 100, std::make_shared<FileUtils>(), false, true);
        EXPECT_EQ(logger.getCurrentLogPath(), "current_log.txt");
        logger.logMessage("here", {});
    }
    std::filesystem::current_path(saved);
    EXPECT_EQ(readFile(dir / "current_log.txt"), "here\n");
}

TEST(FileLogger, LogNameParts)
{
    EXPECT_EQ(SystemUtils::getPartFileName(0), "current_log.txt");
    EXPECT_EQ(SystemUtils::getPartFileName(1), "current_log1.txt");
    EXPECT_EQ(SystemUtils::getTeliqLogParts(), (std::vector<std::string>{"current_log.txt", "current_log1.txt"}));
    EXPECT_EQ(SystemUtils::getLastRunTeliqLogParts(),
        (std::vector<std::string>{"last_run_current_log.txt", "last_run_current_log1.txt"}));
}

TEST(FileLogger, LogFileSwitchRenamesTheParts)
{
    const std::pair<std::string, std::string> cases[] = {
        {"app.log", "app.log|app.log1.txt"},
        {"x.txt.bak", "x.txt.bak|x1.txt"},
    };
    for (const auto& [name, expected] : cases) {
        TempDir dir;
        writeFile(dir / "switch.txt", name);
        ASSERT_EQ(runChild("LogFileSwitch", dir.path()), 0);
        EXPECT_EQ(readFile(dir / "names.txt"), expected);
    }
}

TEST(FileLogger, CapturesStandardStreamsInAChild)
{
    TempDir dir;
    writeFile(dir / "cout_current_log.txt", "previous capture\n");
    ASSERT_EQ(runChild("CaptureStandardStreams", dir.path()), 0);
    const auto capture = readFile(dir / "cout_current_log.txt");
    EXPECT_EQ(readFile(dir / "cout_last_run_current_log.txt"), "previous capture\n");
    EXPECT_EQ(capture.rfind("Start of cout/cerr log file for Norvane Teliq\n", 0), 0u);
    for (const char* text : {"from printf\n", "from cerr\n", "console line\n"})
        EXPECT_NE(capture.find(text), std::string::npos) << text;
    EXPECT_EQ(capture.find("Oxel:0"), std::string::npos);
    EXPECT_EQ(capture.find("console line\n\n"), std::string::npos);
    EXPECT_EQ(mode(dir / "cout_current_log.txt"), 0600u);
    // A log that cannot be opened is reported once on standard error.
    EXPECT_NE(
        capture.find("Failed to open log file at :" + (dir / "blocked/current_log.txt") + "\n"), std::string::npos);
    EXPECT_EQ(capture.find("lost line"), std::string::npos);
}

TEST(FileLogger, ConfiguredSinkMissesTheStartUpErrorsAndGetsTheLastLine)
{
    TempDir dir;
    ASSERT_EQ(runChild("ConfigureRootLogger", dir.path()), 0);
    const auto log = readFile(dir / "current_log.txt");
    // The failed moves of a first start are logged before the sink is registered.
    EXPECT_EQ(log.find("Error trying to"), std::string::npos);
    // Part 0 starts empty: its first line is the first one logged after the start.
    const auto firstLine = log.substr(0, log.find('\n'));
    EXPECT_NE(firstLine.find(" <Info> ["), std::string::npos);
    EXPECT_NE(firstLine.find("] configured:0 child:first line"), std::string::npos);
    EXPECT_EQ(log.find("after exit"), std::string::npos);
    const std::string last = "] RootLogger:0 :Exiting. Shutting down logger\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

TEST(FileLogger, MediaLogKeepsOnlyMediaLines)
{
    TempDir dir;
    teliq::MediaLogger logger(dir / "calls", "conn_1");
    EXPECT_EQ(logger.path(), dir / "calls/conn_1.log");
    const std::pair<std::string, bool> cases[]
        = {{"Oxel", true}, {"ClientInfo", true}, {"oxel", false}, {"Oxel1", false}, {"Other", false}};
    std::string expected;
    for (const auto& [file, kept] : cases) {
        logger.logMessage("line of " + file, componentsFor(file));
        if (kept)
            expected += "line of " + file + "\n";
    }
    EXPECT_EQ(readFile(dir / "calls/conn_1.log"), expected);
    EXPECT_EQ(mode(dir / "calls/conn_1.log"), 0600u);
    EXPECT_EQ(mode(dir / "calls"), 0700u);
}

TEST(FileLogger, MediaLogThatCannotOpenAssertsAndStaysQuiet)
{
    TempDir dir;
    writeFile(dir / "blocker", "a file where the folder should be");
    std::vector<std::string> expressions;
    const auto saved = teliq::overrideable::g_teliqAssertFunc;
    teliq::overrideable::g_teliqAssertFunc
        = [&](const std::string&, int32_t, const std::string&, const std::string& expression, const std::string&) {
              expressions.push_back(expression);
          };
    teliq::MediaLogger logger(dir / "blocker", "conn_2");
    teliq::overrideable::g_teliqAssertFunc = saved;
    EXPECT_EQ(logger.path(), "");
    EXPECT_EQ(expressions, std::vector<std::string>{"false"});
    logger.logMessage("ignored", componentsFor("Oxel"));
}

// Helpers that run only in the child process of the tests above.

TEST(FileLoggerChildOnly, LogFileSwitch)
{
    if (!childDir())
        GTEST_SKIP() << "runs only as a child process";
    const std::string name = readFile(std::string(childDir()) + "/switch.txt");
    const std::string argument = "/logFile=" + name;
    const char* argv[] = {"prog", argument.c_str(), "/logFile=ignored.log"};
    SystemUtils::CommandLineParser::Instance().parse(3, argv);
    writeFile(std::string(childDir()) + "/names.txt",
        SystemUtils::getPartFileName(0) + "|" + SystemUtils::getPartFileName(1));
}

TEST(FileLoggerChildOnly, CaptureStandardStreams)
{
    if (!childDir())
        GTEST_SKIP() << "runs only as a child process";
    FileLogger logger(childDir(), 100, std::make_shared<FileUtils>(), true, true);
    std::printf("from printf\n");
    std::fflush(stdout);
    std::cerr << "from cerr" << std::endl;
    teliq::CoutLogger console;
    console.logMessage("console line", {});
    console.logMessage("2017 <Info> [0x1] Oxel:0 trace:engine", {});
    const std::string blocked = std::string(childDir()) + "/blocked";
    std::filesystem::create_directories(blocked + "/current_log.txt");
    FileLogger failed(blocked, 100, std::make_shared<FileUtils>(), false, false);
    failed.logMessage("lost line", {});
}

TEST(FileLoggerChildOnly, ConfigureRootLogger)
{
    if (!childDir())
        GTEST_SKIP() << "runs only as a child process";
    auto* logger = teliq::RootLogger::sharedInstance();
    logger->configLogger(childDir(), 100, false, true);
    EXPECT_EQ(logger->getLogFolder(), childDir());
    logger->logMessage("first line", teliq::RootLogger::Info, 0, "/src/configured", "child");
    logger->prepareExit();
    logger->logMessage("after exit", teliq::RootLogger::Info, 0, "/src/configured", "child");
    const std::string path = std::string(childDir()) + "/current_log.txt";
    ASSERT_TRUE(teliq::test::waitUntil(
        [&] { return readFile(path).find("Exiting. Shutting down logger\n") != std::string::npos; }));
}
