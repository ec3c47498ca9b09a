// The message manager's send of a 7 KB message with 50 mentions (checks, the
// message built and placed in its room, the composition telemetry; the key
// lookup is left pending, so nothing is encrypted or posted) against one
// rich-text conversion of the same text with its mentions. The send should
// stay within twice the conversion: the text is converted once, not once for
// the length check and again for the message.
#include "core/conversation/ConversationMessageManager.h"
#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using SharedRoom = std::shared_ptr<model::Conversation>;
using MessagePtr = std::shared_ptr<model::Message>;

class Service : public ConversationServiceBase {
public:
    SharedRoom getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<MessagePtr> addMessagesToConversation(const SharedRoom&, const std::vector<MessagePtr>& messages, bool,
        const std::vector<VectorClock::Clock>&, const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    SharedRoom createBaseConversation(const teliq::guid&, const std::string&) override { return nullptr; }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
};

class People : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        return std::make_shared<model::Contact>(id);
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return self; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    std::shared_ptr<model::Contact> self = std::make_shared<model::Contact>(teliq::guid::generateGuid());
};

// Keys never arrive: the send stops where the network would start.
class Keys : public IEncryptionService {
public:
    void ping(std::function<void(const teliq::Result&)>) override { }
    void getEncryptionToken(const std::string&, KeyCallback, const std::string&) override { }
    bool decryptString(const std::string&, const std::shared_ptr<model::EncryptionKey>&, std::string&) override
    {
        return false;
    }
    std::string encryptString(const std::string&, const std::shared_ptr<model::EncryptionKey>&) override { return {}; }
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

class Telemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string&,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
};

// The core with a keyed store in a folder of its own, as the model writes
// the room's readers when a message is placed.
class Core : public ICoreFramework, public std::enable_shared_from_this<Core> {
public:
    Core()
        : mFolder(std::filesystem::temp_directory_path() / ("teliq-message-bench-" + teliq::guid::generateGuidString()))
    {
        std::filesystem::create_directories(mFolder);
    }
    ~Core() override
    {
        if (store)
            store->deinit();
        std::error_code error;
        std::filesystem::remove_all(mFolder, error);
    }
    bool start()
    {
        store = IDataWarehouse::CreateInstance(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(shared_from_this())));
        std::promise<bool> started;
        store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        if (!started.get_future().get())
            return false;
        std::promise<bool> opened;
        store->init(teliq::guid::generateGuidString(), [&](bool ready, bool) { opened.set_value(ready); });
        return opened.get_future().get();
    }
    std::string getDatabasePath() override { return mFolder.string(); }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return mKey; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return mKey; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(store); }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<ITelemetryService> getTelemetryService() override { return telemetry; }
    teliq::handle<IContactService> getContactService() override { return people; }
    teliq::handle<IEncryptionService> getEncryptionService() override { return keys; }
    teliq::handle<IConversationService> getConversationService() override { return service; }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)>) override
    {
        auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    }
    std::shared_ptr<ITelemetryService> telemetry = std::make_shared<Telemetry>();
    std::shared_ptr<IContactService> people = std::make_shared<People>();
    std::shared_ptr<IEncryptionService> keys = std::make_shared<Keys>();
    std::shared_ptr<IConversationService> service;
    std::shared_ptr<IDataWarehouse> store;
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();

private:
    std::filesystem::path mFolder;
    std::vector<unsigned char> mKey = std::vector<unsigned char>(32, 7);
    std::map<std::string, std::string> settings = {{"desktop-markdown-enabled", "true"}, {"markdown-enabled", "true"}};
};

class Rooms : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<SharedRoom>&) override { }
    void syncIndividualConversation(const teliq::guid&, bool) override { }
    std::vector<SharedRoom> onConversationsArrived(const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
};

class Factory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;

protected:
    std::shared_ptr<ISyncManager> createSyncManager() override { return nullptr; }
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return std::make_shared<Rooms>(); }
};

// A message whose rich form is about 7 KB (just under the limit of 7,274
// bytes), with 50 mentions spread through it, with their ranges.
struct Text {
    std::string text;
    std::vector<model::MentionInfo> mentions;
};

Text build(const std::vector<teliq::guid>& people, size_t filler)
{
    Text out;
    for (size_t i = 0; i < 50; ++i) {
        out.text += std::string(filler, 'a' + static_cast<char>(i % 26)) + " ";
        const size_t start = out.text.size();
        out.text += "Person" + std::to_string(i);
        out.mentions.emplace_back(HitPositionInfo{start, out.text.size()}, false, people[i]);
        out.text += " ";
    }
    return out;
}

size_t richSize(const Text& text)
{
    auto tokenized = MessageUtils::tokenizeMessage(text.text, text.mentions);
    return ConversationServiceUtils::buildRichText(*tokenized, true).size();
}

Text sevenKilobytes(const std::vector<teliq::guid>& people)
{
    size_t filler = 1;
    while (richSize(build(people, filler + 1)) <= 7000)
        ++filler;
    return build(people, filler);
}

struct World {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<Factory> factory;
    std::shared_ptr<ConversationMessageManager> manager;
    SharedRoom room = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    std::vector<teliq::guid> people;

    World()
    {
        core->service = service;
        if (!core->start())
            throw std::runtime_error("the store did not open");
        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
        factory = std::make_shared<Factory>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            teliq::handle<IConversationAdapter>(), std::make_shared<ConversationServiceConfig>());
        factory->init();
        manager = std::dynamic_pointer_cast<ConversationMessageManager>(
            factory->getConversationMessageManager().get_shared());
        room->setDefaultEncryptionKeyUrl("kms://127.0.0.1/keys/bench");
        model->addConversationToMemory(room);
        std::vector<std::shared_ptr<model::Participant>> participants;
        for (int i = 0; i < 50; ++i) {
            people.push_back(teliq::guid::generateGuid());
            participants.push_back(
                std::make_shared<model::Participant>(std::make_shared<model::Contact>(people.back()), false, false));
        }
        model->addOrModifyParticipantsToConversationInMemory(room, participants);
    }
};

void BM_SendMessage(benchmark::State& state)
{
    World world;
    const Text text = sevenKilobytes(world.people);
    state.counters["rich_bytes"] = static_cast<double>(richSize(text));
    for (auto _ : state) {
        const auto result = world.manager->sendMessage(world.room->getConversationId(), text.text, text.mentions);
        if (result != MessageValidationResult::Valid) {
            state.SkipWithError(("the message was refused: " + std::to_string(static_cast<int>(result))).c_str());
            break;
        }
        state.PauseTiming();
        world.room->setMessages({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMicrosecond);

// Baseline: the text with its mentions converted to rich text once.
void BM_OneRichTextConversion(benchmark::State& state)
{
    World world;
    const Text text = sevenKilobytes(world.people);
    for (auto _ : state) {
        auto tokenized = MessageUtils::tokenizeMessage(text.text, text.mentions);
        benchmark::DoNotOptimize(ConversationServiceUtils::buildRichText(*tokenized, true));
    }
}
BENCHMARK(BM_OneRichTextConversion)->Unit(benchmark::kMicrosecond);

// Both in turn on the same text: the "ratio" counter is the send's time over
// the conversion's (goal: within 2).
void BM_SendToConversionRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    World world;
    const Text text = sevenKilobytes(world.people);
    Clock::duration ours{}, baseline{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(world.manager->sendMessage(world.room->getConversationId(), text.text, text.mentions));
        auto t1 = Clock::now();
        auto tokenized = MessageUtils::tokenizeMessage(text.text, text.mentions);
        benchmark::DoNotOptimize(ConversationServiceUtils::buildRichText(*tokenized, true));
        auto t2 = Clock::now();
        ours += t1 - t0;
        baseline += t2 - t1;
        state.PauseTiming();
        world.room->setMessages({});
        state.ResumeTiming();
    }
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(baseline.count());
}
BENCHMARK(BM_SendToConversionRatio)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
