// A signed-in store on a real keyed database file, with stand-in
// conversation and contact services that keep rooms and people in memory.
#pragma once

#include "DataWarehouseTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/Message.h"

namespace roomtest {

using namespace dwtest;

inline const std::string kUser = "0d6f1c2a-3b4e-4f50-8a61-7c8d9e0f1a2b";

inline teliq::guid id(int n, int kind = 1)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return teliq::guid(std::string(text));
}

class FakeContacts : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& contactId, bool) override
    {
        std::lock_guard lock(mutex);
        auto& contact = contacts[contactId];
        if (!contact)
            contact = std::make_shared<model::Contact>(contactId);
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override { return nullptr; }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& participants, bool) override
    {
        std::vector<std::shared_ptr<model::Contact>> result;
        for (const auto& participant : participants) {
            auto contact = std::make_shared<model::Contact>(participant.id);
            contact->setDisplayName(participant.displayName);
            result.push_back(contact);
        }
        return result;
    }

    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
};

class FakeConversations : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid& roomId) override
    {
        std::lock_guard lock(mutex);
        auto found = rooms.find(roomId);
        return found == rooms.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(
        const std::shared_ptr<model::Conversation>& room, const std::vector<std::shared_ptr<model::Message>>& messages,
        bool, const std::vector<VectorClock::Clock>&, const std::vector<VectorClock::Clock>&) override
    {
        auto all = room->getMessages();
        all.insert(all.end(), messages.begin(), messages.end());
        room->setMessages(all);
        ++addedMessages;
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    std::shared_ptr<model::Conversation> createBaseConversation(const teliq::guid& roomId, const std::string&) override
    {
        return std::make_shared<model::Conversation>(roomId);
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string& url) override
    {
        std::lock_guard lock(mutex);
        ++periodLookups;
        auto found = periods.find(url);
        return found == periods.end() ? -1 : found->second;
    }
    bool isRetentionFeatureFlagEnabled() override { return retentionEnabled; }

    std::shared_ptr<model::Conversation> addRoom(const teliq::guid& roomId)
    {
        auto room = std::make_shared<model::Conversation>(roomId);
        std::lock_guard lock(mutex);
        rooms[roomId] = room;
        return room;
    }

    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> rooms;
    std::map<std::string, int32_t> periods;
    std::atomic<bool> retentionEnabled{true};
    std::atomic<int> addedMessages{0};
    int periodLookups = 0;
};

class RoomCoreFramework : public FakeCoreFramework {
public:
    using FakeCoreFramework::FakeCoreFramework;
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(contactService));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(conversationService));
    }
    std::shared_ptr<FakeContacts> contactService = std::make_shared<FakeContacts>();
    std::shared_ptr<FakeConversations> conversationService = std::make_shared<FakeConversations>();
};

// The store signed in on a fresh keyed file, and a raw connection to read it.
struct RoomStore {
    RoomStore()
        : core(std::make_shared<RoomCoreFramework>(dir.path()))
    {
        store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        EXPECT_TRUE(start());
        EXPECT_TRUE(signIn().first);
    }

    // The next run of the application on the same files; (ready, kept).
    std::pair<bool, bool> restart()
    {
        drain();
        raw.reset();
        store->deinit();
        const auto key = core->getEncryptionKeyForDatabase(kUser);
        core = std::make_shared<RoomCoreFramework>(dir.path());
        core->setKey(kUser, key);
        store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        EXPECT_TRUE(start());
        return signIn();
    }
    ~RoomStore()
    {
        raw.reset();
        store->deinit();
    }

    bool start()
    {
        auto promise = std::make_shared<std::promise<bool>>();
        auto future = promise->get_future();
        store->initDataWarehouse([promise](bool ok) { promise->set_value(ok); });
        return waitFor(future);
    }
    std::pair<bool, bool> signIn()
    {
        auto promise = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto future = promise->get_future();
        store->init(kUser, [promise](bool ready, bool kept) { promise->set_value({ready, kept}); });
        auto result = waitFor(future);
        drain();
        return result;
    }
    void drain()
    {
        onDatabase(*store->mUserDB.load(), [] {});
    }

    // The file as SQLite sees it, after every queued task (and the tasks
    // those queued) has run: a reader beside a running write makes it busy.
    RawDb& db()
    {
        drain();
        drain();
        if (!raw)
            raw = std::make_unique<RawDb>(
                dir.path() + "/" + kUser + "/teliq_persistent_store.db", core->getEncryptionKeyForDatabase(kUser));
        return *raw;
    }
    std::string value(const std::string& sql) { return db().value(sql); }
    size_t count(const std::string& table, const std::string& where = "1")
    {
        return std::stoul(db().value("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    TempDir dir;
    std::shared_ptr<RoomCoreFramework> core;
    std::shared_ptr<TestWarehouse> store;
    std::unique_ptr<RawDb> raw;
};

inline std::shared_ptr<model::Message> message(const teliq::guid& messageId, int64_t time, const std::string& text,
    model::MessageType type = model::NormalMessage, bool decrypted = true,
    std::vector<model::SharedContent> contents = {}, const teliq::guid& sender = id(1, 9))
{
    return std::make_shared<model::Message>(type, messageId, text, model::RichText,
        std::make_shared<model::Contact>(sender), nullptr, "kms://key/1", time, decrypted, false, false, false,
        std::move(contents), "");
}

inline model::SharedContent file(int n, const std::string& name, std::vector<model::SharedContentAction> actions = {},
    std::vector<model::TranscodedPreviewPage> pages = {})
{
    return model::SharedContent(model::File, id(n, 7), name, 1000 + n, std::string(),
        "https://files.test/" + std::to_string(n), "scr-" + std::to_string(n),
        std::make_shared<model::ContentThumbnail>(
            "https://thumbs.test/" + std::to_string(n), "tscr", nullptr, 64, 48, false),
        std::string(), nullptr, model::NotDownloaded, std::move(pages), std::move(actions));
}

template <typename T> struct Waiter {
    std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    T get() { return waitFor(future); }
};

} // namespace roomtest
