// A signed-in store over a real keyed database file, with recording stand-ins
// for the services the entity store hands stored data to.
#pragma once

#include "DataWarehouseTestSupport.h"

#include "core/model/AdapterAuxiliaryDevice.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/ExtraContactInfo.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/MessageFlag.h"
#include "core/model/Team.h"
#include "core/runtime/Hooks.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace entitytest {

using namespace dwtest;

class RecordingDeviceService : public IAuxiliaryDeviceService {
public:
    void createOrUpdateAuxiliaryDevices(
        const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool notify, bool fromStore) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(devices);
        flags.emplace_back(notify, fromStore);
    }
    std::mutex mutex;
    std::vector<std::vector<transport::AdapterAuxiliaryDevice>> calls;
    std::vector<std::pair<bool, bool>> flags;
};

// Contacts in memory, as the people service keeps them.
class FakeContactService : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& id, bool) override
    {
        std::lock_guard lock(mutex);
        auto found = contacts.find(id);
        if (found != contacts.end())
            return found->second;
        if (!makeMissingContacts)
            return nullptr;
        auto contact = std::make_shared<model::Contact>(id);
        contacts[id] = contact;
        return contact;
    }
    std::shared_ptr<model::Contact> getSelfContact() override
    {
        std::lock_guard lock(mutex);
        return self;
    }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>& participants, bool persist) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(participants);
        persistFlags.push_back(persist);
        std::vector<std::shared_ptr<model::Contact>> result;
        for (const auto& p : participants) {
            auto& contact = contacts[p.id];
            if (!contact)
                contact = std::make_shared<model::Contact>(p.id);
            contact->setDisplayName(p.displayName);
            contact->setEmail(p.email);
            result.push_back(contact);
        }
        return result;
    }
    std::shared_ptr<model::Contact> add(const std::string& id, const std::string& name)
    {
        std::lock_guard lock(mutex);
        auto contact = std::make_shared<model::Contact>(teliq::guid(id));
        contact->setDisplayName(name);
        contacts[contact->getId()] = contact;
        return contact;
    }

    std::mutex mutex;
    std::map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
    std::shared_ptr<model::Contact> self;
    // Like the people service: an unknown id gets an empty contact.
    bool makeMissingContacts = true;
    std::vector<std::vector<transport::AdapterParticipant>> calls;
    std::vector<bool> persistFlags;
};

class RecordingTeamService : public ITeamService {
public:
    void addRoomsToTeam(const std::shared_ptr<model::Team>& team,
        const std::vector<std::shared_ptr<model::Conversation>>& conversations, bool notify) override
    {
        std::lock_guard lock(mutex);
        roomsAdded.emplace_back(team, conversations);
        notifyFlags.push_back(notify);
    }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>& teams) override
    {
        std::lock_guard lock(mutex);
        teamsAdded.push_back(teams);
    }
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<model::Team>, std::vector<std::shared_ptr<model::Conversation>>>> roomsAdded;
    std::vector<bool> notifyFlags;
    std::vector<std::vector<std::shared_ptr<model::Team>>> teamsAdded;
};

class RecordingConversationService : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<std::shared_ptr<model::Message>> addMessagesToConversation(
        const std::shared_ptr<model::Conversation>& conversation,
        const std::vector<std::shared_ptr<model::Message>>& messages, bool, const std::vector<VectorClock::Clock>&,
        const std::vector<VectorClock::Clock>&) override
    {
        std::lock_guard lock(mutex);
        for (const auto& message : messages)
            addedMessages.emplace_back(conversation, message);
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>& list, bool) override
    {
        std::lock_guard lock(mutex);
        mentions.push_back(list);
    }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>& list, bool) override
    {
        std::lock_guard lock(mutex);
        flags.push_back(list);
        flagsArrived.notify_all();
    }
    size_t flagCalls()
    {
        std::lock_guard lock(mutex);
        return flags.size();
    }
    // Waits (bounded) until the flags have been handed over more than `calls` times.
    bool waitForFlagCalls(size_t calls)
    {
        std::unique_lock lock(mutex);
        return flagsArrived.wait_for(lock, kWait, [&] { return flags.size() > calls; });
    }
    std::shared_ptr<model::Conversation> createBaseConversation(
        const teliq::guid& id, const std::string& title) override
    {
        auto conversation = std::make_shared<model::Conversation>(id);
        conversation->setTitle(title);
        std::lock_guard lock(mutex);
        created.push_back(conversation);
        return conversation;
    }
    int32_t getSelfDataRetentionPeriod() override { return selfRetentionDays; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return retentionEnabled; }

    std::mutex mutex;
    std::condition_variable flagsArrived;
    std::vector<std::pair<std::shared_ptr<model::Conversation>, std::shared_ptr<model::Message>>> addedMessages;
    std::vector<std::vector<std::shared_ptr<model::Mention>>> mentions;
    std::vector<std::vector<std::shared_ptr<model::MessageFlag>>> flags;
    std::vector<std::shared_ptr<model::Conversation>> created;
    std::atomic<int32_t> selfRetentionDays{-1};
    std::atomic<bool> retentionEnabled{false};
};

class EntityCoreFramework : public FakeCoreFramework {
public:
    using FakeCoreFramework::FakeCoreFramework;
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(contacts));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(conversations));
    }
    teliq::handle<ITeamService> getTeamService() override
    {
        return teliq::handle<ITeamService>(std::shared_ptr<ITeamService>(teams));
    }
    void notifyDatabaseInitializationState(DatabaseInitializationState state) override
    {
        std::lock_guard lock(signalMutex);
        signals.push_back(state);
    }
    size_t signalCount()
    {
        std::lock_guard lock(signalMutex);
        return signals.size();
    }

    std::shared_ptr<FakeContactService> contacts = std::make_shared<FakeContactService>();
    std::shared_ptr<RecordingConversationService> conversations = std::make_shared<RecordingConversationService>();
    std::shared_ptr<RecordingTeamService> teams = std::make_shared<RecordingTeamService>();
    std::mutex signalMutex;
    std::vector<DatabaseInitializationState> signals;
    teliq::handle<IAuxiliaryDeviceService> getAuxiliaryDeviceService() override
    {
        return teliq::handle<IAuxiliaryDeviceService>(std::shared_ptr<IAuxiliaryDeviceService>(devices));
    }

    std::shared_ptr<RecordingDeviceService> devices = std::make_shared<RecordingDeviceService>();
};

const std::string kUser = "0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21";

// Started and signed in; the database file lives in its own temporary folder.
struct EntitySession {
    EntitySession()
        : core(std::make_shared<EntityCoreFramework>(dir.path()))
    {
        store = std::make_shared<TestWarehouse>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)),
            &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
        auto started = std::make_shared<std::promise<bool>>();
        auto startedFuture = started->get_future();
        store->initDataWarehouse([started](bool ok) { started->set_value(ok); });
        EXPECT_TRUE(waitFor(startedFuture));
        auto signedIn = std::make_shared<std::promise<bool>>();
        auto signedInFuture = signedIn->get_future();
        store->init(kUser, [signedIn](bool ready, bool) { signedIn->set_value(ready); });
        EXPECT_TRUE(waitFor(signedInFuture));
        drain();
    }
    ~EntitySession()
    {
        if (store)
            store->deinit();
    }

    // Waits (bounded) for every task queued so far on the user database.
    void drain()
    {
        if (store->mUserDB)
            onDatabase(*store->mUserDB.load(), [] {});
    }
    // Runs `work` on the user database's thread and waits for it.
    template <typename Work> auto onUserDb(Work work) { return onDatabase(*store->mUserDB.load(), work); }

    // A plain reader of the same keyed file.
    std::unique_ptr<RawDb> raw()
    {
        drain();
        return std::make_unique<RawDb>(
            dir.path() + "/" + kUser + "/teliq_persistent_store.db", core->getEncryptionKeyForDatabase(kUser));
    }

    TempDir dir;
    std::shared_ptr<EntityCoreFramework> core;
    std::shared_ptr<TestWarehouse> store;
};

} // namespace entitytest
