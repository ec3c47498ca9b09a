// The team service on a large model, each beside a baseline measured in the
// same run, so the figures read as ratios:
// - applying a full sync of 300 teams of 100 rooms (parsing the answer, the
//   team records, the model, the rooms and their titles) against parsing the
//   same answer text with cpprestsdk alone;
// - a burst of 1,000 team-room activities on that model against the same
//   burst on a model of 3 teams of 100 rooms (look-ups by room id must not
//   walk every team).
// Keys come from an in-memory key service that answers at once; the store
// keeps nothing.
#include "core/network/tests/FakeDataWarehouse.h"
#include "core/network/tests/NetworkTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Team.h"
#include "core/network/NetworkManager.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/teams/TeamAdapter.h"
#include "core/teams/TeamService.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kTeams = 300;
constexpr int kRooms = 100; // the general room and 99 others

std::string uuid(int kind, int n)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-%012d", kind, n);
    return text;
}

// Titles are "sealed:<key>:<text>" for the key service below.
class Keys : public IEncryptionService {
public:
    void ping(std::function<void(const teliq::Result&)> callback) override { callback(teliq::Result()); }
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string&) override
    {
        callback(std::make_shared<model::EncryptionKey>("{}", keyUrl, 0), teliq::Result());
    }
    bool decryptString(
        const std::string& encrypted, const std::shared_ptr<model::EncryptionKey>& key, std::string& output) override
    {
        const std::string prefix = "sealed:" + key->mKeyUri + ":";
        if (encrypted.compare(0, prefix.size(), prefix) != 0)
            return false;
        output = encrypted.substr(prefix.size());
        return true;
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return "sealed:" + key->mKeyUri + ":" + text;
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string&, const std::shared_ptr<model::EncryptionKey>&) override
    {
        return nullptr;
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>&) override
    {
        return nullptr;
    }
    void createResource(const std::vector<std::string>&, KmsMessageCallback) override { }
    void rotateKey(const std::string&, KmsMessageCallback) override { }
};

class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        return std::make_shared<model::Contact>(id);
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    teliq::guid getSelfContactId() override { return self; }
    teliq::guid self{uuid(9, 1)};
};

class Conversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>&, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return {};
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(
        const teliq::guid& id, const std::string& title) override
    {
        auto room = std::make_shared<model::Conversation>(id);
        room->setTitle(title);
        return room;
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
};

class Core : public nettest::FakeCore {
public:
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::static_pointer_cast<IContactService>(contacts));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::static_pointer_cast<IConversationService>(conversations));
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(std::static_pointer_cast<IEncryptionService>(keys));
    }
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Conversations> conversations = std::make_shared<Conversations>();
    std::shared_ptr<Keys> keys = std::make_shared<Keys>();
};

// The answer to a full sync of `teams` teams, as the conversation service sends it.
std::string syncAnswer(int teams)
{
    std::string out = R"({"items": [)";
    for (int t = 0; t < teams; ++t) {
        const std::string team = uuid(1, t);
        const std::string key = "kms://keys/" + team;
        const std::string title = "sealed:" + key + ":Team " + std::to_string(t);
        if (t > 0)
            out += ",";
        out += R"({"objectType": "team", "id": ")" + team + R"(", "generalConversationUuid": ")" + team
            + R"(", "teamColor": "#4F5051", "displayName": ")" + title + R"(", "summary": "sealed:)" + key
            + R"(:Summary", "encryptionKeyUrl": ")" + key + R"(", "kmsResourceObjectUrl": "kms://resources/)" + team
            + R"(", "archived": false, "conversations": {"items": [)";
        for (int r = 0; r < kRooms; ++r) {
            const std::string room = r == 0 ? team : uuid(2, t * kRooms + r);
            const std::string roomKey = r == 0 ? key : "kms://keys/" + room;
            const std::string roomTitle = r == 0 ? title : "sealed:" + roomKey + ":Room " + std::to_string(r);
            if (r > 0)
                out += ",";
            out += R"({"objectType": "conversation", "id": ")" + room + R"(", "displayName": ")" + roomTitle
                + R"(", "encryptionKeyUrl": ")" + roomKey + R"(", "defaultActivityEncryptionKeyUrl": ")" + roomKey
                + R"(", "kmsResourceObjectUrl": "kms://resources/)" + room + R"(", "tags": [)"
                + (r == 0 ? R"("TEAM", "JOINED", "MODERATOR")" : (r % 3 == 0 ? R"("JOINED")" : ""))
                + R"(], "team": {"objectType": "team", "id": ")" + team + R"(", "generalConversationUuid": ")" + team
                + R"(", "teamColor": "#4F5051", "archived": false}})";
        }
        out += "]}}";
    }
    out += "]}";
    return out;
}

std::vector<transport::AdapterTeam> parseAnswer(const std::string& text)
{
    const auto body = web::json::value::parse(text);
    std::vector<transport::AdapterTeam> teams;
    for (const auto& item : body.at("items").as_array()) {
        transport::AdapterTeam team;
        TeamAdapter::parseSingleTeam(item, team);
        teams.push_back(std::move(team));
    }
    return teams;
}

// A signed-out network front is enough for the adapter's registration.
struct Service {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::shared_ptr<network::NetworkManager> front;
    std::shared_ptr<TeamService> service;

    Service()
    {
        core->store = std::make_shared<network::test::FakeDataWarehouse>();
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "https://127.0.0.1:1/goltry",
            nullptr, std::make_shared<nettest::FakeAuthentication>());
        core->networkManager = front;
        service = std::make_shared<TeamService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        service->initService();
    }
};

void BM_ParseAnswerBaseline(benchmark::State& state)
{
    const std::string text = syncAnswer(kTeams);
    for (auto _ : state) {
        auto value = web::json::value::parse(text);
        benchmark::DoNotOptimize(value.size());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAnswerBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyFullSync(benchmark::State& state)
{
    const std::string text = syncAnswer(kTeams);
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Service>();
        state.ResumeTiming();
        fixture->service->onTeamsArrived(parseAnswer(text));
        state.PauseTiming();
        if (fixture->service->getTeams().size() != kTeams || !fixture->service->getTeamRoom(teliq::guid(uuid(2, 5))))
            state.SkipWithError("the sync was not applied");
        fixture.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyFullSync)->Unit(benchmark::kMillisecond)->Iterations(5);

transport::AdapterActivity activity(int n, int teams)
{
    // Rooms spread over every team of the model.
    const int team = n % teams;
    const int room = 1 + (n / teams) % (kRooms - 1);
    transport::AdapterActivity a;
    a.activityId = teliq::guid::generateGuid();
    const teliq::guid roomId(uuid(2, team * kRooms + room));
    if (n % 2 == 0) {
        // The user's own join of a team room.
        a.type = transport::ActivityType::ADD;
        a.objectType = transport::PERSON;
        a.conversationId = roomId;
        a.participant.id = teliq::guid(uuid(9, 1));
    } else {
        // An unarchive of a room that is not archived: look-ups only.
        a.type = transport::ActivityType::UNARCHIVE;
        a.objectType = transport::CONVERSATION;
        a.objectId = roomId;
    }
    return a;
}

void burst(benchmark::State& state, int teams)
{
    Service fixture;
    fixture.service->onTeamsArrived(parseAnswer(syncAnswer(teams)));
    std::vector<transport::AdapterActivity> activities;
    for (int n = 0; n < 1000; ++n)
        activities.push_back(activity(n, teams));
    for (auto _ : state) {
        for (const auto& a : activities)
            fixture.service->onActivityArrived(a);
    }
}

void BM_ActivityBurstOn3TeamsBaseline(benchmark::State& state)
{
    burst(state, 3);
}
BENCHMARK(BM_ActivityBurstOn3TeamsBaseline)->Unit(benchmark::kMillisecond);

void BM_ActivityBurstOn300Teams(benchmark::State& state)
{
    burst(state, kTeams);
}
BENCHMARK(BM_ActivityBurstOn300Teams)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
