// Test support of the people services: a core framework over the local
// stand-in with the real network front signed in, the real timer manager, a
// real store file, a settings map and a conversation service holding the
// rooms a test gives it. Every wait is bounded and event-driven.
#pragma once

#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"

#include "core/encryption/EncryptionService.h"
#include "core/encryption/IEncryptionAdapterCallback.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationService.h"
#include "core/network/NetworkEvent.h"
#include "core/people/ContactService.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

namespace peopletest {

using nettest::Signal;

// The stand-in's token as the sign-in layer would hold it.
class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
    std::string getKmsAccessToken() override { return token(); }
};

class Rooms : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        std::lock_guard lock(mMutex);
        auto found = rooms.find(id);
        return found == rooms.end() ? nullptr : found->second;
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

    void add(const std::shared_ptr<model::Conversation>& room)
    {
        std::lock_guard lock(mMutex);
        rooms[room->getConversationId()] = room;
    }

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
};

class PeopleCore : public nettest::FakeCore {
public:
    explicit PeopleCore(std::string folder)
        : mFolder(std::move(folder))
    {
    }
    std::string getDatabasePath() override { return mFolder; }
    std::shared_ptr<IFileUtils> getFileUtils() override { return files; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return key; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return key; }
    teliq::handle<IContactService> getContactService() override { return teliq::handle<IContactService>(contacts); }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(rooms));
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(encryption);
    }
    // A read with a callback stands for the server's copy: it answers with
    // the same value and `serverReadStatus` (a failed read gives no value).
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        std::string value;
        {
            std::lock_guard lock(mSettingsMutex);
            auto found = settings.find(key);
            if (found != settings.end())
                value = found->second;
        }
        if (callback) {
            const int status = serverReadStatus;
            callback(status == 0 ? value : std::string(), status);
        }
        return value;
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool survive, SettingType type,
        std::function<void(int)> callback) override
    {
        for (const auto& [name, value] : pairs)
            setSetting(name, value);
        nettest::FakeCore::setValues(pairs, survive, type, std::move(callback));
    }
    // Every network event also reaches the services a test starts.
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override
    {
        std::vector<std::function<void(NetworkEvent)>> listeners;
        {
            std::lock_guard lock(mSettingsMutex);
            listeners = mNetworkListeners;
        }
        for (const auto& listener : listeners)
            listener(event);
        nettest::FakeCore::onNetworkEventHappened(event, args);
    }
    // The listener holds its service weakly.
    template <typename Service> void forwardNetworkEvents(const std::shared_ptr<Service>& service)
    {
        std::weak_ptr<Service> weak = service;
        std::lock_guard lock(mSettingsMutex);
        mNetworkListeners.push_back([weak](NetworkEvent event) {
            if (auto live = weak.lock())
                live->onNetworkEventHappened(event, 0);
        });
    }
    void setSetting(const std::string& name, const std::string& value)
    {
        std::lock_guard lock(mSettingsMutex);
        settings[name] = value;
    }

    std::shared_ptr<FileUtils> files = std::make_shared<FileUtils>();
    std::vector<unsigned char> key = std::vector<unsigned char>(32, 0x5a);
    std::weak_ptr<IContactService> contacts;
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>();
    std::shared_ptr<IEncryptionService> encryption;
    std::atomic<int> serverReadStatus{0};

private:
    std::string mFolder;
    std::mutex mSettingsMutex;
    std::map<std::string, std::string> settings;
    std::vector<std::function<void(NetworkEvent)>> mNetworkListeners;
};

// Records what the contact service tells its listeners.
class Listener : public IContactServiceCallback {
public:
    void onSelfUserAvailable(teliq::guid id) override
    {
        {
            std::lock_guard lock(mMutex);
            mSelf.push_back(id);
        }
        signal.notify();
    }
    void onContactErrorHappened(teliq::guid, ContactError) override { }
    void onContactsChanged(const std::vector<teliq::guid>& ids) override
    {
        {
            std::lock_guard lock(mMutex);
            mChanged.insert(ids.begin(), ids.end());
            ++mChanges;
        }
        signal.notify();
    }
    std::set<teliq::guid> changed()
    {
        std::lock_guard lock(mMutex);
        return mChanged;
    }
    std::vector<teliq::guid> selves()
    {
        std::lock_guard lock(mMutex);
        return mSelf;
    }
    bool waitChanged(const std::vector<teliq::guid>& ids)
    {
        return signal.waitFor([&] {
            auto seen = changed();
            for (const auto& id : ids)
                if (!seen.count(id))
                    return false;
            return true;
        });
    }

    Signal signal;

private:
    std::mutex mMutex;
    std::set<teliq::guid> mChanged;
    std::vector<teliq::guid> mSelf;
    int mChanges = 0;
};

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "teliq-people-XXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

template <typename T> bool waitFor(std::future<T>& future)
{
    return future.wait_for(nettest::kWait) == std::future_status::ready;
}

// The stand-in, a signed-in network front, an opened store file and a
// contact service, torn down in reverse.
struct PeopleSession {
    // With `eventChannel` the front also connects the real event channel
    // (helper program and websocket) and the session waits for it.
    explicit PeopleSession(const std::string& folder, localcloud::LocalCloud& cloud,
        const std::shared_ptr<SignedInAuthentication>& auth, bool eventChannel = false)
        : core(std::make_shared<PeopleCore>(folder))
    {
        withChannel = eventChannel;
        if (eventChannel)
            network::installHalcynConnectionManagerFactory();
        core->start();
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", network::AccessToken, codes.callback());
        EXPECT_TRUE(codes.waitCount(1));
        EXPECT_FALSE(front->getSelfUserId().isNull());

        open();
        if (eventChannel) {
            EXPECT_TRUE(waitChannel()) << "the event channel did not connect";
        }
    }

    // The real key service over this session's event channel, as the core
    // framework starts it; returns once its channel to the key service is
    // negotiated.
    void startKeyService()
    {
        struct Ready : IEncryptionAdapterCallback {
            Signal signal;
            std::atomic<bool> ready{false};
            void onEphemeralKeyStateChanged(const teliq::Result& result) override
            {
                if (!result.errorHappened() && result.errorCode == 0)
                    ready = true;
                signal.notify();
            }
            void onKeyBound(const std::shared_ptr<model::EncryptionKey>&) override { }
            void onKeyDisallowed(const std::string&) override { }
        };
        auto ready = std::make_shared<Ready>();
        keyService = std::make_shared<encryption::EncryptionService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        keyService->initService();
        keyService->adapter()->registerCallback(ready);
        core->encryption = keyService;
        core->forwardNetworkEvents(keyService);
        // The channel is up already: as the framework would after its start.
        keyService->onNetworkEventHappened(HalcynConnectionRestored, 0);
        EXPECT_TRUE(ready->signal.waitFor([&] { return ready->ready.load(); }))
            << "the key service channel was not negotiated" << [] {
                   std::string text;
                   for (const auto& r : localcloud::LocalCloud::instance().requests("/encryption"))
                       text += r.method + " " + r.path + "\n";
                   return text;
               }();
    }

    // Waits for the event channel's n-th restoration.
    bool waitChannel(size_t restorations = 1)
    {
        return core->signal.waitFor([&] {
            size_t seen = 0;
            for (auto event : core->netEvents())
                seen += event == HalcynConnectionRestored ? 1 : 0;
            return seen >= restorations;
        });
    }

    // A new contact service over a newly opened store file, as after a restart of the program.
    void restart()
    {
        close();
        core->start();
        open();
    }

    void open()
    {
        closed = false;
        listener = std::make_shared<Listener>();
        service
            = std::make_shared<ContactService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        core->contacts = service;
        service->initService();
        service->registerCallback(listener);

        auto started = std::make_shared<std::promise<bool>>();
        auto startedFuture = started->get_future();
        core->store->initDataWarehouse([started](bool ok) { started->set_value(ok); });
        EXPECT_TRUE(waitFor(startedFuture));
        auto signedIn = std::make_shared<std::promise<bool>>();
        auto signedInFuture = signedIn->get_future();
        core->store->init(
            front->getSelfUserId().toTeliqString(), [signedIn](bool ready, bool) { signedIn->set_value(ready); });
        EXPECT_TRUE(waitFor(signedInFuture));
    }
    ~PeopleSession()
    {
        close();
        if (withChannel) {
            front->signout(); // stops the helper program
            network::overrideable::gCreateHalcynConnectionManager = nullptr;
        }
    }

    // Ends the contact service and closes the store file; the network front stays.
    void close()
    {
        if (keyService) {
            core->encryption.reset();
            keyService.reset();
        }
        service.reset();
        if (!closed)
            core->store->deinit();
        closed = true;
    }

    // Waits for a plain write queued behind every write so far: they are on file.
    void drain()
    {
        auto written = std::make_shared<std::promise<void>>();
        auto future = written->get_future();
        core->store->setValue(
            "people-test-drain", "1", true, [written] { written->set_value(); }, false);
        EXPECT_TRUE(waitFor(future));
    }

    // Loads the stored rooms and, before them, the stored contacts.
    void loadStore()
    {
        auto loaded = std::make_shared<std::promise<void>>();
        auto future = loaded->get_future();
        core->store->getConversationsAsync(0,
            [loaded](int, std::vector<std::shared_ptr<model::Conversation>>&&,
                const std::map<teliq::guid, std::shared_ptr<model::Conversation>>&,
                const std::vector<std::shared_ptr<model::DataRetentionPolicy>>&) { loaded->set_value(); });
        EXPECT_TRUE(waitFor(future));
    }

    std::shared_ptr<PeopleCore> core;
    std::shared_ptr<network::NetworkManager> front;
    std::shared_ptr<ContactService> service;
    std::shared_ptr<encryption::EncryptionService> keyService;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    bool closed = false;
    bool withChannel = false;
};

} // namespace peopletest

namespace peopletest {

// The stand-in stops before the program exits.
class LocalCloudEnvironment : public ::testing::Environment {
public:
    void TearDown() override { localcloud::LocalCloud::shutdownInstance(); }
};
inline auto* const gLocalCloudEnvironment = ::testing::AddGlobalTestEnvironment(new LocalCloudEnvironment);

} // namespace peopletest
