// The conversation view's own cost on top of the message builder: a room
// loaded into the page (first view of 20) until its batch is queued and
// sent, for rooms of 10,000 and of 100 messages, against building the same
// 20 messages' groups with the builder alone; and 500 arriving messages, one
// bridge call (one view, one page evaluation) each, against building their
// groups alone. The "ratio" counters are the figures to report (goals: 1.5
// or less for the load, 2 or less for the arrivals, with one evaluation per
// call).
#include "core/conversation/view/MessageBuilder.h"
#include "core/conversation/view/MessageGrouper.h"
#include "core/conversation/view/tests/ConversationViewTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace view_test;

namespace {

using Clock = std::chrono::steady_clock;
using Messages = std::vector<std::shared_ptr<model::Message>>;

constexpr int64_t kStart = 1700000000000;

// A room of `count` messages of two people in runs, with a date line every
// hundred messages, and a web view that has shown nothing yet.
struct Room {
    ViewWorld world;
    std::shared_ptr<model::Conversation> room;

    explicit Room(int count)
    {
        room = std::make_shared<model::Conversation>(guidOf(100));
        Messages messages;
        int64_t time = kStart;
        for (int i = 0; i < count; ++i) {
            time += i % 100 == 99 ? 86400000 : 20000;
            messages.push_back(makeMessage(model::NormalMessage, 10000 + i,
                "<p>Message " + std::to_string(i) + " with <b>some</b> text</p>", i / 3 % 2 ? world.peer : world.self,
                time));
        }
        room->setMessages(messages);
        room->setInMemoryIntervals({model::Interval(kStart, model::Interval::openEnd)});
        world.core->rooms->rooms[room->getConversationId()] = room;
        world.loader->today = time;
    }
};

// The groups of the messages with their date lines, by the builder alone.
std::string builderHtml(
    ViewWorld& world, const std::shared_ptr<model::Conversation>& room, const Messages& shown, const Messages& grouped)
{
    const MessageBuilder builder(world.coreHandle(), world.loader, std::string());
    const MessageGrouper grouper(shown, teliq::guid());
    std::string html;
    std::shared_ptr<model::Message> previous;
    for (const auto& group : grouper.getGroups(grouped)) {
        html += builder.getDateTimeSeparator(previous, group.messages.front());
        html += builder.getMessageGroupDiv(room, group.messages, teliq::guid());
        previous = group.messages.back();
    }
    return html;
}

void loadRatio(benchmark::State& state, bool throughLoad)
{
    const int count = static_cast<int>(state.range(0));
    Clock::duration ours{}, baseline{};
    size_t evaluations = 0;
    size_t batchBytes = 0;
    for (auto _ : state) {
        Room r(count);
        const auto all = r.room->getMessages();
        const Messages latest(all.end() - 20, all.end());
        const auto ids = r.world.idsOf(r.room);
        const size_t before = r.world.adapter->batches.size();
        const auto t0 = Clock::now();
        {
            auto view = r.world.view();
            if (throughLoad) {
                view->loadConversation(r.room->getConversationId());
            } else {
                view->addMessages(r.room->getConversationId(), ids);
            }
        }
        const auto t1 = Clock::now();
        const std::string html = builderHtml(r.world, r.room, latest, latest);
        benchmark::DoNotOptimize(html.data());
        const auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
        evaluations = r.world.adapter->batches.size() - before;
        batchBytes = evaluations ? r.world.adapter->batches.back().size() : 0;
    }
    if (evaluations == 0) {
        state.SkipWithError("the room load queued nothing");
        return;
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["batch_bytes"] = static_cast<double>(batchBytes);
}

void BM_RoomLoadToBuilderRatio(benchmark::State& state)
{
    loadRatio(state, true);
}
BENCHMARK(BM_RoomLoadToBuilderRatio)->Arg(10000)->Arg(100)->Unit(benchmark::kMillisecond);

// The same first view reached by the room's messages arriving at an empty window.
void BM_FirstArrivalToBuilderRatio(benchmark::State& state)
{
    loadRatio(state, false);
}
BENCHMARK(BM_FirstArrivalToBuilderRatio)->Arg(10000)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ArrivalsToBuilderRatio(benchmark::State& state)
{
    constexpr int kShown = 20;
    constexpr int kArriving = 500;
    Clock::duration ours{}, baseline{};
    double perCall = 0;
    for (auto _ : state) {
        Room r(kShown + kArriving);
        const auto all = r.room->getMessages();
        const auto roomId = r.room->getConversationId();
        {
            // The page shows the first 20; the rest arrive one by one.
            auto context = r.world.manager->getConvContext(roomId);
            for (int i = 0; i < kShown; ++i) {
                context->allMessageIds.push_back(all[static_cast<size_t>(i)]->messageId);
            }
            context->setInView({0, static_cast<unsigned long>(kShown)});
        }
        const size_t before = r.world.adapter->batches.size();
        const auto t0 = Clock::now();
        for (int i = kShown; i < kShown + kArriving; ++i) {
            auto view = r.world.view();
            view->addMessages(roomId, {all[static_cast<size_t>(i)]->messageId});
        }
        const auto t1 = Clock::now();
        size_t bytes = 0;
        for (int i = kShown; i < kShown + kArriving; ++i) {
            const Messages shown(all.begin(), all.begin() + i + 1);
            const Messages added{all[static_cast<size_t>(i)]};
            const MessageBuilder builder(r.world.coreHandle(), r.world.loader, std::string());
            const MessageGrouper grouper(shown, teliq::guid());
            std::string html;
            for (const auto& group : grouper.addMessages(added)) {
                const auto previous = grouper.getGroup(group.previousGroupId);
                html += builder.getDateTimeSeparator(
                    previous.messages.empty() ? nullptr : previous.messages.back(), group.messages.front());
                html += builder.getMessageGroupDiv(r.room, group.messages, teliq::guid());
            }
            bytes += html.size();
        }
        benchmark::DoNotOptimize(bytes);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
        perCall = static_cast<double>(r.world.adapter->batches.size() - before) / kArriving;
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
    state.counters["evaluations_per_call"] = perCall;
}
BENCHMARK(BM_ArrivalsToBuilderRatio)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
