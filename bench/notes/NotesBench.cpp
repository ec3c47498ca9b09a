// The call history on 10,000 records, each beside a baseline measured in the
// same run, so the figures read as ratios:
// - a local search with limit 20 that finds nothing (a whole scan) against a
//   plain loop of isPrefixWithSplit over the same texts;
// - the three recent calls against one sort of the records;
// - taking in 1,000 pushed sessions against inserting them into a map by
//   session id.
#include "core/notes/tests/NotesTestSupport.h"

#include "core/notes/CallHistoryModel.h"
#include "core/notes/CallHistoryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

using namespace notestest;
using Records = std::vector<std::shared_ptr<model::CallHistoryRecord>>;

namespace {

constexpr int kRecords = 10000;
constexpr int kRooms = 500;
constexpr int kPeople = 50;

const char* const kWords[] = {"Weekly", "Planning", "Design", "Review", "Sales", "Standup", "Budget", "Launch",
    "Support", "Roadmap", "Hiring", "Retro"};

std::string roomId(int i)
{
    char text[40];
    std::snprintf(text, sizeof(text), "6f1d2c3b-0000-4000-8000-%012d", i);
    return text;
}

std::string title(int i)
{
    return std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] + " " + std::to_string(i);
}

std::string person(int i)
{
    return std::string("Person ") + kWords[i % 12] + " " + std::to_string(i);
}

transport::AdapterUserSession session(int i)
{
    transport::AdapterUserSession s;
    s.sessionId = "session-" + std::to_string(i);
    s.startTime = "2026-01-01T00:00:00.000Z";
    s.endTime = "2026-01-01T00:01:00.000Z";
    s.direction = "OUTGOING";
    s.disposition = i % 5 == 0 ? "MISSED" : "ANSWERED";
    s.participantCount = 2;
    s.other.id = "other-" + std::to_string(i % kPeople);
    s.other.primaryDisplayString = person(i % kPeople);
    if (i % 2 == 0)
        s.conversationUrl = "https://conv.example/conversations/" + roomId(i % kRooms);
    return s;
}

// One core with 10,000 records taken in by the service.
struct Fixture {
    OfflineSession offline;
    std::shared_ptr<CallHistoryService> service;
    std::vector<std::string> texts; // what the search reads, record by record

    Fixture()
    {
        for (int r = 0; r < kRooms; ++r)
            offline.core->conversations->addRoom(teliq::guid(roomId(r)), title(r));
        offline.core->contacts->setSelf(teliq::guid::generateGuid());
        service = std::make_shared<CallHistoryService>(offline.handle());
        service->initService();
        std::vector<transport::AdapterUserSession> sessions;
        for (int i = 0; i < kRecords; ++i)
            sessions.push_back(session(i));
        service->onStravenUserSessionEvent(sessions);
        for (const auto& record : service->getCallHistoryRecords())
            texts.push_back(record->conversationId.empty() ? record->otherPrimaryDisplayString
                                                           : title(std::stoi(record->conversationId.substr(24))));
    }
    static Fixture& instance()
    {
        static Fixture fixture;
        return fixture;
    }
};

void BM_SearchPrefixLoopBaseline(benchmark::State& state)
{
    auto& f = Fixture::instance();
    std::vector<HitPositionInfo> hits;
    for (auto _ : state) {
        int found = 0;
        for (const auto& text : f.texts)
            found += StringUtils::isPrefixWithSplit("zqx", text, hits, "");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchPrefixLoopBaseline)->Unit(benchmark::kMicrosecond);

void BM_SearchLimit20(benchmark::State& state)
{
    auto& f = Fixture::instance();
    for (auto _ : state) {
        size_t found = 0;
        f.service->searchCallHistoryLocally(
            "zqx", 0, 20, [&](const std::vector<SearchResult>& results, long, bool) { found = results.size(); });
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchLimit20)->Unit(benchmark::kMicrosecond);

void BM_RecentSortBaseline(benchmark::State& state)
{
    auto& f = Fixture::instance();
    const auto records = f.service->getCallHistoryRecords();
    for (auto _ : state) {
        auto copy = records;
        std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a->endTime > b->endTime; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_RecentSortBaseline)->Unit(benchmark::kMicrosecond);

void BM_RecentRecords3(benchmark::State& state)
{
    auto& f = Fixture::instance();
    for (auto _ : state) {
        auto recent = f.service->getRecentRecords(3);
        benchmark::DoNotOptimize(recent.data());
    }
}
BENCHMARK(BM_RecentRecords3)->Unit(benchmark::kMicrosecond);

std::vector<transport::AdapterUserSession> pushed()
{
    std::vector<transport::AdapterUserSession> sessions;
    for (int i = 0; i < 1000; ++i)
        sessions.push_back(session(kRecords + i));
    return sessions;
}

void BM_PushedMapInsertBaseline(benchmark::State& state)
{
    const auto sessions = pushed();
    for (auto _ : state) {
        std::map<std::string, transport::AdapterUserSession> bySession;
        for (const auto& s : sessions)
            bySession.emplace(s.sessionId, s);
        benchmark::DoNotOptimize(bySession.size());
    }
}
BENCHMARK(BM_PushedMapInsertBaseline)->Unit(benchmark::kMicrosecond);

// Into a service that already holds 10,000 records, so a scan of the list
// per session would show.
void BM_PushedSessionsTakenIn(benchmark::State& state)
{
    const auto sessions = pushed();
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Fixture>();
        state.ResumeTiming();
        f->service->onStravenUserSessionEvent(sessions);
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PushedSessionsTakenIn)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
