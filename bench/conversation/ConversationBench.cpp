// The conversation parsers on a large room list (2,000 rooms of 20 activities)
// and a page of 200 activities with files, each against parsing the same JSON
// text alone; the ratios are printed at the end of the run.
#include "core/conversation/ConversationParser.h"
#include "core/runtime/Guid.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <benchmark/benchmark.h>
#include <cpprest/json.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string guidText()
{
    return teliq::guid::generateGuid().toTeliqString();
}

std::string person(const std::string& id)
{
    return R"({"objectType": "person", "id": ")" + id
        + R"(", "displayName": "Some Person", "emailAddress": "some.person@example.com", "orgId": ")" + guidText()
        + R"(", "type": "PERSON"})";
}

std::string activity(const std::string& room, int counter, bool withFiles)
{
    std::string object;
    if (withFiles) {
        std::string files;
        for (int f = 0; f < 3; ++f) {
            if (f)
                files += ",";
            files += R"({"objectType": "file", "displayName": "eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..name)"
                + std::to_string(f) + R"(", "mimeType": "image/png", "fileSize": 123456,
                "url": "https://files.example.com/files/contents/)"
                + guidText() + R"(/versions/1/bytes", "scr": "eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..scr",
                "image": {"url": "https://files.example.com/thumb", "scr": "eyJ..thumb", "width": 320, "height": 240},
                "transcodedCollection": {"items": [{"files": {"items": [
                  {"objectType": "file", "mimeType": "image/png", "url": "https://p/1", "scr": "s", "fileSize": 10},
                  {"objectType": "file", "mimeType": "image/png", "url": "https://p/2", "scr": "s", "fileSize": 10}]}}]}})";
        }
        object = R"({"objectType": "content", "displayName": "eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..text",
            "contentCategory": "images", "files": {"items": [)"
            + files + "]}}";
    } else {
        object = R"({"objectType": "comment", "displayName": "eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..text",
            "content": "eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..rich", "mentions": {"items": [)"
            + person(guidText()) + "]}}";
    }
    return R"({"objectType": "activity", "id": ")" + guidText() + R"(", "verb": ")" + (withFiles ? "share" : "post")
        + R"(", "published": "2026-01-02T03:04:05.678Z", "actor": )" + person(guidText()) + R"(, "object": )" + object
        + R"(, "target": {"objectType": "conversation", "id": ")" + room + R"("}, "clientTempId": ")" + guidText()
        + R"(", "encryptionKeyUrl": "kms://kms.example.com/keys/1", "vectorCounters": {"sourceDC": "dc1",
        "counters": {"dc1": )"
        + std::to_string(counter) + "}}}";
}

std::string roomList(int rooms, int activities)
{
    std::string text = R"({"items": [)";
    for (int r = 0; r < rooms; ++r) {
        const std::string id = guidText();
        if (r)
            text += ",";
        text += R"({"objectType": "conversation", "id": ")" + id + R"(", "displayName": "eyJ..title",
            "encryptionKeyUrl": "kms://k/t", "defaultActivityEncryptionKeyUrl": "kms://k/a",
            "kmsResourceObjectUrl": "kms://r", "aclUrl": "https://acl", "published": "2025-01-02T03:04:05.678Z",
            "lastReadableActivityDate": "2026-01-02T03:04:05.678Z", "lastRelevantActivityDate": "2026-01-02T03:04:05.678Z",
            "tags": ["JOINED", "MESSAGE_NOTIFICATIONS_ON"], "participants": {"items": [)"
            + person(guidText()) + "," + person(guidText()) + R"(]}, "activities": {"items": [)";
        for (int a = 0; a < activities; ++a) {
            if (a)
                text += ",";
            text += activity(id, a + 1, false);
        }
        text += "]}}";
    }
    return text + "]}";
}

std::string page(int activities)
{
    const std::string room = guidText();
    std::string text = R"({"items": [)";
    for (int a = 0; a < activities; ++a) {
        if (a)
            text += ",";
        text += activity(room, a + 1, true);
    }
    return text + "]}";
}

const std::string& roomsText()
{
    static const std::string text = roomList(2000, 20);
    return text;
}

const std::string& pageText()
{
    static const std::string text = page(200);
    return text;
}

void BM_RoomsJsonOnlyBaseline(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(web::json::value::parse(roomsText()));
}
BENCHMARK(BM_RoomsJsonOnlyBaseline)->Unit(benchmark::kMillisecond);

void BM_RoomsParsed(benchmark::State& state)
{
    for (auto _ : state) {
        const auto value = web::json::value::parse(roomsText());
        std::vector<transport::AdapterConversation> rooms;
        transport::ConversationParser::parseConversations(value, rooms);
        benchmark::DoNotOptimize(rooms);
    }
}
BENCHMARK(BM_RoomsParsed)->Unit(benchmark::kMillisecond);

void BM_PageJsonOnlyBaseline(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(web::json::value::parse(pageText()));
}
BENCHMARK(BM_PageJsonOnlyBaseline)->Unit(benchmark::kMillisecond);

void BM_PageParsed(benchmark::State& state)
{
    for (auto _ : state) {
        const auto value = web::json::value::parse(pageText());
        std::vector<transport::AdapterActivity> activities;
        const web::json::value noHeaders;
        for (const auto& item : value.at("items").as_array()) {
            transport::AdapterActivity activity;
            if (transport::ConversationParser::convertActivityItem(item, activity, noHeaders))
                activities.push_back(std::move(activity));
        }
        benchmark::DoNotOptimize(activities);
    }
}
BENCHMARK(BM_PageParsed)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    std::printf("room list: %zu bytes, page: %zu bytes\n", roomsText().size(), pageText().size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* parsed, const char* baseline) {
        const double base = reporter.times[baseline];
        return base > 0 ? reporter.times[parsed] / base : 0.0;
    };
    std::printf("2,000 rooms of 20 activities: %.2fx the JSON parse alone\n",
        ratio("BM_RoomsParsed", "BM_RoomsJsonOnlyBaseline"));
    std::printf("page of 200 activities with files: %.2fx the JSON parse alone\n",
        ratio("BM_PageParsed", "BM_PageJsonOnlyBaseline"));
    return 0;
}
