// Test support of the notes area: a core framework over a real network front
// signed in at the local stand-in (real HTTPS, the real event channel through
// its helper program) and a real store file, with small stand-ins of the
// contact and conversation services. Every wait is bounded.
#pragma once

#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"

#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Participant.h"
#include "core/network/NetworkEvent.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/IEncryptionService.h"

#include <filesystem>
#include <future>
#include <map>
#include <random>

namespace notestest {

using nettest::kWait;
using nettest::Signal;

class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        std::lock_guard lock(mMutex);
        auto& contact = mContacts[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    teliq::guid getSelfContactId() override
    {
        std::lock_guard lock(mMutex);
        return selfId;
    }
    void setSelf(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        selfId = id;
    }

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> mContacts;
    teliq::guid selfId;
};

// Rooms as the conversation service would hold them; counts its look-ups.
class Conversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        ++lookups;
        std::lock_guard lock(mMutex);
        auto found = mRooms.find(id);
        return found == mRooms.end() ? nullptr : found->second;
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

    // A room with a readable title (empty: still encrypted) and its members.
    std::shared_ptr<model::Conversation> addRoom(const teliq::guid& id, const std::string& title,
        const std::vector<std::pair<teliq::guid, bool>>& members = {}, const std::string& kmsResource = {})
    {
        auto room = std::make_shared<model::Conversation>(id);
        room->setTitle(title);
        room->isTitleDecrypted = !title.empty();
        room->setKmsResourceUrl(kmsResource);
        std::vector<std::shared_ptr<model::Participant>> participants;
        for (const auto& [member, moderator] : members)
            participants.push_back(
                std::make_shared<model::Participant>(std::make_shared<model::Contact>(member), moderator, false));
        room->setParticipants(participants);
        std::lock_guard lock(mMutex);
        mRooms[id] = room;
        return room;
    }

    std::atomic<int> lookups{0};

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> mRooms;
};

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        mPath = std::filesystem::temp_directory_path() / ("teliq-notes-" + std::to_string(random()));
        std::filesystem::create_directories(mPath);
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    std::string path() const { return mPath.string(); }

private:
    std::filesystem::path mPath;
};

// The network tests' core framework with what the services of this area ask
// for: settings, the contact, conversation and encryption services and a
// store that opens its files in a folder of its own.
class NotesCore : public nettest::FakeCore {
public:
    std::string getDatabasePath() override { return folder.path(); }
    std::shared_ptr<IFileUtils> getFileUtils() override { return fileUtils; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(contacts));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(conversations));
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(encryption);
    }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        std::string value;
        {
            std::lock_guard lock(mSettingsMutex);
            auto found = settings.find(key);
            if (found != settings.end())
                value = found->second;
        }
        if (callback)
            callback(value, 0);
        return value;
    }
    void setSetting(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mSettingsMutex);
        settings[key] = value;
    }
    // Every network event also reaches the one listener a test sets.
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override
    {
        std::function<void(NetworkEvent)> listener;
        {
            std::lock_guard lock(mSettingsMutex);
            listener = networkListener;
        }
        if (listener)
            listener(event);
        nettest::FakeCore::onNetworkEventHappened(event, args);
    }
    void setNetworkListener(std::function<void(NetworkEvent)> listener)
    {
        std::lock_guard lock(mSettingsMutex);
        networkListener = std::move(listener);
    }

    TempFolder folder;
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::vector<unsigned char> databaseKey = std::vector<unsigned char>(32, 7);
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Conversations> conversations = std::make_shared<Conversations>();
    std::shared_ptr<IEncryptionService> encryption;

private:
    std::mutex mSettingsMutex;
    std::map<std::string, std::string> settings;
    std::function<void(NetworkEvent)> networkListener;
};

// Log lines, with waits for the n-th line containing a text.
class LogLines : public teliq::Logger {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        {
            std::lock_guard lock(mMutex);
            mLines.push_back(components.message);
        }
        mSignal.notify();
    }
    int count(const std::string& text)
    {
        std::lock_guard lock(mMutex);
        int n = 0;
        for (const auto& line : mLines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool waitCount(const std::string& text, int n)
    {
        return mSignal.waitFor([&] { return count(text) >= n; });
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
    Signal mSignal;
};

// The stand-in's token as the sign-in layer would hold it.
class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
    std::string getKmsAccessToken() override { return token(); }
};

// A signed-in session: network front, event channel and store, reset stand-in.
struct Session {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    std::shared_ptr<LogLines> lines = std::make_shared<LogLines>();
    std::shared_ptr<NotesCore> core = std::make_shared<NotesCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    teliq::guid self;

    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    Session()
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        teliq::RootLogger::sharedInstance()->registerLogger(lines);
        network::installHalcynConnectionManagerFactory();
        core->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
        for (const char* key : {"notesServiceUrl", "integrationsServiceUrl"}) {
            if (cloud.settings().has_field(key))
                core->setSetting(key, cloud.settings().at(key).as_string());
        }
    }

    ~Session()
    {
        if (front)
            front->signout();
        if (core->store)
            core->store->deinit();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
        teliq::RootLogger::sharedInstance()->unregisterLogger(lines);
    }

    // Signs in, opens the user's store and waits for the event channel.
    void signIn()
    {
        std::promise<bool> started;
        core->store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        auto startedFuture = started.get_future();
        ASSERT_EQ(startedFuture.wait_for(kWait), std::future_status::ready);
        ASSERT_TRUE(startedFuture.get());

        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", network::AccessToken, codes.callback());
        ASSERT_TRUE(codes.waitCount(1));
        ASSERT_EQ(codes.codes().front(), 0);
        self = front->getSelfUserId();
        ASSERT_FALSE(self.isNull());
        core->contacts->setSelf(self);

        std::promise<bool> opened;
        core->store->init(self.toTeliqString(), [&](bool ready, bool) { opened.set_value(ready); });
        auto openedFuture = opened.get_future();
        ASSERT_EQ(openedFuture.wait_for(kWait), std::future_status::ready);
        ASSERT_TRUE(openedFuture.get());

        ASSERT_TRUE(core->signal.waitFor([&] {
            for (auto event : core->netEvents())
                if (event == HalcynConnectionRestored)
                    return true;
            return false;
        })) << "the event channel did not connect: "
            << [&] {
                   std::string text;
                   for (const auto& line : logs.capture->lines())
                       if (line.rfind("Trace", 0) != 0)
                           text += line + "\n";
                   return text;
               }();
    }

    web::json::value admin(const std::string& method, const std::string& path, const web::json::value& body)
    {
        return cloud.admin(method, path, body);
    }
};

inline teliq::handle<network::INetworkManager> handleOf(const std::shared_ptr<network::NetworkManager>& front)
{
    return teliq::handle<network::INetworkManager>(std::shared_ptr<network::INetworkManager>(front));
}

inline web::json::value json(const std::string& text)
{
    return web::json::value::parse(text);
}

// Collects values handed over on other threads and waits (bounded) for them.
template <typename T> class Inbox {
public:
    void add(T value)
    {
        {
            std::lock_guard lock(mMutex);
            mValues.push_back(std::move(value));
        }
        mSignal.notify();
    }
    bool waitCount(size_t n, std::chrono::seconds deadline = kWait)
    {
        return mSignal.waitFor([&] { return values().size() >= n; }, deadline);
    }
    // Waits for a condition that holds once some value has been added.
    bool waitUntil(const std::function<bool()>& done) { return mSignal.waitFor(done); }
    std::vector<T> values()
    {
        std::lock_guard lock(mMutex);
        return mValues;
    }

private:
    std::mutex mMutex;
    std::vector<T> mValues;
    Signal mSignal;
};

} // namespace notestest

#include "core/network/tests/FakeDataWarehouse.h"

namespace notestest {

// A store that keeps the call-history records handed to it in memory.
class RecordingStore : public network::test::FakeDataWarehouse {
public:
    using Records = std::vector<std::shared_ptr<model::CallHistoryRecord>>;
    void storeCallHistoryRecordAsync(const Records& records) override
    {
        std::lock_guard lock(mMutex);
        batches.push_back(records);
    }
    void getCallHistoryRecordsAsync(uint64_t, std::function<void(const Records&)> callback) override
    {
        Records copy;
        {
            std::lock_guard lock(mMutex);
            copy = stored;
        }
        callback(copy);
    }
    std::vector<Records> storedBatches()
    {
        std::lock_guard lock(mMutex);
        return batches;
    }
    Records stored;

private:
    std::mutex mMutex;
    std::vector<Records> batches;
};

// A core whose network front is never signed in and whose store is in
// memory: for the services' own logic, without the stand-in.
struct OfflineSession {
    std::shared_ptr<NotesCore> core = std::make_shared<NotesCore>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    std::shared_ptr<nettest::FakeAuthentication> auth = std::make_shared<nettest::FakeAuthentication>();
    std::shared_ptr<network::NetworkManager> front;

    OfflineSession()
    {
        core->store = store;
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr, "https://127.0.0.1:1/goltry",
            nullptr, auth);
        core->networkManager = front;
    }
    teliq::handle<ICoreFramework> handle()
    {
        return teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core));
    }
};

} // namespace notestest
