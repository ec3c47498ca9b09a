// The conversation model, each figure beside a baseline measured in the same
// run, so the figures read as ratios:
// - adding 10,000 (and 100,000) messages to a room in batches of 100, as
//   they arrive live (newer each batch) and as pages of older history
//   (each page newest first, starting with the oldest message held), against
//   the same inserts into a std::map by time plus a hash map by id;
// - one incoming post's counter upkeep (the room written, the counters
//   recounted) at 20,000 rooms with 5,000 mentions against the same at
//   2,000 rooms with 500 mentions (the post in one room, and in room after
//   room);
// - searchRooms over 10,000 rooms with a query that matches none against a
//   plain loop of isPrefixWithSplit over the same titles.
// The model runs without a store: nothing is written.
#include "core/conversation/ConversationModel.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/Message.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/StringUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using MessagePtr = std::shared_ptr<model::Message>;
using RoomPtr = std::shared_ptr<model::Conversation>;

constexpr int kBatch = 100;

teliq::guid idOf(int kind, int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return teliq::guid(std::string(text));
}

class Rooms : public IConversationService {
public:
    RoomPtr getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<MessagePtr> addMessagesToConversation(const RoomPtr&, const std::vector<MessagePtr>& messages, bool,
        const std::vector<VectorClock::Clock>&, const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    RoomPtr createBaseConversation(const teliq::guid&, const std::string&) override { return nullptr; }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
    bool isVectorClocksEnabled() override { return true; }
};

class People : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid&, bool) override { return nullptr; }
    std::shared_ptr<model::Contact> getSelfContact() override { return self; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    std::shared_ptr<model::Contact> self = std::make_shared<model::Contact>(idOf(9, 1));
};

class Teams : public ITeamService {
public:
    void addRoomsToTeam(const std::shared_ptr<model::Team>&, const std::vector<RoomPtr>&, bool) override { }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
};

class Core : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IConversationService> getConversationService() override { return rooms; }
    teliq::handle<IContactService> getContactService() override { return people; }
    teliq::handle<ITeamService> getTeamService() override { return teams; }

    std::shared_ptr<IConversationService> rooms = std::make_shared<Rooms>();
    std::shared_ptr<IContactService> people = std::make_shared<People>();
    std::shared_ptr<ITeamService> teams = std::make_shared<Teams>();
};

struct Model {
    std::shared_ptr<ICoreFramework> core = std::make_shared<Core>();
    std::shared_ptr<model::ConversationModel> model
        = std::make_shared<model::ConversationModel>(teliq::handle<ICoreFramework>(core));
};

MessagePtr messageAt(int n, int64_t time)
{
    return std::make_shared<model::Message>(model::NormalMessage, idOf(2, n), "message " + std::to_string(n),
        model::RichText, nullptr, nullptr, "kms://key/1", time, true, false, false, false,
        std::vector<model::SharedContent>(), "");
}

// 100,000 messages oldest first, cut into batches: live (each batch newer
// than the one before) or paging back (each batch older, newest first).
const std::vector<std::vector<MessagePtr>>& batches(int count, bool pagingBack)
{
    static std::map<std::pair<int, bool>, std::vector<std::vector<MessagePtr>>> made;
    auto& result = made[{count, pagingBack}];
    if (!result.empty())
        return result;
    static std::vector<MessagePtr> all;
    if (all.empty()) {
        for (int i = 0; i < 100000; ++i)
            all.push_back(messageAt(i, 1700000000000 + 1000LL * i));
    }
    for (int start = 0; start < count; start += kBatch) {
        std::vector<MessagePtr> batch(all.begin() + start, all.begin() + start + kBatch);
        result.push_back(std::move(batch));
    }
    if (pagingBack) {
        // Each page reaches back from the oldest message held, which it
        // carries again, so the room's history stays one stretch.
        std::reverse(result.begin(), result.end());
        for (size_t i = 0; i < result.size(); ++i) {
            std::reverse(result[i].begin(), result[i].end());
            if (i > 0)
                result[i].insert(result[i].begin(), result[i - 1].back());
        }
    }
    return result;
}

void BM_AddMapBaseline(benchmark::State& state)
{
    const auto& input = batches(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto byTime = std::make_unique<std::map<int64_t, MessagePtr>>();
        auto byId = std::make_unique<std::unordered_map<teliq::guid, MessagePtr>>();
        for (const auto& batch : input) {
            for (const auto& message : batch) {
                byTime->emplace(message->publishedTime, message);
                byId->emplace(message->messageId, message);
            }
        }
        benchmark::DoNotOptimize(byTime->size() + byId->size());
        // Taking the containers down is not part of adding.
        state.PauseTiming();
        byTime.reset();
        byId.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddMapBaseline)
    ->ArgNames({"messages", "pagingBack"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_AddToRoom(benchmark::State& state)
{
    const auto& input = batches(static_cast<int>(state.range(0)), state.range(1) != 0);
    Model m;
    for (auto _ : state) {
        auto room = m.model->createConversation(0, 0);
        room->setConversationId(idOf(1, 1));
        bool latest = true;
        for (const auto& batch : input) {
            m.model->addMessagesToConversation(room, batch, latest, false, {}, {}, false);
            latest = state.range(1) == 0;
        }
        benchmark::DoNotOptimize(room->getMessageCount());
        state.PauseTiming();
        room.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddToRoom)
    ->ArgNames({"messages", "pagingBack"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Rooms each holding one message, a quarter of them mentioned; counted once.
struct CountedRooms {
    Model m;
    std::vector<RoomPtr> rooms;

    explicit CountedRooms(int count)
    {
        model::IConversationModel::Mentions mentions;
        for (int i = 0; i < count; ++i) {
            auto room = m.model->createConversation(1, 2);
            room->setConversationId(idOf(1, i));
            room->isOneOnOne = i % 3 == 0;
            room->isFavorite = i % 7 == 0;
            room->isRead = i % 2 == 0;
            m.model->addConversationToMemory(room);
            m.model->addMessagesToConversation(room, {messageAt(i, 1000 + i)}, true, false, {}, {}, false);
            if (i % 4 == 0)
                mentions.push_back(std::make_shared<model::Mention>(idOf(2, i), idOf(1, i)));
            rooms.push_back(room);
        }
        m.model->addMentions(mentions, false);
        m.model->updateUnreadCounters();
    }
};

// A post arrives in a room: the room becomes unread (or, the next time,
// read again, so that every round changes the counters) and is written; the
// counters are recounted. With "rooms spread" each round takes the next room,
// so at 20,000 rooms every round also reaches memory the caches no longer
// hold; without, the post arrives in the same room each round.
void BM_PostCounterUpkeep(benchmark::State& state)
{
    CountedRooms counted(static_cast<int>(state.range(0)));
    const bool spread = state.range(1) != 0;
    size_t next = 0;
    for (auto _ : state) {
        const auto& room = counted.rooms[spread ? next++ % counted.rooms.size() : counted.rooms.size() / 2];
        room->isRead = !room->isRead;
        room->lastSeenDate = room->lastSeenDate == 0 ? 5000 : 0;
        counted.m.model->updateConversationsProperties({room});
        benchmark::DoNotOptimize(counted.m.model->updateUnreadCounters());
    }
}
BENCHMARK(BM_PostCounterUpkeep)
    ->ArgNames({"rooms", "spread"})
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMicrosecond);

const char* const kWords[] = {"Weekly", "Planning", "Design", "Review", "Sales", "Standup", "Budget", "Launch",
    "Support", "Roadmap", "Hiring", "Retro"};

struct TitledRooms {
    Model m;
    std::vector<std::string> titles;

    TitledRooms()
    {
        for (int i = 0; i < 10000; ++i) {
            auto room = m.model->createConversation(0, 0);
            room->setConversationId(idOf(1, i));
            titles.push_back(std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] + " " + std::to_string(i));
            room->setTitle(titles.back());
            room->isTitleDecrypted = true;
            m.model->addConversationToMemory(room);
        }
    }
    static TitledRooms& instance()
    {
        static TitledRooms rooms;
        return rooms;
    }
};

void BM_SearchPrefixLoopBaseline(benchmark::State& state)
{
    auto& f = TitledRooms::instance();
    std::vector<HitPositionInfo> hits;
    for (auto _ : state) {
        int found = 0;
        for (const auto& title : f.titles)
            found += StringUtils::isPrefixWithSplit("zqx", title, hits, "");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchPrefixLoopBaseline)->Unit(benchmark::kMicrosecond);

void BM_SearchRooms(benchmark::State& state)
{
    auto& f = TitledRooms::instance();
    for (auto _ : state) {
        size_t found = 0;
        f.m.model->searchRooms(
            "zqx", 0, 20, [&found](const std::vector<SearchResult>& hits, int64_t, bool) { found = hits.size(); });
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchRooms)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
