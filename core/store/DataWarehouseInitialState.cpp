// The start-up load: the stored rooms with their newest and floats-to-top
// messages, participants and teams, and the retention policies, read in one
// pass on the database thread and handed to the conversation model; then a
// deferred task hands the paired devices, mentions and flags to their
// services.
#include "core/store/DataWarehouse.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/IConversationService.h"
#include "core/model/ITeamService.h"
#include "core/model/Mention.h"
#include "core/model/MessageFlag.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/runtime/Handle.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/DataWarehouseRows_p.h"

#include <algorithm>
#include <unordered_map>

namespace {
constexpr int64_t kDayMs = 86400000;
constexpr uint64_t kMentionsAtStartUp = 50;
constexpr uint64_t kFlagsAtStartUp = 200;

int64_t floatsToTopTime(const std::shared_ptr<model::Conversation>& room)
{
    auto message = room->getFloatsToTopMessage();
    return message ? message->publishedTime : 0;
}

// The mentions and flags read at start-up each point at a stored message: a
// row whose room or message is gone is logged and skipped, otherwise the
// message joins its room and the row is handed on.
template <typename Lookup, typename Service, typename GetMessage, typename OnMessage>
void forEachStartUpMessage(const DataWarehouseRows::Reader& rows, int roomColumn, int messageColumn,
    const Lookup& conversationsLookup, const std::string& kind, Service& conversationService, GetMessage getMessage,
    OnMessage onMessage)
{
    for (size_t row = 0; row < rows.size(); ++row) {
        const teliq::guid roomId = rows.id(row, roomColumn);
        const teliq::guid messageId = rows.id(row, messageColumn);
        auto found = conversationsLookup.find(roomId);
        if (found == conversationsLookup.end()) {
            TELIQ_LOG(Warn,
                "Found a " + kind
                    + " in the DB that seems to be missing the corresponding Conversation. ConversationID: "
                    + roomId.toTeliqString() + ", messageID: " + messageId.toTeliqString());
            continue;
        }
        auto message = getMessage(roomId, messageId);
        if (!message) {
            TELIQ_LOG(Warn,
                "Found a " + kind + " in the DB that seems to be missing the corresponding message. ConversationID: "
                    + roomId.toTeliqString() + ", messageID: " + messageId.toTeliqString());
            continue;
        }
        conversationService.addMessagesToConversation(found->second, {message}, false, {}, {});
        onMessage(row, roomId, messageId, message);
    }
}
} // namespace

void DataWarehouse::getConversationsAsync(unsigned long count, InitialStateCallback callback)
{
    if (mStopping)
        return;
    auto db = mUserDB.load();
    if (!db) {
        // Nothing can be read without the user's database: a failed load.
        callback(1, {}, {}, {});
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "getConversationsAsync",
        [weakSelf, count, callback = std::move(callback)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            try {
                self->_getInitialState(count, callback);
            } catch (const std::exception& e) {
                TELIQ_LOG(Error, std::string("Exception during deserialising the initial state from DB: ") + e.what());
                callback(1, {}, {}, {});
            }
        },
        URGENT, GENERAL_TASK);
}

std::vector<std::shared_ptr<model::DataRetentionPolicy>> DataWarehouse::getDataRetentionPoliciesSync()
{
    std::vector<std::shared_ptr<model::DataRetentionPolicy>> policies;
    auto results = mUserDB->_fetchFromDatabase(names.DataRetentionPolicy, {}, 0, "", false);
    DataWarehouseRows::Reader rows(results);
    const int url = rows.column(names.DATA_RETENTION_URL);
    const int period = rows.column(names.DATA_RETENTION_PERIOD);
    const int cached = rows.column(names.DATA_RETENTION_PERIOD_CACHED_TIMESTAMP);
    const int unit = rows.column(names.DATA_RETENTION_PERIOD_DISPLAY_UNIT);
    const int days = rows.column(names.DATA_RETENTION_PERIOD_DISPLAY_DAYS);
    const int months = rows.column(names.DATA_RETENTION_PERIOD_DISPLAY_MONTHS);
    const int years = rows.column(names.DATA_RETENTION_PERIOD_DISPLAY_YEARS);
    policies.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        auto policy = std::make_shared<model::DataRetentionPolicy>(
            rows.takeText(row, url), static_cast<int32_t>(rows.integer(row, period)), rows.integer(row, cached));
        policy->displayUnit = static_cast<int32_t>(rows.integer(row, unit));
        policy->displayDays = static_cast<int32_t>(rows.integer(row, days));
        policy->displayMonths = static_cast<int32_t>(rows.integer(row, months));
        policy->displayYears = static_cast<int32_t>(rows.integer(row, years));
        policies.push_back(std::move(policy));
    }
    return policies;
}

void DataWarehouse::_getInitialState(unsigned long count, const InitialStateCallback& callback)
{
    if (mStopping)
        return;
    auto db = mUserDB.load();
    if (!db) {
        callback(1, {}, {}, {});
        return;
    }
    getActorsSync(true);
    getActorsSync(false);

    auto policies = getDataRetentionPoliciesSync();

    auto results = db->_fetchFromDatabase(names.Conversation, {}, count, "", false);
    if (results.failed)
        throw std::runtime_error("the stored rooms could not be read");
    DataWarehouseRows::Reader rows(results);
    const RoomColumns columns(names, rows);
    std::vector<std::shared_ptr<model::Conversation>> conversations;
    ConversationLookup conversationsLookup;
    std::vector<std::shared_ptr<model::Conversation>> repairedRooms;
    conversations.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        bool repaired = false;
        std::shared_ptr<model::Conversation> room;
        try {
            room = assembleConversation(rows, row, columns, repaired);
        } catch (const teliq::expired_reference_exception&) {
            throw; // a service is gone: the whole load fails
        } catch (const std::exception& e) {
            // One unreadable row costs that room only, not the whole list.
            TELIQ_LOG(Warn,
                "Skipping a stored conversation that cannot be read: " + rows.text(row, columns.id) + ", " + e.what());
            continue;
        }
        if (repaired)
            repairedRooms.push_back(room);
        conversationsLookup[room->getConversationId()] = room;
        conversations.push_back(std::move(room));
    }

    removeDataPastRetentionDateSync(conversations, policies);

    const int32_t selfPeriod = mConversationService.get_shared()->getSelfDataRetentionPeriod();
    if (selfPeriod != -1) {
        const int64_t days = std::max<int64_t>(selfPeriod, 0);
        removeCallHistoryForRetentionPeriod({}, static_cast<int64_t>(TimeUtils::getNowUTC()) - days * kDayMs);
    }

    std::stable_sort(conversations.begin(), conversations.end(),
        [](const auto& a, const auto& b) { return floatsToTopTime(a) > floatsToTopTime(b); });

    if (!repairedRooms.empty()) {
        TELIQ_LOG(Warn, "Fixed Counversations with Invalid Intervals: " + std::to_string(repairedRooms.size()));
        storeConversationsAsync(repairedRooms);
    }

    getParticipantsSync(conversationsLookup);
    getTeamsSync(conversationsLookup);

    auto self = shared_from_this();
    std::weak_ptr<DataWarehouse> weakSelf = self;
    db->createResultTask(
        [weakSelf, callback, conversations = std::move(conversations),
            conversationsLookup = std::move(conversationsLookup), policies = std::move(policies)]() mutable {
            callback(0, std::move(conversations), conversationsLookup, policies);
            auto store = weakSelf.lock();
            if (!store)
                return;
            auto db = store->mUserDB.load();
            if (!db)
                return;
            db->createDatabaseTask(
                "_getInitialState",
                [weakSelf, lookup = std::move(conversationsLookup)] {
                    auto store = weakSelf.lock();
                    if (!store)
                        return;
                    store->getAuxiliaryDevicesSync();
                    store->getMentionsSync(lookup);
                    store->getFlagsSync(lookup);
                },
                URGENT, GENERAL_TASK);
        });
}

void DataWarehouse::getParticipantsSync(const ConversationLookup& conversationsLookup)
{
    const std::vector<std::string> columns{
        names.CONVERSATION_ID, names.ACTOR_UUID, names.IS_MODERATOR, names.IS_READER, names.LASTACK_ACTIVITY_TIME};
    auto results = mUserDB->_fetchFromDatabase(names.Participant, columns, std::string(), 0, "", false);
    DataWarehouseRows::Reader rows(results);
    if (rows.empty())
        return;
    const int roomColumn = rows.column(names.CONVERSATION_ID);
    const int actorColumn = rows.column(names.ACTOR_UUID);
    const int moderatorColumn = rows.column(names.IS_MODERATOR);
    const int readerColumn = rows.column(names.IS_READER);
    const int ackColumn = rows.column(names.LASTACK_ACTIVITY_TIME);

    // A person is in many rooms: each id is looked up once per load (the
    // service hands out one contact per id). The null id still gets a fresh
    // placeholder per row.
    std::unordered_map<teliq::guid, std::shared_ptr<model::Contact>> contacts;
    // Collected per room and set once, in row order.
    std::unordered_map<model::Conversation*, std::vector<std::shared_ptr<model::Participant>>> byRoom;
    // Rows of one room usually follow each other.
    std::string lastRoomText;
    const ConversationLookup::value_type* lastRoom = nullptr;
    bool lastRoomValid = false;
    for (size_t row = 0; row < rows.size(); ++row) {
        const teliq::guid participantId = rows.id(row, actorColumn);
        TELIQ_ASSERT(!participantId.isNull());
        std::shared_ptr<model::Contact> contact;
        if (participantId.isNull()) {
            contact = findOrCreateContact(participantId);
        } else {
            auto& cached = contacts[participantId];
            if (!cached)
                cached = findOrCreateContact(participantId);
            contact = cached;
        }
        auto participant = std::make_shared<model::Participant>(
            contact, rows.flag(row, moderatorColumn), rows.flag(row, readerColumn));
        participant->lastAckActivityTime = rows.integer(row, ackColumn);

        const std::string& roomText = rows.text(row, roomColumn);
        if (!lastRoomValid || roomText != lastRoomText) {
            auto found = conversationsLookup.find(teliq::guid(roomText));
            lastRoom = found == conversationsLookup.end() ? nullptr : &*found;
            lastRoomText = roomText;
            lastRoomValid = true;
        }
        if (!lastRoom) {
            TELIQ_LOG(Warn, "Found participants for conversation " + roomText + " without a matching conversation.");
            continue;
        }
        byRoom[lastRoom->second.get()].push_back(std::move(participant));
        if (contact)
            contact->addConversation(lastRoom->second);
    }
    for (auto& [room, participants] : byRoom)
        room->setParticipants(std::move(participants));
}

void DataWarehouse::getTeamsSync(const ConversationLookup& conversationsLookup)
{
    auto results = mUserDB->_fetchFromDatabase(names.Team, {}, 0, "", false);
    DataWarehouseRows::Reader rows(results);
    if (rows.empty())
        return;
    auto teamService = mTeamService.get_shared();
    const int idColumn = rows.column(names.TEAM_ID);
    const int generalColumn = rows.column(names.TEAM_GENERAL_CONVERSATION_ID);
    const int titleColumn = rows.column(names.TEAM_TITLE);
    const int summaryColumn = rows.column(names.TEAM_SUMMARY);
    const int keyColumn = rows.column(names.TITLE_ENCRYPTION_KEY_URL);
    const int decryptedColumn = rows.column(names.IS_TITLE_DECRYPTED);
    const int colorColumn = rows.column(names.TEAM_COLOR);
    const int kmsColumn = rows.column(names.KMS_RESOURCE_URL);
    const int archivedColumn = rows.column(names.IS_ARCHIVED);
    const int moderatorColumn = rows.column(names.IS_SELF_MODERATOR);

    std::vector<std::shared_ptr<model::Team>> teams;
    teams.reserve(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        auto team = std::make_shared<model::Team>(rows.id(row, idColumn), rows.id(row, generalColumn),
            rows.takeText(row, titleColumn), rows.takeText(row, summaryColumn), rows.takeText(row, keyColumn),
            rows.flag(row, decryptedColumn), rows.takeText(row, colorColumn), rows.takeText(row, kmsColumn),
            rows.flag(row, archivedColumn), rows.flag(row, moderatorColumn));

        auto roomResults = mUserDB->_fetchFromDatabase(names.TeamConversations,
            {{names.TEAM_ID, team->getId().toTeliqString(), DatabaseWrapper::Equal}}, 0, "", false);
        DataWarehouseRows::Reader roomRows(roomResults);
        const int roomId = roomRows.column(names.CONVERSATION_ID);
        const int joined = roomRows.column(names.IS_JOINED);
        const int archived = roomRows.column(names.IS_ARCHIVED);
        const int title = roomRows.column(names.TITLE);
        const int titleKey = roomRows.column(names.TITLE_ENCRYPTION_KEY_URL);
        const int titleDecrypted = roomRows.column(names.IS_TITLE_DECRYPTED);
        std::vector<std::shared_ptr<model::Conversation>> rooms;
        rooms.reserve(roomRows.size());
        for (size_t r = 0; r < roomRows.size(); ++r) {
            const teliq::guid id = roomRows.id(r, roomId);
            const bool isJoined = roomRows.flag(r, joined);
            const bool isArchived = roomRows.flag(r, archived);
            std::shared_ptr<model::Conversation> room;
            auto found = conversationsLookup.find(id);
            if (found != conversationsLookup.end()) {
                room = found->second;
                room->setTeam(team);
            } else {
                room = mConversationService.get_shared()->createBaseConversation(id, roomRows.text(r, title));
                if (!room)
                    continue;
                room->setTeam(team);
                room->setTitleEncryptionKeyUrl(roomRows.takeText(r, titleKey));
                room->isTitleDecrypted = roomRows.flag(r, titleDecrypted);
            }
            room->isJoined = isJoined;
            room->isArchived = isArchived;
            if (isArchived)
                room->isRead = true;
            rooms.push_back(std::move(room));
        }
        team->setRooms(rooms);
        teamService->addRoomsToTeam(team, rooms, false);
        teams.push_back(std::move(team));
    }
    teamService->addTeamsToMemory(teams);
}

void DataWarehouse::getMentionsSync(const ConversationLookup& conversationsLookup)
{
    auto results = mUserDB->_fetchFromDatabase(names.Mention, {}, kMentionsAtStartUp, names.MentionTime, true);
    DataWarehouseRows::Reader rows(results);
    const int roomColumn = rows.column(names.CONVERSATION_ID);
    const int messageColumn = rows.column(names.MESSAGE_ID);
    auto conversationService = mConversationService.get_shared();
    std::vector<std::shared_ptr<model::Mention>> mentions;
    mentions.reserve(kMentionsAtStartUp);
    forEachStartUpMessage(
        rows, roomColumn, messageColumn, conversationsLookup, "mention", *conversationService,
        [this](const teliq::guid& roomId, const teliq::guid& messageId) { return getMessageSync(roomId, messageId); },
        [&](size_t, const teliq::guid& roomId, const teliq::guid& messageId, const std::shared_ptr<model::Message>&) {
            mentions.push_back(std::make_shared<model::Mention>(messageId, roomId));
        });
    conversationService->addMentions(mentions, false);
}

void DataWarehouse::getFlagsSync(const ConversationLookup& conversationsLookup)
{
    auto results = mUserDB->_fetchFromDatabase(names.Flag, {}, kFlagsAtStartUp, names.FlagTime, true);
    DataWarehouseRows::Reader rows(results);
    const int flagColumn = rows.column(names.FlagId);
    const int roomColumn = rows.column(names.CONVERSATION_ID);
    const int messageColumn = rows.column(names.MESSAGE_ID);
    const int timeColumn = rows.column(names.FlagTime);
    auto conversationService = mConversationService.get_shared();
    std::vector<std::shared_ptr<model::MessageFlag>> flags;
    flags.reserve(kFlagsAtStartUp);
    forEachStartUpMessage(
        rows, roomColumn, messageColumn, conversationsLookup, "flag", *conversationService,
        [this](const teliq::guid& roomId, const teliq::guid& messageId) { return getMessageSync(roomId, messageId); },
        [&](size_t row, const teliq::guid& roomId, const teliq::guid&, const std::shared_ptr<model::Message>& message) {
            flags.push_back(std::make_shared<model::MessageFlag>(
                rows.id(row, flagColumn), message->messageId, roomId, rows.integer(row, timeColumn), false, false));
        });
    conversationService->addMessageFlags(flags, false);
}
