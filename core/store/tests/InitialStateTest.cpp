// The start-up load on a real keyed database file: room assembly from stored
// rows, ordering and limits, participants and teams, retention, the deferred
// hand-over of mentions and flags, unreadable rows and failures.
#include "EntityTestSupport.h"

#include "core/model/CallHistoryRecord.h"
#include "core/model/DataRetentionPolicy.h"
#include "core/model/Participant.h"

#include "core/runtime/TimeUtils.h"

#include <limits>
#include <set>

using namespace entitytest;

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
using Row = DatabaseWrapper::Row;
using Rooms = std::vector<std::shared_ptr<model::Conversation>>;

std::string id(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-000000000000", n);
    return text;
}

struct Loaded {
    int status = -1;
    Rooms rooms;
    std::map<teliq::guid, std::shared_ptr<model::Conversation>> lookup;
    std::vector<std::shared_ptr<model::DataRetentionPolicy>> policies;
};

Loaded load(EntitySession& session, unsigned long count = 0)
{
    auto& service = *session.core->conversations;
    const size_t flagCalls = service.flagCalls();
    auto promise = std::make_shared<std::promise<Loaded>>();
    auto future = promise->get_future();
    session.store->getConversationsAsync(
        count, [promise](int status, Rooms&& rooms, const auto& lookup, const auto& policies) {
            promise->set_value(Loaded{status, std::move(rooms), lookup, policies});
        });
    auto loaded = waitFor(future);
    // A load that succeeded queues a deferred task, which ends with the flags.
    if (loaded.status == 0) {
        EXPECT_TRUE(service.waitForFlagCalls(flagCalls));
    }
    return loaded;
}

void insert(EntitySession& session, const std::string& table, std::vector<Row> rows)
{
    session.onUserDb([&] { session.store->mUserDB->_insertIntoDatabase(table, rows, false, true); });
}

Row room(const std::string& roomId, const std::string& metadata = "null", const std::string& floatsToTop = "")
{
    return {{"CONVERSATION_ID", roomId}, {"TITLE", "Room " + roomId.substr(0, 8)}, {"METADATA", metadata},
        {"FLOATS_TO_TOP_MESSAGE_ID", floatsToTop}, {"IS_READ", 0}};
}

std::shared_ptr<model::Message> message(const std::string& messageId, int64_t time)
{
    return std::make_shared<model::Message>(model::NormalMessage, teliq::guid(messageId), "text", model::RichText,
        nullptr, nullptr, "", time, true, false, false, false, std::vector<model::SharedContent>{}, "");
}

void storeMessages(
    EntitySession& session, const std::string& roomId, std::vector<std::shared_ptr<model::Message>> messages)
{
    session.store->storeMessagesAsync({{teliq::guid(roomId), std::move(messages)}});
    session.drain();
}

std::shared_ptr<model::Conversation> byId(const Loaded& loaded, const std::string& roomId)
{
    auto found = loaded.lookup.find(teliq::guid(roomId));
    return found == loaded.lookup.end() ? nullptr : found->second;
}

std::vector<std::pair<int64_t, int64_t>> times(const std::vector<model::Interval>& intervals)
{
    std::vector<std::pair<int64_t, int64_t>> result;
    for (const auto& i : intervals)
        result.emplace_back(i.start, i.end);
    return result;
}
} // namespace

TEST(InitialState, AnEmptyDatabaseLoadsNothingAndStillRunsTheDeferredTask)
{
    EntitySession session;
    const auto loaded = load(session);
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(loaded.rooms.empty());
    EXPECT_TRUE(loaded.lookup.empty());
    EXPECT_TRUE(loaded.policies.empty());
    auto& service = *session.core->conversations;
    std::lock_guard lock(service.mutex);
    ASSERT_EQ(service.mentions.size(), 1u);
    EXPECT_TRUE(service.mentions[0].empty());
    ASSERT_EQ(service.flags.size(), 1u);
    EXPECT_TRUE(service.flags[0].empty());
    EXPECT_TRUE(session.core->devices->calls.empty());
}

TEST(InitialState, RoomsComeNewestFloatsToTopFirstAndTheLimitKeepsTheFirstRowsOfTheScan)
{
    EntitySession session;
    // Rooms 1..5 in table order; floats-to-top times 10, 20, none, 5, 15.
    const std::vector<int64_t> floatTimes{10, 20, 0, 5, 15};
    for (int n = 1; n <= 5; ++n) {
        const int64_t time = floatTimes[n - 1];
        insert(session, "Conversation", {room(id(n), "null", time ? id(100 + n) : "")});
        if (time)
            storeMessages(session, id(n), {message(id(100 + n), time)});
    }
    insert(session, "DataRetentionPolicy",
        {{{"DATA_RETENTION_URL", std::string("https://retention/1")}, {"DATA_RETENTION_PERIOD", 30},
            {"DATA_RETENTION_PERIOD_CACHED_TIMESTAMP", 1234}, {"DATA_RETENTION_PERIOD_DISPLAY_UNIT", 2},
            {"DATA_RETENTION_PERIOD_DISPLAY_DAYS", 3}, {"DATA_RETENTION_PERIOD_DISPLAY_MONTHS", 4},
            {"DATA_RETENTION_PERIOD_DISPLAY_YEARS", 5}}});

    struct Case {
        unsigned long count;
        std::vector<std::string> order;
    };
    for (const Case& c : std::vector<Case>{{0, {id(2), id(5), id(1), id(4), id(3)}}, {3, {id(2), id(1), id(3)}}}) {
        SCOPED_TRACE(c.count);
        const auto loaded = load(session, c.count);
        EXPECT_EQ(loaded.status, 0);
        std::vector<std::string> order;
        for (const auto& r : loaded.rooms)
            order.push_back(r->getConversationId().toTeliqString());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(loaded.lookup.size(), c.order.size());
        ASSERT_EQ(loaded.policies.size(), 1u);
        const auto& p = *loaded.policies[0];
        EXPECT_EQ(p.dataRetentionPolicyURL, "https://retention/1");
        EXPECT_EQ(p.retentionPeriodDays, 30);
        EXPECT_EQ(p.retentionPeriodCachedTime, 1234);
        EXPECT_EQ(std::vector<int32_t>({p.displayUnit, p.displayDays, p.displayMonths, p.displayYears}),
            std::vector<int32_t>({2, 3, 4, 5}));
    }
}

TEST(InitialState, StoredColumnsBecomeTheRoom)
{
    EntitySession session;
    const std::string org1 = id(201), org2 = id(202);
    const std::string policies = "{\"organizationPolicies\":[{\"orgId\":\"" + org1
        + "\",\"orgName\":\"Org one\",\"retentionUrl\":\"https://r\",\"role\":1,\"deleteAccess\":0,\"readAccess\":1}]}";
    struct Case {
        std::string name;
        std::string policies;
        std::string legacyIds;
        std::string legacyNames;
        std::vector<model::CustodianOrg> expected;
    };
    const std::vector<Case> cases{
        {"policies", policies, org2, "Legacy", {{teliq::guid(org1), "Org one", "https://r", 1, 0, 1}}},
        {"legacy", "", org1 + ";" + org2 + ";bad", "First;;Third", {{teliq::guid(org1), "First", "", 0, 0, 0}}},
        {"broken", "{", org2, "Second", {{teliq::guid(org2), "Second", "", 0, 0, 0}}},
    };
    RegisteredLog log;
    for (size_t i = 0; i < cases.size(); ++i) {
        Row row = room(id(i + 1));
        row.push_back({"ORGANIZATION_POLICIES", cases[i].policies});
        row.push_back({"CUSTODIAN_ORG_ID", cases[i].legacyIds});
        row.push_back({"CUSTODIAN_ORG_NAME", cases[i].legacyNames});
        insert(session, "Conversation", {row});
        storeMessages(session, id(i + 1), {message(id(300 + i), 1000)});
    }
    insert(session, "Conversation",
        {{{"CONVERSATION_ID", id(9)}, {"TITLE", std::string("Full")}, {"METADATA", std::string("{}")}, {"IS_READ", 1},
            {"MUTED", 1}, {"ONE_ON_ONE", 1}, {"VANTOR_URL", std::string("vantor")},
            {"TITLE_ENCRYPTION_KEY_URL", std::string("kms://title")}, {"IS_TITLE_DECRYPTED", 1},
            {"DEFAULT_ENCRYPTION_KEY_URL", std::string("kms://default")}, {"FAVORITE", 1}, {"LOCKED", 1},
            {"LAST_READABLE_DATE", 11}, {"LAST_SEEN_DATE", 12}, {"LAST_IMPORTANT_DATE", 13},
            {"LAST_IMPORTANT_TTL_DATE", 14}, {"KMS_RESOURCE_URL", std::string("kms://resource")}, {"SHELL", 1},
            {"SHOW_MENTIONS_NOTIFICATIONS", 2}, {"SHOW_MESSAGE_NOTIFICATIONS", 3}, {"IS_EXTERNALLY_OWNED", 1},
            {"DATA_RETENTION_URL", std::string("https://retention")}, {"ACL_URL", std::string("https://acl")},
            {"IS_TEAM_GUEST", 1}, {"TEAM_ID", id(77)}}});

    const auto loaded = load(session);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto r = byId(loaded, id(i + 1));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->getCustodianOrgs(), cases[i].expected);
    }
    EXPECT_EQ(log.log->count("error parsing organizationPolicies to json: [{] - "), 1u);

    auto full = byId(loaded, id(9));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getTitle(), "Full");
    EXPECT_TRUE(full->isRead && full->isMuted && full->isOneOnOne && full->isTitleDecrypted && full->isFavorite
        && full->isLocked && full->isShell && full->isExternallyOwned && full->isTeamGuest);
    EXPECT_EQ(full->getVantorUrl(), "vantor");
    EXPECT_EQ(full->getTitleEncryptionKeyUrl(), "kms://title");
    EXPECT_EQ(full->getDefaultEncryptionKeyUrl(), "kms://default");
    EXPECT_EQ(full->getKmsResourceUrl(), "kms://resource");
    EXPECT_EQ(full->getDataRetentionUrl(), "https://retention");
    EXPECT_EQ(full->getAclUrl(), "https://acl");
    EXPECT_EQ(std::vector<int64_t>({full->lastReadableDate, full->lastSeenDate, full->lastImportantDate,
                  full->lastImportantTtlDate, full->mentionNotificationSetting, full->messageNotificationSetting}),
        std::vector<int64_t>({11, 12, 13, 14, 2, 3}));
    EXPECT_FALSE(full->getTeam()); // the team comes from the team tables
    EXPECT_TRUE(full->getMessages().empty());
    EXPECT_EQ(log.log->count("Deserialised a conversation without any messages altogether: " + id(9)), 1u);
    EXPECT_EQ(loaded.rooms.back(), full); // no floats-to-top message: last
}

TEST(InitialState, IntervalsMissingClocksAndTheInMemoryMessages)
{
    EntitySession session;
    RegisteredLog log;
    const std::string bogusAndOpen = "{\"intervals\":[{\"lowerTime\":0,\"upperTime\":0},{\"lowerTime\":5,\"upperTime\":"
        + std::to_string(kMax) + "}],\"missingClocks\":[{\"clockName\":\"a\",\"lower\":10,\"count\":5}]}";
    const std::string closed = "{\"intervals\":[{\"lowerTime\":50,\"upperTime\":200}]}";
    // 1: repaired, newest at 100 inside an open interval. 2: newest at 100 inside a closed one, floats-to-top at 50.
    // 3: the same message floats to top and is the newest. 4: "null" metadata, newest outside every interval.
    insert(session, "Conversation",
        {room(id(1), bogusAndOpen), room(id(2), closed, id(21)), room(id(3), "{}", id(31)), room(id(4), "null")});
    storeMessages(session, id(1), {message(id(11), 100)});
    storeMessages(session, id(2), {message(id(21), 50), message(id(22), 100)});
    storeMessages(session, id(3), {message(id(31), 70)});
    storeMessages(session, id(4), {message(id(41), 100)});

    const auto loaded = load(session);
    ASSERT_EQ(loaded.rooms.size(), 4u);

    auto r1 = byId(loaded, id(1));
    EXPECT_EQ(times(r1->getContinuousIntervals()), (std::vector<std::pair<int64_t, int64_t>>{{5, kMax}}));
    EXPECT_EQ(r1->getMissingClocks(), (std::vector<VectorClock::ClockRange>{{"a", 10, 15}}));
    EXPECT_EQ(times(r1->getInMemoryIntervals()), (std::vector<std::pair<int64_t, int64_t>>{{100, kMax}}));
    EXPECT_FALSE(r1->getFloatsToTopMessage());

    auto r2 = byId(loaded, id(2));
    ASSERT_EQ(r2->getMessages().size(), 2u);
    EXPECT_EQ(r2->getMessages()[0]->messageId, teliq::guid(id(21)));
    EXPECT_EQ(r2->getMessages()[1]->messageId, teliq::guid(id(22)));
    EXPECT_EQ(times(r2->getInMemoryIntervals()), (std::vector<std::pair<int64_t, int64_t>>{{50, 50}, {100, 100}}));
    EXPECT_EQ(r2->getFloatsToTopMessage()->messageId, teliq::guid(id(21)));
    EXPECT_TRUE(r2->getMessage(teliq::guid(id(22))));

    auto r3 = byId(loaded, id(3));
    ASSERT_EQ(r3->getMessages().size(), 1u);
    EXPECT_EQ(r3->getFloatsToTopMessage(), r3->getMessages()[0]);

    auto r4 = byId(loaded, id(4));
    EXPECT_TRUE(r4->getContinuousIntervals().empty());
    EXPECT_TRUE(r4->getMissingClocks().empty());
    EXPECT_EQ(times(r4->getInMemoryIntervals()), (std::vector<std::pair<int64_t, int64_t>>{{100, 100}}));

    // Only the first room was repaired, and its repaired intervals were written back.
    EXPECT_EQ(log.log->count("Fixed Counversations with Invalid Intervals: 1"), 1u);
    const auto stored
        = session.raw()->value("SELECT METADATA FROM Conversation WHERE CONVERSATION_ID = '" + id(1) + "'");
    EXPECT_EQ(stored.find("\"lowerTime\":0"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"lowerTime\":5"), std::string::npos) << stored;
}

TEST(InitialState, MessagesOutOfOrderAreSwappedAndLogged)
{
    EntitySession session;
    RegisteredLog log;
    auto r = std::make_shared<model::Conversation>(teliq::guid(id(1)));
    auto later = message(id(2), 150);
    auto newest = message(id(3), 100);
    session.store->setConversationMessages(r, later, newest);
    ASSERT_EQ(r->getMessages().size(), 2u);
    EXPECT_EQ(r->getMessages()[0], newest);
    EXPECT_EQ(r->getMessages()[1], later);
    EXPECT_EQ(log.log->count("Message time stamps are out of order, conversation: " + id(1) + " msg1: " + id(2)), 1u);
}

TEST(InitialState, AnUnreadableRowIsSkippedAndTheOtherRoomsStillLoad)
{
    EntitySession session;
    RegisteredLog log;
    insert(session, "Conversation",
        {room(id(1)), room(id(2), "not json"), room(id(3), ""), room("bad id"), room("also bad")});
    const auto loaded = load(session);
    EXPECT_EQ(loaded.status, 0);
    std::set<std::string> ids;
    for (const auto& r : loaded.rooms)
        ids.insert(r->getConversationId().toTeliqString());
    // Unparsable ids read as the null id: both rows load, the lookup keeps one of them.
    EXPECT_EQ(ids, (std::set<std::string>{id(1), "00000000-0000-0000-0000-000000000000"}));
    EXPECT_EQ(loaded.rooms.size(), 3u);
    EXPECT_EQ(loaded.lookup.size(), 2u);
    EXPECT_EQ(log.log->count("Skipping a stored conversation that cannot be read: " + id(2)), 1u);
    EXPECT_EQ(log.log->count("Skipping a stored conversation that cannot be read: " + id(3)), 1u);
}

TEST(InitialState, ParticipantsAndTeamsAttachToTheLoadedRooms)
{
    EntitySession session;
    RegisteredLog log;
    auto& contacts = *session.core->contacts;
    auto ann = contacts.add(id(501), "Ann");
    contacts.add(id(502), "Bob");
    insert(session, "Conversation", {room(id(1)), room(id(2)), room(id(3))});
    auto member = [](const std::string& roomId, const std::string& actor, int moderator, int reader, int64_t ack) {
        return Row{{"CONVERSATION_ID", roomId}, {"ACTOR_UUID", actor}, {"IS_MODERATOR", moderator},
            {"IS_READER", reader}, {"LASTACK_ACTIVITY_TIME", ack}};
    };
    insert(session, "Participant",
        {member(id(1), id(502), 1, 0, 77), member(id(1), id(501), 0, 1, 0), member(id(2), id(501), 0, 0, 0),
            member("ROOM-gone", id(501), 0, 0, 0)});

    auto loaded = load(session); // no team rows yet: the team service is not called
    {
        std::lock_guard lock(session.core->teams->mutex);
        EXPECT_TRUE(session.core->teams->teamsAdded.empty());
        EXPECT_TRUE(session.core->teams->roomsAdded.empty());
    }
    auto r1 = byId(loaded, id(1));
    const auto participants = r1->getParticipants();
    ASSERT_EQ(participants.size(), 2u);
    EXPECT_EQ(participants[0]->contact->getId(), teliq::guid(id(502)));
    EXPECT_TRUE(participants[0]->isModerator);
    EXPECT_EQ(participants[0]->lastAckActivityTime, 77);
    EXPECT_EQ(participants[1]->contact, ann);
    EXPECT_TRUE(participants[1]->isReader);
    EXPECT_EQ(r1->getParticipant(teliq::guid(id(501))), participants[1]);
    std::set<model::Conversation*> annRooms;
    for (const auto& weak : ann->getConversations())
        annRooms.insert(weak.lock().get());
    EXPECT_EQ(annRooms, (std::set<model::Conversation*>{r1.get(), byId(loaded, id(2)).get()}));
    EXPECT_EQ(log.log->count("Found participants for conversation ROOM-gone without a matching conversation."), 1u);

    // Team A: rooms 1 (archived), 3 and one without a stored room; team B: no rooms.
    insert(session, "Team",
        {{{"TEAM_ID", id(601)}, {"TEAM_GENERAL_CONVERSATION_ID", id(1)}, {"TEAM_TITLE", std::string("A")},
             {"IS_SELF_MODERATOR", 1}},
            {{"TEAM_ID", id(602)}, {"TEAM_GENERAL_CONVERSATION_ID", id(611)}, {"TEAM_TITLE", std::string("B")},
                {"IS_SELF_MODERATOR", 0}}});
    auto teamRoom = [](const std::string& roomId, int archived, int joined, const std::string& title,
                        const std::string& key, int decrypted) {
        return Row{{"TEAM_ID", id(601)}, {"CONVERSATION_ID", roomId}, {"IS_ARCHIVED", archived}, {"IS_JOINED", joined},
            {"TITLE", title}, {"TITLE_ENCRYPTION_KEY_URL", key}, {"IS_TITLE_DECRYPTED", decrypted}};
    };
    insert(session, "TeamConversations",
        {teamRoom(id(1), 1, 1, "ignored", "", 0), teamRoom(id(3), 0, 1, "", "", 0),
            teamRoom(id(9), 0, 0, "Not stored", "kms://t9", 1)});
    loaded = load(session);
    r1 = byId(loaded, id(1));
    EXPECT_TRUE(r1->isRead && r1->isArchived && r1->isJoined);
    EXPECT_EQ(r1->getTitle(), "Room " + id(1).substr(0, 8));
    ASSERT_TRUE(r1->getTeam());
    EXPECT_EQ(r1->getTeam()->getTitle(), "A");
    EXPECT_TRUE(r1->getTeam()->isSelfModerator);
    EXPECT_FALSE(byId(loaded, id(3))->isRead);
    EXPECT_FALSE(byId(loaded, id(9)));
    EXPECT_EQ(loaded.rooms.size(), 3u);

    std::lock_guard lock(session.core->teams->mutex);
    const auto& teams = *session.core->teams;
    ASSERT_EQ(teams.roomsAdded.size(), 2u);
    ASSERT_EQ(teams.roomsAdded[0].second.size(), 3u);
    const auto created = teams.roomsAdded[0].second[2];
    EXPECT_EQ(created->getConversationId(), teliq::guid(id(9)));
    EXPECT_EQ(created->getTitle(), "Not stored");
    EXPECT_EQ(created->getTitleEncryptionKeyUrl(), "kms://t9");
    EXPECT_TRUE(created->isTitleDecrypted);
    EXPECT_EQ(created->getTeam(), teams.roomsAdded[0].first);
    EXPECT_TRUE(teams.roomsAdded[1].second.empty());
    EXPECT_EQ(teams.notifyFlags, std::vector<bool>({false, false}));
    ASSERT_EQ(teams.teamsAdded.size(), 1u);
    EXPECT_EQ(teams.teamsAdded[0].size(), 2u);
}

TEST(InitialState, CallHistoryRetentionFollowsTheUsersOwnPeriod)
{
    EntitySession session;
    session.core->conversations->retentionEnabled = true;
    const int64_t now = TimeUtils::getNowUTC();
    const int64_t day = 86400000;
    struct Case {
        int32_t periodDays;
        std::set<std::string> kept;
    };
    for (const Case& c : std::vector<Case>{
             {-1, {"old", "recent", "in-room"}}, {30, {"recent", "in-room"}}, {0, {"in-room"}}, {-5, {"in-room"}}}) {
        SCOPED_TRACE(c.periodDays);
        session.onUserDb([&] { session.store->mUserDB->deleteFromDatabase("CallHistory", "", false); });
        auto record = [](const std::string& room, const std::string& session, int64_t start) {
            return std::make_shared<model::CallHistoryRecord>(
                room, session, 1, model::ANSWERED, model::OUTGOING, 1, start, start + 1, 2, "", "", "", "", "");
        };
        session.store->storeCallHistoryRecordAsync({record("", "old", now - 31 * day), record("", "recent", now - day),
            record(id(1), "in-room", now - 40 * day)});
        session.drain(); // the load is queued at the front
        session.core->conversations->selfRetentionDays = c.periodDays;
        load(session);
        std::set<std::string> kept;
        for (const auto& row : session.raw()->rows("SELECT SESSION_ID FROM CallHistory"))
            kept.insert(row[0]);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(InitialState, TheNewestMentionsAndFlagsReachTheConversationService)
{
    EntitySession session;
    RegisteredLog log;
    insert(session, "Conversation", {room(id(1)), room(id(2))});
    std::vector<std::shared_ptr<model::Message>> messages;
    for (int n = 0; n < 260; ++n)
        messages.push_back(message(id(1000 + n), 1000 + n));
    storeMessages(session, id(1), messages);
    storeMessages(session, id(2), {message(id(5000), 10)});

    std::vector<Row> mentions;
    for (int n = 0; n < 60; ++n)
        mentions.push_back({{"CONVERSATION_ID", id(1)}, {"MESSAGE_ID", id(1000 + n)}, {"MentionTime", 1000 + n}});
    // Among the newest: one whose room is not loaded (limit 1 leaves room 2 out), one whose message is gone.
    mentions.push_back({{"CONVERSATION_ID", id(2)}, {"MESSAGE_ID", id(5000)}, {"MentionTime", 9000}});
    mentions.push_back({{"CONVERSATION_ID", id(1)}, {"MESSAGE_ID", id(9999)}, {"MentionTime", 9001}});
    insert(session, "Mention", mentions);
    std::vector<Row> flags;
    for (int n = 0; n < 250; ++n)
        flags.push_back({{"FlagId", id(20000 + n)}, {"CONVERSATION_ID", id(1)}, {"MESSAGE_ID", id(1000 + n)},
            {"FlagTime", 1000 + n}});
    insert(session, "Flag", flags);

    const auto loaded = load(session, 1);
    ASSERT_EQ(loaded.rooms.size(), 1u);
    auto& service = *session.core->conversations;
    std::lock_guard lock(service.mutex);
    ASSERT_EQ(service.mentions.size(), 1u);
    ASSERT_EQ(service.mentions[0].size(), 48u); // 50 newest rows, two skipped
    EXPECT_EQ(service.mentions[0].front()->messageId, teliq::guid(id(1059)));
    EXPECT_EQ(service.mentions[0].back()->messageId, teliq::guid(id(1012)));
    ASSERT_EQ(service.flags.size(), 1u);
    ASSERT_EQ(service.flags[0].size(), 200u);
    const auto& flag = *service.flags[0].front();
    EXPECT_EQ(flag.getFlagId(), teliq::guid(id(20249)));
    EXPECT_EQ(flag.messageId, teliq::guid(id(1249)));
    EXPECT_EQ(flag.conversationId, teliq::guid(id(1)));
    EXPECT_EQ(flag.dateCreated.load(), 1249);
    EXPECT_FALSE(flag.pendingAdd || flag.pendingRemove);
    EXPECT_EQ(service.addedMessages.size(), 248u);
    EXPECT_EQ(log.log->count("Found a mention in the DB that seems to be missing the corresponding Conversation. "
                             "ConversationID: "
                  + id(2) + ", messageID: " + id(5000)),
        1u);
    EXPECT_EQ(log.log->count("Found a mention in the DB that seems to be missing the corresponding message. "
                             "ConversationID: "
                  + id(1) + ", messageID: " + id(9999)),
        1u);
}

TEST(InitialState, AFailedLoadReportsFailureWithEmptyContainersAndAStoppedStoreNeverAnswers)
{
    EntitySession session;
    insert(session, "Conversation", {room(id(1))});
    insert(session, "Actor", {{{"ACTOR_UUID", id(501)}}});
    // The contact service is gone: the load cannot hand over the stored people.
    session.core->contacts.reset();
    {
        RegisteredLog log;
        auto promise = std::make_shared<std::promise<Loaded>>();
        auto future = promise->get_future();
        session.store->getConversationsAsync(
            0, [promise](int status, Rooms&& rooms, const auto& lookup, const auto& policies) {
                promise->set_value(Loaded{status, std::move(rooms), lookup, policies});
            });
        const auto loaded = waitFor(future);
        EXPECT_EQ(loaded.status, 1);
        EXPECT_TRUE(loaded.rooms.empty() && loaded.lookup.empty() && loaded.policies.empty());
        EXPECT_EQ(log.log->count("Exception during deserialising the initial state from DB: "), 1u);
    }

    std::atomic<bool> called{false};
    session.store->mStopping = true;
    session.store->getConversationsAsync(0, [&called](int, Rooms&&, const auto&, const auto&) { called = true; });
    session.store->mStopping = false;
    session.drain();
    EXPECT_FALSE(called);
}
