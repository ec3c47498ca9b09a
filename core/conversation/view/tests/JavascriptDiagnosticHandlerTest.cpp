// The page's diagnostics in the core's log: the exception frame, page log
// lines at their own levels and within bounds, and page errors as assertions.
// The message dump of a script exception is decrypted content and appears
// only at the Private level.
#include "core/conversation/view/JavascriptDiagnosticHandler.h"

#include "core/runtime/Hooks.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class JavascriptDiagnosticHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSavedAssert = teliq::overrideable::g_teliqAssertFunc;
        teliq::overrideable::g_teliqAssertFunc = [this](const std::string& file, int32_t line,
                                                     const std::string& function, const std::string& expression,
                                                     const std::string& message) {
            mAsserts.push_back(file + ":" + std::to_string(line) + ":" + function + ":" + expression + ":" + message);
        };
    }
    void TearDown() override
    {
        teliq::overrideable::g_teliqAssertFunc = mSavedAssert;
        teliq::RootLogger::sharedInstance()->setCanLogPii(false);
    }

    std::vector<std::string> linesWith(const std::string& text)
    {
        EXPECT_TRUE(mLog.drain());
        return mLog.sink->linesWith(text);
    }

    JavascriptDiagnosticHandler mHandler;
    teliq::test::RegisteredSink mLog;
    std::vector<std::string> mAsserts;
    decltype(teliq::overrideable::g_teliqAssertFunc) mSavedAssert;
};

TEST_F(JavascriptDiagnosticHandlerTest, TheExceptionFrameKeepsTheMessageDumpPrivate)
{
    const std::string dump = "{\"text\":\"decrypted words\"}";
    mHandler.handleJavascriptError("room-1", "TypeError: x is undefined", "\n at render (page.js:10)", dump);
    auto frames = linesWith("JavascriptException in conversation: room-1");
    ASSERT_EQ(frames.size(), 1u);
    const std::string& frame = frames[0];
    EXPECT_NE(frame.find("<Error>"), std::string::npos);
    const std::vector<std::string> parts = {"JavascriptException in conversation: room-1\n",
        "\n--------------DETAILS--------------\nTypeError: x is undefined",
        "\n--------------STACK----------------\n at render (page.js:10)", "\n--------------MESSAGE DUMP---------\n",
        "\n--------------END------------------\n"};
    size_t at = 0;
    for (const auto& part : parts) {
        at = frame.find(part, at);
        ASSERT_NE(at, std::string::npos) << part;
    }
    EXPECT_TRUE(linesWith("decrypted words").empty());

    // With private logging on, the dump goes to its own Private line.
    teliq::RootLogger::sharedInstance()->setCanLogPii(true);
    mHandler.handleJavascriptError("room-2", "", "", dump);
    const auto dumps = linesWith("decrypted words");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].find("<Private>"), std::string::npos);
    EXPECT_NE(dumps[0].find("room-2"), std::string::npos);
}

TEST_F(JavascriptDiagnosticHandlerTest, EmptyTextsStillWriteTheWholeFrame)
{
    mHandler.handleJavascriptError("", "", "", "");
    const auto frames = linesWith("JavascriptException in conversation: \n");
    ASSERT_EQ(frames.size(), 1u);
    for (const char* marker : {"--------------DETAILS--------------", "--------------STACK----------------",
             "--------------MESSAGE DUMP---------", "--------------END------------------"})
        EXPECT_NE(frames[0].find(marker), std::string::npos) << marker;
}

TEST_F(JavascriptDiagnosticHandlerTest, PageLinesAtTheirLevelsThenTheDocumentMap)
{
    mHandler.handleDiagnostics({{teliq::RootLogger::Warn, "T", "L", "M"}, {teliq::RootLogger::Trace, "t", "l", "gone"},
                                   {teliq::RootLogger::Level(0), "t0", "l0", "levelless"}},
        "the map");
    const auto warn = linesWith("JSLOG: T L - M");
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_NE(warn[0].find("<Warn>"), std::string::npos);
    EXPECT_TRUE(linesWith("gone").empty());
    const auto levelless = linesWith("JSLOG: t0 l0 - levelless");
    ASSERT_EQ(levelless.size(), 1u);
    EXPECT_NE(levelless[0].find("<>"), std::string::npos);
    EXPECT_EQ(linesWith("DocMap: the map").size(), 1u);

    mHandler.handleDiagnostics({}, "empty batch");
    EXPECT_EQ(linesWith("DocMap: empty batch").size(), 1u);
}

TEST_F(JavascriptDiagnosticHandlerTest, PageLinesAreBoundedInLengthAndNumber)
{
    const size_t limit = JavascriptDiagnosticHandler::kMaximumLogEntries;
    std::vector<JavascriptLogEntry> entries;
    for (size_t i = 0; i < limit + 25; ++i)
        entries.push_back({teliq::RootLogger::Info, "t", "l", "line-" + std::to_string(i) + "."});
    // A long message whose cut falls inside a two-byte character.
    entries[0].message = std::string(JavascriptDiagnosticHandler::kMaximumTextLength - 1, 'a') + "\xc3\xa9" + "tail";
    mHandler.handleDiagnostics(entries, "map");

    EXPECT_EQ(linesWith("JSLOG: t l - ").size(), limit);
    EXPECT_EQ(linesWith("line-" + std::to_string(limit - 1) + ".").size(), 1u);
    EXPECT_TRUE(linesWith("line-" + std::to_string(limit) + ".").empty());
    EXPECT_EQ(linesWith("JSLOG: 25 more page log lines left out").size(), 1u);

    const auto longLine = linesWith("JSLOG: t l - aaaa");
    ASSERT_EQ(longLine.size(), 1u);
    EXPECT_EQ(longLine[0].find("tail"), std::string::npos);
    EXPECT_EQ(longLine[0].find("\xc3"), std::string::npos); // never half a character
    EXPECT_NE(longLine[0].find("more bytes)"), std::string::npos);
}

TEST_F(JavascriptDiagnosticHandlerTest, EveryPageErrorIsLoggedAndAssertedFromOneSite)
{
    mHandler.reportError("boom", "3 groups");
    mHandler.reportError("bang", "4 groups");
    EXPECT_EQ(linesWith("JavascriptError: boom : 3 groups").size(), 1u);
    EXPECT_EQ(linesWith("JavascriptError: bang : 4 groups").size(), 1u);
    EXPECT_EQ(linesWith("Assertion failed: false with message: JavaScriptError").size(), 2u);
    ASSERT_EQ(mAsserts.size(), 2u);
    EXPECT_EQ(mAsserts[0], mAsserts[1]);
    EXPECT_NE(mAsserts[0].find(":reportError:false:JavaScriptError"), std::string::npos);
}

} // namespace
