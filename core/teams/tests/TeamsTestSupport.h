// Test support of the teams area: a core over a real network front signed in
// at the local stand-in (real HTTPS, the real event channel through its
// helper program), the real key service and a real store file, with small
// stand-ins of the contact service and of the conversation service, whose
// room-list operations are recorded and whose leave and move requests go to
// the stand-in over HTTPS. Every wait is bounded.
#pragma once

#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"

#include "core/encryption/E2EEncryptionManager.h"
#include "core/encryption/EncryptionAdapter.h"
#include "core/encryption/EncryptionService.h"
#include "core/encryption/IEncryptionAdapterCallback.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Team.h"
#include "core/network/NetworkEvent.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/RestRequest.h"
#include "core/teams/TeamService.h"

#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>

namespace teamstest {

using nettest::kWait;
using nettest::Signal;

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
    bool waitCount(size_t n)
    {
        return mSignal.waitFor([&] { return values().size() >= n; });
    }
    bool waitUntil(const std::function<bool()>& done) { return mSignal.waitFor(done); }
    std::vector<T> values()
    {
        std::lock_guard lock(mMutex);
        return mValues;
    }
    size_t size()
    {
        std::lock_guard lock(mMutex);
        return mValues.size();
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mValues.clear();
    }
    void poke() { mSignal.notify(); }

private:
    std::mutex mMutex;
    std::vector<T> mValues;
    Signal mSignal;
};

inline std::string text(const teliq::guid& id)
{
    return id.toTeliqString();
}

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
    teliq::guid getSelfContactId() override
    {
        std::lock_guard lock(mMutex);
        return mSelf;
    }
    void setSelf(const teliq::guid& id)
    {
        std::lock_guard lock(mMutex);
        mSelf = id;
    }

private:
    std::mutex mMutex;
    teliq::guid mSelf;
};

// The conversation service as far as teams call it: rooms by id, every
// room-list call recorded as a line, and the user's leave and the moves into
// and out of teams sent to the stand-in as the conversation service sends them.
class Conversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& id) override
    {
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

    void addConversations(const std::vector<teliq::guid>& ids) override { record("add", ids); }
    void removeConversations(const std::vector<teliq::guid>& ids, bool byUser) override
    {
        {
            std::lock_guard lock(mMutex);
            for (const auto& id : ids)
                mRooms.erase(id);
        }
        record(byUser ? "remove-by-user" : "remove", ids);
    }
    void addExistingConversation(
        const std::shared_ptr<model::Conversation>& room, const transport::AdapterConversation&) override
    {
        hold(room);
        record("existing", {room->getConversationId()});
    }
    void updateProvisionalConversationId(const teliq::guid& temporaryId, const teliq::guid& serverId) override
    {
        record("provisional", {temporaryId, serverId});
    }
    void setConversationsRemoveState(const std::vector<teliq::guid>& ids, bool removing) override
    {
        for (const auto& id : ids) {
            if (auto room = getConversation(id))
                room->isBeingRemoved = removing;
        }
        record(removing ? "removing" : "not-removing", ids);
    }
    void leaveRoom(const teliq::guid& id, std::function<void(const teliq::Result&)> callback) override
    {
        web::json::value body = activity("leave");
        body["object"] = person(self());
        body["target"] = thing("conversation", id);
        send(body,
            [callback](const network::RestResponse& response) { callback(teliq::Result::BuildResult(response)); });
    }
    void moveRoomToTeam(const teliq::guid& id, const teliq::guid& teamId, std::function<void(bool)> callback) override
    {
        move("add", id, teamId, std::move(callback));
    }
    void removeRoomFromTeam(
        const teliq::guid& id, const teliq::guid& teamId, std::function<void(bool)> callback) override
    {
        move("remove", id, teamId, std::move(callback));
    }

    void hold(const std::shared_ptr<model::Conversation>& room)
    {
        std::lock_guard lock(mMutex);
        mRooms[room->getConversationId()] = room;
    }
    std::vector<std::string> lines() { return calls.values(); }
    bool sawLine(const std::string& line)
    {
        return calls.waitUntil([&] {
            for (const auto& seen : calls.values())
                if (seen == line)
                    return true;
            return false;
        });
    }

    static std::string line(const std::string& what, const std::vector<teliq::guid>& ids)
    {
        std::string out = what;
        for (const auto& id : ids)
            out += ":" + id.toTeliqString();
        return out;
    }

    std::weak_ptr<network::INetworkManager> front;
    Inbox<std::string> calls;

private:
    void record(const std::string& what, const std::vector<teliq::guid>& ids) { calls.add(line(what, ids)); }
    teliq::guid self()
    {
        auto network = front.lock();
        return network ? network->getSelfUserId() : teliq::guid();
    }
    static web::json::value thing(const std::string& type, const teliq::guid& id)
    {
        auto value = web::json::value::object();
        value["objectType"] = web::json::value::string(type);
        value["id"] = web::json::value::string(id.toTeliqString());
        return value;
    }
    static web::json::value person(const teliq::guid& id) { return thing("person", id); }
    web::json::value activity(const std::string& verb)
    {
        auto body = web::json::value::object();
        body["objectType"] = web::json::value::string("activity");
        body["verb"] = web::json::value::string(verb);
        body["actor"] = person(self());
        return body;
    }
    void move(
        const std::string& verb, const teliq::guid& id, const teliq::guid& teamId, std::function<void(bool)> callback)
    {
        auto body = activity(verb);
        body["object"] = thing("conversation", id);
        body["target"] = thing("team", teamId);
        send(body, [callback](const network::RestResponse& response) { callback(!response.errorHappened()); });
    }
    void send(const web::json::value& body, std::function<void(const network::RestResponse&)> done)
    {
        auto network = front.lock();
        if (!network) {
            done(network::RestResponse(0, std::string(), 0, "no front"));
            return;
        }
        network->httpRestRequest(network::RestRequest(network::POST, network::Conversation, "activities", body, {}, {}),
            [done](const network::RestResponse& response) { done(response); });
    }

    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> mRooms;
};

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        mPath = std::filesystem::temp_directory_path() / ("teliq-teams-" + std::to_string(random()));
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

// What the store hands over at start-up goes to whichever service is current,
// so that a second service can load the teams the first one stored.
class TeamServiceRelay : public ITeamService {
public:
    void addTeamsToMemory(const Teams& teams) override
    {
        if (auto service = target.lock())
            service->addTeamsToMemory(teams);
    }
    void addRoomsToTeam(const std::shared_ptr<model::Team>& team, const Rooms& rooms, bool persist) override
    {
        if (auto service = target.lock())
            service->addRoomsToTeam(team, rooms, persist);
    }
    std::weak_ptr<ITeamService> target;
};

class TeamsCore : public nettest::FakeCore {
public:
    std::string getDatabasePath() override { return folder->path(); }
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
        return teliq::handle<IEncryptionService>(std::static_pointer_cast<IEncryptionService>(encryption));
    }
    teliq::handle<ITeamService> getTeamService() override
    {
        return teliq::handle<ITeamService>(std::static_pointer_cast<ITeamService>(relay));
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

    // Shared so that a second session can open the same store file.
    std::shared_ptr<TempFolder> folder = std::make_shared<TempFolder>();
    std::shared_ptr<FileUtils> fileUtils = std::make_shared<FileUtils>();
    std::vector<unsigned char> databaseKey = std::vector<unsigned char>(32, 9);
    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Conversations> conversations = std::make_shared<Conversations>();
    std::shared_ptr<encryption::EncryptionService> encryption;
    std::shared_ptr<TeamServiceRelay> relay = std::make_shared<TeamServiceRelay>();

private:
    std::mutex mSettingsMutex;
    std::map<std::string, std::string> settings;
};

// Every team notification, in order, as a line of text.
class Listener : public ITeamServiceCallback {
public:
    void onTeamsArrived(Ids ids) override { add("arrived", ids); }
    void onTeamsChanged(Ids ids) override { add("changed", ids); }
    void onTeamsRemoved(Ids ids) override { add("removed", ids); }
    void onTeamIdChanged(teliq::guid newId, teliq::guid oldId) override { add("team-id", {newId, oldId}); }
    void onTeamRoomIdChanged(teliq::guid team, teliq::guid newId, teliq::guid oldId) override
    {
        add("room-id", {team, newId, oldId});
    }
    void onTeamRoomsAdded(teliq::guid team, Ids ids) override { add("rooms-added", join(team, ids)); }
    void onTeamRoomCreated(teliq::guid team, teliq::guid room) override { add("room-created", {team, room}); }
    void onTeamRoomsRemoved(teliq::guid team, Ids ids) override { add("rooms-removed", join(team, ids)); }
    void onTeamRoomsChanged(teliq::guid team, Ids ids) override { add("rooms-changed", join(team, ids)); }

    bool saw(const std::string& line)
    {
        return events.waitUntil([&] { return count(line) > 0; });
    }
    int count(const std::string& line)
    {
        int n = 0;
        for (const auto& seen : events.values())
            n += seen == line;
        return n;
    }
    Inbox<std::string> events;

private:
    static Ids join(const teliq::guid& team, Ids ids)
    {
        ids.insert(ids.begin(), team);
        return ids;
    }
    void add(const std::string& what, const Ids& ids) { events.add(Conversations::line(what, ids)); }
};

// Log lines as they are written, with waits that re-check a condition after
// every line (a condition may itself write lines).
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
    bool waitUntil(const std::function<bool()>& done) { return mSignal.waitFor(done); }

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

// A service whose clock the test sets.
class ClockedTeamService : public TeamService {
public:
    using TeamService::TeamService;
    std::atomic<int64_t> clock{0};

protected:
    int64_t now() override
    {
        const int64_t set = clock.load();
        return set != 0 ? set : TeamService::now();
    }
};

// A signed-in session: network front, event channel, real key service and store.
struct Session {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    std::shared_ptr<LogLines> lines = std::make_shared<LogLines>();
    std::shared_ptr<TeamsCore> core = std::make_shared<TeamsCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    teliq::guid self;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    // A fresh user, or the user and folder of an earlier session.
    explicit Session(bool resetCloud = true)
    {
        if (resetCloud)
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
        core->conversations->front = front;
    }

    ~Session() { stop(); }

    void stop()
    {
        // Key requests still on the wire would answer into a process that is
        // ending; each answer writes log lines, which bring the next check.
        if (core->encryption) {
            auto adapter = std::dynamic_pointer_cast<encryption::EncryptionAdapter>(core->encryption->adapter());
            auto messages = adapter ? adapter->encryptionManager() : nullptr;
            lines->waitUntil([&] {
                return core->encryption->numberOfRequests() == 0 && (!messages || messages->waitingRequests() == 0);
            });
        }
        if (front)
            front->signout();
        front.reset();
        if (core->store)
            core->store->deinit();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
        teliq::RootLogger::sharedInstance()->unregisterLogger(lines);
    }

    // Signs in, opens the user's store, waits for the event channel and for
    // the key service's channel.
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
        })) << "the event channel did not connect";
        startKeys();
    }

    void startKeys()
    {
        core->encryption = std::make_shared<encryption::EncryptionService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        core->encryption->initService();
        struct Ready : IEncryptionAdapterCallback {
            Inbox<bool> ready;
            void onEphemeralKeyStateChanged(const teliq::Result& r) override
            {
                if (!r.errorHappened() && r.errorCode == 0)
                    ready.add(true);
            }
            void onKeyBound(const std::shared_ptr<model::EncryptionKey>&) override { }
            void onKeyDisallowed(const std::string&) override { }
        };
        auto ready = std::make_shared<Ready>();
        core->encryption->adapter()->registerCallback(ready);
        core->encryption->onNetworkEventHappened(HalcynConnectionRestored, 0);
        ASSERT_TRUE(ready->ready.waitCount(1)) << "the key service's channel was not negotiated: " << [&] {
            std::string text;
            for (const auto& line : logs.capture->lines())
                if (line.rfind("Trace", 0) != 0
                    && (line.find("ms") != std::string::npos || line.find("ncrypt") != std::string::npos
                        || line.find("KMS") != std::string::npos || line.find("phemeral") != std::string::npos))
                    text += line + "\n";
            return text;
        }();
    }

    web::json::value admin(const std::string& method, const std::string& path, const web::json::value& body)
    {
        return cloud.admin(method, path, body);
    }

    // Waits until the store has run every write queued so far (writes run in
    // order; a read of the initial state may go ahead of them).
    void flushStore()
    {
        auto written = std::make_shared<std::promise<void>>();
        core->store->setValue(
            "teams-test-flush", "1", false, [written] { written->set_value(); }, false);
        ASSERT_EQ(written->get_future().wait_for(kWait), std::future_status::ready);
    }
};

} // namespace teamstest
