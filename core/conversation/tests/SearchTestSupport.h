// Test support of the search service: a core around a signed-in session at
// the stand-in (real HTTPS, the real key service, a keyed store), local
// sources whose pages the test scripts, and a recorder of result callbacks.
// Timers run only when the test fires them; every wait is bounded.
#pragma once

#include "core/conversation/tests/ManagersTestSupport.h"

#include "core/conversation/SearchService.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/Message.h"
#include "core/notes/ICallHistoryService.h"

#include <deque>

namespace searchtest {

using mgrtest::kWait;
using mgrtest::Signal;

// The assertions reported while it lives: (expression, message).
class Assertions {
public:
    Assertions()
        : mSaved(teliq::overrideable::g_teliqAssertFunc)
    {
        teliq::overrideable::g_teliqAssertFunc = [this](const std::string&, int32_t, const std::string&,
                                                     const std::string& expression, const std::string& message) {
            std::lock_guard lock(mMutex);
            mSeen.emplace_back(expression, message);
        };
    }
    ~Assertions() { teliq::overrideable::g_teliqAssertFunc = mSaved; }
    std::vector<std::pair<std::string, std::string>> seen()
    {
        std::lock_guard lock(mMutex);
        return mSeen;
    }

private:
    std::function<void(const std::string&, int32_t, const std::string&, const std::string&, const std::string&)> mSaved;
    std::mutex mMutex;
    std::vector<std::pair<std::string, std::string>> mSeen;
};

// One call of a local source.
struct SourceCall {
    std::string source;
    std::string query;
    int64_t startFrom = 0;
    uint32_t limit = 0;
    std::vector<std::string> ids;
};

// One page a source reports.
struct Page {
    std::vector<SearchResult> hits;
    int64_t next = 0;
    bool finished = true;
};

inline SearchResult hit(const teliq::guid& id, SearchResultHitType type = DisplayNameHit, std::string text = {})
{
    return SearchResult(id, teliq::guid(), type, std::move(text), std::string(), {}, {});
}

inline std::vector<SearchResult> hits(int count, SearchResultHitType type = DisplayNameHit)
{
    std::vector<SearchResult> out;
    for (int i = 0; i < count; ++i)
        out.push_back(hit(teliq::guid::generateGuid(), type));
    return out;
}

// Every local source: records each call and answers with the next scripted
// page (an empty finished page when none is left), before returning.
class Sources {
public:
    using Report = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;

    void script(Page page)
    {
        std::lock_guard lock(mMutex);
        mPages.push_back(std::move(page));
    }
    void answer(SourceCall call, const Report& report)
    {
        Page page;
        {
            std::lock_guard lock(mMutex);
            mCalls.push_back(std::move(call));
            if (!mPages.empty()) {
                page = std::move(mPages.front());
                mPages.pop_front();
            }
        }
        if (report)
            report(page.hits, page.next, page.finished);
    }
    std::vector<SourceCall> calls()
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }

private:
    std::mutex mMutex;
    std::deque<Page> mPages;
    std::vector<SourceCall> mCalls;
};

// People: the session's contacts with scripted local searches.
class People : public mgrtest::Contacts {
public:
    explicit People(std::shared_ptr<Sources> sources)
        : mSources(std::move(sources))
    {
    }
    void searchLocalContacts(const std::string& text, int64_t startFrom, uint32_t limit, bool, bool robots, bool self,
        const LocalSearchCallback& callback) override
    {
        mSources->answer(
            {std::string("people") + (robots ? "+robots" : "") + (self ? "+self" : ""), text, startFrom, limit, {}},
            callback);
    }
    void searchLocalContactsInConversation(const std::vector<std::string>& rooms, const std::string& text,
        uint32_t limit, bool, bool, const LocalSearchCallback& callback) override
    {
        mSources->answer({"peopleInRooms", text, 0, limit, rooms}, callback);
    }
    void searchLocalContactsInConversation(const std::string& room, const std::string& text, uint32_t limit, bool, bool,
        const LocalSearchCallback& callback) override
    {
        mSources->answer({"peopleInRoom", text, 0, limit, {room}}, callback);
    }
    void searchLocalRobots(
        const std::string& text, int64_t startFrom, uint32_t limit, bool, const LocalSearchCallback& callback) override
    {
        mSources->answer({"robots", text, startFrom, limit, {}}, callback);
    }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& people, bool) override
    {
        std::vector<std::shared_ptr<model::Contact>> out;
        for (const auto& person : people) {
            auto contact = getContact(person.id, false);
            contact->setDisplayName(person.displayName);
            contact->isPlaceholder = false;
            out.push_back(contact);
            std::lock_guard lock(mMutex);
            learned.push_back(person.id);
        }
        return out;
    }
    std::vector<teliq::guid> learnedIds()
    {
        std::lock_guard lock(mMutex);
        return learned;
    }

private:
    std::shared_ptr<Sources> mSources;
    std::mutex mMutex;
    std::vector<teliq::guid> learned;
};

// Rooms and messages: the session's conversation service stand-in with
// scripted local searches; messages of server hits are kept in their rooms.
class Rooms : public mgrtest::Service {
public:
    explicit Rooms(std::shared_ptr<Sources> sources)
        : mSources(std::move(sources))
    {
    }
    void searchRoomsLocally(
        const std::string& query, int64_t startFrom, uint32_t limit, LocalSearchCallback callback) override
    {
        mSources->answer({"rooms", query, startFrom, limit, {}}, callback);
    }
    void searchRoomsContainingContactsLocally(const std::string& query, int64_t startFrom, uint32_t limit,
        const std::vector<std::string>& ids, LocalSearchCallback callback) override
    {
        mSources->answer({"roomsWith", query, startFrom, limit, ids}, callback);
    }
    void searchRoomsIncludingOneToOneLocally(const std::string& query, int64_t startFrom,
        const std::vector<std::string>& ids, LocalSearchCallback callback) override
    {
        mSources->answer({"roomsAndOneToOne", query, startFrom, 0, ids}, callback);
    }
    void searchMessagesLocally(const std::string& query, bool files, int64_t startFrom, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, LocalSearchCallback callback) override
    {
        std::vector<std::string> ids;
        for (const auto& modifier : modifiers)
            ids.push_back(modifier.stringValue);
        mSources->answer({files ? "files" : "messages", query, startFrom, limit, ids}, callback);
    }
    std::shared_ptr<model::Message> createAndPopulateNormalMessage(const transport::AdapterActivity& activity) override
    {
        auto message = std::make_shared<model::Message>();
        message->messageId = activity.activityId;
        message->publishedTime = activity.published;
        return message;
    }
    std::vector<std::shared_ptr<model::Message>> addMessagesToModel(const std::shared_ptr<model::Conversation>& room,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        auto all = room->getMessages();
        all.insert(all.end(), messages.begin(), messages.end());
        room->setMessages(all);
        std::lock_guard lock(mMutex);
        added += static_cast<int>(messages.size());
        return messages;
    }
    void decryptAndProcessMessages(const std::shared_ptr<model::Conversation>&,
        std::vector<std::shared_ptr<model::Message>> messages, bool) override
    {
        std::lock_guard lock(mMutex);
        decrypted += static_cast<int>(messages.size());
    }
    int addedCount()
    {
        std::lock_guard lock(mMutex);
        return added;
    }
    int decryptedCount()
    {
        std::lock_guard lock(mMutex);
        return decrypted;
    }

private:
    std::shared_ptr<Sources> mSources;
    std::mutex mMutex;
    int added = 0;
    int decrypted = 0;
};

class CallHistory : public ICallHistoryService {
public:
    explicit CallHistory(std::shared_ptr<Sources> sources)
        : mSources(std::move(sources))
    {
    }
    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override { }
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }
    void retrieveCallHistory(long, long, int, model::CallHistoryUserSessionSort) override { }
    void retrieveCallHistory(long) override { }
    Records getCallHistoryRecords() override { return {}; }
    Records getCallHistoryRecordsWithDisposition(const model::CallHistoryDisposition&) override { return {}; }
    Records getCallHistoryRecordsWithDirection(const model::CallHistoryDirection&) override { return {}; }
    std::shared_ptr<model::CallHistoryRecord> getCallHistoryRecord(const std::string&) override { return nullptr; }
    void populateInternalInitialStateFromPersistencyAsync() override { }
    void searchCallHistoryLocally(const std::string& query, long startFrom, unsigned int limit,
        std::function<void(const std::vector<SearchResult>&, long, bool)> callback) override
    {
        mSources->answer({"calls", query, startFrom, limit, {}},
            [callback](const std::vector<SearchResult>& found, int64_t next, bool finished) {
                callback(found, static_cast<long>(next), finished);
            });
    }
    std::string searchCallHistoryForHint(const std::string&) override { return {}; }
    Records getRecentRecords(unsigned int) override { return {}; }

private:
    std::shared_ptr<Sources> mSources;
};

class Devices : public IAuxiliaryDeviceService {
public:
    explicit Devices(std::shared_ptr<Sources> sources)
        : mSources(std::move(sources))
    {
    }
    void createOrUpdateAuxiliaryDevices(const std::vector<transport::AdapterAuxiliaryDevice>&, bool, bool) override { }
    void searchAuxiliaryDevicesLocally(const std::string& query, int64_t startFrom, uint32_t limit,
        std::function<void(const std::vector<SearchResult>&, int64_t, bool)> callback) override
    {
        mSources->answer({"devices", query, startFrom, limit, {}}, callback);
    }
    void updateAuxiliaryDevicesAfterSearch(std::vector<transport::AdapterAuxiliaryDevice> devices) override
    {
        std::lock_guard lock(mMutex);
        updates.push_back(std::move(devices));
    }
    std::vector<std::vector<transport::AdapterAuxiliaryDevice>> updateCalls()
    {
        std::lock_guard lock(mMutex);
        return updates;
    }

private:
    std::shared_ptr<Sources> mSources;
    std::mutex mMutex;
    std::vector<std::vector<transport::AdapterAuxiliaryDevice>> updates;
};

// What the search service sees: the session's network front, key service
// and store, the scripted sources, settings of its own, timers the test
// fires and telemetry that keeps what is sent.
class SearchCore : public ICoreFramework {
public:
    explicit SearchCore(std::shared_ptr<mgrtest::SessionCore> session)
        : mSession(std::move(session))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::static_pointer_cast<IContactService>(people));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::static_pointer_cast<IConversationService>(rooms));
    }
    teliq::handle<ICallHistoryService> getCallHistoryService() override
    {
        return teliq::handle<ICallHistoryService>(std::static_pointer_cast<ICallHistoryService>(calls));
    }
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return teliq::handle<IAuxiliaryDeviceService>(std::static_pointer_cast<IAuxiliaryDeviceService>(devices));
    }
    // Without a session (offline tests) there is no network, key service or store.
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        if (encryption)
            return teliq::handle<IEncryptionService>(encryption);
        return mSession ? mSession->getEncryptionService() : teliq::handle<IEncryptionService>();
    }
    teliq::handle<IDataWarehouse> getDataWarehouse() override
    {
        return mSession ? mSession->getDataWarehouse() : teliq::handle<IDataWarehouse>();
    }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return mSession ? mSession->getNetworkManager() : teliq::handle<network::INetworkManager>();
    }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        std::string value;
        {
            std::lock_guard lock(mMutex);
            auto found = settings.find(key);
            if (found != settings.end())
                value = found->second;
        }
        if (callback)
            callback(value, 0);
        return value;
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool survive, SettingType type,
        std::function<void(int)> callback) override
    {
        {
            std::lock_guard lock(mMutex);
            for (const auto& [key, value] : pairs) {
                settings[key] = value;
                writes.push_back({key, value, survive, type});
            }
        }
        if (callback)
            callback(0);
    }
    void set(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mMutex);
        settings[key] = value;
    }
    struct Write {
        std::string key;
        std::string value;
        bool survive = false;
        SettingType type = LocalSetting;
    };
    std::vector<Write> settingWrites()
    {
        std::lock_guard lock(mMutex);
        return writes;
    }

    std::shared_ptr<Sources> sources = std::make_shared<Sources>();
    std::shared_ptr<People> people = std::make_shared<People>(sources);
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>(sources);
    std::shared_ptr<CallHistory> calls = std::make_shared<CallHistory>(sources);
    std::shared_ptr<Devices> devices = std::make_shared<Devices>(sources);
    std::shared_ptr<mgrtest::ManualTimers> timers = std::make_shared<mgrtest::ManualTimers>();
    std::shared_ptr<mgrtest::Telemetry> telemetry = std::make_shared<mgrtest::Telemetry>();
    // In place of the session's key service when set.
    std::shared_ptr<IEncryptionService> encryption;

private:
    std::shared_ptr<mgrtest::SessionCore> mSession;
    std::mutex mMutex;
    std::map<std::string, std::string> settings;
    std::vector<Write> writes;
};

// One result callback.
struct Delivery {
    std::string searchId;
    std::vector<SearchResult> results;
    bool finished = false;
    bool more = false;
};

// Keeps every callback; waited for by count.
class Results {
public:
    SearchResultCallback callback()
    {
        return [this](std::string id, std::vector<SearchResult> found, bool finished, bool more) {
            {
                std::lock_guard lock(mMutex);
                mDeliveries.push_back({std::move(id), std::move(found), finished, more});
            }
            signal.notify();
        };
    }
    std::vector<Delivery> all()
    {
        std::lock_guard lock(mMutex);
        return mDeliveries;
    }
    size_t count() { return all().size(); }
    bool waitCount(size_t n)
    {
        return signal.waitFor([&] { return count() >= n; });
    }

    Signal signal;

private:
    std::mutex mMutex;
    std::vector<Delivery> mDeliveries;
};

// A search service without a session, on the scripted sources and a
// recording adapter.
class RecordingAdapter : public ISearchAdapter {
public:
    struct Call {
        std::string kind;
        std::string query;
        uint32_t limit = 0;
        bool flag = false;
        std::string endDate;
    };
    void onHalcynEventArrived(const web::json::value&) override { }
    void searchContacts(const std::string& query, uint32_t limit, bool robots, PeopleCallback callback) override
    {
        record({"contacts", query, limit, robots, {}});
        std::lock_guard lock(mMutex);
        people.push_back(std::move(callback));
    }
    void searchRobots(const std::string& query, uint32_t limit, PeopleCallback callback) override
    {
        record({"robots", query, limit, false, {}});
        std::lock_guard lock(mMutex);
        people.push_back(std::move(callback));
    }
    void searchMessages(const std::string& query, bool files, const std::string& endDate, uint32_t limit,
        const std::vector<SearchModifier>&, const std::shared_ptr<model::EncryptionKey>&,
        MessagesCallback callback) override
    {
        record({"messages", query, limit, files, endDate});
        std::lock_guard lock(mMutex);
        messages.push_back(std::move(callback));
    }
    void searchDevices(const std::string& query, uint32_t limit, DevicesCallback callback) override
    {
        record({"devices", query, limit, false, {}});
        std::lock_guard lock(mMutex);
        devices.push_back(std::move(callback));
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    // Answers the oldest outstanding people request.
    void answerPeople(std::vector<transport::AdapterParticipant> found)
    {
        PeopleCallback callback;
        {
            std::lock_guard lock(mMutex);
            callback = std::move(people.front());
            people.pop_front();
        }
        callback(std::move(found), {});
    }

    std::deque<PeopleCallback> people;
    std::deque<MessagesCallback> messages;
    std::deque<DevicesCallback> devices;

private:
    void record(Call call)
    {
        std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    std::mutex mMutex;
    std::vector<Call> mCalls;
};

// Keys made in memory: every resource request succeeds with a new key.
class MemoryKeys : public IEncryptionService {
public:
    void ping(std::function<void(const teliq::Result&)> callback) override { callback(teliq::Result()); }
    void getEncryptionToken(const std::string& url, KeyCallback callback, const std::string&) override
    {
        callback(std::make_shared<model::EncryptionKey>("{}", url, 0), teliq::Result());
    }
    bool decryptString(const std::string&, const std::shared_ptr<model::EncryptionKey>&, std::string&) override
    {
        return false;
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>&) override
    {
        return "sealed:" + text;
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
    void createResourceOnKms(const std::vector<std::string>&, KeyCallback callback) override
    {
        const int n = ++made;
        callback(
            std::make_shared<model::EncryptionKey>("{}", "kms://memory/keys/" + std::to_string(n), 0), teliq::Result());
    }
    std::atomic<int> made{0};
};

// The session's key service, watched: counts key fetches and creations,
// signals each answer, and can be made to fail encryption.
class ObservedKeys : public IEncryptionService {
public:
    explicit ObservedKeys(std::shared_ptr<IEncryptionService> real)
        : mReal(std::move(real))
    {
    }
    void ping(std::function<void(const teliq::Result&)> callback) override { mReal->ping(std::move(callback)); }
    void getEncryptionToken(const std::string& url, KeyCallback callback, const std::string& context) override
    {
        ++fetched;
        mReal->getEncryptionToken(
            url,
            [this, callback](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                callback(key, result);
                ++answered;
                signal.notify();
            },
            context);
    }
    bool decryptString(
        const std::string& text, const std::shared_ptr<model::EncryptionKey>& key, std::string& out) override
    {
        return mReal->decryptString(text, key, out);
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return failEncryption ? std::string() : mReal->encryptString(text, key);
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string& scr, const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return mReal->createContentDecrypter(scr, key);
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>& key) override
    {
        return mReal->createContentEncrypter(key);
    }
    void createResource(const std::vector<std::string>& ids, KmsMessageCallback callback) override
    {
        mReal->createResource(ids, std::move(callback));
    }
    void rotateKey(const std::string& uri, KmsMessageCallback callback) override
    {
        mReal->rotateKey(uri, std::move(callback));
    }
    void createResourceOnKms(const std::vector<std::string>& ids, KeyCallback callback) override
    {
        ++created;
        mReal->createResourceOnKms(
            ids, [this, callback](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
                callback(key, result);
                ++answered;
                signal.notify();
            });
    }
    bool waitAnswers(int n)
    {
        return signal.waitFor([&] { return answered.load() >= n; });
    }

    std::atomic<int> fetched{0};
    std::atomic<int> created{0};
    std::atomic<int> answered{0};
    std::atomic<bool> failEncryption{false};
    Signal signal;

private:
    std::shared_ptr<IEncryptionService> mReal;
};

class OfflineSearchService : public SearchService {
public:
    using SearchService::SearchService;
    std::shared_ptr<ISearchAdapter> createAdapterInstance() override { return adapter; }
    std::shared_ptr<RecordingAdapter> adapter = std::make_shared<RecordingAdapter>();
};

struct OfflineWorld {
    std::shared_ptr<SearchCore> core = std::make_shared<SearchCore>(nullptr);
    std::shared_ptr<OfflineSearchService> service;
    std::shared_ptr<MemoryKeys> keys = std::make_shared<MemoryKeys>();
    teliq::guid self = teliq::guid::generateGuid();

    // With keys the service is signed in and holds a search key.
    explicit OfflineWorld(bool withKeys = true)
    {
        core->people->setSelf(self);
        if (withKeys)
            core->encryption = keys;
        service = std::make_shared<OfflineSearchService>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
        service->initService();
        if (withKeys)
            service->onLoginComplete();
    }
    std::shared_ptr<RecordingAdapter> adapter() { return service->adapter; }
};

// A search service on a signed-in session (with the key service when asked).
struct SearchWorld {
    mgrtest::Session session;
    std::shared_ptr<SearchCore> core;
    std::shared_ptr<SearchService> service;

    std::shared_ptr<ObservedKeys> keys;

    // Signs in with the key service, and logs the search service in: it
    // holds a search key when this returns.
    SearchWorld()
    {
        session.signIn(true);
        core = std::make_shared<SearchCore>(session.core);
        core->people->setSelf(session.self);
        keys = std::make_shared<ObservedKeys>(session.core->encryption);
        core->encryption = keys;
        service = makeService();
        service->onLoginComplete();
        EXPECT_TRUE(keys->waitAnswers(1));
        EXPECT_NE(service->searchKey(), nullptr);
    }
    ~SearchWorld() { service.reset(); }
    std::shared_ptr<SearchService> makeService()
    {
        auto made = std::make_shared<SearchService>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)));
        made->initService();
        return made;
    }
    // The bodies of the requests sent to the search service's path.
    std::vector<web::json::value> bodies(const std::string& path)
    {
        std::vector<web::json::value> out;
        for (const auto& request : session.cloud.requests("/nabrel/api/v1/" + path))
            if (request.method == "POST" && request.path == "/nabrel/api/v1/" + path)
                out.push_back(web::json::value::parse(request.body));
        return out;
    }
};

} // namespace searchtest
