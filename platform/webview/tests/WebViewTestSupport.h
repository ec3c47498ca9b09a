// The conversation page in a real web view, headless, with the test playing
// the messaging bridge: it fills the script templates, wraps them as the
// script queue does, sends one batch per flush, answers the title handshake
// and fetches the page's requests. Every wait is bounded and driven by the
// event loop.
#pragma once

#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/runtime/Base64.h"
#include "platform/webview/ConversationPageScheme.h"
#include "platform/webview/ConversationWebPage.h"
#include "platform/webview/ConversationWebView.h"
#include "platform/webview/WKBrowserAdapter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

constexpr int kWaitMs = 30000;

// Runs the event loop until `done` holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct PageRequest {
    std::string method;
    QJsonObject params;
};

// Part of the bridge for one web view.
class PageBridge {
public:
    explicit PageBridge(ConversationWebView* view)
        : adapter(std::make_shared<WKBrowserAdapter>(view))
    {
        loader->setJavascriptTemplates(ConversationTemplates::javascriptTemplates);
        mConnections
            = {QObject::connect(view, &ConversationWebView::documentLoaded, view, [this] { onDocumentLoaded(); }),
                QObject::connect(view, &ConversationWebView::requestsWaiting, view, [this] { onRequestsWaiting(); })};
    }
    ~PageBridge()
    {
        for (const auto& connection : mConnections)
            QObject::disconnect(connection);
        *mAlive = false;
    }
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Queues one template call, its arguments already encoded.
    void call(const std::string& name, const std::vector<std::string>& arguments = {})
    {
        pending.push_back(loader->executeJavascriptTemplate(arguments, name, ".js"));
    }
    void queueScript(const std::string& script) { pending.push_back(script); }

    // One evaluation for everything queued, each call wrapped for the page's
    // render queue with its label.
    void flush()
    {
        if (!documentLoaded || pending.empty())
            return;
        std::string batch;
        for (const auto& script : pending) {
            std::string label;
            if (const auto paren = script.find('('); paren != std::string::npos) {
                label = script.substr(0, paren);
            } else {
                for (char c : script.substr(0, 20))
                    if (c != '"')
                        label += c;
            }
            batch += loader->executeJavascriptTemplate({script, label}, "EnqueueJavascriptTemplate", ".js");
        }
        pending.clear();
        ++batches;
        adapter->runJavascript(batch, nullptr);
    }

    void send(const std::string& name, const std::vector<std::string>& arguments = {})
    {
        call(name, arguments);
        flush();
    }

    // The script's result, evaluated at once outside the queue.
    std::optional<std::string> eval(const std::string& script)
    {
        auto result = std::make_shared<std::optional<std::string>>();
        adapter->runJavascript(script, [result](const std::string& text) { *result = text; });
        // Every script the tests evaluate this way gives a value; one that
        // does not is a failure after the deadline.
        waitUntil([&] { return result->has_value(); });
        return *result;
    }
    std::string evalText(const std::string& script) { return eval(script).value_or("<no result>"); }

    // Waits for the next request of that method among those not taken yet.
    std::optional<PageRequest> waitForRequest(const std::string& method, int timeoutMs = kWaitMs)
    {
        std::optional<PageRequest> found;
        waitUntil(
            [&] {
                for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(taken); it != requests.end(); ++it) {
                    if (it->method == method) {
                        found = *it;
                        taken = static_cast<size_t>(it - requests.begin()) + 1;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    std::vector<PageRequest> requestsOf(const std::string& method) const
    {
        std::vector<PageRequest> out;
        for (const auto& r : requests)
            if (r.method == method)
                out.push_back(r);
        return out;
    }

    // Everything the page announced up to now has been fetched.
    void settle()
    {
        const std::string title = evalText("document.title");
        const std::string prefix = "TeliqRequests ";
        if (title.rfind(prefix, 0) != 0)
            return;
        const int announced = std::stoi(title.substr(prefix.size()));
        ASSERT_TRUE(waitUntil([&] { return fetches >= announced; })) << "announced " << announced;
    }

    void onDocumentLoaded()
    {
        ++loads;
        fetches = 0;
        documentLoaded = true;
        std::vector<std::string> strings;
        for (auto id : {LocalizedString::ScrollToLatestMessages, LocalizedString::NewMessages,
                 LocalizedString::ScrollToNewMessages, LocalizedString::ExternalPeopleIncluded})
            strings.push_back(base64Encode(loader->getLocalizedString(id)));
        call("UpdateStaticElementStrings", strings);
        flush();
    }

    void onRequestsWaiting()
    {
        ++announcements;
        adapter->runJavascript("teliqBase.getRequests();", [this, alive = mAlive](const std::string& text) {
            if (!*alive)
                return;
            ++fetches;
            if (text.empty() || text == "[]")
                return;
            const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
            ASSERT_TRUE(document.isArray()) << text;
            for (const auto& value : document.array()) {
                const auto object = value.toObject();
                requests.push_back(
                    {object.value("methodName").toString().toStdString(), object.value("params").toObject()});
            }
        });
        flush();
    }

    std::shared_ptr<view_test::EnglishResourceLoader> loader = std::make_shared<view_test::EnglishResourceLoader>();
    std::shared_ptr<WKBrowserAdapter> adapter;
    std::vector<std::string> pending;
    std::vector<PageRequest> requests;
    size_t taken = 0;
    bool documentLoaded = false;
    int loads = 0;
    int announcements = 0;
    int fetches = 0;

private:
    std::vector<QMetaObject::Connection> mConnections;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    int batches = 0;
};

inline std::string b64(const std::string& text)
{
    return base64Encode(text);
}

// A web view showing the conversation page with its bridge.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ConversationWebView>();
        view->resize(800, 600);
        view->show();
        bridge = std::make_unique<PageBridge>(view.get());
        loadPage();
    }

    void TearDown() override
    {
        bridge.reset();
        view.reset();
    }

    void loadPage()
    {
        const int before = bridge->loads;
        bridge->documentLoaded = false;
        bridge->adapter->setHtml(ConversationPageScheme::pageFile("ConversationTemplate.html").toStdString());
        ASSERT_TRUE(waitUntil([&] { return bridge->loads > before; })) << "the page never reported its load";
        // The static strings reached the page: the first batch ran.
        ASSERT_TRUE(waitUntil([&] { return bridge->evalText("teliqPage.state.nativeReady") == "true"; }));
    }

    // Shows a room: conversation id, the page HTML, and the room state.
    void showRoom(const std::string& roomId, const std::string& html, bool lastInView = true,
        const std::string& anchor = {}, int offset = 0, bool hasView = true)
    {
        bridge->send("LoadConversationTemplate",
            {roomId, b64(html), lastInView ? "true" : "false", anchor, std::to_string(offset),
                hasView ? "true" : "false"});
    }

    std::unique_ptr<ConversationWebView> view;
    std::unique_ptr<PageBridge> bridge;
};

// Rooms and messages rendered by the real message builder.
class RoomMaker {
public:
    RoomMaker()
    {
        loader->addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
        loader->addHtmlTemplates(ConversationTemplates::readersBuilderTemplates);
        loader->today = kNow;
        framework->contacts->selfId = self->getId();
        framework->contacts->contacts[self->getId()] = self;
    }

    MessageBuilder builder() const
    {
        return MessageBuilder(std::shared_ptr<ICoreFramework>(framework), loader, std::string());
    }

    // Groups with date lines, as the first view of a room is built.
    std::string html(const std::shared_ptr<model::Conversation>& room,
        const std::vector<std::shared_ptr<model::Message>>& messages) const
    {
        const auto b = builder();
        std::string out;
        std::shared_ptr<model::Message> previous;
        for (const auto& group : MessageGrouper(messages, teliq::guid()).getGroups(messages)) {
            if (previous)
                out += b.getDateTimeSeparator(previous, group.messages.front());
            out += b.getMessageGroupDiv(room, group.messages, teliq::guid());
            previous = group.messages.back();
        }
        return out;
    }

    static constexpr int64_t kNow = 1700000000000;
    view_test::ScopedTimeZone zone{"UTC"};
    std::shared_ptr<view_test::EnglishResourceLoader> loader = std::make_shared<view_test::EnglishResourceLoader>();
    std::shared_ptr<view_test::FakeCoreFramework> framework = std::make_shared<view_test::FakeCoreFramework>();
    std::shared_ptr<model::Contact> self = view_test::makeContact(1, "Me Myself");
};

} // namespace webtest
