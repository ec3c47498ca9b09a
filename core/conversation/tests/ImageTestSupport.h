// Test support of the image service: a signed-in network front against the
// local stand-in (real HTTPS through the real HTTP client), a store on a
// keyed SQLite file, a key service with real keys, telemetry and listener
// recorders, and an image service whose clock, expiry, adapter and self id
// the tests set. Every wait is bounded and event-driven.
#pragma once

#include "core/conversation/FilteringImageAdapter.h"
#include "core/conversation/ImageService.h"
#include "core/encryption/ContentCiphers.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"
#include "core/runtime/IEncryptionService.h"
#include "core/store/tests/RoomStoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imagetest {

constexpr auto kWait = std::chrono::seconds(30);

// A condition that other threads make true, checked after every notify().
class Waitable {
public:
    void notify()
    {
        std::lock_guard lock(mMutex);
        ++mCount;
        mCondition.notify_all();
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline = kWait)
    {
        std::unique_lock lock(mMutex);
        return mCondition.wait_for(lock, deadline, [&] {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    int mCount = 0;
};

// For state that no callback announces (store answers arrive on the result
// pool): checked every few milliseconds until true or the deadline passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds deadline = kWait)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Telemetry that keeps events and staged-record updates.
class ImageTelemetry : public ITelemetryService {
public:
    struct Update {
        std::string record;
        std::string id;
        std::string key;
        std::string value;
    };
    struct Sent {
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
            std::lock_guard lock(mutex);
            sent.push_back({type, node->fields()});
        }
        signal.notify();
    }
    void introduceEvent(const std::string& record, const std::string& id,
        const std::shared_ptr<model::TelemetryEventNode>&, const std::string& type,
        model::TelemetryMetricCategory) override
    {
        add({record, id, "introduce", type});
    }
    void updateInteger(
        const std::string& record, const std::string& id, const std::string& key, int value, bool) override
    {
        add({record, id, key, std::to_string(value)});
    }
    void updateDouble(
        const std::string& record, const std::string& id, const std::string& key, double value, bool) override
    {
        add({record, id, key, std::to_string(value)});
    }
    void updateString(const std::string& record, const std::string& id, const std::string& key,
        const std::string& value, bool) override
    {
        add({record, id, key, value});
    }
    void markEventSubmittable(const std::string& record, const std::string& id, bool, bool success, bool) override
    {
        add({record, id, "submittable", success ? "true" : "false"});
    }
    std::vector<Update> of(const std::string& record)
    {
        std::lock_guard lock(mutex);
        std::vector<Update> found;
        for (const auto& u : updates)
            if (u.record == record)
                found.push_back(u);
        return found;
    }
    std::vector<Sent> events(const std::string& type)
    {
        std::lock_guard lock(mutex);
        std::vector<Sent> found;
        for (const auto& e : sent)
            if (e.type == type)
                found.push_back(e);
        return found;
    }
    std::mutex mutex;
    std::vector<Update> updates;
    std::vector<Sent> sent;
    Waitable signal;

private:
    void add(Update update)
    {
        {
            std::lock_guard lock(mutex);
            updates.push_back(std::move(update));
        }
        signal.notify();
    }
};

// The key service: real keys, answered on a task (or at once when asked).
class TestEncryptionService : public IEncryptionService {
public:
    using KeyPtr = std::shared_ptr<model::EncryptionKey>;
    // The key of that address, made on first use.
    KeyPtr addKey(const std::string& uri)
    {
        std::lock_guard lock(mutex);
        auto& key = keys[uri];
        if (!key)
            key = enctest::makeKey(uri);
        return key;
    }
    void ping(std::function<void(const teliq::Result&)>) override { }
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string&) override
    {
        KeyPtr key;
        {
            std::lock_guard lock(mutex);
            ++requests;
            auto found = keys.find(keyUrl);
            if (found != keys.end())
                key = found->second;
        }
        auto answer = [key, callback] {
            if (key)
                callback(key, teliq::Result());
            else
                callback(nullptr, teliq::Result::FailedResult(encryption::error_codes::key_not_cached, "", ""));
        };
        if (onRequest)
            onRequest(keyUrl);
        if (hold) {
            std::lock_guard lock(mutex);
            held.push_back({keyUrl, callback});
            return;
        }
        if (synchronous)
            answer();
        else
            pplx::create_task(answer);
    }
    // Answers the held request of that address with a failure.
    bool failHeld(const std::string& keyUrl)
    {
        KeyCallback callback;
        {
            std::lock_guard lock(mutex);
            for (auto it = held.begin(); it != held.end(); ++it) {
                if (it->first == keyUrl) {
                    callback = it->second;
                    held.erase(it);
                    break;
                }
            }
        }
        if (!callback)
            return false;
        callback(nullptr, teliq::Result::FailedResult(encryption::error_codes::key_not_cached, "", ""));
        return true;
    }
    bool decryptString(const std::string& text, const KeyPtr& key, std::string& out) override
    {
        return encryption::decryptString(text, key, out);
    }
    std::string encryptString(const std::string& text, const KeyPtr& key) override
    {
        return encryption::encryptString(text, key);
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(const std::string& scr, const KeyPtr& key) override
    {
        return encryption::createContentDecrypter(scr, key);
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const KeyPtr& key) override
    {
        return encryption::createContentEncrypter(key);
    }
    void createResource(const std::vector<std::string>&, KmsMessageCallback) override { }
    void rotateKey(const std::string&, KmsMessageCallback) override { }

    std::mutex mutex;
    std::map<std::string, KeyPtr> keys;
    std::atomic<int> requests{0};
    std::atomic<bool> synchronous{false};
    std::atomic<bool> hold{false};
    std::vector<std::pair<std::string, KeyCallback>> held;
    std::function<void(const std::string&)> onRequest;
};

// Rooms in memory, with the room-avatar switches and calls recorded.
class ImageConversations : public roomtest::FakeConversations {
public:
    bool isChangeRoomAvatarEnabled() override { return roomAvatars; }
    void uploadRoomAvatar(
        const teliq::guid& roomId, const std::shared_ptr<model::Image>&, std::function<void(bool)> callback) override
    {
        uploads.push_back(roomId);
        callback(answer);
    }
    void removeRoomAvatar(const teliq::guid& roomId, std::function<void(bool)> callback) override
    {
        removals.push_back(roomId);
        callback(answer);
    }
    std::atomic<bool> roomAvatars{true};
    bool answer = true;
    std::vector<teliq::guid> uploads;
    std::vector<teliq::guid> removals;
};

class ImageCore : public roomtest::RoomCoreFramework {
public:
    using RoomCoreFramework::RoomCoreFramework;
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(imageTelemetry));
    }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return teliq::handle<network::INetworkManager>(network);
    }
    teliq::handle<IEncryptionService> getEncryptionService() override
    {
        return teliq::handle<IEncryptionService>(std::shared_ptr<IEncryptionService>(encryption));
    }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(warehouse); }
    bool isHalcynConnected() override { return connected; }

    std::shared_ptr<ImageTelemetry> imageTelemetry = std::make_shared<ImageTelemetry>();
    std::shared_ptr<TestEncryptionService> encryption = std::make_shared<TestEncryptionService>();
    std::weak_ptr<network::INetworkManager> network;
    std::weak_ptr<IDataWarehouse> warehouse;
    std::atomic<bool> connected{true};
};

// The service with the clock, request expiry, adapter and self id set by the test.
class TestImageService : public ImageService {
public:
    using ImageService::ImageService;
    int64_t getCurrentTime() override { return now.load(); }
    int64_t generateExpirationTimeForItem() override { return now.load() + 180000; }
    std::shared_ptr<transport::IImageAdapter> getImageAdapter() override
    {
        std::lock_guard lock(mutex);
        return adapter ? adapter : ImageService::getImageAdapter();
    }
    teliq::guid getSelfId() override { return selfId; }
    std::shared_ptr<model::ImageModel> model() { return imageModel(); }
    void useAdapter(std::shared_ptr<transport::IImageAdapter> replacement)
    {
        std::lock_guard lock(mutex);
        adapter = std::move(replacement);
    }
    std::atomic<int64_t> now{1700000000000};
    teliq::guid selfId;
    std::atomic<uint64_t> expiryInterval{30000};
    std::atomic<uint64_t> batchTimeout{30000};

protected:
    uint64_t expiryCheckIntervalMs() const override { return expiryInterval.load(); }
    uint64_t avatarBatchTimeoutMs() const override { return batchTimeout.load(); }

private:
    std::mutex mutex;
    std::shared_ptr<transport::IImageAdapter> adapter;
};

// An adapter whose answers the test scripts: requests are held unless a
// scripted answer is set.
class ScriptedAdapter : public transport::IImageAdapter {
public:
    struct HeldUrls {
        std::vector<transport::AvatarWithSize> wanted;
        AvatarUrlsCallback callback;
    };
    struct HeldDownload {
        std::string url;
        network::DownloadCallback callback;
    };
    void init() override { }
    void getAvatarUrls(const std::vector<transport::AvatarWithSize>& wanted, AvatarUrlsCallback callback) override
    {
        if (onUrls)
            onUrls(wanted);
        if (answerUrls) {
            std::vector<transport::AvatarWithSize> found;
            for (auto entry : wanted) {
                entry.url = "https://cdn.test/" + entry.uuid.toTeliqString() + "/" + std::to_string(entry.size);
                found.push_back(entry);
            }
            callback(0, found);
            return;
        }
        std::lock_guard lock(mutex);
        urls.push_back({wanted, std::move(callback)});
        signal.notify();
    }
    void downloadContentToMemory(
        const std::string& url, const teliq::guid&, const Transform&, network::DownloadCallback callback) override
    {
        std::function<void(const network::DownloadCallback&)> answer;
        {
            std::lock_guard lock(mutex);
            answer = answerDownload;
            if (!answer)
                downloads.push_back({url, callback});
        }
        signal.notify();
        if (answer)
            answer(callback);
    }
    void startAvatarUploadSession(SessionCallback callback) override { callback("https://up.test/1", "s1", 0); }
    void uploadSelfAvatar(const std::string&, const Bytes&, network::UploadCallback callback) override
    {
        callback(100, true, uploadResult);
    }
    void updateAvatarUploadSession(const std::string&, const std::string&, StatusCallback callback) override
    {
        ++closes;
        callback(0);
    }
    // Ends the held address request holding that user with a failure.
    bool failUrlsOf(const teliq::guid& user)
    {
        AvatarUrlsCallback callback;
        {
            std::lock_guard lock(mutex);
            for (auto it = urls.begin(); it != urls.end() && !callback; ++it) {
                for (const auto& entry : it->wanted) {
                    if (entry.uuid == user) {
                        callback = it->callback;
                        urls.erase(it);
                        break;
                    }
                }
            }
        }
        if (!callback)
            return false;
        callback(1, {});
        return true;
    }
    std::function<void(const std::vector<transport::AvatarWithSize>&)> onUrls;
    bool answerUrls = false;
    std::function<void(const network::DownloadCallback&)> answerDownload;
    teliq::Result uploadResult;
    std::atomic<int> closes{0};
    std::mutex mutex;
    std::vector<HeldUrls> urls;
    std::vector<HeldDownload> downloads;
    Waitable signal;
};

// Every listener event, in order.
class Listener : public IImageServiceCallback {
public:
    struct Event {
        std::string kind;
        teliq::guid id;
        teliq::guid messageId;
        unsigned index = 0;
        unsigned page = 0;
        std::shared_ptr<model::Image> image;
        bool success = false;
    };
    void onAvatarChanged(teliq::guid userId) override { add(event("avatar", userId)); }
    void onThumbnailChanged(teliq::guid room, teliq::guid message, unsigned index) override
    {
        add(event("thumbnail", room, message, index));
    }
    void onThumbnailDownloadFailed(teliq::guid room, teliq::guid message, unsigned index) override
    {
        add(event("thumbnailFailed", room, message, index));
    }
    void onRoomAvatarChanged(teliq::guid roomId) override { add(event("room", roomId)); }
    void onThumbnailPreviewChanged(teliq::guid room, teliq::guid message, unsigned index, unsigned page,
        std::shared_ptr<model::Image> image, bool success) override
    {
        add(event("preview", room, message, index, page, image, success));
    }
    size_t count(const std::string& kind, const teliq::guid& id = teliq::guid())
    {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& e : events)
            if (e.kind == kind && (id.isNull() || e.id == id))
                ++n;
        return n;
    }
    bool waitCount(const std::string& kind, size_t n, const teliq::guid& id = teliq::guid())
    {
        return signal.waitFor([&] { return count(kind, id) >= n; });
    }
    std::vector<Event> all()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::function<void(const Event&)> onEvent;
    std::mutex mutex;
    std::vector<Event> events;
    Waitable signal;

private:
    static Event event(const std::string& kind, const teliq::guid& id, const teliq::guid& messageId = teliq::guid(),
        unsigned index = 0, unsigned page = 0, std::shared_ptr<model::Image> image = nullptr, bool success = false)
    {
        Event e;
        e.kind = kind;
        e.id = id;
        e.messageId = messageId;
        e.index = index;
        e.page = page;
        e.image = std::move(image);
        e.success = success;
        return e;
    }
    void add(Event event)
    {
        if (onEvent)
            onEvent(event);
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        signal.notify();
    }
};

// The stand-in's token as the sign-in layer would hold it.
class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
};

// A network front signed in at the stand-in, a store on a keyed file and
// the image service over both.
struct ImageWorld {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ConnectionFactory connections;
    std::shared_ptr<nettest::FakeCore> netCore = std::make_shared<nettest::FakeCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    roomtest::RoomStore room;
    std::shared_ptr<ImageCore> core;
    std::shared_ptr<ImageConversations> conversations = std::make_shared<ImageConversations>();
    std::shared_ptr<TestImageService> service;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    explicit ImageWorld(bool signIn = true, uint64_t expiryIntervalMs = 30000)
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        netCore->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(netCore)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        netCore->networkManager = front;
        if (signIn)
            this->signIn();
        core = std::make_shared<ImageCore>(room.dir.path());
        core->conversationService = conversations;
        core->network = front;
        core->warehouse = room.store;
        service
            = std::make_shared<TestImageService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
        service->expiryInterval = expiryIntervalMs;
        service->initService();
        service->registerCallback(listener);
    }

    void signIn()
    {
        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", network::AccessToken, codes.callback());
        EXPECT_TRUE(codes.waitCount(1));
        EXPECT_EQ(codes.codes(), std::vector<int>{0});
    }

    // Encrypts the bytes under the key of that address and serves them on
    // the transfer host; returns (address, secure content reference).
    std::pair<std::string, std::string> putEncrypted(
        const std::string& name, const std::vector<uint8_t>& plain, const std::string& keyUrl, bool tamper = false)
    {
        auto key = core->encryption->addKey(keyUrl);
        auto encrypter = encryption::createContentEncrypter(key);
        auto sealed = encrypter->encrypt(plain);
        const std::string url = cloud.transferBaseUrl() + "/files/" + name;
        const std::string scr = encrypter->getSecureContentReference(url);
        if (tamper && !sealed.empty())
            sealed[sealed.size() / 2] ^= 0x40;
        cloud.putBlob(name, sealed);
        return {url, scr};
    }
    std::string putPlain(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        cloud.putBlob(name, bytes);
        return cloud.transferBaseUrl() + "/files/" + name;
    }
};

inline std::vector<uint8_t> bytes(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

inline teliq::guid id(int n, int kind = 1)
{
    return roomtest::id(n, kind);
}

} // namespace imagetest
