// The page's request batches: every method with its member kinds, what a
// bad member does to its request and to the rest of the batch, and what the
// dispatcher logs.
#include "core/conversation/view/JavascriptRequestDispatcher.h"

#include "core/conversation/view/IJavascriptDiagnosticHandler.h"
#include "core/conversation/view/IJavascriptRequestHandler.h"
#include "core/conversation/view/tests/ViewRequestsTestSupport.h"
#include "core/runtime/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using view_test::flag;

namespace {

const std::string kRoom = "6f2a4c1e-0000-4000-8000-00000000000a";
const std::string kMessage = "6f2a4c1e-0000-4000-8000-00000000000b";
const std::string kOther = "6f2a4c1e-0000-4000-8000-00000000000c";
const std::string kNull = "00000000-0000-0000-0000-000000000000";

// Every call as one line: "name(arg,arg,...)".
class RecordingRequests : public IJavascriptRequestHandler {
public:
    std::vector<std::string> calls;
    FileDownloadManagerPtr lastFiles;

    void startDownload(const FileDownloadManagerPtr& files, const teliq::guid& room, const teliq::guid& message,
        int32_t index, bool launch) override
    {
        lastFiles = files;
        add("startDownload", {room.toTeliqString(), message.toTeliqString(), std::to_string(index), flag(launch)});
    }
    void findDownloadFile(const FileDownloadManagerPtr& files, const teliq::guid& room, const teliq::guid& message,
        int32_t index) override
    {
        lastFiles = files;
        add("findDownloadFile", {room.toTeliqString(), message.toTeliqString(), std::to_string(index)});
    }
    void previewFile(const FileDownloadManagerPtr& files, const teliq::guid& room, const teliq::guid& message,
        int32_t index) override
    {
        lastFiles = files;
        add("previewFile", {room.toTeliqString(), message.toTeliqString(), std::to_string(index)});
    }
    void startOneToOneConversation(const std::string& participantId) override
    {
        add("startOneToOneConversation", {participantId});
    }
    void goToRoom(const teliq::guid& room) override { add("goToRoom", {room.toTeliqString()}); }
    void requestMoreMessages(const teliq::guid& room, bool backward) override
    {
        add("requestMoreMessages", {room.toTeliqString(), flag(backward)});
    }
    void notifyConversationLoadComplete(const teliq::guid& room, const SwitchingDiagnostics& d) override
    {
        add("notifyConversationLoadComplete",
            {room.toTeliqString(), std::to_string(d.loadTime), std::to_string(d.messageCount),
                std::to_string(d.sharedContentCount), std::to_string(d.messageAreaHeight),
                std::to_string(d.clientHeight)});
    }
    void retrySendMessage(const teliq::guid& room, const teliq::guid& message) override
    {
        add("retrySendMessage", {room.toTeliqString(), message.toTeliqString()});
    }
    void rememberConversationState(
        const teliq::guid& room, const teliq::guid& message, int32_t offset, bool clear) override
    {
        add("rememberConversationState",
            {room.toTeliqString(), message.toTeliqString(), std::to_string(offset), flag(clear)});
    }
    void jumpToMeeting(const std::string& meetingId, int64_t startTime) override
    {
        add("jumpToMeeting", {meetingId, std::to_string(startTime)});
    }
    void onLinkClicked(const std::string& link, const std::string& action) override
    {
        add("onLinkClicked", {link, action});
    }
    void deleteMessage(const teliq::guid& message) override { add("deleteMessage", {message.toTeliqString()}); }
    void scrollTo(
        const teliq::guid& room, const teliq::guid& message, const teliq::guid& banner, int32_t offset) override
    {
        add("scrollTo",
            {room.toTeliqString(), message.toTeliqString(), banner.toTeliqString(), std::to_string(offset)});
    }
    void reportLockedToBottom(const teliq::guid& room, bool locked, const std::string& message, int32_t offset) override
    {
        add("reportLockedToBottom", {room.toTeliqString(), flag(locked), message, std::to_string(offset)});
    }
    void requestConversationRefresh(const teliq::guid& room, const teliq::guid& message, int32_t offset) override
    {
        add("requestConversationRefresh", {room.toTeliqString(), message.toTeliqString(), std::to_string(offset)});
    }
    void toggleMessageFlag(const teliq::guid& room, const teliq::guid& message) override
    {
        add("toggleMessageFlag", {room.toTeliqString(), message.toTeliqString()});
    }
    void copyToClipboard(const std::string& text) override { add("copyToClipboard", {text}); }
    void avatarMouseEvent(const std::string& eventType, const std::string& participantId, int32_t left, int32_t top,
        int32_t width, int32_t height) override
    {
        add("avatarMouseEvent",
            {eventType, participantId, std::to_string(left), std::to_string(top), std::to_string(width),
                std::to_string(height)});
    }
    void scrollEvent(int32_t x, int32_t y) override { add("scrollEvent", {std::to_string(x), std::to_string(y)}); }
    void subscribePresence(const teliq::guid& room, const std::vector<teliq::guid>& ids) override
    {
        std::vector<std::string> args{room.toTeliqString()};
        for (const auto& id : ids)
            args.push_back(id.toTeliqString());
        add("subscribePresence", args);
    }

private:
    void add(const std::string& name, const std::vector<std::string>& args)
    {
        std::string line = name + "(";
        for (size_t i = 0; i < args.size(); ++i)
            line += (i ? "," : "") + args[i];
        calls.push_back(line + ")");
    }
};

class RecordingDiagnostics : public IJavascriptDiagnosticHandler {
public:
    std::vector<std::string> calls;
    std::vector<JavascriptLogEntry> entries;

    void handleJavascriptError(
        const std::string& room, const std::string& details, const std::string& stack, const std::string& dump) override
    {
        calls.push_back("handleJavascriptError(" + room + "," + details + "," + stack + "," + dump + ")");
    }
    void handleDiagnostics(const std::vector<JavascriptLogEntry>& logs, const std::string& docMap) override
    {
        entries = logs;
        calls.push_back("handleDiagnostics(" + std::to_string(logs.size()) + "," + docMap + ")");
    }
    void reportError(const std::string& text, const std::string& summary) override
    {
        calls.push_back("reportError(" + text + "," + summary + ")");
    }
};

std::string request(const std::string& method, const std::string& params)
{
    return "{\"methodName\":\"" + method + "\",\"params\":{" + params + "}}";
}

std::string batch(const std::vector<std::string>& requests)
{
    std::string text = "[";
    for (size_t i = 0; i < requests.size(); ++i)
        text += (i ? "," : "") + requests[i];
    return text + "]";
}

class JavascriptRequestDispatcherTest : public ::testing::Test {
protected:
    // The receivers' calls for one batch, requests and diagnostics together.
    std::vector<std::string> dispatch(const std::string& text)
    {
        mRequests = std::make_shared<RecordingRequests>();
        mDiagnostics = std::make_shared<RecordingDiagnostics>();
        handleRequest(mFiles, mRequests, mDiagnostics, text);
        auto calls = mRequests->calls;
        calls.insert(calls.end(), mDiagnostics->calls.begin(), mDiagnostics->calls.end());
        return calls;
    }

    std::shared_ptr<view_test::RecordingFileDownloadManager> mFiles
        = std::make_shared<view_test::RecordingFileDownloadManager>();
    std::shared_ptr<RecordingRequests> mRequests;
    std::shared_ptr<RecordingDiagnostics> mDiagnostics;
    teliq::test::RegisteredSink mLog;
};

struct MethodCase {
    const char* what;
    std::string request;
    std::vector<std::string> calls;
};

TEST_F(JavascriptRequestDispatcherTest, EveryMethodReadsItsMembersByKind)
{
    const std::string ids = "\"conversationId\":\"" + kRoom + "\",\"messageId\":\"" + kMessage + "\"";
    const std::vector<MethodCase> cases = {
        {"paging", request("requestMoreMessages", "\"conversationId\":\"" + kRoom + "\",\"backward\":true"),
            {"requestMoreMessages(" + kRoom + ",true)"}},
        {"load report",
            request("notifyConversationLoadComplete",
                "\"conversationId\":\"" + kRoom
                    + "\",\"loadTime\":120,\"messageCount\":20,\"sharedContentCount\":3,"
                      "\"messageAreaHeight\":800,\"clientHeight\":640"),
            {"notifyConversationLoadComplete(" + kRoom + ",120,20,3,800,640)"}},
        {"download", request("startDownload", ids + ",\"contentIndex\":2,\"launchWhenDone\":false"),
            {"startDownload(" + kRoom + "," + kMessage + ",2,false)"}},
        {"one-to-one passes the text unparsed",
            request("startOneToOneConversation", "\"participantId\":\"not-a-uuid\""),
            {"startOneToOneConversation(not-a-uuid)"}},
        {"room", request("goToRoom", "\"conversationId\":\"" + kRoom + "\""), {"goToRoom(" + kRoom + ")"}},
        {"a room id that is no UUID is the null id", request("goToRoom", "\"conversationId\":\"room-1\""),
            {"goToRoom(" + kNull + ")"}},
        {"find", request("findDownloadFile", ids + ",\"contentIndex\":0"),
            {"findDownloadFile(" + kRoom + "," + kMessage + ",0)"}},
        {"showPreview reaches previewFile", request("showPreview", ids + ",\"contentIndex\":1"),
            {"previewFile(" + kRoom + "," + kMessage + ",1)"}},
        {"retry", request("retrySendMessage", ids), {"retrySendMessage(" + kRoom + "," + kMessage + ")"}},
        {"meeting start time is decimal text",
            request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":\"1700000000000\""),
            {"jumpToMeeting(m-1,1700000000000)"}},
        {"meeting start time may be signed and indented",
            request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":\"  -42\""), {"jumpToMeeting(m-1,-42)"}},
        {"an empty start time is 0", request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":\"\""),
            {"jumpToMeeting(m-1,0)"}},
        {"letters after the digits fail", request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":\"12ab\""), {}},
        {"a number in place of the text fails", request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":12"), {}},
        {"beyond 64 bits fails",
            request("jumpToMeeting", "\"meetingId\":\"m-1\",\"startTime\":\"99999999999999999999\""), {}},
        {"state", request("rememberConversationState", ids + ",\"offset\":-15,\"clearNewMessageBanner\":true"),
            {"rememberConversationState(" + kRoom + "," + kMessage + ",-15,true)"}},
        {"linkClicked reaches onLinkClicked",
            request("linkClicked", "\"link\":\"https://example.com/a\",\"action\":\"\""),
            {"onLinkClicked(https://example.com/a,)"}},
        {"delete", request("deleteMessage", "\"messageId\":\"" + kMessage + "\""), {"deleteMessage(" + kMessage + ")"}},
        {"flag", request("toggleMessageFlag", ids), {"toggleMessageFlag(" + kRoom + "," + kMessage + ")"}},
        {"scroll", request("scrollTo", ids + ",\"newMessageBannerIdPosition\":\"" + kOther + "\",\"scrollOffset\":7"),
            {"scrollTo(" + kRoom + "," + kMessage + "," + kOther + ",7)"}},
        {"a bad message id scrolls to the bottom",
            request("scrollTo",
                "\"conversationId\":\"" + kRoom
                    + "\",\"messageId\":\"x\",\"newMessageBannerIdPosition\":\"\",\"scrollOffset\":7"),
            {"scrollTo(" + kRoom + "," + kNull + "," + kNull + ",7)"}},
        {"locked passes the message id as text",
            request("reportLockedToBottom",
                "\"conversationId\":\"" + kRoom + "\",\"isLockedToBottom\":false,\"messageId\":\"m\",\"offset\":3"),
            {"reportLockedToBottom(" + kRoom + ",false,m,3)"}},
        {"refresh", request("requestConversationRefresh", ids + ",\"offset\":9"),
            {"requestConversationRefresh(" + kRoom + "," + kMessage + ",9)"}},
        {"clipboard", request("copyToClipboard", "\"text\":\"it's \\\"quoted\\\"\""),
            {"copyToClipboard(it's \"quoted\")"}},
        {"avatar: the event type comes first",
            request("avatarMouseEvent",
                "\"participantId\":\"p-1\",\"eventType\":\"mouseenter\",\"left\":1,\"top\":2,\"width\":3,\"height\":4"),
            {"avatarMouseEvent(mouseenter,p-1,1,2,3,4)"}},
        {"scroll event", request("scrollEvent", "\"scrollX\":0,\"scrollY\":512"), {"scrollEvent(0,512)"}},
        {"fractional pixels are taken toward zero", request("scrollEvent", "\"scrollX\":10.7,\"scrollY\":-3.5"),
            {"scrollEvent(10,-3)"}},
        {"pixels beyond 32 bits are held at the limit", request("scrollEvent", "\"scrollX\":1e12,\"scrollY\":-1e12"),
            {"scrollEvent(2147483647,-2147483648)"}},
        {"presence skips entries that are no text",
            request("subscribePresence",
                "\"conversationId\":\"" + kRoom + "\",\"participantIds\":[\"nope\",7,\"" + kOther + "\",null]"),
            {"subscribePresence(" + kRoom + "," + kNull + "," + kOther + ")"}},
        {"presence with an empty array",
            request("subscribePresence", "\"conversationId\":\"" + kRoom + "\",\"participantIds\":[]"),
            {"subscribePresence(" + kRoom + ")"}},
        {"presence ids that are no array",
            request("subscribePresence", "\"conversationId\":\"" + kRoom + "\",\"participantIds\":\"" + kOther + "\""),
            {}},
        {"error report", request("reportError", "\"text\":\"boom\",\"docSummary\":\"3 groups\""),
            {"reportError(boom,3 groups)"}},
        {"script exception reaches handleJavascriptError",
            request("reportJSException",
                "\"conversationId\":\"r\",\"details\":\"d\",\"stack\":\"s\",\"messageDump\":\"m\""),
            {"handleJavascriptError(r,d,s,m)"}},
        {"diagnostics with no lines", request("diagnosticsEvent", "\"logs\":[],\"docMap\":\"map\""),
            {"handleDiagnostics(0,map)"}},
        {"diagnostics without logs", request("diagnosticsEvent", "\"docMap\":\"map\""), {}},
        {"diagnostics whose logs are no array", request("diagnosticsEvent", "\"logs\":{},\"docMap\":\"map\""), {}},
        {"a flag given as text fails",
            request("requestMoreMessages", "\"conversationId\":\"" + kRoom + "\",\"backward\":\"true\""), {}},
        {"a missing member fails", request("startDownload", ids + ",\"contentIndex\":2"), {}},
        {"a null member fails", request("copyToClipboard", "\"text\":null"), {}},
        {"an integer given as text fails", request("scrollEvent", "\"scrollX\":\"1\",\"scrollY\":2"), {}},
        {"no params at all", "{\"methodName\":\"goToRoom\"}", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatch(batch({c.request})), c.calls) << c.what;
    }
    // The file requests carry the download manager the bridge passed.
    dispatch(batch({request("showPreview", ids + ",\"contentIndex\":1")}));
    EXPECT_EQ(mRequests->lastFiles, mFiles);
}

TEST_F(JavascriptRequestDispatcherTest, ABadRequestLeavesTheRestOfTheBatch)
{
    const auto calls = dispatch(batch({
        request("goToRoom", "\"conversationId\":\"" + kRoom + "\""),
        request("GoToRoom", "\"conversationId\":\"" + kRoom + "\""), // case matters
        "42",
        "{\"methodName\":\"goToRoom\"}",
        request("scrollEvent", "\"scrollX\":1,\"scrollY\":2"),
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"goToRoom(" + kRoom + ")", "scrollEvent(1,2)"}));
    ASSERT_TRUE(mLog.drain());
    EXPECT_EQ(mLog.sink->linesWith("Failed to handle javascript request for request method: GoToRoom").size(), 1u);
    // The element that is no object has no name.
    EXPECT_EQ(mLog.sink->linesWith("Failed to handle javascript request for request method: ").size(), 2u);
}

TEST_F(JavascriptRequestDispatcherTest, TextThatIsNoBatchCallsNothing)
{
    EXPECT_TRUE(dispatch("").empty());
    EXPECT_TRUE(dispatch(request("goToRoom", "\"conversationId\":\"" + kRoom + "\"")).empty());
    const std::string secret = "the decrypted words of a message";
    EXPECT_TRUE(dispatch("[{\"methodName\":\"copyToClipboard\",\"params\":{\"text\":\"" + secret + "\"").empty());
    ASSERT_TRUE(mLog.drain());
    EXPECT_EQ(mLog.sink->linesWith("Failed to parse javascript because the params was not an array").size(), 1u);
    const auto parseErrors = mLog.sink->linesWith("Failed to parse javascript with error: ");
    ASSERT_EQ(parseErrors.size(), 1u);
    EXPECT_NE(parseErrors[0].find("<Error>"), std::string::npos);
    // Page requests carry message content: none of it reaches the log in the clear.
    EXPECT_TRUE(mLog.sink->linesWith(secret).empty());
}

TEST_F(JavascriptRequestDispatcherTest, MeetingRequestsLogTheirOutcome)
{
    dispatch(batch({request("jumpToMeeting", "\"meetingId\":\"m-7\",\"startTime\":\"0042\""),
        request("jumpToMeeting", "\"meetingId\":\"m-7\",\"startTime\":\"4 2\"")}));
    ASSERT_TRUE(mLog.drain());
    EXPECT_EQ(mLog.sink->linesWith("Succesfully parsed out arguments for jumpToMeeting: m-7, 42").size(), 1u);
    EXPECT_EQ(mLog.sink->linesWith("Failed to parse out arguments for jumpToMeeting").size(), 1u);
}

TEST_F(JavascriptRequestDispatcherTest, PageLogLinesKeepTheirOrderAndLevels)
{
    const auto calls = dispatch(batch({request("diagnosticsEvent",
        "\"logs\":["
        "{\"level\":\"WARN\",\"logtime\":\"t1\",\"location\":\"l1\",\"message\":\"m1\"},"
        "{\"level\":\"info\",\"logtime\":\"t2\",\"message\":\"no location\"},"
        "\"not an object\","
        "{\"level\":\"Log\",\"logtime\":\"t3\",\"location\":\"l3\",\"message\":\"m3\"},"
        "{\"level\":\"verbose\",\"logtime\":\"t4\",\"location\":\"l4\",\"message\":\"m4\"},"
        "{\"level\":\"error\",\"logtime\":\"t5\",\"location\":\"l5\",\"message\":5}"
        "],\"docMap\":\"d\"")}));
    EXPECT_EQ(calls, std::vector<std::string>{"handleDiagnostics(3,d)"});
    const auto& entries = mDiagnostics->entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, teliq::RootLogger::Warn);
    EXPECT_EQ(entries[0].message, "m1");
    EXPECT_EQ(entries[1].level, teliq::RootLogger::Trace);
    EXPECT_EQ(entries[1].location, "l3");
    EXPECT_EQ(static_cast<int>(entries[2].level), 0);
    EXPECT_EQ(entries[2].logTime, "t4");
}

} // namespace
