// The page driver and its script queue: what each view operation queues,
// how the queue waits for the document and flushes everything as one
// evaluation, the encodings of ids, flags and free text, and the
// framework's diagnostics request reaching the page on the main thread.
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include "core/runtime/StringUtils.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

const teliq::guid kRoom = guidOf(7);
const teliq::guid kMessage = guidOf(8);

} // namespace

TEST(Browser, CallsBeforeTheLoadWaitAndRunAsOneEvaluationWithTheStaticTextsLast)
{
    ViewWorld world(false);
    world.browser->setTheme("Dark");
    world.browser->lockToBottom(true);
    world.browser->removeMessage(kMessage);
    world.browser->serviceRenderQueue();
    EXPECT_TRUE(world.adapter->batches.empty()) << "nothing runs before the document has loaded";

    world.browser->setDocumentLoaded();
    EXPECT_TRUE(world.adapter->batches.empty()) << "the load itself does not flush";
    world.browser->serviceRenderQueue();
    ASSERT_EQ(world.adapter->batches.size(), 1u);
    const auto calls = callsOf(world.adapter->batches[0]);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "messageManager.setTheme('dark');");
    EXPECT_EQ(calls[1], "scrollManager.lockToBottom(true);");
    EXPECT_EQ(calls[2], "removeMessage('" + kMessage.toTeliqString() + "');");
    const auto bound
        = [](const char* text, unsigned words) { return StringUtils::controlWidowOrphanWords(text, false, words); };
    EXPECT_EQ(calls[3],
        "teliqDocument.updateStaticElementStrings('" + bound("Click to scroll to latest messages", 2) + "', '"
            + bound("New Messages", 2) + "', '" + bound("Click to scroll to new messages", 2) + "', '"
            + bound("People outside your company are included in this space", 4) + "');");
    EXPECT_NE(calls[3].find("this\xC2\xA0space"), std::string::npos) << "the last words are bound";

    world.browser->serviceRenderQueue();
    EXPECT_EQ(world.adapter->batches.size(), 1u) << "nothing pending, no evaluation";
}

TEST(Browser, EachCallIsWrappedForTheRenderQueueUnderItsLabel)
{
    const std::pair<std::string, std::string> cases[] = {
        {"messageManager.setTheme('dark');", "messageManager.setTheme"},
        {"", ""},
        {"say \"hi\" to everyone now;", "say hi to everyone"},
        {"x", "x"},
    };
    for (const auto& [script, label] : cases) {
        EXPECT_EQ(JavascriptQueue::label(script), label) << script;
    }
    ViewWorld world;
    world.queue->enqueue("messageManager.setTheme('dark');");
    world.queue->enqueue("");
    world.queue->dispatch();
    ASSERT_EQ(world.adapter->batches.size(), 1u);
    EXPECT_EQ(world.adapter->batches[0],
        "renderQueue.enqueue(function () { messageManager.setTheme('dark'); }, \"messageManager.setTheme\");\n"
        "renderQueue.enqueue(function () {  }, \"\");\n");
}

TEST(Browser, OperationsFillTheirTemplatesWithIdsFlagsNumbersAndEncodedText)
{
    ViewWorld world;
    const std::string room = kRoom.toTeliqString();
    const std::string message = kMessage.toTeliqString();
    const std::string selector = "[class~=\"teliqShare\"][messageId=\"" + message + "\"][contentIndex=\"2\"]";
    const std::vector<std::pair<std::function<void(IBrowser&)>, std::string>> cases = {
        {[](IBrowser& b) { b.loadConversation(kRoom, "<p>é</p>", true, teliq::guid(), 0, false); },
            "messageManager.loadConversation('" + room + "', '<p>é</p>', true, '', 0, false);"},
        {[](IBrowser& b) { b.addMessages(kRoom, "", kMessage, false, true); },
            "addMessages('" + room + "', '', '" + message + "', false, true);"},
        {[](IBrowser& b) { b.updateMessage(kRoom, kMessage, kMessage, teliq::guid(), "<b>x</b>", true); },
            "messageManager.updateMessage('" + room + "', '" + message + "', '" + message
                + "', '', '<b>x</b>', true);"},
        {[](IBrowser& b) { b.updateUploadProgress(kMessage, 2, 55); },
            "teliqDocument.updateUploadProgress('" + selector + "', 55);"},
        {[](IBrowser& b) { b.updateDownloadState(kMessage, 2, "teliqDownloadStateComplete"); },
            "teliqDocument.updateDownloadState('" + selector + "', 'teliqDownloadStateComplete');"},
        {[](IBrowser& b) {
             b.updatePresence(kRoom, {{kMessage, "Active"}, {kRoom, "DND"}});
         },
            "teliqUpdatePresence('" + room + "',{\"" + message + "\":\"active\",\"" + room + "\":\"dnd\"});"},
        {[](IBrowser& b) {
             b.updateContacts({{kMessage, "Ann O'Neil", "Example.COM"}});
         },
            "teliqUpdateParticipants({\"" + message
                + "\":{\"displayName\":\"Ann O'Neil\",\"externalDomain\":\"Example.COM\"}});"},
        {[](IBrowser& b) { b.notifyFetchMoreFailed(kRoom, true); },
            "messageManager.notifyFetchMoreFailed('" + room
                + "', true, 'Oops... Something went wrong retrieving messages', 'Retry');"},
        {[](IBrowser& b) { b.showFetchingMissingMessages(false); },
            "messageManager.showFetchingMissingMessages(false, 'Fetching Messages...');"},
        {[](IBrowser& b) { b.updateThumbnailImage(kMessage, kRoom, kMessage, 3, "data:image/png;base64,AA=="); },
            "setThumbnailFor('" + message + "','" + room + "','" + message + "','3', 'data:image/png;base64,AA==');"},
        {[](IBrowser& b) { b.reloadConversation("<i>", false, kMessage, -12); },
            "messageManager.reloadConversation('<i>', false, '" + message + "', -12);"},
    };
    for (const auto& [operation, expected] : cases) {
        operation(*world.browser);
        world.browser->serviceRenderQueue();
        ASSERT_FALSE(world.adapter->batches.empty());
        const auto calls = callsOf(world.adapter->batches.back());
        ASSERT_EQ(calls.size(), 1u) << expected;
        EXPECT_EQ(calls[0], expected);
    }
}

TEST(Browser, FreeTextArrivesAsValidUtf8AndNoVerbatimValueCanEndItsString)
{
    ViewWorld world;
    // A lone continuation byte, a truncated sequence, an overlong form and a
    // surrogate: each ill-formed part becomes U+FFFD, the rest is kept.
    world.browser->updateReaders(std::string("a\x80") + "b\xE2\x82" + "c\xC0\xAF" + "d\xED\xA0\x80" + "é€😀");
    world.browser->setTheme("x');alert(1);('");
    world.browser->updateAvatar("id'\n", "data:image/png;base64,AA==");
    world.browser->serviceRenderQueue();
    ASSERT_EQ(world.adapter->batches.size(), 1u);
    const auto calls = callsOf(world.adapter->batches[0]);
    ASSERT_EQ(calls.size(), 3u);
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(calls[0], "teliqUpdateReaders('a" + r + "b" + r + "c" + r + r + "d" + r + r + r + "é€😀');");
    EXPECT_EQ(calls[1], "messageManager.setTheme('x\\');alert(1);(\\'');");
    EXPECT_EQ(calls[2], "setAvatarFor('id\\'\\n','data:image/png;base64,AA==');");
}

TEST(Browser, DirectEvaluationBypassesTheQueueAndTheLoadState)
{
    ViewWorld world(false);
    world.browser->lockToBottom(false);
    world.adapter->directResult = "[]";
    std::string result = "unset";
    world.browser->runJavascript("teliqBase.getRequests();", [&](const std::string& text) { result = text; });
    EXPECT_EQ(result, "[]");
    ASSERT_EQ(world.adapter->direct.size(), 1u);
    EXPECT_TRUE(world.adapter->batches.empty());
    EXPECT_EQ(world.queue->pendingCount(), 1u) << "the queue is neither flushed nor touched";

    world.browser->setHtml("<html></html>");
    world.browser->clean();
    EXPECT_EQ(world.adapter->documents, std::vector<std::string>{"<html></html>"});
    EXPECT_EQ(world.adapter->cleans, 1);
    EXPECT_EQ(world.queue->pendingCount(), 1u);
}

TEST(Browser, TheDiagnosticsRequestIsPostedToTheMainThreadAndWaitsForTheLoad)
{
    ViewWorld world(false);
    world.core->fireNotification([](const std::shared_ptr<ICoreFrameworkCallback>& callback) {
        callback->onApplicationDiagnosticsRequired();
        callback->onFeatureFlagsUpdated();
    });
    EXPECT_EQ(world.queue->pendingCount(), 0u) << "nothing is touched on the notifying thread";
    ASSERT_EQ(world.posted.size(), 1u);
    EXPECT_TRUE(world.runPosted().empty()) << "not loaded: the request waits in the queue";
    EXPECT_EQ(world.queue->pendingCount(), 1u);

    world.browser->setDocumentLoaded();
    world.browser->serviceRenderQueue();
    const auto calls = callsOf(world.adapter->batches.back());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(
        calls[0], "window && window.nativeLogger && window.nativeLogger.sendLogs && window.nativeLogger.sendLogs();");

    world.core->fireNotification(
        [](const std::shared_ptr<ICoreFrameworkCallback>& callback) { callback->onApplicationDiagnosticsRequired(); });
    const auto later = world.runPosted();
    EXPECT_EQ(later.size(), 1u) << "once loaded, the request flushes at once";

    // The registration is weak: it lapses with the browser.
    std::weak_ptr<Browser::BrowserDiagnostics> diagnostics = world.browser->diagnostics();
    world.browser.reset();
    EXPECT_TRUE(diagnostics.expired());
}
