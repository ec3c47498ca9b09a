// Test support of the conversation managers: a session signed in at the local
// stand-in (real HTTPS, the real event channel through its helper program, a
// keyed store file, the real key service and conversation adapter), and the
// small stand-ins of what later parts of the conversation service will be
// (the service's room lookup, the message manager, the teams). The managers
// under test get a core of their own that forwards to the session's but runs
// timers only when a test fires them. Every wait is bounded.
#pragma once

#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"

#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/ConversationServiceBase.h"
#include "core/conversation/IConversationManagers.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/IEncryptionAdapter.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationModel.h"
#include "core/model/ITeamService.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/network/NetworkEvent.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/TimerManager.h"
#include "localcloud/cpp/LocalCloud.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <random>

namespace mgrtest {

using nettest::kWait;
using nettest::Signal;

// Timers that run only when the test fires them, on the test's thread.
class ManualTimers : public ITimerManager, public std::enable_shared_from_this<ManualTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t period, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, period, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t period, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, period, cb), weak_from_this());
    }
    uint64_t create(uint64_t delayMs, uint64_t, const std::function<void()>& callback) override
    {
        {
            std::lock_guard lock(mMutex);
            mTimers[++mNext] = {delayMs, callback};
        }
        signal.notify();
        return mNext;
    }
    uint64_t create(uint64_t delayMs, uint64_t period, std::function<void()>&& callback) override
    {
        return create(delayMs, period, static_cast<const std::function<void()>&>(callback));
    }
    bool destroy(uint64_t id) override
    {
        std::lock_guard lock(mMutex);
        return mTimers.erase(id) > 0;
    }
    bool exists(uint64_t id) override
    {
        std::lock_guard lock(mMutex);
        return mTimers.count(id) > 0;
    }
    // The delays of the live timers, in creation order.
    std::vector<uint64_t> delays()
    {
        std::lock_guard lock(mMutex);
        std::vector<uint64_t> out;
        for (const auto& [id, timer] : mTimers)
            out.push_back(timer.first);
        return out;
    }
    // Runs (and forgets) every live timer of that delay; how many ran.
    size_t fire(uint64_t delayMs)
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mMutex);
            for (auto it = mTimers.begin(); it != mTimers.end();) {
                if (it->second.first == delayMs) {
                    due.push_back(it->second.second);
                    it = mTimers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& callback : due)
            callback();
        return due.size();
    }
    bool waitFor(uint64_t delayMs)
    {
        return signal.waitFor([&] {
            for (auto d : delays())
                if (d == delayMs)
                    return true;
            return false;
        });
    }

    Signal signal;

private:
    std::mutex mMutex;
    uint64_t mNext = 0;
    std::map<uint64_t, std::pair<uint64_t, std::function<void()>>> mTimers;
};

// Telemetry that keeps staged records and sent events.
class Telemetry : public ITelemetryService {
public:
    struct Record {
        std::string name;
        std::string id;
        std::map<std::string, std::string> fields;
        bool submitted = false;
        bool success = false;
    };
    struct Event {
        std::string type;
        std::vector<model::TelemetryEventNode::Field> fields;
    };

    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& type,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            mEvents.push_back({type, node->fields()});
        }
        signal.notify();
    }
    void introduceEvent(const std::string& name, const std::string& id,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string&,
        model::TelemetryMetricCategory) override
    {
        std::lock_guard lock(mMutex);
        auto& record = mRecords[name + "/" + id];
        record.name = name;
        record.id = id;
        for (const auto& [key, value] : node->fields())
            record.fields[key] = text(value);
    }
    void updateInteger(const std::string& name, const std::string& id, const std::string& key, int value, bool) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].fields[key] = std::to_string(value);
    }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void updateString(
        const std::string& name, const std::string& id, const std::string& key, const std::string& value, bool) override
    {
        std::lock_guard lock(mMutex);
        mRecords[name + "/" + id].fields[key] = value;
    }
    void markEventSubmittable(const std::string& name, const std::string& id, bool, bool success, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            auto& record = mRecords[name + "/" + id];
            record.submitted = true;
            record.success = success;
        }
        signal.notify();
    }
    std::vector<Record> records(const std::string& name)
    {
        std::lock_guard lock(mMutex);
        std::vector<Record> out;
        for (const auto& [key, record] : mRecords)
            if (record.name == name)
                out.push_back(record);
        return out;
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }
    static std::string text(const model::TelemetryEventNode::Value& value)
    {
        return std::visit(
            [](const auto& v) -> std::string {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    return v;
                else if constexpr (std::is_same_v<T, bool>)
                    return v ? "true" : "false";
                else if constexpr (std::is_same_v<T, double>) {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%.0f", v);
                    return buffer;
                } else
                    return std::to_string(v);
            },
            value);
    }

    Signal signal;

private:
    std::mutex mMutex;
    std::map<std::string, Record> mRecords;
    std::vector<Event> mEvents;
};

// People: the signed-in user and anyone met, kept in memory.
class Contacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        if (id.isNull())
            return nullptr;
        std::lock_guard lock(mMutex);
        auto& contact = mContacts[id];
        if (!contact)
            contact = std::make_shared<model::Contact>(id);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override
    {
        teliq::guid self;
        {
            std::lock_guard lock(mMutex);
            self = mSelf;
        }
        return self.isNull() ? nullptr : getContact(self, false);
    }
    teliq::guid getSelfContactId() override
    {
        std::lock_guard lock(mMutex);
        return mSelf;
    }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    void setSelf(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        mSelf = id;
    }

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> mContacts;
    teliq::guid mSelf;
};

// Team rooms the user has not joined.
class Teams : public ITeamService {
public:
    void addRoomsToTeam(
        const std::shared_ptr<model::Team>&, const std::vector<std::shared_ptr<model::Conversation>>&, bool) override
    {
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
    std::shared_ptr<model::Conversation> getTeamRoom(const teliq::guid& id) override
    {
        std::lock_guard lock(mMutex);
        auto found = rooms.find(id);
        return found == rooms.end() ? nullptr : found->second;
    }
    void add(const std::shared_ptr<model::Conversation>& room)
    {
        std::lock_guard lock(mMutex);
        rooms[room->getConversationId()] = room;
    }

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
};

// The conversation service as far as the managers reach it: rooms from the
// model when there is one, else from its own list.
class Service : public ConversationServiceBase {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
        if (auto m = model.lock())
            return m->getConversation(id);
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

    std::shared_ptr<model::Conversation> addRoom(const teliq::guid& id)
    {
        auto room = std::make_shared<model::Conversation>(id);
        std::lock_guard lock(mMutex);
        mRooms[id] = room;
        return room;
    }
    void removeRoom(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        mRooms.erase(id);
    }

    std::weak_ptr<model::IConversationModel> model;

private:
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> mRooms;
};

// Every listener call, in order, as a short text; waited for by content.
class Recorder : public callbacks::ConversationService {
public:
    void onConversationsRemoved(std::vector<teliq::guid> ids, bool byUser) override
    {
        add("removed " + join(ids) + (byUser ? " user" : ""));
    }
    void onConversationsArrived(std::vector<teliq::guid> ids) override { add("arrived " + join(ids)); }
    void onConversationsChanged(std::vector<teliq::guid> ids) override { add("changed " + join(ids)); }
    void onOneOnOneFoundWithDeletedUser(teliq::guid id) override { add("oneOnOne " + id.toTeliqString()); }
    void onMessagesArrived(teliq::guid room, std::vector<teliq::guid> ids, model::AlertType alert) override
    {
        add("messages " + room.toTeliqString() + " " + join(ids) + " " + std::to_string(int(alert)));
    }
    void onMessagesChanged(teliq::guid room, std::vector<teliq::guid> ids) override
    {
        add("messagesChanged " + room.toTeliqString() + " " + join(ids));
    }
    void onParticipantStatusChanged(teliq::guid room, teliq::guid person, bool added, bool moderator) override
    {
        add("participant " + room.toTeliqString() + " " + person.toTeliqString() + " " + (added ? "1" : "0")
            + (moderator ? "1" : "0"));
    }
    void onParticipantsStatusChanged(teliq::guid room) override { add("participants " + room.toTeliqString()); }
    void onReadersChanged(teliq::guid room) override { add("readers " + room.toTeliqString()); }
    void onMessageFlagsAdded(std::vector<teliq::guid> rooms, std::vector<teliq::guid> messages) override
    {
        add("flagsAdded " + join(rooms) + " " + join(messages));
    }
    void onMessageFlagsRemoved(std::vector<teliq::guid> rooms, std::vector<teliq::guid> messages) override
    {
        add("flagsRemoved " + join(rooms) + " " + join(messages));
    }
    void onConversationErrorHappened(teliq::guid primary, teliq::guid secondary, ConversationError error) override
    {
        add("error " + primary.toTeliqString() + " " + secondary.toTeliqString() + " "
            + std::to_string(static_cast<int>(error)));
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& call : calls())
            n += call.rfind(prefix, 0) == 0;
        return n;
    }
    bool waitFor(const std::string& prefix, int n = 1)
    {
        return signal.waitFor([&] { return count(prefix) >= n; });
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mCalls.clear();
    }
    static std::string join(const std::vector<teliq::guid>& ids)
    {
        std::string out;
        for (const auto& id : ids)
            out += (out.empty() ? "" : ",") + id.toTeliqString();
        return "[" + out + "]";
    }

    Signal signal;

private:
    void add(std::string call)
    {
        {
            std::lock_guard lock(mMutex);
            mCalls.push_back(std::move(call));
        }
        signal.notify();
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

// The message manager as the back-fill reaches it: the pages it is given.
class Messages : public IConversationMessageManager {
public:
    void init() override { }
    std::vector<std::shared_ptr<model::Message>> addFetchedActivities(const std::shared_ptr<model::Conversation>& room,
        const std::vector<transport::AdapterActivity>& activities, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            mPages.push_back({room->getConversationId(), activities});
        }
        signal.notify();
        return {};
    }
    std::vector<std::pair<teliq::guid, std::vector<transport::AdapterActivity>>> pages()
    {
        std::lock_guard lock(mMutex);
        return mPages;
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<std::pair<teliq::guid, std::vector<transport::AdapterActivity>>> mPages;
};

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        mPath = std::filesystem::temp_directory_path() / ("teliq-managers-" + std::to_string(random()));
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

// The session's core: settings, the store in a folder of its own, people,
// teams, the conversation service stand-in and the key service.
class SessionCore : public nettest::FakeCore {
public:
    std::string getDatabasePath() override { return folder.path(); }
    std::shared_ptr<IFileUtils> getFileUtils() override { return fileUtils; }
    std::vector<unsigned char> getEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    std::vector<unsigned char> createEncryptionKeyForDatabase(const std::string&) override { return databaseKey; }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::static_pointer_cast<IContactService>(contacts));
    }
    teliq::handle<ITeamService> getTeamService() override
    {
        return teliq::handle<ITeamService>(std::static_pointer_cast<ITeamService>(teams));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::static_pointer_cast<IConversationService>(service));
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(std::static_pointer_cast<IEncryptionService>(encryption));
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

    TempFolder folder;
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::vector<unsigned char> databaseKey = std::vector<unsigned char>(32, 9);
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Teams> teams = std::make_shared<Teams>();
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<encryption::EncryptionService> encryption;

private:
    std::mutex mSettingsMutex;
    std::map<std::string, std::string> settings;
};

// What the managers under test see: the session's core, with timers of the
// test's own and telemetry that keeps staged records.
class ManagerCore : public ICoreFramework {
public:
    explicit ManagerCore(std::shared_ptr<SessionCore> session)
        : mSession(std::move(session))
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<IContactService> getContactService() override { return mSession->getContactService(); }
    teliq::handle<ITeamService> getTeamService() override { return mSession->getTeamService(); }
    teliq::handle<IConversationService> getConversationService() override { return mSession->getConversationService(); }
    teliq::handle<IEncryptionService> getEncryptionService() override { return mSession->getEncryptionService(); }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return mSession->getDataWarehouse(); }
    teliq::handle<network::INetworkManager> getNetworkManager() override { return mSession->getNetworkManager(); }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)> callback) override
    {
        return mSession->getValue(key, std::move(callback));
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<Telemetry> telemetry = std::make_shared<Telemetry>();

private:
    std::shared_ptr<SessionCore> mSession;
};

class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
    // The stand-in's general sign-in scope includes the key service's.
    std::string getKmsAccessToken() override { return token(); }
};

struct KeyReady : IEncryptionAdapterCallback {
    Signal signal;
    std::atomic<bool> ready{false};
    void onEphemeralKeyStateChanged(const teliq::Result& result) override
    {
        if (!result.errorHappened() && result.errorCode == 0) {
            ready = true;
            signal.notify();
        }
    }
    void onKeyBound(const std::shared_ptr<model::EncryptionKey>&) override { }
    void onKeyDisallowed(const std::string&) override { }
};

// A signed-in session: network front, event channel, store, key service and
// conversation adapter, on a reset stand-in.
struct Session {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    std::shared_ptr<SessionCore> core = std::make_shared<SessionCore>();
    std::shared_ptr<ManagerCore> managerCore = std::make_shared<ManagerCore>(core);
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    std::shared_ptr<ConversationAdapter> adapter;
    std::shared_ptr<KeyReady> keyReady = std::make_shared<KeyReady>();
    teliq::guid self;
    // Makes the adapter, when a test needs another than the plain one.
    std::function<std::shared_ptr<ConversationAdapter>(
        const teliq::handle<network::INetworkManager>&, const teliq::handle<ICoreFramework>&)>
        makeAdapter;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    Session()
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        network::installHalcynConnectionManagerFactory();
        core->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
    }

    ~Session()
    {
        adapter.reset();
        if (core->encryption)
            core->encryption->deinitService();
        if (front)
            front->signout();
        if (core->store)
            core->store->deinit();
        cloud.clearFailures();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
        ::network::overrideable::gCreateHalcynConnectionManager = nullptr;
    }

    // Signs in, opens the user's store, waits for the event channel; with
    // keys also starts the key service and waits for its channel.
    void signIn(bool keys)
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

        ASSERT_TRUE(openStore());
        ASSERT_TRUE(core->signal.waitFor([&] {
            for (auto event : core->netEvents())
                if (event == HalcynConnectionRestored)
                    return true;
            return false;
        })) << "the event channel did not connect";

        const teliq::handle<network::INetworkManager> frontHandle{std::shared_ptr<network::INetworkManager>(front)};
        const teliq::handle<ICoreFramework> coreHandle{std::shared_ptr<ICoreFramework>(core)};
        adapter = makeAdapter ? makeAdapter(frontHandle, coreHandle)
                              : std::make_shared<ConversationAdapter>(frontHandle, coreHandle);
        front->registerCallback(adapter, {"conversation", "status", "user"});

        if (keys) {
            core->encryption = std::make_shared<encryption::EncryptionService>(
                teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
            core->encryption->initService();
            core->encryption->adapter()->registerCallback(keyReady);
            core->encryption->onNetworkEventHappened(HalcynConnectionRestored, 0);
            ASSERT_TRUE(keyReady->signal.waitFor([&] { return keyReady->ready.load(); }))
                << "the key-service channel did not start: " << [&] {
                       std::string text;
                       for (const auto& line : logs.capture->lines())
                           if (line.rfind("Trace", 0) != 0)
                               text += line + "\n";
                       return text;
                   }();
        }
    }

    bool openStore()
    {
        std::promise<bool> opened;
        core->store->init(self.toTeliqString(), [&](bool ready, bool) { opened.set_value(ready); });
        auto openedFuture = opened.get_future();
        return openedFuture.wait_for(kWait) == std::future_status::ready && openedFuture.get();
    }

    // A fresh store object on the same files, as after a restart.
    bool reopenStore()
    {
        core->store->deinit();
        core->start();
        std::promise<bool> started;
        core->store->initDataWarehouse([&](bool ok) { started.set_value(ok); });
        auto future = started.get_future();
        if (future.wait_for(kWait) != std::future_status::ready || !future.get())
            return false;
        return openStore();
    }

    teliq::handle<IConversationAdapter> adapterHandle()
    {
        return teliq::handle<IConversationAdapter>(std::static_pointer_cast<IConversationAdapter>(adapter));
    }
    teliq::handle<ICoreFramework> managerCoreHandle()
    {
        return teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(managerCore));
    }

    // Rooms of the signed-in user and one peer: (room ids, peer id).
    std::pair<std::vector<teliq::guid>, teliq::guid> seed(int rooms, int activities)
    {
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(self.toTeliqString());
        body["rooms"] = web::json::value::number(rooms);
        body["activities"] = web::json::value::number(activities);
        const auto answer = cloud.admin("POST", "/admin/conversation/seed", body);
        std::vector<teliq::guid> ids;
        for (const auto& id : answer.at("rooms").as_array())
            ids.push_back(teliq::guid(id.as_string()));
        return {ids, teliq::guid(answer.at("peer").as_string())};
    }

    // The stand-in's own view of a room.
    web::json::value roomState(const teliq::guid& id)
    {
        const auto answer = cloud.admin("GET", "/admin/conversation/rooms");
        for (const auto& room : answer.at("rooms").as_array())
            if (room.at("id").as_string() == id.toTeliqString())
                return room;
        return web::json::value::null();
    }

    web::json::value act(const teliq::guid& user, const std::string& action, const teliq::guid& room,
        web::json::value body = web::json::value::object())
    {
        body["user"] = web::json::value::string(user.toTeliqString());
        body["action"] = web::json::value::string(action);
        body["room"] = web::json::value::string(room.toTeliqString());
        return cloud.admin("POST", "/admin/conversation/act", body);
    }

    void fail(const std::string& rule) { cloud.addFailure(web::json::value::parse(rule)); }

    std::vector<localcloud::RecordedRequest> sent(const std::string& method, const std::string& path)
    {
        std::vector<localcloud::RecordedRequest> out;
        for (auto& request : cloud.requests("/conversation/api/v1/" + path))
            if (request.method == method)
                out.push_back(std::move(request));
        return out;
    }
};

// The clock of the core, held still and moved by the test.
class Clock {
public:
    Clock()
        : mSaved(TimeUtils::overrideable::g_getNowFunc)
        , mNow(std::make_shared<std::atomic<long>>(TimeUtils::defaultGetNow()))
    {
        auto now = mNow;
        TimeUtils::overrideable::g_getNowFunc = [now] { return now->load(); };
    }
    ~Clock() { TimeUtils::overrideable::g_getNowFunc = mSaved; }
    void advance(long ms) { *mNow += ms; }
    long now() const { return mNow->load(); }

private:
    std::function<long()> mSaved;
    std::shared_ptr<std::atomic<long>> mNow;
};

} // namespace mgrtest
