// Rooms and messages on a real keyed database file: the stored rows, the
// delete triggers, the search rows that follow their messages, tombstones
// and the paged reads.
#include "RoomStoreTestSupport.h"

#include "core/model/Participant.h"
#include "core/model/ScheduledEvent.h"
#include "core/model/Team.h"

#include <cpprest/json.h>

using namespace roomtest;

namespace {

const std::string kZeroId = "00000000-0000-0000-0000-000000000000";

TEST(RoomStore, RoomRowsCarryTheirJsonTextsAndEmptyDefaults)
{
    RoomStore s;
    auto full = std::make_shared<model::Conversation>(id(1));
    full->setTitle("Design");
    full->isFavorite = true;
    full->lastSeenDate = 1700000000123;
    full->mentionNotificationSetting = -1;
    full->setContinuousIntervals({model::Interval(10, 20, {"c", {{"a", 1}}}, {"c", {{"a", 2}}})});
    full->setMissingClocks({{"src", 7, 3}}); // upper below lower: the count wraps
    full->setCustodianOrgs({{id(5, 3), "Org", "https://retention.test", 1, 2, 3}});
    auto team = std::make_shared<model::Team>(id(9, 4), id(1), "Team", "", "", true, "red", "", false, false);
    full->setTeam(team);
    full->setFloatsToTopMessage(message(id(3, 2), 5, "top"));
    auto bare = std::make_shared<model::Conversation>(id(2));
    auto provisional = std::make_shared<model::Conversation>(id(3), true);
    s.store->storeConversationsAsync({full, bare, provisional});

    EXPECT_EQ(s.count("Conversation"), 2u);
    auto& db = s.db();
    const auto row = db.rows("SELECT TITLE, FAVORITE, LAST_SEEN_DATE, SHOW_MENTIONS_NOTIFICATIONS, METADATA, TEAM_ID, "
                             "FLOATS_TO_TOP_MESSAGE_ID, ORGANIZATION_POLICIES, CUSTODIAN_ORG_ID FROM Conversation "
                             "WHERE CONVERSATION_ID = '"
        + id(1).toTeliqString() + "'")[0];
    EXPECT_EQ(row[0], "Design");
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[2], "1700000000123");
    EXPECT_EQ(row[3], "-1");
    const auto metadata = web::json::value::parse(row[4]);
    EXPECT_EQ(metadata.at("intervals").at(0).at("lowerTime").as_number().to_int64(), 10);
    EXPECT_EQ(metadata.at("intervals").at(0).at("upperClock").at("counters").at(0).at("value").as_integer(), 2);
    EXPECT_EQ(metadata.at("missingClocks").at(0).at("count").as_number().to_uint64(), uint64_t(-4));
    EXPECT_EQ(row[5], id(9, 4).toTeliqString());
    EXPECT_EQ(row[6], id(3, 2).toTeliqString());
    const auto policies = web::json::value::parse(row[7]);
    EXPECT_EQ(policies.at("organizationPolicies").at(0).at("orgId").as_string(), id(5, 3).toTeliqString());
    EXPECT_EQ(policies.at("organizationPolicies").at(0).at("readAccess").as_integer(), 3);
    EXPECT_EQ(row[8], "");

    const auto empty = db.rows("SELECT METADATA, TEAM_ID, FLOATS_TO_TOP_MESSAGE_ID, ORGANIZATION_POLICIES FROM "
                               "Conversation WHERE CONVERSATION_ID = '"
        + id(2).toTeliqString() + "'")[0];
    EXPECT_EQ(empty, (std::vector<std::string>{"null", "", kZeroId, "{\"organizationPolicies\":[]}"}));
}

TEST(RoomStore, RemovingARoomTakesItsMessagesAndSearchRowsAndReStoringKeepsThem)
{
    RoomStore s;
    auto room = std::make_shared<model::Conversation>(id(1));
    auto other = std::make_shared<model::Conversation>(id(2));
    s.store->storeConversationsAsync({room, other});
    s.store->storeMessagesAsync(
        {{id(1), {message(id(1, 2), 100, "hello there", model::NormalMessage, true, {file(1, "plan.pdf")})}},
            {id(2), {message(id(2, 2), 200, "hello again")}}});
    s.store->storeMentionsAsync({}); // nothing
    EXPECT_EQ(s.count("MessageSearch"), 2u);

    s.store->storeConversationsAsync({room}); // a replacement runs no trigger
    EXPECT_EQ(s.count("Message"), 2u);
    EXPECT_EQ(s.count("MessageSearch"), 2u);

    s.store->removeConversationsAsync({id(1), id(40)});
    EXPECT_EQ(s.count("Conversation"), 1u);
    EXPECT_EQ(s.count("Message"), 1u);
    EXPECT_EQ(s.count("ContentMetaData"), 0u);
    EXPECT_EQ(s.value("SELECT MESSAGE_ID FROM MessageSearch"), id(2, 2).toTeliqString());
}

TEST(MessageStore, BatchWritesMessagesContentEventsAndSearchRowsKeyedByTheirMessage)
{
    RoomStore s;
    auto assertions = std::make_unique<AssertRecorder>();
    auto withFile = message(id(1, 2), 100, "<p>see <b>attached</b></p>", model::NormalMessage, true,
        {file(1, "plan.pdf", {{model::SharedContentAction::Edit, model::SharedContentAction::Whiteboard, "wb://1"}},
            {{"https://pages.test/0", "p0"}, {"https://pages.test/1", "p1"}})});
    auto event = std::make_shared<model::ScheduledEvent>(id(8, 5), "event-1", "Review", 1000, 2000, true,
        std::make_shared<model::Contact>(id(4, 9)), "Room 4", 3, false, true, "key");
    auto scheduled = message(id(2, 2), 110, "", model::EventScheduled);
    scheduled->object = event;
    auto updated = message(id(3, 2), 120, "", model::EventUpdated);
    updated->object = std::make_shared<model::ScheduledEvent>(
        id(8, 5), "event-1", "Later", 0, 0, false, nullptr, "", 0, false, true, "");
    auto pending = message(id(4, 2), 130, "draft words");
    pending->isPendingSend = true;
    auto failed = message(id(5, 2), 140, "never sent");
    failed->isSendFailed = true;
    auto noMore = message(id(6, 2), 0, "", model::NoMoreMessages);
    auto undecrypted = message(id(7, 2), 150, "ciphertext", model::NormalMessage, false);
    auto emptyNormal = message(id(8, 2), 160, "");
    auto brokenEvent = message(id(9, 2), 170, "", model::EventCancelled);
    s.store->storeMessagesAsync(
        {{id(1), {withFile, scheduled, updated, pending, failed, noMore, undecrypted, emptyNormal, brokenEvent}}});

    EXPECT_EQ(s.count("Message"), 6u); // pending, failed and no-more are not written
    EXPECT_EQ(s.value("SELECT MESSAGE_DATA FROM MessageSearch WHERE MESSAGE_ID = '" + id(1, 2).toTeliqString() + "'"),
        "see attached plan.pdf");
    // Sent and failed messages keep a search row of their own.
    EXPECT_EQ(s.count("MessageSearch"), 3u);
    // A written message's search row is its Message row's _id.
    EXPECT_EQ(s.value("SELECT COUNT(*) FROM MessageSearch JOIN Message ON Message._id = MessageSearch.rowid AND "
                      "Message.MESSAGE_ID = MessageSearch.MESSAGE_ID"),
        "1");
    EXPECT_EQ(s.value("SELECT HAS_CONTENT || '/' || OBJECT_ID FROM Message WHERE MESSAGE_ID = '"
                  + id(2, 2).toTeliqString() + "'"),
        "0/event-1");
    EXPECT_EQ(
        s.value("SELECT DISPLAY_NAME || '/' || ORGANIZER FROM ScheduledEvent"), "Review/" + id(4, 9).toTeliqString());
    EXPECT_EQ(s.count("ScheduledEvent"), 1u);
    EXPECT_EQ(s.value("SELECT CONTENT_TYPE || '/' || PageCount || '/' || ThumbnailWidth FROM ContentMetaData"),
        "FileShare/2/64");
    EXPECT_EQ(s.count("transcodedContentMetadata"), 2u);
    EXPECT_EQ(
        s.value("SELECT TYPE || '/' || MIME_TYPE FROM ContentAction"), "edit/application/x-norvane-teliq-whiteboard");
    EXPECT_EQ(assertions->expressions(), std::vector<std::string>{"scheduledEvent"});

    // Again, and with the undecrypted message now decrypted: one search row each.
    s.store->storeMessagesAsync({{id(1), {withFile, message(id(7, 2), 150, "plain now")}}});
    EXPECT_EQ(s.count("MessageSearch", "MESSAGE_ID = '" + id(1, 2).toTeliqString() + "'"), 1u);
    EXPECT_EQ(s.count("MessageSearch", "MESSAGE_ID = '" + id(7, 2).toTeliqString() + "'"), 1u);
    EXPECT_EQ(s.value("SELECT COUNT(*) FROM MessageSearch JOIN Message ON Message._id = MessageSearch.rowid AND "
                      "Message.MESSAGE_ID = MessageSearch.MESSAGE_ID"),
        "2");

    // The draft arrives for real: its earlier search row gives way to the keyed one.
    s.store->storeMessagesAsync({{id(1), {message(id(4, 2), 130, "draft words")}}});
    EXPECT_EQ(s.count("MessageSearch", "MESSAGE_ID = '" + id(4, 2).toTeliqString() + "'"), 1u);

    // Deleting messages deletes their search rows through the trigger.
    s.db().exec("DELETE FROM Message WHERE MESSAGE_ID IN ('" + id(1, 2).toTeliqString() + "','"
        + id(7, 2).toTeliqString() + "')");
    EXPECT_EQ(s.count("MessageSearch", "MESSAGE_ID = '" + id(1, 2).toTeliqString() + "'"), 0u);
    EXPECT_EQ(s.count("MessageSearch", "MESSAGE_ID = '" + id(7, 2).toTeliqString() + "'"), 0u);
    EXPECT_EQ(s.count("ContentMetaData"), 0u);
}

TEST(MessageStore, SearchRowsOfAnEarlierDatabaseAreLinkedToTheirMessagesOnce)
{
    RoomStore s;
    s.store->setHighWaterMark(HighWaterMark::Conversation, 1498213689000);
    s.store->storeMessagesAsync(
        {{id(1), {message(id(1, 2), 100, "alpha"), message(id(2, 2), 200, "beta"), message(id(3, 2), 300, "gamma")}}});
    // As an earlier database kept them: search rows under keys of their own,
    // and the trigger that found them by message id.
    auto& db = s.db();
    ASSERT_TRUE(db.exec("DROP TRIGGER Message_idMessageSearchrowid;"
                        "CREATE TRIGGER MessageMESSAGE_IDMessageSearchMESSAGE_ID BEFORE DELETE ON Message FOR EACH ROW "
                        "BEGIN DELETE FROM MessageSearch WHERE MESSAGE_ID = OLD.MESSAGE_ID; END;"
                        "INSERT INTO MessageSearch (rowid, MESSAGE_ID, CONVERSATION_ID, MESSAGE_PUBLISHED_TIME, "
                        "HAS_CONTENT, MESSAGE_DATA, SENDER_ID) SELECT rowid + 1000, MESSAGE_ID, CONVERSATION_ID, "
                        "MESSAGE_PUBLISHED_TIME, HAS_CONTENT, MESSAGE_DATA, SENDER_ID FROM MessageSearch;"
                        "DELETE FROM MessageSearch WHERE rowid < 1000;"))
        << db.lastError;

    EXPECT_EQ(s.restart(), std::make_pair(true, true));
    EXPECT_EQ(s.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
                      "'MessageMESSAGE_IDMessageSearchMESSAGE_ID'"),
        "0");
    EXPECT_EQ(s.value("SELECT COUNT(*) FROM MessageSearch JOIN Message ON Message._id = MessageSearch.rowid AND "
                      "Message.MESSAGE_ID = MessageSearch.MESSAGE_ID"),
        "3");
    s.db().exec("DELETE FROM Message WHERE MESSAGE_ID = '" + id(2, 2).toTeliqString() + "'");
    EXPECT_EQ(s.value("SELECT group_concat(MESSAGE_DATA) FROM MessageSearch"), "alpha,gamma");
}

TEST(MessageStore, TombstoneRewritesTheMessageOfTheNamedRoomOnly)
{
    RoomStore s;
    const auto author = id(1, 9);
    s.store->storeMessagesAsync(
        {{id(1), {message(id(1, 2), 100, "secret plan", model::NormalMessage, true, {file(1, "plan.pdf")}, author)}}});
    s.store->storeThumbnailImageAsync(
        id(1, 7), [] {
            auto image = std::make_shared<model::Image>();
            image->rawImageData = {1, 2, 3};
            return image;
        }(), id(1), id(1, 2));
    auto deleter = std::make_shared<model::Contact>(id(2, 9));

    s.store->removeMessageAsync(id(2), id(1, 2), deleter); // another room: nothing happens
    s.store->removeMessageAsync(id(1), id(3, 2), deleter); // not stored: nothing happens
    s.drain();
    EXPECT_EQ(s.value("SELECT MESSAGE_TYPE FROM Message"), "1");
    EXPECT_EQ(s.count("MessageSearch"), 1u);
    EXPECT_EQ(s.count("Content"), 1u);

    s.store->removeMessageAsync(id(1), id(1, 2), deleter);
    s.drain(); // the tombstone queues the thumbnail removal and the store
    EXPECT_EQ(s.db().rows("SELECT MESSAGE_TYPE, MESSAGE_DATA, IS_DECRYPTED, HAS_CONTENT, SENDER_ID, OBJECT_ID, "
                          "CONVERSATION_ID FROM Message")[0],
        (std::vector<std::string>{
            "15", "", "1", "0", id(2, 9).toTeliqString(), author.toTeliqString(), id(1).toTeliqString()}));
    EXPECT_EQ(s.count("MessageSearch"), 0u);
    EXPECT_EQ(s.count("Content"), 0u);
}

std::vector<int64_t> times(const std::vector<std::shared_ptr<model::Message>>& messages)
{
    std::vector<int64_t> result;
    for (const auto& message : messages)
        result.push_back(message->publishedTime);
    return result;
}

TEST(MessageReads, PagesAreNewestFirstAndForwardPagesFollowTheTimeClosely)
{
    RoomStore s;
    std::vector<std::shared_ptr<model::Message>> batch;
    for (int i = 1; i <= 10; ++i)
        batch.push_back(message(id(i, 2), i * 100, "m" + std::to_string(i)));
    s.store->storeMessagesAsync({{id(1), batch}, {id(2), {message(id(50, 2), 450, "other room")}}});
    s.drain(); // reads are urgent and would overtake the store
    auto room = std::make_shared<model::Conversation>(id(1));

    struct Case {
        uint64_t count;
        int64_t time;
        bool backwards;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases{
        {3, 0, true, {1000, 900, 800}},
        {3, 0, false, {1000, 900, 800}},
        {3, 500, true, {400, 300, 200}},
        {3, 500, false, {800, 700, 600}}, // the three right after 500
        {0, 700, false, {1000, 900, 800}},
        {2, 1000, false, {}},
        {0, 0, true, {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}},
    };
    for (const auto& c : cases) {
        Waiter<std::vector<int64_t>> page;
        s.store->getMessagesAsync(room, c.count, c.time, c.backwards,
            [promise = page.promise](const auto& messages) { promise->set_value(times(messages)); });
        EXPECT_EQ(page.get(), c.expected) << c.count << " " << c.time << " " << c.backwards;
    }

    Waiter<size_t> empty;
    s.store->getMessagesAsync(std::make_shared<model::Conversation>(id(3)), 5, 0, true,
        [promise = empty.promise](const auto& messages) { promise->set_value(messages.size()); });
    EXPECT_EQ(empty.get(), 0u);
}

TEST(MessageReads, RecordsComeBackWithSenderObjectFilesPagesAndActions)
{
    RoomStore s;
    auto room = s.core->conversationService->addRoom(id(1));
    auto withFiles = message(id(1, 2), 100, "files", model::NormalMessage, true,
        {file(1, "scan.png"),
            file(2, "board.pdf", {{model::SharedContentAction::Edit, model::SharedContentAction::AnnotatedImage, "a"}},
                {{"https://p/0", "s0"}})});
    withFiles->isFlagged = true;
    auto scheduled = message(id(2, 2), 200, "", model::EventScheduled);
    scheduled->object = std::make_shared<model::ScheduledEvent>(
        id(8, 5), "event-1", "Review", 1000, 2000, true, nullptr, "Room 4", 3, false, true, "key");
    auto again = message(id(3, 2), 300, "", model::EventUpdated);
    again->object = scheduled->object;
    auto added = message(id(4, 2), 400, "", model::ParticipantAddedMessage);
    added->object = std::make_shared<model::Contact>(id(6, 9));
    s.store->storeMessagesAsync({{id(1), {withFiles, scheduled, again, added}}});
    s.drain();

    Waiter<std::vector<std::shared_ptr<model::Message>>> read;
    s.store->fetchConversationRecentContentAsync(
        id(1), [promise = read.promise](const auto& messages) { promise->set_value(messages); });
    const auto recent = read.get();
    ASSERT_EQ(recent.size(), 1u);
    const auto& record = *recent.front();
    EXPECT_TRUE(record.isFlagged);
    EXPECT_EQ(record.decryptionState, model::Message::Decrypted);
    EXPECT_EQ(record.sender->getId(), id(1, 9));
    ASSERT_EQ(record.sharedContents->size(), 2u);
    const auto& scan = (*record.sharedContents)[0];
    EXPECT_EQ(scan.type, model::File);
    EXPECT_TRUE(scan.thumbnail->isPreviewable); // an image by its name
    EXPECT_EQ(scan.contentUrl, "https://files.test/1");
    const auto& board = (*record.sharedContents)[1];
    EXPECT_EQ(board.type, model::ActionableContent);
    ASSERT_EQ(board.transcodedPages.size(), 1u);
    EXPECT_EQ(board.transcodedPages[0].scr, "s0");
    EXPECT_EQ(board.actions[0].mimeKind, model::SharedContentAction::AnnotatedImage);

    Waiter<std::vector<std::shared_ptr<model::Message>>> page;
    s.store->getMessagesAsync(
        room, 0, 0, true, [promise = page.promise](const auto& messages) { promise->set_value(messages); });
    const auto all = page.get();
    ASSERT_EQ(all.size(), 4u);
    auto contact = std::dynamic_pointer_cast<model::Contact>(all[0]->object);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->getId(), id(6, 9));
    auto event = std::dynamic_pointer_cast<model::ScheduledEvent>(all[1]->object);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->displayName, "Review");
    EXPECT_EQ(all[2]->object, all[1]->object); // read once, then from the room
    EXPECT_EQ(room->getScheduledEvent("event-1"), event);
    EXPECT_FALSE(all[0]->sharedContents.has_value());
}

} // namespace
