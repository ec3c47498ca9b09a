// The conversation page in a headless web view: a load batch of 20 message
// groups, from handing the batch to the web view until the page's load
// report has been fetched through the title handshake, against one
// innerHTML assignment of the same HTML carried the same way (base64 in the
// script) and answered by the evaluation's result. The "ratio" counter is
// the figure to report (goal: 2 or less); "page_ms" is the page's own
// measure of its work, "title_ms" the time until the announcement reached
// the host and "fetch_ms" the fetch of the requests after it.
#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/runtime/Base64.h"
#include "platform/webview/ConversationPageScheme.h"
#include "platform/webview/ConversationWebView.h"
#include "platform/webview/WKBrowserAdapter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace view_test;

namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// 20 groups of three messages of one sender each, with some markup.
std::string twentyGroups(const std::shared_ptr<EnglishResourceLoader>& loader)
{
    auto framework = std::make_shared<FakeCoreFramework>();
    auto self = makeContact(1, "Me Myself");
    framework->contacts->selfId = self->getId();
    const std::vector<std::shared_ptr<model::Contact>> people = {self, makeContact(2, "Ana Lee")};
    auto room = std::make_shared<model::Conversation>(guidOf(100000));
    std::vector<std::shared_ptr<model::Message>> messages;
    int64_t time = 1700000000000;
    for (int i = 0; i < 60; ++i) {
        time += 20000;
        messages.push_back(makeMessage(model::NormalMessage, i + 1,
            "<p>Message " + std::to_string(i)
                + " with <b>some</b> text and a <a href=\"https://x.example\">link</a></p>",
            people[static_cast<size_t>(i / 3 % 2)], time));
    }
    const MessageBuilder builder(std::shared_ptr<ICoreFramework>(framework), loader, std::string());
    std::string html;
    std::shared_ptr<model::Message> previous;
    for (const auto& group : MessageGrouper(messages, {}).getGroups(messages)) {
        html += builder.getDateTimeSeparator(previous, group.messages.front());
        html += builder.getMessageGroupDiv(room, group.messages, {});
        previous = group.messages.back();
    }
    return html;
}

struct Page {
    std::shared_ptr<EnglishResourceLoader> loader = std::make_shared<EnglishResourceLoader>();
    std::unique_ptr<ConversationWebView> view = std::make_unique<ConversationWebView>();
    std::shared_ptr<WKBrowserAdapter> adapter = std::make_shared<WKBrowserAdapter>(view.get());
    bool loaded = false;
    Clock::time_point titleAt, fetchedAt;
    int loadReports = 0;
    // The page's own measure of its work, summed over the reports.
    double pageMilliseconds = 0;

    Page()
    {
        loader->setJavascriptTemplates(ConversationTemplates::javascriptTemplates);
        loader->addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
        view->resize(800, 600);
        view->show();
        QObject::connect(view.get(), &ConversationWebView::documentLoaded, view.get(), [this] {
            run(loader->executeJavascriptTemplate(
                {base64Encode("latest"), base64Encode("new"), base64Encode("scroll"), base64Encode("external")},
                "UpdateStaticElementStrings", ".js"));
            loaded = true;
        });
        // The bridge's part: fetch the requests, count the load reports.
        QObject::connect(view.get(), &ConversationWebView::requestsWaiting, view.get(), [this] {
            titleAt = Clock::now();
            adapter->runJavascript("teliqBase.getRequests();", [this](const std::string& text) {
                fetchedAt = Clock::now();
                for (size_t at = text.find("notifyConversationLoadComplete"); at != std::string::npos;
                     at = text.find("notifyConversationLoadComplete", at + 1)) {
                    ++loadReports;
                    const size_t time = text.find("\"loadTime\":", at);
                    if (time != std::string::npos)
                        pageMilliseconds += std::atof(text.c_str() + time + 11);
                }
            });
        });
        adapter->setHtml(ConversationPageScheme::pageFile("ConversationTemplate.html").toStdString());
        if (!waitUntil([this] { return loaded; }))
            std::abort();
    }

    // One batch as the script queue sends it.
    void run(const std::string& call)
    {
        const std::string label = call.substr(0, call.find('('));
        adapter->runJavascript(
            loader->executeJavascriptTemplate({call, label}, "EnqueueJavascriptTemplate", ".js"), nullptr);
    }
};

Page* gPage = nullptr;

// Lets the page finish drawing what the last step changed, so neither
// measure pays for the other's frame.
void letThePageSettle()
{
    QDeadlineTimer until(30);
    waitUntil([&] { return until.hasExpired(); });
}

void BM_LoadBatchAgainstInnerHtml(benchmark::State& state)
{
    Page& page = *gPage;
    const std::string html = twentyGroups(page.loader);
    const std::string encoded = base64Encode(html);
    const std::string room = guidOf(100000).toTeliqString();
    const std::string loadCall = page.loader->executeJavascriptTemplate(
        {room, encoded, "true", "", "0", "true"}, "LoadConversationTemplate", ".js");
    const std::string innerHtml = "document.getElementById('messageList').innerHTML = "
                                  "decodeURIComponent(escape(window.atob('"
        + encoded + "'))); document.getElementById('messageList').childElementCount";

    double loadSeconds = 0;
    double innerSeconds = 0;
    const double pageBefore = page.pageMilliseconds;
    double titleSum = 0, fetchSum = 0;
    for (auto _ : state) {
        letThePageSettle();
        auto start = Clock::now();
        const int before = page.loadReports;
        page.run(loadCall);
        if (!waitUntil([&] { return page.loadReports > before; })) {
            state.SkipWithError("no load report");
            return;
        }
        const double load = std::chrono::duration<double>(Clock::now() - start).count();
        titleSum += std::chrono::duration<double>(page.titleAt - start).count();
        fetchSum += std::chrono::duration<double>(page.fetchedAt - page.titleAt).count();

        letThePageSettle();
        start = Clock::now();
        bool answered = false;
        page.adapter->runJavascript(innerHtml, [&](const std::string&) { answered = true; });
        if (!waitUntil([&] { return answered; })) {
            state.SkipWithError("no answer");
            return;
        }
        const double inner = std::chrono::duration<double>(Clock::now() - start).count();
        loadSeconds += load;
        innerSeconds += inner;
        state.SetIterationTime(load);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds / n * 1000;
    state.counters["innerHTML_ms"] = innerSeconds / n * 1000;
    state.counters["title_ms"] = titleSum / static_cast<double>(state.iterations()) * 1000;
    state.counters["fetch_ms"] = fetchSum / static_cast<double>(state.iterations()) * 1000;
    state.counters["page_ms"] = (page.pageMilliseconds - pageBefore) / n;
    state.counters["ratio"] = innerSeconds > 0 ? loadSeconds / innerSeconds : 0;
    state.counters["html_kb"] = static_cast<double>(html.size()) / 1024;
}
BENCHMARK(BM_LoadBatchAgainstInnerHtml)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing", 0);
    ConversationPageScheme::registerScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        // The page goes before the application.
        Page page;
        gPage = &page;
        benchmark::RunSpecifiedBenchmarks();
        gPage = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
