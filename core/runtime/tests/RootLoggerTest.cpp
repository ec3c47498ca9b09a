#include "core/runtime/RootLogger.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pthread.h>
#include <thread>

using teliq::RootLogger;
using teliq::test::RegisteredSink;

namespace {
std::string ownHandle()
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", reinterpret_cast<void*>(pthread_self()));
    return buffer;
}

// Fixes the clock so the time text is known.
struct FixedClock {
    std::function<long()> saved = TimeUtils::overrideable::g_getNowFunc;
    FixedClock()
    {
        TimeUtils::overrideable::g_getNowFunc = [] { return 1488360615042L; };
    }
    ~FixedClock() { TimeUtils::overrideable::g_getNowFunc = saved; }
};
} // namespace

TEST(RootLogger, FormatsEveryLevelAndFileName)
{
    FixedClock clock;
    RegisteredSink registered;
    struct Case {
        int level;
        std::string file;
        std::string function;
        std::string expectedMiddle; // from the level text to the message
    };
    const Case cases[] = {
        {2, "a/b\\c", "f", "<Detail> [H] c:12 f:"},
        {3, "/Users/x/src/Foo", "f", "<Debug> [H] Foo:12 f:"},
        {4, "C:\\src\\Foo", "connect", "<Info> [H] Foo:12 connect:"},
        {5, "Foo", "f", "<Warn> [H] Foo:12 f:"},
        {6, "", "f", "<Error> [H] :12 f:"},
        {8, "dir/", "", "<Test> [H] :12 :"},
        {0, "Foo", "f", "<> [H] Foo:12 f:"},
        {9, "Foo", "f", "<> [H] Foo:12 f:"},
    };
    for (const auto& c : cases) {
        const std::string message = "format case " + std::to_string(c.level) + " line1\nline2";
        RootLogger::sharedInstance()->logMessage(message, RootLogger::Level(c.level), 12, c.file, c.function);
    }
    ASSERT_TRUE(registered.drain());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string message = "format case " + std::to_string(c.level) + " line1\nline2";
        auto middle = c.expectedMiddle;
        middle.replace(middle.find('H'), 1, ownHandle());
        const auto found = registered.sink->linesWith(message);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], "2017-03-01T09:30:15.042Z " + middle + message);
    }
}

TEST(RootLogger, ComponentsCarryTheCallersParts)
{
    RegisteredSink registered;
    std::thread::id caller;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        RootLogger::sharedInstance()->logMessage("components check", RootLogger::Warn, 77, "/src/Thing.cpp", "run");
    });
    other.join();
    ASSERT_TRUE(registered.drain());
    for (const auto& components : registered.sink->components()) {
        if (components.message != "components check")
            continue;
        EXPECT_EQ(components.level, "Warn");
        EXPECT_EQ(components.file, "Thing.cpp");
        EXPECT_EQ(components.function, "run");
        EXPECT_EQ(components.line, 77);
        EXPECT_EQ(components.threadId, caller);
        EXPECT_EQ(components.time.size(), 24u);
        return;
    }
    FAIL() << "line not delivered";
}

TEST(RootLogger, TraceNeverAndPrivateOnlyWhileAllowed)
{
    RegisteredSink registered;
    auto* logger = RootLogger::sharedInstance();
    logger->logMessage("trace line", RootLogger::Trace, 1, "f", "g");
    logger->logMessage("private one", RootLogger::Private, 1, "f", "g");
    logger->setCanLogPii(true);
    logger->logMessage("private two", RootLogger::Private, 1, "f", "g");
    logger->setCanLogPii(false);
    logger->logMessage("private three", RootLogger::Private, 1, "f", "g");
    ASSERT_TRUE(registered.drain());
    EXPECT_TRUE(registered.sink->linesWith("trace line").empty());
    EXPECT_TRUE(registered.sink->linesWith("private one").empty());
    ASSERT_EQ(registered.sink->linesWith("private two").size(), 1u);
    EXPECT_NE(registered.sink->linesWith("private two")[0].find("<Private>"), std::string::npos);
    EXPECT_TRUE(registered.sink->linesWith("private three").empty());
    const auto notice = registered.sink->linesWith("<Debug>");
    bool sawNotice = false;
    for (const auto& line : notice)
        sawNotice |= line.find("PRIVATE LOGGING ENABLED. This build may record private info in the log file")
            != std::string::npos;
    EXPECT_TRUE(sawNotice);
}

TEST(RootLogger, RegistrationIsByIdentityAndMissingRemovalIsLogged)
{
    RegisteredSink observer;
    auto* logger = RootLogger::sharedInstance();
    auto sink = std::make_shared<teliq::test::RecordingSink>();
    logger->registerLogger(sink);
    logger->registerLogger(sink);
    logger->logMessage("registered twice", RootLogger::Info, 1, "f", "g");
    logger->unregisterLogger(sink);
    logger->logMessage("after removal", RootLogger::Info, 1, "f", "g");
    logger->unregisterLogger(sink);
    // The worker logs the miss, so the line comes after anything queued with it.
    ASSERT_TRUE(observer.sink->waitFor("Logger not found in unregisterLogger "));
    ASSERT_TRUE(observer.drain());
    EXPECT_EQ(sink->linesWith("registered twice").size(), 1u);
    EXPECT_TRUE(sink->linesWith("after removal").empty());
    const auto missing = observer.sink->linesWith("Logger not found in unregisterLogger ");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("<Error> ["), std::string::npos);
    EXPECT_NE(missing[0].find("] RootLogger:0 :Logger not found in unregisterLogger "), std::string::npos);
}

TEST(RootLogger, SinksReceiveLinesInRegistrationOrder)
{
    struct OrderSink : teliq::Logger {
        std::string name;
        std::shared_ptr<std::vector<std::string>> journal;
        void logMessage(const std::string& line, const teliq::LogComponents&) override
        {
            if (line.find("order line") != std::string::npos)
                journal->push_back(name); // only the logger's worker writes
        }
    };
    auto journal = std::make_shared<std::vector<std::string>>();
    auto a = std::make_shared<OrderSink>();
    a->name = "A";
    a->journal = journal;
    auto b = std::make_shared<OrderSink>();
    b->name = "B";
    b->journal = journal;
    RegisteredSink observer;
    auto* logger = RootLogger::sharedInstance();
    logger->registerLogger(a);
    logger->registerLogger(b);
    logger->logMessage("order line 1", RootLogger::Info, 1, "f", "g");
    logger->logMessage("order line 2", RootLogger::Info, 1, "f", "g");
    logger->unregisterLogger(a);
    logger->unregisterLogger(b);
    ASSERT_TRUE(observer.drain());
    EXPECT_EQ(*journal, (std::vector<std::string>{"A", "B", "A", "B"}));
}

TEST(RootLogger, PrepareExitWritesTheLastLineAndReleasesSinks)
{
    auto* logger = RootLogger::sharedInstance();
    auto sink = std::make_shared<teliq::test::RecordingSink>();
    logger->registerLogger(sink);
    logger->logMessage("before exit", RootLogger::Info, 1, "f", "g");
    logger->prepareExit();
    logger->logMessage("after exit", RootLogger::Info, 1, "f", "g");
    ASSERT_TRUE(sink->waitFor("Exiting. Shutting down logger"));
    // The logger lets go of the sink once the clearing task has run.
    ASSERT_TRUE(teliq::test::waitUntil([&] { return sink.use_count() == 1; }));
    const auto lines = sink->lines();
    EXPECT_NE(lines.back().find("<Info> ["), std::string::npos);
    EXPECT_NE(lines.back().find("] RootLogger:0 :Exiting. Shutting down logger"), std::string::npos);
    // Nothing after the shut-down line reached the released sink.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("after exit"), std::string::npos);
}
