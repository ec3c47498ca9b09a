// The page's script under its content security policy: every script
// template the core sends runs without error, clicks give the right
// requests, a call link waits for the user's yes, and the page's own
// reports (load complete, scroll state, paging, diagnostics, failures).
#include "platform/webview/tests/WebViewTestSupport.h"

#include "core/model/Participant.h"

#include <set>

using namespace webtest;
using view_test::guidOf;

namespace {

std::string id(int n)
{
    return guidOf(n).toTeliqString();
}

class PageScript : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        maker.framework->conversations->flags = true;
        room->setParticipants({std::make_shared<model::Participant>(maker.self, false, false),
            std::make_shared<model::Participant>(ana, false, false)});
        const int64_t t = RoomMaker::kNow - 7200000;
        using view_test::makeMessage;
        auto text = makeMessage(model::NormalMessage, 10,
            "Hello <b>there</b>, see "
            "<a href=\"https://example.com/doc\">the doc</a> or call <a href=\"tel:+15551234\">me</a>. "
            "<a href=\"javascript:alert(1)\">bad</a>",
            ana, t);
        auto file = makeMessage(model::NormalMessage, 11, "", ana, t + 120000);
        file->sharedContents = std::vector<model::SharedContent>{content(501, "report.pdf", model::File, nullptr)};
        auto image = makeMessage(model::NormalMessage, 12, "", ana, t + 240000);
        image->sharedContents = std::vector<model::SharedContent>{content(500, "photo.png", model::ImageContent,
            std::make_shared<model::ContentThumbnail>("u", "", nullptr, 640, 480, true))};
        auto mine = makeMessage(model::NormalMessage, 13, "my message", maker.self, t + 360000);
        auto failed = makeMessage(model::NormalMessage, 14, "did not go", maker.self, t + 480000);
        failed->isSendFailed = true;
        auto event = makeMessage(model::EventScheduled, 15, "", ana, t + 600000, view_test::makeEvent("Planning", ana));
        auto teamRoom = makeMessage(model::TeamRoomCreated, 16, "", ana, t + 720000);
        teamRoom->auxInfo = id(777);
        messages = {text, file, image, mine, failed, event, teamRoom};
        showRoom(roomId, maker.html(room, messages));
        ASSERT_TRUE(bridge->waitForRequest("notifyConversationLoadComplete"));
    }

    static model::SharedContent content(
        int n, const std::string& name, model::ContentType type, std::shared_ptr<model::ContentThumbnail> thumbnail)
    {
        model::SharedContent c;
        c.type = type;
        c.contentId = guidOf(n);
        c.displayName = name;
        c.size = 2048;
        c.thumbnail = std::move(thumbnail);
        return c;
    }

    std::string count(const std::string& selector)
    {
        return bridge->evalText("document.querySelectorAll('" + selector + "').length");
    }

    // Dispatches a click on the first element the selector finds.
    void click(const std::string& selector, const std::string& type = "click")
    {
        ASSERT_EQ(bridge->evalText("(function () { var e = document.querySelector('" + selector
                      + "'); if (!e) return 'missing'; e.dispatchEvent(new MouseEvent('" + type
                      + "', {bubbles: true, cancelable: true})); return 'ok'; })()"),
            "ok")
            << selector;
    }

    // The requests that arrived for one action, after the page settled;
    // the page's own scroll reports, which come when they come, left out.
    std::vector<PageRequest> requestsAfter(const std::function<void()>& action)
    {
        bridge->settle();
        const size_t before = bridge->requests.size();
        action();
        bridge->settle();
        std::vector<PageRequest> out;
        for (auto it = bridge->requests.begin() + static_cast<std::ptrdiff_t>(before); it != bridge->requests.end();
             ++it)
            if (it->method != "requestMoreMessages" && it->method != "reportLockedToBottom"
                && it->method != "scrollEvent")
                out.push_back(*it);
        return out;
    }

    RoomMaker maker;
    std::shared_ptr<model::Contact> ana = view_test::makeContact(2, "Ana Lee");
    std::shared_ptr<model::Conversation> room = std::make_shared<model::Conversation>(guidOf(100));
    std::string roomId = id(100);
    std::vector<std::shared_ptr<model::Message>> messages;
};

TEST_F(PageScript, EveryScriptTemplateRunsWithoutError)
{
    const auto b = maker.builder();
    const std::string pixel = "data:image/png;base64,iVBORw0KGgo=";
    const std::string share = "[class~=\"teliqShare\"][messageId=\"" + id(11) + "\"][contentIndex=\"0\"]";
    const std::string readers = maker.loader->executeHtmlTemplate(
        {{"readers",
             maker.loader->executeHtmlTemplate(
                 {{"participantId", "PID-" + id(2)}, {"participantDisplayName", "Ana"}, {"actualParticipantId", id(2)},
                     {"typingIndicator", ""}, {"typing", ""}, {"presenceOverlay", "active"}},
                 "ReaderDivTemplate", ".tplt")},
            {"numExtrasBubble", ""}},
        "ReadersDivTemplate", ".tplt");
    auto added = view_test::makeMessage(model::NormalMessage, 20, "added", ana, RoomMaker::kNow);
    auto updated = view_test::makeMessage(model::NormalMessage, 21, "updated text", ana, RoomMaker::kNow - 7200000);
    struct Call {
        std::string name;
        std::vector<std::string> arguments;
    };
    const std::vector<Call> calls = {
        {"AppendChildTemplate", {"#messageList", b64("<div class=\"testAppended\">x</div>")}},
        {"InsertAfterTemplate", {".testAppended", b64("<div class=\"testAfter\"></div>")}},
        {"InsertBeforeTemplate", {".testAppended", b64("<div class=\"testBefore\"></div>")}},
        {"SetAttributeTemplate", {".testAppended", "data-note", b64("it's \"quoted\"\n")}},
        {"SetInnerHtmlTemplate", {".testAppended", b64("inner \xE2\x80\xA8 text")}},
        {"SetOuterHtmlTemplate", {".testBefore", b64("<div class=\"testOuter\"></div>")}},
        {"AddMessagesTemplate", {roomId, b64(b.getMessageGroupDiv(room, {added}, {})), "", "true", "true"}},
        {"UpdateMessageTemplate",
            {roomId, id(10), id(21), id(11), b64(b.getMessageGroupDiv(room, {updated}, {})), "true"}},
        {"ReplaceMessageDivTemplate", {id(13), b64(b.getMessageDiv(room, messages[3], {}))}},
        {"DisplayThumbnailDownloadErrorTemplate", {id(500)}},
        {"SetThumbnailImageTemplate", {id(500), roomId, id(12), "0", pixel}},
        {"SetAvatarForTemplate", {id(2), pixel}},
        {"UpdateReadersTemplate", {b64(readers)}},
        {"UpdateExternalParticipantsTemplate", {"true"}},
        {"UpdatePresence", {roomId, "{\"" + id(2) + "\":\"dnd\"}"}},
        {"UpdateParticipants",
            {"{\"" + id(2) + "\":{\"displayName\":\"Ana \\\"B\\\" Lee\",\"externalDomain\":\"@x.example\"}}"}},
        {"UpdateDownloadStateTemplate", {share, "teliqDownloadStateComplete"}},
        {"UpdateUploadProgressTemplate", {share, "100"}},
        {"TombstoneMessageTemplate",
            {id(14),
                b64("<div class=\"teliqMessage informationMessage\" messageId=\"" + id(14)
                    + "\"><span>deleted</span></div>")}},
        {"DeleteMessageForRetentionTemplate",
            {id(16),
                b64("<div class=\"teliqMessage informationMessage\" "
                    "messageId=\""
                    + id(16) + "\"><span>expired</span></div>")}},
        {"RemoveMessageTemplate", {id(20)}},
        {"LockToBottomTemplate", {"false"}},
        {"ShouldFireScrollEventsTemplate", {"true"}},
        {"NotifyNewMessagesOnBottom", {id(12)}},
        {"NotifyNewMessagesOnTop", {id(11)}},
        {"NotifyNewConversationActivity", {}},
        {"RefreshConversationTemplate", {}},
        {"NotifyFetchMoreFailedTemplate", {roomId, "true", b64("Oops... it's broken"), b64("Retry")}},
        {"ShowFetchingMissingMessages", {"false", b64("Fetching Messages...")}},
        {"SetThemeTemplate", {"dark"}},
        {"UpdateStaticElementStrings", {b64("latest"), b64("New Messages"), b64("new"), b64("People 'outside'")}},
        {"RequestDiagnostics", {}},
        {"SetLastMessageLoaded", {}},
        {"ReloadConversationTemplate", {b64(maker.html(room, messages)), "true", id(12), "8"}},
        {"LoadConversationTemplate", {roomId, b64(maker.html(room, messages)), "true", "", "0", "true"}},
    };
    // Every template the core has is exercised here (the wrapper by every batch).
    std::set<std::string> covered = {"EnqueueJavascriptTemplate.js"};
    for (const auto& c : calls)
        covered.insert(c.name + ".js");
    std::set<std::string> all;
    for (const auto& [key, text] : ConversationTemplates::javascriptTemplates)
        all.insert(key);
    EXPECT_EQ(covered, all);
    EXPECT_EQ(all.size(), 36u);

    // The table, each as its own batch with a check after it.
    struct Effect {
        std::string after;
        std::string script;
        std::string expected;
    };
    const std::vector<Effect> effects = {
        {"SetAttributeTemplate", "document.querySelector('.testAppended').getAttribute('data-note')",
            "it's \"quoted\"\n"},
        {"SetInnerHtmlTemplate", "document.querySelector('.testAppended').textContent", "inner \xE2\x80\xA8 text"},
        {"SetOuterHtmlTemplate", "document.querySelectorAll('.testOuter + .testAppended + .testAfter').length", "1"},
        {"AddMessagesTemplate", "document.querySelector('#messageList > :last-child').getAttribute('firstmessageid')",
            id(20)},
        {"UpdateMessageTemplate",
            "[document.querySelectorAll('[messageid=\"" + id(10)
                + "\"]').length, "
                  "document.querySelector('[messageid=\""
                + id(21) + "\"]').textContent.indexOf('updated text') >= 0].join()",
            "0,true"},
        {"DisplayThumbnailDownloadErrorTemplate",
            "document.querySelector('.previewImage').classList.contains('downloadError')", "true"},
        {"SetThumbnailImageTemplate", "document.querySelector('img.teliqPreviewImage').getAttribute('src')", pixel},
        {"SetAvatarForTemplate", "document.querySelector('img[data-object-id=\"" + id(2) + "\"]').getAttribute('src')",
            pixel},
        {"UpdateReadersTemplate", "document.querySelectorAll('#readers .readerTypingContainer').length", "1"},
        {"UpdateExternalParticipantsTemplate", "document.getElementById('externalNotice').hidden", "false"},
        {"UpdatePresence",
            "document.querySelector('.presence[data-object-id=\"" + id(2) + "\"]').getAttribute('data-teliq-presence')",
            "dnd"},
        {"UpdateParticipants", "document.querySelector('.actorDisplayName').textContent", "Ana \"B\" Lee"},
        {"UpdateDownloadStateTemplate",
            "document.querySelector('.teliqFileShare').className.indexOf('teliqDownloadStateComplete') >= 0", "true"},
        {"UpdateUploadProgressTemplate",
            "document.querySelector('.teliqFileShare').classList.contains('teliqUploadComplete')", "true"},
        {"TombstoneMessageTemplate", "document.querySelector('[messageid=\"" + id(14) + "\"]').textContent", "deleted"},
        {"RemoveMessageTemplate",
            "document.querySelectorAll('[messageid=\"" + id(20) + "\"], [firstmessageid=\"" + id(20) + "\"]').length",
            "0"},
        {"NotifyNewMessagesOnTop", "document.getElementById('pillTop').hidden", "false"},
        {"NotifyFetchMoreFailedTemplate", "document.getElementById('statusTop').textContent",
            "Oops... it's brokenRetry"},
        {"SetThemeTemplate", "document.documentElement.getAttribute('data-theme')", "dark"},
        {"UpdateStaticElementStrings", "document.getElementById('externalNoticeText').textContent", "People 'outside'"},
        {"SetLastMessageLoaded", "teliqPage.state.lastMessageLoaded", "true"},
        {"LoadConversationTemplate", "document.querySelectorAll('#messageList .teliqMessage[messageid]').length", "7"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        bridge->send(c.name, c.arguments);
        for (const auto& e : effects)
            if (e.after == c.name) {
                EXPECT_EQ(bridge->evalText(e.script), e.expected) << e.script;
            }
    }
    bridge->settle();
    for (const auto& r : bridge->requests) {
        EXPECT_TRUE(r.method != "reportJSException" && r.method != "reportError")
            << r.method << ": " << QJsonDocument(r.params).toJson().toStdString();
    }
    // The calls that answer with a request did.
    EXPECT_FALSE(bridge->requestsOf("requestConversationRefresh").empty());
    EXPECT_FALSE(bridge->requestsOf("diagnosticsEvent").empty());
}

TEST_F(PageScript, MessageChangesKeepGroupsWhole)
{
    const auto b = maker.builder();
    const auto groups = [&] {
        return bridge->evalText("Array.prototype.map.call(document.querySelectorAll('#messageList [firstmessageid]'), "
                                "function (g) { return g.getAttribute('firstmessageid').slice(-2) + ':' + "
                                "g.querySelectorAll('.teliqMessage[messageid]').length; }).join()");
    };
    ASSERT_EQ(groups(), "10:1,11:1,12:1,13:1,14:1,15:1");

    // A message with a file goes with its tile and its group.
    bridge->send("RemoveMessageTemplate", {id(11)});
    EXPECT_EQ(groups(), "10:1,12:1,13:1,14:1,15:1");
    EXPECT_EQ(count(".teliqShare[messageid=\"" + id(11) + "\"]"), "0");

    // A message under a new id takes the place of the old one.
    auto confirmed = view_test::makeMessage(model::NormalMessage, 30, "confirmed", maker.self, RoomMaker::kNow);
    bridge->send("UpdateMessageTemplate",
        {roomId, id(14), id(30), id(15), b64(b.getMessageGroupDiv(room, {confirmed}, {})), "true"});
    EXPECT_EQ(groups(), "10:1,12:1,13:1,30:1,15:1");
    EXPECT_EQ(count(".teliqMessage[messageid=\"" + id(14) + "\"]"), "0");

    // An update for a message the page does not show goes before the next.
    auto unseen = view_test::makeMessage(model::NormalMessage, 31, "late", ana, RoomMaker::kNow);
    bridge->send("UpdateMessageTemplate",
        {roomId, id(99), id(31), id(15), b64(b.getMessageGroupDiv(room, {unseen}, {})), "true"});
    EXPECT_EQ(groups(), "10:1,12:1,13:1,30:1,31:1,15:1");

    // A group replaced whole, or only its message.
    bridge->send("ReplaceMessageDivTemplate", {id(12), b64(b.getMessageGroupDiv(room, {messages[2]}, {}))});
    bridge->send("ReplaceMessageDivTemplate", {id(13), b64(b.getMessageDiv(room, messages[3], {}))});
    EXPECT_EQ(groups(), "10:1,12:1,13:1,30:1,31:1,15:1");
    EXPECT_EQ(count(".teliqShare[messageid=\"" + id(12) + "\"]"), "1");
}

TEST_F(PageScript, AFailingCallIsReportedAndTheRestStillRun)
{
    bridge->queueScript("messageManager.setTheme('dark');");
    bridge->queueScript("noSuchFunction('x');");
    bridge->queueScript("teliqDocument.setInnerHtml('#messageList', 'still here');");
    bridge->flush();
    const auto report = bridge->waitForRequest("reportJSException");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->params.value("conversationId").toString().toStdString(), roomId);
    EXPECT_TRUE(report->params.value("details").toString().startsWith("noSuchFunction: "));
    EXPECT_TRUE(report->params.value("stack").isString());
    EXPECT_TRUE(
        report->params.value("messageDump").toString().contains("conversation " + QString::fromStdString(roomId)));
    EXPECT_EQ(bridge->evalText("document.getElementById('messageList').textContent"), "still here");
    EXPECT_EQ(bridge->evalText("document.documentElement.getAttribute('data-theme')"), "dark");
}

TEST_F(PageScript, ClicksGiveTheRightRequests)
{
    const QString room = QString::fromStdString(roomId);
    // Links the cleaner would have dropped, as if one got through.
    bridge->send("AppendChildTemplate",
        {"#messageList",
            b64("<a id=\"jsLink\" href=\"javascript:window.pwned=1\">js</a>"
                "<a id=\"dataLink\" href=\"data:text/html,<script>window.pwned=1</script>\">data</a>"
                "<a id=\"relativeLink\" href=\"elsewhere.html\">relative</a>")});
    struct Case {
        std::string selector;
        std::string method; // empty: no request at all
        QJsonObject params;
        std::string event = "click";
    };
    const std::vector<Case> cases = {
        {"[messageid=\"" + id(13) + "\"] .teliqDeleteMessage", "deleteMessage",
            {{"messageId", QString::fromStdString(id(13))}}},
        {"[messageid=\"" + id(10) + "\"] .teliqUnflaggedMessage", "toggleMessageFlag",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(10))}}},
        {".failedMessage", "retrySendMessage",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(14))}}},
        {".TeamRoomCreated", "goToRoom", {{"conversationId", QString::fromStdString(id(777))}}},
        {".teliqFileShare .teliqBrowseFile", "findDownloadFile",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(11))}, {"contentIndex", 0}}},
        {".teliqFileShare .teliqPreviewFile", "showPreview",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(11))}, {"contentIndex", 0}}},
        {".teliqFileShare .teliqDownload", "startDownload",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(11))}, {"contentIndex", 0},
                {"launchWhenDone", false}}},
        {".teliqFileShare .teliqFileIcon", "findDownloadFile",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(11))}, {"contentIndex", 0}}},
        {".previewImage img.teliqPreviewImage", "showPreview",
            {{"conversationId", room}, {"messageId", QString::fromStdString(id(12))}, {"contentIndex", 0}}},
        {".scheduledEventTitle", "jumpToMeeting", {{"meetingId", "meeting-1"}, {"startTime", "1700000000000"}}},
        {"a[href^=\"https\"]", "linkClicked", {{"link", "https://example.com/doc"}, {"action", ""}}},
        {"img.teliqAvatar[data-object-id=\"" + id(2) + "\"]", "startOneToOneConversation",
            {{"participantId", QString::fromStdString(id(2))}}, "dblclick"},
        // Nothing to ask for: a cancel without a request, a link the
        // cleaner would have dropped, a plain text click.
        {".teliqFileShare .teliqDownloadProgress", "", {}},
        {"#jsLink", "", {}},
        {"#dataLink", "", {}},
        {"#relativeLink", "", {}},
        {".teliqMessage b", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        const auto got = requestsAfter([&] { click(c.selector, c.event); });
        EXPECT_EQ(bridge->evalText("String(window.pwned)"), "undefined");
        if (c.method.empty()) {
            EXPECT_TRUE(got.empty()) << got.front().method;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << got[0].method << " " << got[1].method;
        EXPECT_EQ(got[0].method, c.method);
        EXPECT_EQ(got[0].params, c.params) << QJsonDocument(got[0].params).toJson().toStdString();
    }

    // An avatar click tells where the avatar is.
    const auto avatar = requestsAfter([&] { click("img.teliqAvatar[data-object-id=\"" + id(2) + "\"]"); });
    ASSERT_EQ(avatar.size(), 1u);
    EXPECT_EQ(avatar[0].method, "avatarMouseEvent");
    EXPECT_EQ(avatar[0].params.value("eventType").toString(), "click");
    EXPECT_EQ(avatar[0].params.value("participantId").toString().toStdString(), id(2));
    EXPECT_EQ(avatar[0].params.value("width").toInt(), 32);
    for (const char* key : {"left", "top", "height"})
        EXPECT_TRUE(avatar[0].params.value(key).isDouble()) << key;
}

TEST_F(PageScript, ACallLinkCallsNoOneUnconfirmed)
{
    const std::string callLink = "a[href^=\"tel:\"]";
    EXPECT_TRUE(requestsAfter([&] { click(callLink); }).empty());
    EXPECT_EQ(bridge->evalText("document.getElementById('callConfirm').hidden"), "false");
    EXPECT_EQ(bridge->evalText("document.getElementById('callConfirmText').textContent"), "Call +15551234?");

    // Cancel: still nobody called, the question is gone.
    EXPECT_TRUE(requestsAfter([&] { click("#callConfirmNo"); }).empty());
    EXPECT_EQ(bridge->evalText("document.getElementById('callConfirm').hidden"), "true");
    // A confirmation without a question does nothing.
    EXPECT_TRUE(requestsAfter([&] { click("#callConfirmYes"); }).empty());

    click(callLink);
    const auto got = requestsAfter([&] { click("#callConfirmYes"); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "linkClicked");
    EXPECT_EQ(got[0].params, (QJsonObject{{"link", "tel:+15551234"}, {"action", "teliqCall:+15551234"}}));
    // Showing another room drops an open question.
    click(callLink);
    showRoom(roomId, maker.html(room, messages));
    EXPECT_EQ(bridge->evalText("document.getElementById('callConfirm').hidden"), "true");
}

TEST_F(PageScript, LoadCompleteReportsWhatWasDrawn)
{
    const auto report = bridge->requestsOf("notifyConversationLoadComplete");
    ASSERT_EQ(report.size(), 1u);
    const auto& p = report[0].params;
    EXPECT_EQ(p.value("conversationId").toString().toStdString(), roomId);
    EXPECT_EQ(p.value("messageCount").toInt(), 7);
    EXPECT_EQ(p.value("sharedContentCount").toInt(), 2);
    EXPECT_GE(p.value("loadTime").toInt(-1), 0);
    EXPECT_GT(p.value("messageAreaHeight").toInt(), 0);
    EXPECT_GT(p.value("clientHeight").toInt(), 0);
    // Presence is asked for the people shown, once.
    const auto presence = bridge->requestsOf("subscribePresence");
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_EQ(presence[0].params.value("participantIds").toArray(), (QJsonArray{QString::fromStdString(id(2))}));

    // An emptied page (no message view) reports no load.
    showRoom("", "", true, "", 0, false);
    bridge->settle();
    EXPECT_EQ(bridge->requestsOf("notifyConversationLoadComplete").size(), 1u);
    EXPECT_EQ(count("#messageList *"), "0");
}

TEST_F(PageScript, ScrollingPagesAndReportsWhereTheUserIs)
{
    // A long room so that the list scrolls.
    std::vector<std::shared_ptr<model::Message>> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(view_test::makeMessage(model::NormalMessage, 200 + i, "line " + std::to_string(i),
            i % 2 ? ana : maker.self, RoomMaker::kNow - 3600000 + i * 120000));
    showRoom(roomId, maker.html(room, many), /*lastInView*/ false);
    bridge->settle();
    EXPECT_EQ(bridge->evalText("teliqPage.state.lockedToBottom"), "true");

    // At the bottom without the newest messages loaded: newer ones are
    // asked for; scrolled to the top, older ones.
    const auto more = [&](bool backward) {
        std::optional<PageRequest> found;
        while ((found = bridge->waitForRequest("requestMoreMessages"))) {
            if (found->params.value("backward").toBool() == backward)
                break;
        }
        return found;
    };
    const auto newer = more(false);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->params, (QJsonObject{{"conversationId", QString::fromStdString(roomId)}, {"backward", false}}));
    bridge->eval("document.getElementById('messageList').scrollTop = 0; 'ok'");
    const auto older = more(true);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->params, (QJsonObject{{"conversationId", QString::fromStdString(roomId)}, {"backward", true}}));
    const auto state = bridge->waitForRequest("reportLockedToBottom");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->params.value("isLockedToBottom").toBool(true));
    EXPECT_EQ(state->params.value("messageId").toString().toStdString(), id(200));
    EXPECT_TRUE(state->params.value("offset").isDouble());

    // The failed fetch shows a retry that asks again.
    bridge->send("NotifyFetchMoreFailedTemplate", {roomId, "true", b64("Oops"), b64("Retry")});
    bridge->settle();
    bridge->taken = bridge->requests.size();
    click("#statusTop button");
    const auto retry = bridge->waitForRequest("requestMoreMessages");
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->params.value("backward").toBool());
    EXPECT_EQ(bridge->evalText("document.getElementById('statusTop').hidden"), "true");

    // New messages below while the user reads above: the pill; its click
    // asks to go to the bottom since the newest messages are not loaded.
    bridge->send("NotifyNewMessagesOnBottom", {id(259)});
    EXPECT_EQ(bridge->evalText("document.getElementById('pillBottom').hidden"), "false");
    EXPECT_EQ(bridge->evalText("document.querySelector('#pillBottom .pillLabel').textContent"), "New Messages");
    const auto toBottom = requestsAfter([&] { click("#pillBottom"); });
    ASSERT_EQ(toBottom.size(), 1u);
    EXPECT_EQ(toBottom[0].method, "scrollTo");
    EXPECT_EQ(toBottom[0].params.value("messageId").toString(), "");
    EXPECT_EQ(toBottom[0].params.value("scrollOffset").toInt(-1), 0);

    // Switching rooms remembers where the user was.
    showRoom(id(101), "");
    const auto remembered = bridge->waitForRequest("rememberConversationState");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->params.value("conversationId").toString().toStdString(), roomId);
    EXPECT_FALSE(remembered->params.value("clearNewMessageBanner").toBool(true));
}

TEST_F(PageScript, DiagnosticsCarryThePageLog)
{
    bridge->queueScript("noSuchFunction();");
    bridge->send("RequestDiagnostics");
    const auto diagnostics = bridge->waitForRequest("diagnosticsEvent");
    ASSERT_TRUE(diagnostics);
    const auto logs = diagnostics->params.value("logs").toArray();
    ASSERT_FALSE(logs.isEmpty());
    for (const auto& entry : logs)
        for (const char* key : {"level", "logtime", "location", "message"})
            EXPECT_TRUE(entry.toObject().value(key).isString()) << key;
    EXPECT_TRUE(diagnostics->params.value("docMap").toString().contains("messages 7"));
}

} // namespace
