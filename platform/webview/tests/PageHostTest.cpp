// The web-view host: the title handshake, script evaluation and its
// failures, what the page may not do (navigate, open windows, reach other
// files), calls from other threads, and recovery from a killed render
// process.
#include "platform/webview/tests/WebViewTestSupport.h"

#include "platform/webview/ConversationPageProfile.h"
#include "platform/webview/ConversationRequestInterceptor.h"

#include <QThread>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <csignal>
#include <thread>

using namespace webtest;

namespace {

using PageHost = PageTest;

TEST_F(PageHost, HandshakeLeavesNothingWaiting)
{
    EXPECT_EQ(bridge->loads, 1);
    EXPECT_EQ(bridge->evalText("document.title"), "DocumentLoaded");
    // Nothing was asked yet, and asking empties the list.
    EXPECT_EQ(bridge->evalText("teliqBase.getRequests();"), "[]");
    EXPECT_EQ(bridge->announcements, 0);
    // The static texts of the first batch arrived decoded.
    EXPECT_EQ(
        bridge->evalText("teliqPage.state.strings.external"), "People outside your company are included in this space");
}

TEST_F(PageHost, EvaluationResultsAndFailures)
{
    struct Case {
        std::string script;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {"1 + 1", "2"},
        {"'text'", "text"},
        {"true", "true"},
        {"({a: 1, b: 'x'})", R"({"a":1,"b":"x"})"},
        {"[1, 'two']", R"([1,"two"])"},
        {"teliqBase.getRequests();", "[]"},
        // Thrown: logged, no call back.
        {"throw new Error('boom')", std::nullopt},
        {"undefinedFunction()", std::nullopt},
        // No value: no call back.
        {"undefined", std::nullopt},
        {"var unused = 1;", std::nullopt},
        // Does not parse.
        {"this is not script", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        int calls = 0;
        std::string seen;
        bridge->adapter->runJavascript(c.script, [&](const std::string& text) {
            ++calls;
            seen = text;
        });
        // A later evaluation's answer comes after this one's.
        EXPECT_EQ(bridge->evalText("'after'"), "after");
        EXPECT_EQ(calls, c.result ? 1 : 0);
        if (c.result) {
            EXPECT_EQ(seen, *c.result);
        }
    }
}

TEST_F(PageHost, CallsFromOtherThreadsReachThePageOnItsThread)
{
    QThread* mainThread = QThread::currentThread();
    std::atomic<bool> called{false};
    QThread* callbackThread = nullptr;
    std::string result;
    std::thread worker([&] {
        bridge->adapter->runJavascript("'from a worker'", [&](const std::string& text) {
            callbackThread = QThread::currentThread();
            result = text;
            called = true;
        });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return called.load(); }));
    EXPECT_EQ(callbackThread, mainThread);
    EXPECT_EQ(result, "from a worker");
}

TEST_F(PageHost, PageFilesOnlyByPlainName)
{
    const std::vector<std::pair<std::string, bool>> names
        = {{"ConversationTemplate.html", true}, {"conversation.js", true}, {"conversation.css", true},
            {"istyping.gif", true}, {"missing.js", false}, {"../CMakeLists.txt", false}, {"/etc/passwd", false},
            {"", false}, {"a/conversation.js", false}, {"%2e%2e/x.js", false}};
    for (const auto& [name, served] : names)
        EXPECT_EQ(!ConversationPageScheme::pageFile(QString::fromStdString(name)).isEmpty(), served) << name;

    // The page's own files load under the policy; a missing one does not.
    EXPECT_EQ(bridge->evalText("document.styleSheets.length"), "1");
    EXPECT_EQ(bridge->evalText("getComputedStyle(document.body).overflow"), "hidden");
}

TEST_F(PageHost, PageCannotNavigateOpenWindowsOrReachOut)
{
    const QUrl documentUrl = view->documentUrl();
    const int refusedBefore = view->conversationPage()->refusedNavigations();
    const std::vector<std::string> attempts = {
        "location.href = 'https://127.0.0.1:9/away'; 'done'",
        "location.href = 'file:///etc/passwd'; 'done'",
        "location.reload(); 'done'",
        "String(window.open('https://127.0.0.1:9/window'))",
        "document.body.insertAdjacentHTML('beforeend', '<form action=\"https://127.0.0.1:9/f\" method=\"post\" "
        "id=\"f\"><input name=\"a\" value=\"b\"></form>'); "
        "HTMLFormElement.prototype.submit.call(document.getElementById('f')); 'done'",
    };
    for (const auto& script : attempts) {
        SCOPED_TRACE(script);
        bridge->eval(script);
    }
    EXPECT_EQ(bridge->evalText("String(window.open('https://127.0.0.1:9/window'))"), "null");
    // Still the same document, still answering.
    EXPECT_EQ(bridge->evalText("typeof renderQueue.enqueue"), "function");
    EXPECT_EQ(view->url(), documentUrl);
    EXPECT_GT(view->conversationPage()->refusedNavigations(), refusedBefore);
    EXPECT_EQ(bridge->loads, 1);
}

TEST_F(PageHost, PermissionsAreRefusedAndDownloadsCancelled)
{
    // Asked from the page: every permission is refused.
    bridge->eval("window.permissionAnswers = {}; "
                 "Notification.requestPermission().then(function (r) { permissionAnswers.notification = r; }); "
                 "navigator.geolocation.getCurrentPosition(function () { permissionAnswers.geolocation = 'granted'; }, "
                 "function (e) { permissionAnswers.geolocation = 'refused ' + e.code; }); "
                 "navigator.mediaDevices.getUserMedia({audio: true}).then(function () { permissionAnswers.media = "
                 "'granted'; }, function (e) { permissionAnswers.media = 'refused'; }); 'asked'");
    EXPECT_TRUE(waitUntil([&] {
        return bridge->evalText("[permissionAnswers.notification, permissionAnswers.geolocation, "
                                "permissionAnswers.media].join()")
            == "denied,refused 1,refused";
    })) << bridge->evalText("JSON.stringify(permissionAnswers)");

    // A download the engine starts is cancelled before anything is written.
    QWebEngineDownloadRequest* seen = nullptr;
    QObject::connect(ConversationPageProfile::profile(), &QWebEngineProfile::downloadRequested, view.get(),
        [&](QWebEngineDownloadRequest* download) { seen = download; });
    QUrl file = view->documentUrl();
    file.setPath("/conversation.css");
    view->page()->download(file, "conversation.css");
    ASSERT_TRUE(waitUntil([&] { return seen != nullptr; }));
    EXPECT_EQ(seen->state(), QWebEngineDownloadRequest::DownloadCancelled);
}

TEST_F(PageHost, KilledRenderProcessIsReportedAndThePageComesBack)
{
    RoomMaker maker;
    auto room = std::make_shared<model::Conversation>(view_test::guidOf(100));
    auto peer = view_test::makeContact(2, "Ana Lee");
    std::vector<std::shared_ptr<model::Message>> messages;
    for (int i = 0; i < 3; ++i)
        messages.push_back(view_test::makeMessage(
            model::NormalMessage, 10 + i, "hello " + std::to_string(i), peer, RoomMaker::kNow - 3600000 + i * 1000));
    const std::string roomId = room->getConversationId().toTeliqString();
    const std::string html = maker.html(room, messages);

    // The test plays the conversation pane: on a crash it drops the page's
    // objects, loads the page and shows the room again.
    int crashes = 0;
    QObject::connect(view.get(), &ConversationWebView::contentProcessTerminated, view.get(), [&] {
        ++crashes;
        bridge = std::make_unique<PageBridge>(view.get());
        bridge->adapter->setHtml(ConversationPageScheme::pageFile("ConversationTemplate.html").toStdString());
        showRoom(roomId, html);
    });

    showRoom(roomId, html);
    ASSERT_EQ(bridge->evalText("document.querySelectorAll('#messageList .teliqMessage[messageid]').length"), "3");
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

    ASSERT_TRUE(waitUntil([&] { return crashes == 1 && bridge->loads == 1; })) << "crashes " << crashes;
    ASSERT_TRUE(waitUntil([&] {
        return bridge->evalText("document.querySelectorAll('#messageList .teliqMessage[messageid]').length") == "3";
    }));
    EXPECT_NE(view->page()->renderProcessPid(), pid);
    EXPECT_TRUE(bridge->waitForRequest("notifyConversationLoadComplete").has_value());
}

} // namespace
