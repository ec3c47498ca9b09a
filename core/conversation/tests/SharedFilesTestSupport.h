// Test support of the shared-files manager: the rooms in memory behind the
// model seam, recorders of the listener notifications, a message manager,
// encryption manager and rooms manager standing in for their subsystems,
// and a world that runs the real manager, the real conversation adapter and
// HTTP client against the local stand-in with real content keys.
#pragma once

#include "ImageTestSupport.h"

#include "core/conversation/ConversationAdapter.h"
#include "core/conversation/FileDownloadManager.h"
#include "core/conversation/IConversationMessageManager.h"
#include "core/conversation/SharedContentManager.h"
#include "core/encryption/IConversationEncryptionManager.h"
#include "core/model/Conversation.h"
#include "core/model/IConversationChangeNotifier.h"
#include "core/model/IConversationModel.h"
#include "core/model/IConversationServiceFactory.h"
#include "core/model/IConversationsManager.h"
#include "core/model/Image.h"
#include "core/model/Message.h"
#include "platform/utils/IPlatformUtils.h"

#include <filesystem>
#include <fstream>
#include <openssl/sha.h>

namespace filestest {

using imagetest::kWait;
using imagetest::Waitable;
using MessagePtr = std::shared_ptr<model::Message>;
using RoomPtr = std::shared_ptr<model::Conversation>;

inline MessagePtr copyMessage(const model::Message& m)
{
    auto copy = std::make_shared<model::Message>(m.messageType, m.messageId, m.text, m.textFormat, m.sender, m.object,
        m.encryptionKeyUrl, m.publishedTime, m.decryptionState == model::Message::Decrypted, m.isPendingSend,
        m.isSelfMentioned, m.isSendFailed, std::vector<model::SharedContent>(), m.auxInfo);
    copy->decryptionState = m.decryptionState;
    copy->isStaged = m.isStaged;
    copy->isFlagged = m.isFlagged.load();
    copy->sharedContents = m.sharedContents;
    return copy;
}

// Real keys; a held key request can also be answered with its key.
class FilesKeys : public imagetest::TestEncryptionService {
public:
    bool releaseHeld(const std::string& keyUrl)
    {
        KeyCallback callback;
        KeyPtr key;
        {
            std::lock_guard lock(mutex);
            for (auto it = held.begin(); it != held.end(); ++it) {
                if (it->first == keyUrl) {
                    callback = it->second;
                    held.erase(it);
                    break;
                }
            }
            auto found = keys.find(keyUrl);
            if (found != keys.end())
                key = found->second;
        }
        if (!callback)
            return false;
        callback(key, teliq::Result());
        return true;
    }
};

// The rooms, as the conversation model holds them: messages replaced whole.
class FakeModel : public model::IConversationModel {
public:
    RoomPtr getConversation(const teliq::guid& id) override
    {
        std::lock_guard lock(mutex);
        auto found = rooms.find(id);
        return found == rooms.end() ? nullptr : found->second;
    }
    std::vector<MessagePtr> cloneAndUpdateMessages(
        const RoomPtr& room, const std::vector<MessagePtr>& messages, const MessageUpdate& update) override
    {
        std::vector<MessagePtr> copies;
        {
            std::lock_guard lock(mutex);
            auto all = room->getMessages();
            for (const auto& message : messages) {
                for (auto& held : all) {
                    if (held->messageId != message->messageId)
                        continue;
                    auto copy = copyMessage(*held);
                    update(copy);
                    held = copy;
                    copies.push_back(copy);
                }
            }
            room->setMessages(all);
        }
        changed.notify();
        return copies;
    }
    RoomPtr addRoom(const teliq::guid& id, const std::string& keyUrl, bool provisional = false)
    {
        auto room = std::make_shared<model::Conversation>(id, provisional);
        room->setDefaultEncryptionKeyUrl(keyUrl);
        std::lock_guard lock(mutex);
        rooms[id] = room;
        return room;
    }
    void removeRoom(const teliq::guid& id)
    {
        std::lock_guard lock(mutex);
        rooms.erase(id);
    }
    void addMessage(const RoomPtr& room, const MessagePtr& message)
    {
        std::lock_guard lock(mutex);
        auto all = room->getMessages();
        all.push_back(message);
        room->setMessages(all);
    }
    std::mutex mutex;
    std::map<teliq::guid, RoomPtr> rooms;
    Waitable changed;
};

// What the conversation service's listeners are told; completions and
// failures go on to the download registry, as the bridge does.
class Notifications : public IConversationChangeNotifier {
public:
    struct Transfer {
        std::string kind;
        teliq::guid roomId;
        teliq::guid messageId;
        int32_t index = 0;
        int32_t value = 0;
        std::string path;
    };
    void notifyOnMessagesChanged(const RoomPtr&, const std::vector<MessagePtr>& messages, bool) override
    {
        add({"changed", {}, messages.empty() ? teliq::guid() : messages.front()->messageId, 0,
            static_cast<int32_t>(messages.size()), {}});
    }
    void notifyOnConversationsChanged(const std::vector<RoomPtr>&) override { }
    void notifyOnUploadProgress(const teliq::guid& r, const teliq::guid& m, int32_t i, int32_t p) override
    {
        add({"upload", r, m, i, p, {}});
    }
    void notifyOnDownloadProgress(const teliq::guid& r, const teliq::guid& m, int32_t i, int32_t p) override
    {
        add({"progress", r, m, i, p, {}});
    }
    void notifyOnDownloadComplete(const teliq::guid& r, const teliq::guid& m, int32_t i, const std::string& p) override
    {
        if (auto registry = downloads.lock())
            registry->onDownloadComplete(r, m, i, p);
        add({"complete", r, m, i, 0, p});
    }
    void notifyOnDownloadFailed(const teliq::guid& r, const teliq::guid& m, int32_t i, int32_t code) override
    {
        if (auto registry = downloads.lock())
            registry->onDownloadFailed(r, m, i);
        add({"failed", r, m, i, code, {}});
    }
    std::vector<Transfer> of(const std::string& kind)
    {
        std::lock_guard lock(mutex);
        std::vector<Transfer> found;
        for (const auto& t : events)
            if (t.kind == kind)
                found.push_back(t);
        return found;
    }
    size_t count(const std::string& kind) { return of(kind).size(); }
    void clear()
    {
        std::lock_guard lock(mutex);
        events.clear();
    }
    bool waitFor(const std::string& kind, size_t n = 1)
    {
        return signal.waitFor([&] { return count(kind) >= n; });
    }
    // Waits for the download's one outcome; "complete" or "failed".
    std::string waitOutcome()
    {
        signal.waitFor([&] { return count("complete") + count("failed") > 0; });
        return count("complete") ? "complete" : count("failed") ? "failed" : "none";
    }
    std::weak_ptr<IFileDownloadManager> downloads;
    // Completions and failures so far, readable without the lock.
    std::atomic<size_t> outcomes{0};
    // Progress wakes no waiter (a benchmark's listener stays out of the transfer's way).
    std::atomic<bool> quietProgress{false};
    std::mutex mutex;
    std::vector<Transfer> events;
    Waitable signal;

private:
    void add(Transfer t)
    {
        const bool outcome = t.kind == "complete" || t.kind == "failed";
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(t));
        }
        if (outcome)
            ++outcomes;
        if (outcome || !quietProgress)
            signal.notify();
    }
};

// The message pipeline's part of a send: contents for the files, the
// outgoing message, and the post recorded instead of sent.
class FakeMessageManager : public IConversationMessageManager {
public:
    explicit FakeMessageManager(std::shared_ptr<FakeModel> model)
        : mModel(std::move(model))
    {
    }
    std::vector<model::SharedContent> buildSharedContentModel(const std::vector<FileData>& files) override
    {
        std::vector<model::SharedContent> contents;
        for (const auto& file : files) {
            const bool inMemory = file.image && !file.image->rawImageData.empty();
            if (!inMemory && !std::filesystem::exists(file.name))
                continue;
            const int64_t size = inMemory ? static_cast<int64_t>(file.image->rawImageData.size())
                                          : static_cast<int64_t>(std::filesystem::file_size(file.name));
            std::shared_ptr<model::ContentThumbnail> thumbnail;
            if (file.thumbnail && !file.thumbnail->rawImageData.empty())
                thumbnail = std::make_shared<model::ContentThumbnail>(
                    "", "", file.thumbnail, file.thumbnail->width, file.thumbnail->height, false);
            model::SharedContent content(thumbnail ? model::ImageContent : model::File, teliq::guid::generateGuid(),
                std::filesystem::path(file.name).filename().string(), size, "", "", "", thumbnail, "", nullptr,
                model::NotDownloaded, {}, {});
            content.localPath = inMemory ? std::string() : file.name;
            contents.push_back(std::move(content));
        }
        return contents;
    }
    MessagePtr addOutboundMessageToModel(const teliq::guid& roomId, const std::string& text,
        const std::vector<model::MentionInfo>&, const std::vector<model::SharedContent>& contents) override
    {
        auto room = mModel->getConversation(roomId);
        if (!room)
            return nullptr;
        auto message
            = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), text, model::RichText,
                nullptr, nullptr, room->getDefaultEncryptionKeyUrl(), 1, true, true, false, false, contents, "");
        mModel->addMessage(room, message);
        return message;
    }
    void sendMessageWithEncryption(const teliq::guid& roomId, const MessagePtr& message) override
    {
        {
            std::lock_guard lock(mutex);
            posted.emplace_back(roomId, copyMessage(*message));
        }
        signal.notify();
    }
    std::vector<std::pair<teliq::guid, MessagePtr>> posts()
    {
        std::lock_guard lock(mutex);
        return posted;
    }
    bool waitPosts(size_t n)
    {
        return signal.waitFor([&] { return posts().size() >= n; });
    }
    std::mutex mutex;
    std::vector<std::pair<teliq::guid, MessagePtr>> posted;
    Waitable signal;

private:
    std::shared_ptr<FakeModel> mModel;
};

// Keys a room that has none: the room gets a new key of the key service.
class FakeEncryptionManager : public IConversationEncryptionManager {
public:
    FakeEncryptionManager(std::shared_ptr<FakeModel> model, std::shared_ptr<imagetest::TestEncryptionService> keys)
        : mModel(std::move(model))
        , mKeys(std::move(keys))
    {
    }
    void init() override { }
    void decryptMessages(const RoomPtr&, std::vector<MessagePtr>, const TextProcessor&, bool) override { }
    void decryptSharedContents(const MessagePtr&, const std::shared_ptr<model::EncryptionKey>&) override { }
    void decryptConversation(const teliq::guid&) override { }
    void decryptConversationTitle(const RoomPtr&, const std::string&, const std::string&, bool) override { }
    void handleUnencryptedConversation(const teliq::guid& roomId, KeyCompletion callback) override
    {
        ++keyings;
        if (refuse) {
            callback(nullptr, teliq::Result::FailedResult(39001, "", ""));
            return;
        }
        const std::string uri = "kms://127.0.0.1/keys/new-" + roomId.toTeliqString();
        auto key = mKeys->addKey(uri);
        if (auto room = mModel->getConversation(roomId))
            room->setDefaultEncryptionKeyUrl(uri);
        callback(key, teliq::Result());
    }
    void onUpdateKeyActivityArrived(const transport::AdapterActivity&) override { }
    std::atomic<int> keyings{0};
    std::atomic<bool> refuse{false};

private:
    std::shared_ptr<FakeModel> mModel;
    std::shared_ptr<imagetest::TestEncryptionService> mKeys;
};

// Makes a provisional room real under a scripted id, or fails.
class FakeRoomsManager : public IConversationsManager {
public:
    explicit FakeRoomsManager(std::shared_ptr<FakeModel> model)
        : mModel(std::move(model))
    {
    }
    void persistConversations(const std::vector<RoomPtr>&) override { }
    void syncIndividualConversation(const teliq::guid&, bool) override { }
    std::vector<RoomPtr> onConversationsArrived(const std::vector<transport::AdapterConversation>&, int32_t) override
    {
        return {};
    }
    void turnProvisionalConversationToReal(const RoomPtr& room, ProvisionalCallback callback) override
    {
        const teliq::guid provisionalId = room->getConversationId();
        if (fail) {
            callback(true, provisionalId, 42);
            return;
        }
        // The real room is a new one; the message moves there with its id.
        auto real = mModel->addRoom(realId, realKeyUrl);
        real->setMessages(room->getMessages());
        callback(false, realId, 0);
    }
    teliq::guid realId;
    std::string realKeyUrl;
    bool fail = false;

private:
    std::shared_ptr<FakeModel> mModel;
};

// The conversation service as the download registry and the manager reach it.
class FilesConversations : public roomtest::FakeConversations {
public:
    RoomPtr getConversation(const teliq::guid& id) override { return model->getConversation(id); }
    void downloadSharedContent(const teliq::guid& r, const teliq::guid& m, int32_t i, const std::string& f) override
    {
        ++downloads;
        if (auto target = manager.lock())
            target->downloadSharedContent(r, m, i, f);
    }
    void removeConversations(const std::vector<teliq::guid>& ids, bool byUser) override
    {
        std::lock_guard lock(mutex);
        for (const auto& id : ids)
            removed.emplace_back(id, byUser);
    }
    std::shared_ptr<FakeModel> model;
    std::weak_ptr<ISharedContentManager> manager;
    std::atomic<int> downloads{0};
    std::vector<std::pair<teliq::guid, bool>> removed;
};

class Factory : public IConversationServiceFactory {
public:
    teliq::handle<IConversationService> getConversationService() override { return service; }
    teliq::handle<IConversationChangeNotifier> getConversationChangeNotifier() override { return notifier; }
    teliq::handle<IConversationAdapter> getConversationAdapter() override { return adapter; }
    teliq::handle<model::IConversationModel> getConversationModel() override { return model; }
    teliq::handle<IRoomSettingsManager> getRoomSettingsManager() override { return {}; }
    teliq::handle<IConversationsManager> getConversationsManager() override { return rooms; }
    teliq::handle<IConversationEncryptionManager> getConversationEncryptionManager() override { return encryption; }
    teliq::handle<IConversationMessageManager> getConversationMessageManager() override { return messages; }

    std::shared_ptr<IConversationService> service;
    std::shared_ptr<IConversationChangeNotifier> notifier;
    std::shared_ptr<IConversationAdapter> adapter;
    std::shared_ptr<model::IConversationModel> model;
    std::shared_ptr<IConversationsManager> rooms;
    std::shared_ptr<IConversationEncryptionManager> encryption;
    std::shared_ptr<IConversationMessageManager> messages;
};

// The download folder of a test, and the files handed to the desktop.
class FakePlatform : public IPlatformUtils {
public:
    explicit FakePlatform(std::string folder)
        : mFolder(std::move(folder))
    {
    }
    std::string getDownloadDir() override { return mFolder; }
    bool browseToFile(const std::string& path) override
    {
        std::lock_guard lock(mutex);
        browsed.push_back(path);
        return true;
    }
    std::vector<std::string> opened()
    {
        std::lock_guard lock(mutex);
        return browsed;
    }
    std::mutex mutex;
    std::vector<std::string> browsed;

private:
    std::string mFolder;
};

inline std::string sha256Hex(const std::vector<unsigned char>& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

inline std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The real manager with the real adapter and HTTP client on the stand-in,
// in a signed-in room of the stand-in's, with a store on a keyed file.
struct FilesWorld {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    std::shared_ptr<nettest::FakeCore> netCore = std::make_shared<nettest::FakeCore>();
    std::shared_ptr<imagetest::SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    roomtest::RoomStore store;
    std::shared_ptr<imagetest::ImageCore> core;
    std::shared_ptr<FilesKeys> keys = std::make_shared<FilesKeys>();
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<Notifications> notifications = std::make_shared<Notifications>();
    std::shared_ptr<FakeMessageManager> messages = std::make_shared<FakeMessageManager>(model);
    std::shared_ptr<FakeEncryptionManager> encryption;
    std::shared_ptr<FakeRoomsManager> rooms = std::make_shared<FakeRoomsManager>(model);
    std::shared_ptr<FilesConversations> service = std::make_shared<FilesConversations>();
    std::shared_ptr<ConversationAdapter> adapter;
    std::shared_ptr<Factory> factory = std::make_shared<Factory>();
    std::shared_ptr<SharedContentManager> manager;
    dwtest::TempDir files;
    std::shared_ptr<FakePlatform> platform;
    std::shared_ptr<FileDownloadManager> downloads;
    std::string selfId;
    teliq::guid roomId;
    RoomPtr room;
    const std::string keyUrl = "kms://127.0.0.1/keys/files-room";

    FilesWorld()
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        netCore->start();
        auth = std::make_shared<imagetest::SignedInAuthentication>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(netCore)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        netCore->networkManager = front;
        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", network::AccessToken, codes.callback());
        EXPECT_TRUE(codes.waitCount(1));
        selfId = front->getSelfUserId().toTeliqString();

        core = std::make_shared<imagetest::ImageCore>(store.dir.path());
        core->conversationService = service;
        core->network = front;
        core->warehouse = store.store;
        core->encryption = keys;
        core->encryption->addKey(keyUrl);
        encryption = std::make_shared<FakeEncryptionManager>(model, core->encryption);
        adapter = std::make_shared<ConversationAdapter>(
            teliq::handle<network::INetworkManager>(std::shared_ptr<network::INetworkManager>(front)));
        service->model = model;
        factory->service = service;
        factory->notifier = notifications;
        factory->adapter = adapter;
        factory->model = model;
        factory->rooms = rooms;
        factory->encryption = encryption;
        factory->messages = messages;
        manager = std::make_shared<SharedContentManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), service,
            teliq::handle<IConversationServiceFactory>(std::shared_ptr<IConversationServiceFactory>(factory)));
        manager->init();
        service->manager = manager;

        std::filesystem::create_directories(files.path() + "/downloads");
        platform = std::make_shared<FakePlatform>(files.path() + "/downloads/");
        downloads = std::make_shared<FileDownloadManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), platform);
        notifications->downloads = downloads;

        auto body = web::json::value::object();
        body["user"] = web::json::value::string(selfId);
        body["rooms"] = web::json::value::number(1);
        body["activities"] = web::json::value::number(0);
        const auto answer = cloud.admin("POST", "/admin/conversation/seed", body);
        roomId = teliq::guid(answer.at("rooms").as_array().at(0).as_string());
        room = model->addRoom(roomId, keyUrl);
    }

    ~FilesWorld()
    {
        manager.reset();
        adapter.reset();
        if (front)
            front->signout();
        front.reset();
        cloud.clearFailures();
    }

    std::string downloadFolder() const { return files.path() + "/downloads/"; }

    // A file of that size on disk.
    std::string makeFile(const std::string& name, size_t size, uint8_t seed = 3)
    {
        const std::string path = files.path() + "/" + name;
        writeFile(path, imagetest::bytes(size, seed));
        return path;
    }

    MessagePtr message(const teliq::guid& id) { return room->getMessage(id); }

    // The stand-in's stored contents: (download address, size, sha256).
    web::json::value attachments() { return cloud.admin("GET", "/admin/attachments"); }
};

} // namespace filestest
