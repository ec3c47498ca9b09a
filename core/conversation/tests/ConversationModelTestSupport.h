// The conversation model on a real keyed store file, with stand-ins of the
// services it asks (people, teams, the vector-clock setting) and the
// settings it reads.
#pragma once

#include "core/conversation/ConversationModel.h"
#include "core/conversation/DraftMessage.h"
#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/Message.h"
#include "core/model/MessageFlag.h"
#include "core/model/Participant.h"
#include "core/runtime/StringUtils.h"
#include "core/store/tests/RoomStoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace modeltest {

using roomtest::id;
using roomtest::Waiter;
using MessagePtr = std::shared_ptr<model::Message>;
using RoomPtr = std::shared_ptr<model::Conversation>;

class People : public IContactService {
public:
    std::shared_ptr<model::Contact> getContact(const teliq::guid& contactId, bool) override
    {
        std::lock_guard lock(mutex);
        for (const auto& contact : contacts) {
            if (contact->getId() == contactId)
                return contact;
        }
        return nullptr;
    }
    std::shared_ptr<model::Contact> getSelfContact() override
    {
        std::lock_guard lock(mutex);
        return self;
    }
    std::vector<std::shared_ptr<model::Contact>> createOrUpdateContacts(
        const std::vector<transport::AdapterParticipant>&, bool) override
    {
        return {};
    }
    void searchInAllContacts(
        const std::string& text, const std::function<void(const std::vector<ContactSearchResult>&)>& callback) override
    {
        std::vector<ContactSearchResult> found;
        std::string query = text;
        for (auto& c : query)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<std::shared_ptr<model::Contact>> all;
        {
            std::lock_guard lock(mutex);
            all = contacts;
        }
        for (const auto& contact : all) {
            std::vector<HitPositionInfo> hits;
            if (StringUtils::isPrefixWithSplit(query, contact->getDisplayName(), hits, std::string()))
                found.push_back({contact, hits});
        }
        callback(found);
    }

    std::shared_ptr<model::Contact> add(int n, const std::string& name)
    {
        auto contact = std::make_shared<model::Contact>(id(n, 5));
        contact->setDisplayName(name);
        std::lock_guard lock(mutex);
        contacts.push_back(contact);
        return contact;
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<model::Contact>> contacts;
    std::shared_ptr<model::Contact> self;
};

class Teams : public ITeamService {
public:
    void addRoomsToTeam(const std::shared_ptr<model::Team>&, const std::vector<RoomPtr>&, bool) override { }
    void addTeamsToMemory(const std::vector<std::shared_ptr<model::Team>>&) override { }
    std::vector<RoomPtr> getUnjoinedTeamRooms(bool includeUnjoined, bool includeArchived) override
    {
        EXPECT_TRUE(includeUnjoined);
        EXPECT_FALSE(includeArchived);
        return unjoined;
    }
    std::vector<RoomPtr> unjoined;
};

class Rooms : public IConversationService {
public:
    std::shared_ptr<model::Conversation> getConversation(const teliq::guid&) override { return nullptr; }
    std::vector<MessagePtr> addMessagesToConversation(const RoomPtr&, const std::vector<MessagePtr>& messages, bool,
        const std::vector<VectorClock::Clock>&, const std::vector<VectorClock::Clock>&) override
    {
        return messages;
    }
    void addMentions(const std::vector<std::shared_ptr<model::Mention>>&, bool) override { }
    void addMessageFlags(const std::vector<std::shared_ptr<model::MessageFlag>>&, bool) override { }
    RoomPtr createBaseConversation(const teliq::guid& roomId, const std::string&) override
    {
        return std::make_shared<model::Conversation>(roomId);
    }
    int32_t getSelfDataRetentionPeriod() override { return -1; }
    int32_t getDataRetentionPeriodByUrl(const std::string&) override { return -1; }
    bool isRetentionFeatureFlagEnabled() override { return false; }
    bool isVectorClocksEnabled() override { return vectorClocks; }

    std::atomic<bool> vectorClocks{true};
};

// The framework as the model sees it: the store of a RoomStore, people,
// teams, the conversation service and a settings map.
class ModelCore : public ICoreFramework {
public:
    explicit ModelCore(roomtest::RoomStore& room)
        : mRoom(room)
    {
    }
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override
    {
        if (storeOverride)
            return teliq::handle<IDataWarehouse>(storeOverride);
        return teliq::handle<IDataWarehouse>(std::shared_ptr<IDataWarehouse>(mRoom.store));
    }
    teliq::handle<IContactService> getContactService() override
    {
        return teliq::handle<IContactService>(std::shared_ptr<IContactService>(people));
    }
    teliq::handle<ITeamService> getTeamService() override
    {
        return teliq::handle<ITeamService>(std::shared_ptr<ITeamService>(teams));
    }
    teliq::handle<IConversationService> getConversationService() override
    {
        return teliq::handle<IConversationService>(std::shared_ptr<IConversationService>(rooms));
    }
    std::string getValue(const std::string& key, std::function<void(const std::string&, int)>) override
    {
        std::lock_guard lock(mMutex);
        const auto found = mSettings.find(key);
        return found == mSettings.end() ? std::string() : found->second;
    }
    void setValue(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mMutex);
        mSettings[key] = value;
    }

    std::shared_ptr<People> people = std::make_shared<People>();
    std::shared_ptr<Teams> teams = std::make_shared<Teams>();
    std::shared_ptr<Rooms> rooms = std::make_shared<Rooms>();
    // Another store for the models made from now on.
    std::shared_ptr<IDataWarehouse> storeOverride;

private:
    roomtest::RoomStore& mRoom;
    std::mutex mMutex;
    std::map<std::string, std::string> mSettings;
};

struct ModelTest : ::testing::Test {
    roomtest::RoomStore room;
    std::shared_ptr<ModelCore> core = std::make_shared<ModelCore>(room);
    std::shared_ptr<model::ConversationModel> model = newModel();

    std::shared_ptr<model::ConversationModel> newModel()
    {
        return std::make_shared<model::ConversationModel>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    }

    // A room in the model with a decrypted title.
    RoomPtr addRoom(int n, const std::string& title = std::string(), bool oneToOne = false)
    {
        auto conversation = model->createConversation(20, 2);
        conversation->setConversationId(id(n, 1));
        conversation->setTitle(title.empty() ? "Room " + std::to_string(n) : title);
        conversation->isTitleDecrypted = true;
        conversation->isOneOnOne = oneToOne;
        model->addConversationToMemory(conversation);
        return conversation;
    }
    // Waits for every write queued so far.
    size_t count(const std::string& table, const std::string& where = "1") { return room.count(table, where); }
};

inline MessagePtr message(
    int n, int64_t time, model::MessageType type = model::NormalMessage, const std::string& text = "hello")
{
    return roomtest::message(id(n, 2), time, text, type);
}

inline std::shared_ptr<model::Participant> participant(
    const std::shared_ptr<model::Contact>& contact, bool moderator = false, bool reader = false)
{
    return std::make_shared<model::Participant>(contact, moderator, reader);
}

inline std::vector<teliq::guid> idsOf(const std::vector<MessagePtr>& messages)
{
    std::vector<teliq::guid> ids;
    for (const auto& m : messages)
        ids.push_back(m->messageId);
    return ids;
}

} // namespace modeltest
