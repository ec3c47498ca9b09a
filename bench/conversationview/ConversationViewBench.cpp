// The message HTML builder against the same markup built by plain string
// concatenation with the same escaping and the same cleaned content; and
// grouping with sorting of 5,000 messages against 1,000. The "ratio"
// counters are the figures to report (goals: 3 or less, 7 or less).
#include "core/constants/ConversationTemplates.h"
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/MessageStringFormatter.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/runtime/HtmlText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace view_test;

namespace {

using Clock = std::chrono::steady_clock;
using Messages = std::vector<std::shared_ptr<model::Message>>;

struct Fixture {
    std::shared_ptr<EnglishResourceLoader> loader = std::make_shared<EnglishResourceLoader>();
    std::shared_ptr<FakeCoreFramework> framework = std::make_shared<FakeCoreFramework>();
    std::shared_ptr<model::Conversation> room = std::make_shared<model::Conversation>(guidOf(100000));
    std::vector<std::shared_ptr<model::Contact>> people;
    Messages messages;
    std::vector<MessageGroup> groups;

    explicit Fixture(int count)
    {
        loader->addHtmlTemplates(ConversationTemplates::messageBuilderTemplates);
        people = {makeContact(1, "Me Myself"), makeContact(2, "Ana Lee", model::Contact::USER, "ana@x.example", true),
            makeContact(3, "Stone, Bob")};
        framework->contacts->selfId = people[0]->getId();
        int64_t time = 1700000000000;
        for (int i = 0; i < count; ++i) {
            // About a hundred messages a day, so a date line every hundred.
            time += i % 100 == 99 ? 86400000 : 20000;
            const auto& sender = people[static_cast<std::size_t>(i / 3 % 3)];
            std::shared_ptr<model::Message> message;
            if (i % 15 == 14) {
                message = makeMessage(model::ParticipantAddedMessage, i + 1, "", sender, time, people[2]);
            } else {
                message = makeMessage(model::NormalMessage, i + 1,
                    "<p>Message " + std::to_string(i)
                        + " with <b>some</b> text &amp; a <a href=\"https://x.example\">link</a></p>",
                    sender, time);
                if (i % 10 == 9) {
                    model::SharedContent file;
                    file.contentId = guidOf(500000 + i);
                    file.displayName = "report <" + std::to_string(i) + ">.pdf";
                    file.size = 123456;
                    message->sharedContents = std::vector<model::SharedContent>{file};
                }
            }
            messages.push_back(message);
        }
        groups = MessageGrouper(messages, {}).getGroups(messages);
    }
};

std::string builderHtml(const Fixture& f)
{
    const MessageBuilder builder(std::shared_ptr<ICoreFramework>(f.framework), f.loader, std::string());
    std::string html;
    std::shared_ptr<model::Message> previous;
    for (const auto& group : f.groups) {
        html += builder.getDateTimeSeparator(previous, group.messages.front());
        html += builder.getMessageGroupDiv(f.room, group.messages, {});
        previous = group.messages.back();
    }
    return html;
}

// The same markup, written out by hand.
std::string plainHtml(const Fixture& f)
{
    const std::string self = f.framework->contacts->selfId.toTeliqString();
    const std::string roomId = f.room->getConversationId().toTeliqString();
    const MessageStringFormatter formatter(f.loader, f.framework->contacts->selfId);
    RichTextTransformer cleaner(nullptr);
    std::string html;
    std::shared_ptr<model::Message> previous;
    for (const auto& group : f.groups) {
        const auto& first = *group.messages.front();
        if (previous) {
            const auto date = f.loader->getLocalizedDatetimeEx(first.publishedTime);
            if (f.loader->getLocalizedDatetimeEx(previous->publishedTime) != date) {
                html += "<div class=\"dateTimeSeparator\"><span>" + htmlEncodeSimple(date) + "</span></div>";
            }
        }
        previous = group.messages.back();
        const std::string senderId = first.sender->getId().toTeliqString();
        std::string bodies;
        for (const auto& message : group.messages) {
            const std::string id = message->messageId.toTeliqString();
            if (message->messageType != model::NormalMessage) {
                bodies += "<div class=\"teliqMessage informationMessage\" messageId=\"" + id + "\"><span>"
                    + htmlEncodeSimple(formatter.getStringForMessageForRoom(message, false)) + "</span></div>";
                continue;
            }
            bodies += "<div class=\"teliqMessage  hasAction\" messageId=\"" + id + "\"><div class=\"msgContainer\">"
                + cleaner.processContent(message->text, false) + "</div><div class=\"actionContainer\"></div></div>";
        }
        if (first.messageType != model::NormalMessage) {
            html += bodies;
            continue;
        }
        std::string shares;
        if (first.sharedContents) {
            for (std::size_t i = 0; i < first.sharedContents->size(); ++i) {
                const auto& content = (*first.sharedContents)[i];
                const std::string index = std::to_string(i);
                const std::string id = first.messageId.toTeliqString();
                shares += "\n<div class=\"teliqShare  teliqFileShare teliqDownloadStateNotStarted\" messageId=\"" + id
                    + "\" contentIndex=\"" + index + "\" data-conversation-id=\"" + roomId
                    + "\" onclick=\"teliqBase.contentClicked(event);\">\n  <div class=\"teliqIcon "
                      "teliqFileIcon\"></div>\n"
                    + "\n<div class=\"teliqShareInfo\">\n  <h4 class=\"teliqShareName\">"
                    + htmlEncodeSimple(content.displayName) + "</h4>\n  <p class=\"teliqShareSize\">"
                    + htmlEncodeSimple(stringApplyFormat("{{0}} KB", {std::to_string(content.size / 1024)}))
                    + "</p>\n</div>\n<span class=\"teliqTTHolder\" data-teliqtt=\"Show in folder\"><div "
                      "class=\"teliqIcon "
                      "clickme teliqBrowseFile\" onclick=\"teliqBase.findDownloadFile('"
                    + roomId + "', '" + id + "', " + index
                    + ", event);\"></div></span>\n<span class=\"teliqTTHolder\" data-teliqtt=\"\"><div "
                      "class=\"teliqIcon "
                      "clickme teliqPreviewFile\" onclick=\"teliqBase.showPreview('"
                    + roomId + "', '" + id + "', " + index
                    + ");\"></div></span>\n<span class=\"teliqTTHolder\" data-teliqtt=\"Download\"><div "
                      "class=\"teliqIcon "
                      "clickme teliqDownload\" onclick=\"teliqBase.startDownload('"
                    + roomId + "', '" + id + "', " + index
                    + ", false, event);\"></div></span>\n<span class=\"teliqTTHolder\" "
                      "data-teliqtt=\"Downloading...\"><div "
                      "class=\"teliqIcon clickme teliqDownloadProgress\" onclick=\"teliqBase.cancelDownload('"
                    + roomId + "', '" + id + "', " + index + ");\">0%</div></span>\n            \n</div>";
            }
        }
        const bool fromSelf = first.sender->getId() == f.framework->contacts->selfId;
        const std::string actor = "<span class=\"actor\" data-object-id=\"" + senderId
            + "\"><span class=\"actorDisplayName " + (fromSelf ? "me" : "") + "\">"
            + htmlEncodeSimple(formatter.getFromField(group.messages.front(), false))
            + "</span><span class=\"externalDomain\">" + htmlEncodeSimple(first.sender->isExternal ? "@x.example" : "")
            + "</span></span>";
        const std::string time = "<span class=\"messageTime\">"
            + htmlEncodeSimple(f.loader->getLocalizedDatetime(first.publishedTime)) + "</span>";
        html += "\n<div class=\"lastSentByOthersContainer teliqMessageGroup \" firstMessageId=\""
            + first.messageId.toTeliqString()
            + "\">\n    <div class=\"topLineSentByOthersContainer\">\n        <div class=\"presence teliqAvatar\" "
              "data-teliq-presence=\"\" data-object-id=\""
            + senderId + "\"><img draggable=\"false\" participantid=\"" + (fromSelf ? "me" : "PID-" + senderId)
            + "\" class=\"teliqAvatar\" data-object-type=\"person\" data-object-id=\"" + senderId
            + "\" onclick=\"return teliqBase.clickEventHandler(event);\" onmouseenter=\"return "
              "teliqBase.mouseEventHandler(event);\" onmouseleave=\"return teliqBase.mouseEventHandler(event);\" "
              "/></div>\n        <div class=\"sentByOthers lastSentByOthers\">\n            <p "
              "class=\"messageHeader\">\n            "
            + actor + time + "\n            </p>\n            <div class=\"teliqShares \">" + shares
            + "</div>\n            <div class=\"messageTextContainer\">" + bodies
            + "</div>\n\n        </div>\n    </div>\n    <div class=\"bottomLineSentByOthersContainer\">\n    "
              "</div>\n</div>    ";
    }
    return html;
}

void BM_BuilderToPlainStringRatio(benchmark::State& state)
{
    ScopedTimeZone zone("UTC");
    const Fixture f(1000);
    f.loader->today = f.messages.back()->publishedTime;
    Clock::duration ours{}, baseline{};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string built = builderHtml(f);
        benchmark::DoNotOptimize(built.data());
        const auto t1 = Clock::now();
        const std::string plain = plainHtml(f);
        benchmark::DoNotOptimize(plain.data());
        const auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
        bytes = built.size();
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
    state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuilderToPlainStringRatio)->Unit(benchmark::kMillisecond);

std::size_t groupAndSort(const Messages& shuffled, const Messages& added, const teliq::guid& banner)
{
    const MessageGrouper grouper(shuffled, banner);
    return grouper.addMessages(added).size();
}

void BM_Grouping5000To1000Ratio(benchmark::State& state)
{
    ScopedTimeZone zone("UTC");
    const auto prepare = [](int count) {
        Fixture f(count);
        Messages shuffled = f.messages;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        Messages added(f.messages.end() - 50, f.messages.end());
        return std::make_tuple(shuffled, added, f.messages[static_cast<std::size_t>(count - 100)]->messageId);
    };
    const auto [small, smallAdded, smallBanner] = prepare(1000);
    const auto [large, largeAdded, largeBanner] = prepare(5000);
    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(groupAndSort(large, largeAdded, largeBanner));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(groupAndSort(small, smallAdded, smallBanner));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
}
BENCHMARK(BM_Grouping5000To1000Ratio)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
