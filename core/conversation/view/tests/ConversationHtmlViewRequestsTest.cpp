// The page's requests through the real view and the real message builder:
// what each request does, that it acts only on the room the page shows,
// that call and file links wait for the user's yes, and which links go to
// the desktop.
#include "core/conversation/view/ConvContext.h"
#include "core/conversation/view/ConvContextManager.h"
#include "core/conversation/view/ConversationHtmlView.h"
#include "core/conversation/view/ConversationSwitchTelemetry.h"
#include "core/conversation/view/JavascriptDiagnosticHandler.h"
#include "core/conversation/view/JavascriptRequestDispatcher.h"
#include "core/conversation/view/tests/ViewRequestsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using view_test::guidOf;
using view_test::makeContact;
using view_test::makeMessage;

class ConversationHtmlViewRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mLoader->addTemplates();
        mCore->contacts->selfId = guidOf(1);
        mAnn = makeContact(2, "Ann");
        mRoomA = addRoom(100, {201, 202});
        mRoomB = addRoom(300, {401});
        // A message of room A with two files.
        auto withFiles = mRoomA->getMessage(guidOf(202));
        withFiles->sharedContents = std::vector<model::SharedContent>{
            fileContent(1, "/downloads/a.pdf"), fileContent(2, "/downloads/run.desktop")};
    }

    static model::SharedContent fileContent(int n, const std::string& path)
    {
        model::SharedContent content;
        content.contentId = guidOf(800 + n);
        content.displayName = path.substr(path.rfind('/') + 1);
        content.size = 1000;
        content.downloadPath = path;
        return content;
    }

    std::shared_ptr<model::Conversation> addRoom(int id, const std::vector<int>& messageIds)
    {
        auto room = std::make_shared<model::Conversation>(guidOf(id));
        std::vector<std::shared_ptr<model::Message>> messages;
        int64_t time = 1700000000000;
        for (int messageId : messageIds)
            messages.push_back(makeMessage(model::NormalMessage, messageId, "hello", mAnn, time += 60000));
        room->setMessages(messages);
        mCore->rooms->rooms[room->getConversationId()] = room;
        return room;
    }

    std::shared_ptr<ConversationHtmlView> view()
    {
        return std::make_shared<ConversationHtmlView>(
            mBrowser, mLoader, mCoreHandle, mContexts, mImageUtils, mSwitchTelemetry);
    }

    // One bridge operation: a view made for it and dropped after it.
    void operation(const std::function<void(ConversationHtmlView&)>& body)
    {
        auto v = view();
        body(*v);
    }

    void dispatch(const std::string& batch)
    {
        handleRequest(mFiles, view(), std::make_shared<JavascriptDiagnosticHandler>(), batch);
    }

    std::shared_ptr<view_test::ViewCoreFramework> mCore = std::make_shared<view_test::ViewCoreFramework>();
    teliq::handle<ICoreFramework> mCoreHandle{std::shared_ptr<ICoreFramework>(mCore)};
    std::shared_ptr<view_test::RecordingResourceLoader> mLoader
        = std::make_shared<view_test::RecordingResourceLoader>();
    std::shared_ptr<view_test::RecordingBrowser> mBrowser = std::make_shared<view_test::RecordingBrowser>();
    std::shared_ptr<ConvContextManager> mContexts = std::make_shared<ConvContextManager>(mCoreHandle, 20, 20);
    std::shared_ptr<view_test::FakeImageUtils> mImageUtils = std::make_shared<view_test::FakeImageUtils>();
    std::shared_ptr<ConversationSwitchTelemetry> mSwitchTelemetry
        = std::make_shared<ConversationSwitchTelemetry>(mCore->getTelemetryService());
    std::shared_ptr<view_test::RecordingFileDownloadManager> mFiles
        = std::make_shared<view_test::RecordingFileDownloadManager>();
    std::shared_ptr<model::Contact> mAnn;
    std::shared_ptr<model::Conversation> mRoomA;
    std::shared_ptr<model::Conversation> mRoomB;
};

// A request and where its effect shows: the number of recorded calls of
// that name in one of the logs.
struct RoomRequest {
    const char* what;
    std::function<void(ConversationHtmlView&, const teliq::guid& room, const teliq::guid& message,
        const std::shared_ptr<IFileDownloadManager>& files)>
        send;
    std::function<size_t()> effects;
};

TEST_F(ConversationHtmlViewRequestsTest, RequestsActOnlyOnTheRoomShownAndItsMessages)
{
    operation([&](ConversationHtmlView& v) { v.loadConversation(mRoomA->getConversationId()); });
    mCore->rooms->log.clear();
    mBrowser->log.clear();

    const auto named = [](const view_test::CallLog& log, const char* name) {
        return [&log, name] { return log.named(name).size(); };
    };
    const std::vector<RoomRequest> requests = {
        {"download", [](auto& v, auto& r, auto& m, auto& f) { v.startDownload(f, r, m, 0, false); },
            named(mFiles->log, "downloadFile")},
        {"find the file", [](auto& v, auto& r, auto& m, auto& f) { v.findDownloadFile(f, r, m, 0); },
            named(mFiles->log, "launchFile")},
        {"preview", [](auto& v, auto& r, auto& m, auto& f) { v.previewFile(f, r, m, 1); },
            named(mLoader->log, "previewFile")},
        {"retry", [](auto& v, auto& r, auto& m, auto&) { v.retrySendMessage(r, m); },
            named(mCore->rooms->log, "retrySendMessage")},
        {"flag", [](auto& v, auto& r, auto& m, auto&) { v.toggleMessageFlag(r, m); },
            named(mCore->rooms->log, "toggleMessageFlag")},
        {"presence", [](auto& v, auto& r, auto&, auto&) { v.subscribePresence(r, {guidOf(2)}); },
            named(mLoader->log, "subscribePresence")},
        {"locked to bottom marks read",
            [](auto& v, auto& r, auto&, auto&) { v.reportLockedToBottom(r, true, std::string(), 0); },
            named(mCore->rooms->log, "markConversationRead")},
        {"scroll rebuilds the page", [](auto& v, auto& r, auto& m, auto&) { v.scrollTo(r, m, teliq::guid(), 5); },
            named(mBrowser->log, "reloadConversation")},
        {"paging", [](auto& v, auto& r, auto&, auto&) { v.requestMoreMessages(r, true); },
            named(mCore->rooms->log, "fetchMoreMessages")},
    };
    for (const auto& request : requests) {
        // The message of another room, the same message named with another
        // room, and the null room: nothing happens.
        const size_t before = request.effects();
        operation([&](ConversationHtmlView& v) {
            request.send(v, mRoomB->getConversationId(), guidOf(401), mFiles);
            request.send(v, mRoomB->getConversationId(), guidOf(202), mFiles);
            request.send(v, teliq::guid(), guidOf(202), mFiles);
        });
        EXPECT_EQ(request.effects(), before) << request.what;
        // The room shown and its message: it acts.
        operation([&](ConversationHtmlView& v) { request.send(v, mRoomA->getConversationId(), guidOf(202), mFiles); });
        EXPECT_EQ(request.effects(), before + 1) << request.what;
    }

    // A message of the room shown, and only that, may be deleted.
    operation([&](ConversationHtmlView& v) {
        v.deleteMessage(guidOf(401));
        v.deleteMessage(guidOf(999));
        v.deleteMessage(guidOf(201));
    });
    EXPECT_EQ(mLoader->log.named("deleteMessage").size(), 1u);
    EXPECT_EQ(mLoader->log.named("deleteMessage").at(0).arg(0), guidOf(201).toTeliqString());

    // Going to a room needs a room the user has, shown or not.
    operation([&](ConversationHtmlView& v) {
        v.goToRoom(guidOf(555));
        v.goToRoom(mRoomB->getConversationId());
    });
    ASSERT_EQ(mLoader->log.named("goToRoom").size(), 1u);
    EXPECT_EQ(mLoader->log.named("goToRoom").at(0).arg(0), mRoomB->getConversationId().toTeliqString());
}

TEST_F(ConversationHtmlViewRequestsTest, FilesOfAMessageAreFoundOnlyWithinItsContents)
{
    operation([&](ConversationHtmlView& v) { v.loadConversation(mRoomA->getConversationId()); });
    const auto room = mRoomA->getConversationId();
    operation([&](ConversationHtmlView& v) {
        for (int index : {-1, 2, 7})
            v.findDownloadFile(mFiles, room, guidOf(202), index);
        v.findDownloadFile(mFiles, room, guidOf(201), 0); // no files at all
        v.previewFile(mFiles, room, guidOf(202), 2); // index equal to the count
        v.findDownloadFile(mFiles, room, guidOf(202), 1);
    });
    EXPECT_TRUE(mLoader->log.named("previewFile").empty());
    const auto launches = mFiles->log.named("launchFile");
    ASSERT_EQ(launches.size(), 1u);
    // The platform decides by the file's type whether it opens it or shows
    // it in its folder; the view hands it the stored file and asks for a
    // download when it is missing.
    EXPECT_EQ(launches[0].args,
        (std::vector<std::string>{
            "/downloads/run.desktop", room.toTeliqString(), guidOf(202).toTeliqString(), "1", "true"}));
}

TEST_F(ConversationHtmlViewRequestsTest, CallLinksCallNobodyUntilTheUserSaysYes)
{
    const auto click = [&](const std::string& link, const std::string& action) {
        dispatch(
            "[{\"methodName\":\"linkClicked\",\"params\":{\"link\":\"" + link + "\",\"action\":\"" + action + "\"}}]");
    };

    click("https://pmr.example.com/ann", "pmr:ann@example.com");
    EXPECT_EQ(mLoader->log.named("confirmCall").size(), 1u);
    EXPECT_TRUE(mLoader->log.named("call").empty());
    EXPECT_TRUE(mLoader->log.named("processOnClickForLinkInMessage").empty());
    EXPECT_TRUE(mCore->telemetry->sent.empty());
    // The view that asked is gone long before the answer comes.
    mLoader->answerNo();
    EXPECT_TRUE(mLoader->log.named("call").empty());
    EXPECT_TRUE(mCore->telemetry->sent.empty());

    click("https://pmr.example.com/ann", "pmr:ann@example.com");
    mLoader->answerYes();
    const auto calls = mLoader->log.named("call");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"ann@example.com", "pmr_from_html"}));
    ASSERT_EQ(mCore->telemetry->sent.size(), 1u);
    EXPECT_EQ(mCore->telemetry->sent[0].type, "pmrHostSigninLocation");
    const auto& fields = mCore->telemetry->sent[0].node->fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].first, "Location");
    EXPECT_EQ(std::get<std::string>(fields[0].second), "WindowsConversation");

    click("", "teliqCall:+15551234");
    EXPECT_TRUE(mLoader->log.named("call").size() == 1u);
    mLoader->answerYes();
    ASSERT_EQ(mLoader->log.named("call").size(), 2u);
    EXPECT_EQ(mLoader->log.named("call")[1].args, (std::vector<std::string>{"+15551234", "teliqcall_from_html"}));
    EXPECT_EQ(mCore->telemetry->sent.size(), 1u); // no telemetry for a plain call

    // The prefixes are exact: other spellings are plain links, and a call
    // link without an address asks nothing.
    click("https://example.com/x", "PMR:ann@example.com");
    click("https://example.com/y", "pmr:");
    EXPECT_EQ(mLoader->log.named("confirmCall").size(), 3u);
    EXPECT_TRUE(mLoader->pendingConfirmations.empty());
    EXPECT_EQ(mLoader->log.named("processOnClickForLinkInMessage").size(), 1u);
}

TEST_F(ConversationHtmlViewRequestsTest, OnlyWebAndMailLinksOpenAndFileLinksAskFirst)
{
    const struct {
        const char* link;
        bool opensAtOnce;
        bool asks;
    } cases[] = {
        {"https://example.com/a", true, false},
        {"http://example.com/a", true, false},
        {"ftp://example.com/a", true, false},
        {"ftps://example.com/a", true, false},
        {"mailto:ann@example.com", true, false},
        {"file:///home/ann/notes.txt", false, true},
        {"javascript:alert(1)", false, false},
        {"data:text/html,x", false, false},
        {"smb://server/share", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        mLoader->log.clear();
        operation([&](ConversationHtmlView& v) { v.onLinkClicked(c.link, "action-text"); });
        EXPECT_EQ(mLoader->log.named("processOnClickForLinkInMessage").size(), c.opensAtOnce ? 1u : 0u) << c.link;
        EXPECT_EQ(mLoader->log.named("confirmOpenFileLink").size(), c.asks ? 1u : 0u) << c.link;
        if (c.asks) {
            mLoader->answerYes();
            const auto opened = mLoader->log.named("processOnClickForLinkInMessage");
            ASSERT_EQ(opened.size(), 1u) << c.link;
            EXPECT_EQ(opened[0].args, (std::vector<std::string>{c.link, "action-text"}));
        }
    }
    // A file link the user refuses stays closed.
    mLoader->log.clear();
    operation([&](ConversationHtmlView& v) { v.onLinkClicked("file:///etc/passwd", ""); });
    mLoader->answerNo();
    EXPECT_TRUE(mLoader->log.named("processOnClickForLinkInMessage").empty());
}

TEST_F(ConversationHtmlViewRequestsTest, ScrollStateFollowsThePage)
{
    const auto room = mRoomA->getConversationId();
    operation([&](ConversationHtmlView& v) { v.loadConversation(room); });
    const auto context = mContexts->getConvContext(room);
    ASSERT_TRUE(context);
    mCore->rooms->log.clear();

    operation([&](ConversationHtmlView& v) { v.rememberConversationState(room, guidOf(201), 40, false); });
    EXPECT_EQ(context->scrollAnchorId, guidOf(201));
    EXPECT_EQ(context->scrollOffset, 40);
    EXPECT_TRUE(mCore->rooms->log.named("markConversationRead").empty());

    // Not in focus, the lock to the bottom still marks read.
    mContexts->setApplicationFocus(false);
    operation([&](ConversationHtmlView& v) { v.reportLockedToBottom(room, false, guidOf(202).toTeliqString(), 12); });
    EXPECT_EQ(context->scrollAnchorId, guidOf(202));
    EXPECT_TRUE(mCore->rooms->log.named("markConversationRead").empty());
    operation([&](ConversationHtmlView& v) { v.reportLockedToBottom(room, true, "ignored", 12); });
    EXPECT_TRUE(context->scrollAnchorId.isNull());
    EXPECT_EQ(context->scrollOffset, 0);
    EXPECT_EQ(mCore->rooms->log.named("markConversationRead").size(), 1u);

    // Scrolling to the null id rebuilds the page at the bottom with offset 0.
    mBrowser->log.clear();
    operation([&](ConversationHtmlView& v) { v.scrollTo(room, teliq::guid(), guidOf(5), 99); });
    const auto reloads = mBrowser->log.named("reloadConversation");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0].arg(2), teliq::guid().toTeliqString());
    EXPECT_EQ(reloads[0].arg(3), "0");
    EXPECT_NE(reloads[0].arg(0).find(guidOf(202).toTeliqString()), std::string::npos);
    const auto names = mBrowser->log.names();
    const std::vector<std::string> expected = {
        "clean", "reloadConversation", "showFetchingMissingMessages", "updateReaders", "updateExternalParicipantsList"};
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), expected);

    // The room the page left keeps where the user stood, but is not marked read.
    operation([&](ConversationHtmlView& v) { v.loadConversation(mRoomB->getConversationId()); });
    mCore->rooms->log.clear();
    operation([&](ConversationHtmlView& v) { v.rememberConversationState(room, guidOf(201), 7, true); });
    EXPECT_EQ(context->scrollAnchorId, guidOf(201));
    EXPECT_TRUE(mCore->rooms->log.named("markConversationRead").empty());
}

TEST_F(ConversationHtmlViewRequestsTest, OnlyTheFirstLoadReportOfTheLatestSwitchCounts)
{
    const auto a = mRoomA->getConversationId();
    const auto b = mRoomB->getConversationId();
    operation([&](ConversationHtmlView& v) { v.loadConversation(a); });
    operation([&](ConversationHtmlView& v) { v.loadConversation(b); });
    const SwitchingDiagnostics diagnostics{120, 20, 3, 800, 640};
    operation([&](ConversationHtmlView& v) { v.notifyConversationLoadComplete(a, diagnostics); });
    EXPECT_TRUE(mCore->telemetry->log.named("markEventSubmittable").empty());
    operation([&](ConversationHtmlView& v) { v.notifyConversationLoadComplete(b, diagnostics); });
    operation([&](ConversationHtmlView& v) { v.notifyConversationLoadComplete(b, diagnostics); });
    const auto closed = mCore->telemetry->log.named("markEventSubmittable");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].arg(0), "conversation_switching_performance_record");
    ASSERT_EQ(mCore->telemetry->introduced.size(), 1u);
    const auto& record = *mCore->telemetry->introduced[0].node;
    std::vector<std::string> keys;
    for (const auto& field : record.fields())
        keys.push_back(field.first);
    EXPECT_EQ(keys,
        (std::vector<std::string>{"conversation_id", "javascript_loadtime_ms", "message_count", "shared_content_count",
            "message_area_height", "client_height"}));
    EXPECT_EQ(std::get<std::string>(record.fields()[0].second), b.toTeliqString());
    EXPECT_EQ(std::get<int>(record.fields()[1].second), 120);
    EXPECT_EQ(std::get<int>(record.fields()[5].second), 640);
}

TEST_F(ConversationHtmlViewRequestsTest, ForwardedRequestsReachTheInterface)
{
    dispatch("[{\"methodName\":\"startOneToOneConversation\",\"params\":{\"participantId\":\""
        + guidOf(2).toTeliqString()
        + "\"}},"
          "{\"methodName\":\"jumpToMeeting\",\"params\":{\"meetingId\":\"m-1\",\"startTime\":\"1700000000000\"}},"
          "{\"methodName\":\"copyToClipboard\",\"params\":{\"text\":\"copied\"}},"
          "{\"methodName\":\"avatarMouseEvent\",\"params\":{\"participantId\":\""
        + guidOf(2).toTeliqString()
        + "\",\"eventType\":\"click\",\"left\":1,\"top\":2,\"width\":3,\"height\":4}},"
          "{\"methodName\":\"scrollEvent\",\"params\":{\"scrollX\":0,\"scrollY\":300}}]");
    EXPECT_EQ(mLoader->log.names(),
        (std::vector<std::string>{
            "startOneToOneConversation", "goToMeeting", "copyToClipboard", "avatarMouseEvent", "scrollEvent"}));
    EXPECT_EQ(mLoader->log.named("goToMeeting").at(0).args, (std::vector<std::string>{"m-1", "1700000000000"}));
    EXPECT_EQ(mLoader->log.named("avatarMouseEvent").at(0).arg(0), "click");
    // Every batch reaches the page as one flush, when its view is dropped.
    EXPECT_EQ(mBrowser->log.named("serviceRenderQueue").size(), 1u);
}

} // namespace
