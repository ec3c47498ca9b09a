// 1,000 incoming posts, spread over a model of 2,000 rooms, through the
// message manager's incoming road (duplicate check, message built, added and
// stored, decrypted through the conversation encryption manager, sender
// made a participant, arrival announced), against decrypting the same
// messages and storing them directly. Both write to the same keyed store,
// with the room key already held (no key-service round trip), and each
// iteration lasts until the store has written everything. Printed at the end
// as the ratio of the two, measured in this run.
#include "core/conversation/ConversationMessageManager.h"
#include "core/conversation/ConversationModel.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/ConversationServiceFactory.h"
#include "core/encryption/ContentCiphers.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Message.h"
#include "core/model/Participant.h"
#include "core/runtime/Base64.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/store/DBWrapper.h"
#include "core/store/DataWarehouse.h"

#include <benchmark/benchmark.h>

#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>

namespace {

constexpr int kRooms = 2000;
constexpr int kPosts = 1000;
constexpr auto kWait = std::chrono::seconds(600);
const std::string kUser = "6a1c0e55-7f3b-4c2d-9e8f-0a1b2c3d4e5f";
const std::string kKeyUrl = "kms://bench/keys/room";

teliq::guid idOf(uint32_t kind, uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
    return teliq::guid(std::string(text));
}

std::shared_ptr<model::EncryptionKey> makeKey()
{
    std::vector<unsigned char> secret(32);
    RAND_bytes(secret.data(), 32);
    return std::make_shared<model::EncryptionKey>(
        "{\"kty\":\"oct\",\"k\":\"" + base64URLEncode(secret) + "\"}", kKeyUrl, 0);
}

// The key service with the room key already held: answered at once.
class HeldKeys : public IEncryptionService {
public:
    void ping(std::function<void(const teliq::Result&)> callback) override { callback(teliq::Result()); }
    void getEncryptionToken(const std::string&, KeyCallback callback, const std::string&) override
    {
        callback(key, teliq::Result());
    }
    bool decryptString(
        const std::string& encrypted, const std::shared_ptr<model::EncryptionKey>& k, std::string& output) override
    {
        return encryption::decryptString(encrypted, k, output);
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& k) override
    {
        return encryption::encryptString(text, k);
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

    std::shared_ptr<model::EncryptionKey> key = makeKey();
};

class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        if (id.isNull())
            return nullptr;
        std::lock_guard lock(mutex);
        auto& contact = contacts[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return getContact(self, false); }
    teliq::guid getSelfContactId() override { return self; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    teliq::guid self = teliq::guid(kUser);
    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
};

class NoTelemetry : public ITelemetryService {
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
    void updateString(const std::string&, const std::string&, const std::string&, const std::string&, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
};

// The conversation service as the managers reach it: the model's rooms.
class Service : public ConversationServiceBase {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        auto m = model.lock();
        return m ? m->getConversation(id) : nullptr;
    }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(const std::shared_ptr<model::Conversation>&,
        const std::vector<std::shared_ptr<model::Message>>&, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        return {};
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid&, const std::string&) override
    {
        return nullptr;
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
    std::weak_ptr<model::IConversationModel> model;
};

// Counts the arrivals the listeners hear.
class Listener : public callbacks::ConversationService {
public:
    void onMessagesArrived(teliq::guid, std::vector<teliq::guid> ids, model::AlertType) override
    {
        arrived.fetch_add(static_cast<int>(ids.size()));
    }
    std::atomic<int> arrived{0};
};

class Warehouse : public DataWarehouse {
public:
    using DataWarehouse::DataWarehouse;
    // Waits until every task queued so far (and those they queued) has run.
    void drain()
    {
        for (int i = 0; i < 2; ++i) {
            auto promise = std::make_shared<std::promise<void>>();
            auto future = promise->get_future();
            mUserDB->createDatabaseTask(
                "drain", [promise] { promise->set_value(); }, NORMAL, GENERAL_TASK);
            if (future.wait_for(kWait) != std::future_status::ready)
                throw std::runtime_error("the store did not finish in time");
        }
    }
};

class Core : public ICoreFramework {
public:
    explicit Core(std::string folder_)
        : folder(std::move(folder_))
    {
        databaseKey.assign(32, 7);
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::string getDatabasePath() override { return folder; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return fileUtils; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::static_pointer_cast<IContactService>(contacts));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::static_pointer_cast<IConversationService>(service));
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(std::static_pointer_cast<IEncryptionService>(keys));
    }
    teliq::handle<IDataWarehouse> getDataWarehouse() override
    {
        return teliq::handle<IDataWarehouse>(std::static_pointer_cast<IDataWarehouse>(store));
    }

    std::string folder;
    std::vector<unsigned char> databaseKey;
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<NoTelemetry> telemetry = std::make_shared<NoTelemetry>();
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<HeldKeys> keys = std::make_shared<HeldKeys>();
    std::shared_ptr<Warehouse> store;
};

// The rooms manager of the service, reduced to what an incoming post asks
// of it; it keeps no state of its own.
class Rooms : public IConversationsManager, public IConversationServiceManager {
public:
    void init() override { }
    void persistConversations(const std::vector<std::shared_ptr<model::Conversation>>&) override { }
    void syncIndividualConversation(const teliq::guid&, bool) override { }
    std::vector<std::shared_ptr<model::Conversation>> onConversationsArrived(
        const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
};

class Factory : public ConversationServiceFactory {
public:
    using ConversationServiceFactory::ConversationServiceFactory;
    std::shared_ptr<IConversationMessageManager> createConversationMessageManagerInstance() override
    {
        auto self = std::static_pointer_cast<ConversationServiceFactory>(shared_from_this());
        return std::make_shared<ConversationMessageManager>(
            teliq::handle<ConversationServiceFactory>(self), getCoreFramework(), getConfig());
    }

protected:
    std::shared_ptr<IConversationsManager> createConversationsManager() override { return rooms; }

public:
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>();
};

struct Fixture {
    std::string folder;
    std::shared_ptr<Core> core;
    std::shared_ptr<model::ConversationModel> model;
    std::shared_ptr<Factory> factory;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<ConversationMessageManager> messages;
    std::vector<std::shared_ptr<model::Conversation>> rooms;
    teliq::guid peer = idOf(2, 1);
    uint64_t nextPost = 0;

    Fixture()
    {
        std::random_device device;
        folder
            = (std::filesystem::temp_directory_path() / ("teliq-incoming-bench-" + std::to_string(device()))).string();
        std::filesystem::create_directories(folder);
        core = std::make_shared<Core>(folder);
        core->store
            = std::make_shared<Warehouse>(teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)),
                &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        std::promise<bool> started;
        core->store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        std::promise<bool> signedIn;
        core->store->init(kUser, [&](bool ready, bool) { signedIn.set_value(ready); });
        if (!started.get_future().get() || !signedIn.get_future().get())
            throw std::runtime_error("the store did not start");

        model = std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
        core->service->model = model;
        core->service->registerCallback(listener);
        factory = std::make_shared<Factory>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)),
            teliq::handle<ConversationServiceBase>(std::static_pointer_cast<ConversationServiceBase>(core->service)),
            teliq::handle<model::IConversationModel>(std::static_pointer_cast<model::IConversationModel>(model)),
            teliq::handle<IConversationAdapter>(), std::make_shared<ConversationServiceConfig>());
        factory->init();
        messages = std::dynamic_pointer_cast<ConversationMessageManager>(
            factory->getConversationMessageManager().get_shared());

        auto self = core->contacts->getContact(teliq::guid(kUser), false);
        auto other = core->contacts->getContact(peer, false);
        for (int r = 0; r < kRooms; ++r) {
            auto room = std::make_shared<model::Conversation>(idOf(1, r));
            room->setTitle("Room " + std::to_string(r));
            room->setDefaultEncryptionKeyUrl(kKeyUrl);
            model->addConversationToMemory(room);
            model->addOrModifyParticipantsToConversationInMemory(room,
                {std::make_shared<model::Participant>(self, false, false),
                    std::make_shared<model::Participant>(other, false, false)});
            room->isArrivalNotified = true;
            rooms.push_back(room);
        }
    }
    ~Fixture()
    {
        messages.reset();
        factory.reset();
        model.reset();
        core->store->drain();
        core->store->deinit();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The next posts of the peer, one room after another.
    std::vector<transport::AdapterActivity> posts()
    {
        std::vector<transport::AdapterActivity> out;
        for (int i = 0; i < kPosts; ++i) {
            const uint64_t n = nextPost++;
            transport::AdapterActivity a;
            a.type = transport::ActivityType::POST;
            a.activityId = idOf(3, n);
            a.conversationId = rooms[n % rooms.size()]->getConversationId();
            a.actor.id = peer;
            a.published = 1700000000000 + static_cast<int64_t>(n);
            a.alertType = model::AlertType::Full;
            a.encryptionUrlForActivity = kKeyUrl;
            a.displayName = encryption::encryptString("incoming message number " + std::to_string(n), core->keys->key);
            out.push_back(std::move(a));
        }
        return out;
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

double gIncoming = 0;
double gDirect = 0;

void BM_IncomingPosts(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const auto activities = f.posts();
        const int target = f.listener->arrived.load() + kPosts;
        state.ResumeTiming();
        for (const auto& activity : activities)
            f.messages->onPostActivityArrived(activity);
        f.core->store->drain();
        state.PauseTiming();
        // The key is held, so every post is decrypted before its arrival returns.
        const auto& last = activities.back();
        auto message = f.model->getConversation(last.conversationId)->getMessage(last.activityId);
        if (f.listener->arrived.load() != target || !message || message->decryptionState != model::Message::Decrypted)
            state.SkipWithError("not every post arrived decrypted");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}

void BM_DecryptAndStoreDirectly(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const auto activities = f.posts();
        state.ResumeTiming();
        for (const auto& activity : activities) {
            std::string text;
            encryption::decryptString(activity.displayName, f.core->keys->key, text);
            auto message = std::make_shared<model::Message>(model::NormalMessage, activity.activityId, text,
                model::PlainText, f.core->contacts->getContact(activity.actor.id, false), nullptr, std::string(),
                activity.published, true, false, false, false, std::vector<model::SharedContent>(), std::string());
            f.core->store->storeMessagesAsync({{activity.conversationId, {message}}});
        }
        f.core->store->drain();
    }
    state.SetItemsProcessed(state.iterations() * kPosts);
}

// Times both the same way, so the ratio can be printed.
class Ratio : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_name.function_name == "BM_IncomingPosts")
                gIncoming = run.GetAdjustedRealTime();
            else if (run.run_name.function_name == "BM_DecryptAndStoreDirectly")
                gDirect = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_DecryptAndStoreDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IncomingPosts)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Ratio reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gDirect > 0 && gIncoming > 0)
        std::printf("1,000 incoming posts into %d rooms / decrypting and storing them directly: %.2fx\n", kRooms,
            gIncoming / gDirect);
    benchmark::Shutdown();
    return 0;
}
