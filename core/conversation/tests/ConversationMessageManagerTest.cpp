// The message manager's sending side on the local stand-in: real keys, the
// keyed store, the real adapter and the event channel.
#include "core/conversation/tests/MessageManagerTestSupport.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"

#include <gtest/gtest.h>

using namespace msgtest;

namespace {

struct MessageManager : ::testing::Test {
    Session session;
    std::unique_ptr<MessageWorld> world;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        world = std::make_unique<MessageWorld>(session);
        const auto seeded = session.seed(1, 0);
        roomId = seeded.first.front();
        peer = seeded.second;
        room = world->addServerRoom(roomId, {session.self, peer});
    }
    void TearDown() override { world.reset(); }

    ConversationMessageManager& manager() { return *world->manager; }

    // The one message of the room that is the user's own.
    std::shared_ptr<model::Message> ownMessage()
    {
        for (const auto& message : room->getMessages())
            if (message->sender && message->sender->getId() == session.self)
                return message;
        return nullptr;
    }

    // Sends and waits for the server's copy to confirm the message; the server id.
    teliq::guid sendConfirmed(const std::string& text)
    {
        const int before = world->listener->count("id ");
        EXPECT_EQ(manager().sendMessage(roomId, text, {}), MessageValidationResult::Valid);
        EXPECT_TRUE(world->listener->waitFor("id ", before + 1));
        const auto calls = world->listener->calls.values();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("id ", 0) == 0)
                return teliq::guid(it->substr(3 + 37, 36));
        return {};
    }

    mgrtest::Telemetry::Record sendRecord(const teliq::guid& id)
    {
        mgrtest::Telemetry::Record found;
        EXPECT_TRUE(world->telemetry().signal.waitFor([&] {
            for (const auto& record : world->telemetry().records("send_message_perf_record"))
                if (record.id == id.toTeliqString() && record.submitted) {
                    found = record;
                    return true;
                }
            return false;
        }));
        return found;
    }
};

// The shown message, confirmed by the copy that comes back twice (the post's
// answer and the event channel): one id change, server id and time, stored.
TEST_F(MessageManager, ASentMessageIsShownAtOnceAndConfirmedOnceByTheServersCopy)
{
    ASSERT_EQ(manager().sendMessage(roomId, "Hello there", {}), MessageValidationResult::Valid);
    // Shown at once under a temporary id, before any answer.
    auto temporary = ownMessage();
    ASSERT_TRUE(temporary);
    const teliq::guid temporaryId = temporary->messageId;
    EXPECT_TRUE(world->listener->count("arrived " + roomId.toTeliqString() + " [" + temporaryId.toTeliqString()) == 1);

    ASSERT_TRUE(world->listener->waitFor("id "));
    // Both copies reach the service; one id change, one message.
    ASSERT_TRUE(world->service->posts.wait(2));
    EXPECT_EQ(world->listener->count("id "), 1);
    EXPECT_EQ(room->getMessageCount(), 1u);

    const auto posts = world->posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts.front().body.find(temporaryId.toTeliqString()), std::string::npos);
    // The text went out encrypted.
    EXPECT_EQ(posts.front().body.find("Hello there"), std::string::npos);

    auto confirmed = ownMessage();
    ASSERT_TRUE(confirmed);
    EXPECT_NE(confirmed->messageId, temporaryId);
    EXPECT_FALSE(room->getMessage(temporaryId));
    EXPECT_FALSE(confirmed->isPendingSend);
    EXPECT_FALSE(confirmed->isSendFailed);
    EXPECT_NE(confirmed->publishedTime, 0);
    EXPECT_NE(confirmed->text.find("Hello there"), std::string::npos);
    EXPECT_EQ(world->listener->count("id " + roomId.toTeliqString() + " " + confirmed->messageId.toTeliqString() + " "
                  + temporaryId.toTeliqString()),
        1);

    const auto record = sendRecord(temporaryId);
    EXPECT_TRUE(record.success);
    EXPECT_EQ(record.fields.at("http_status"), "0");
    // The room moved to the recent list.
    EXPECT_TRUE(world->factory->rooms->recent.wait());

    // The confirmed message is in the keyed store: a fresh model on the same
    // store pages it in.
    auto fresh = std::make_shared<model::ConversationModel>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(session.core)));
    auto copy = std::make_shared<model::Conversation>(roomId);
    fresh->addConversationToMemory(copy);
    Calls<std::vector<teliq::guid>> pages;
    fresh->fetchMoreMessages(copy, 10, std::numeric_limits<int64_t>::max(), true,
        [&](const model::IConversationModel::Messages& messages, uint64_t) {
            std::vector<teliq::guid> ids;
            for (const auto& m : messages)
                ids.push_back(m->messageId);
            pages.add(ids);
        });
    ASSERT_TRUE(pages.wait());
    EXPECT_EQ(pages.values().front(), std::vector<teliq::guid>{confirmed->messageId});
}

// The own message's temporary id in a peer's post neither confirms the
// message nor renames the user.
TEST_F(MessageManager, OnlyTheUsersOwnPostConfirmsATemporaryMessage)
{
    session.core->contacts->getSelfContact()->setDisplayName("Me");
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "delay_ms": 1500})");
    ASSERT_EQ(manager().sendMessage(roomId, "mine", {}), MessageValidationResult::Valid);
    auto temporary = ownMessage();
    ASSERT_TRUE(temporary);

    auto body = web::json::value::object();
    body["text"] = web::json::value::string("spoof");
    body["clientTempId"] = web::json::value::string(temporary->messageId.toTeliqString());
    session.act(peer, "post", roomId, body);
    ASSERT_TRUE(world->service->posts.signal.waitFor([&] {
        for (const auto& [activity, confirmed] : world->service->posts.values())
            if (activity.actor.id == peer)
                return true;
        return false;
    }));
    for (const auto& [activity, confirmed] : world->service->posts.values()) {
        if (activity.actor.id == peer) {
            EXPECT_FALSE(confirmed);
        }
    }
    EXPECT_EQ(session.core->contacts->getSelfContact()->getDisplayName(), "Me");

    // The user's own copy then confirms it.
    ASSERT_TRUE(world->listener->waitFor("id "));
    EXPECT_EQ(world->listener->count("id "), 1);
    EXPECT_FALSE(room->getMessage(temporary->messageId));
}

// A refused post marks the message failed; a retry sends it again under the
// same id and the server's copy confirms it.
TEST_F(MessageManager, ARetryAfterAFailedPostSendsTheMessageAgain)
{
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 400, "times": 1})");
    ASSERT_EQ(manager().sendMessage(roomId, "try again", {}), MessageValidationResult::Valid);
    const teliq::guid temporaryId = ownMessage()->messageId;
    ASSERT_TRUE(world->listener->waitFor("changed " + roomId.toTeliqString()));
    auto failed = room->getMessage(temporaryId);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isSendFailed);
    const auto record = sendRecord(temporaryId);
    EXPECT_FALSE(record.success);
    EXPECT_EQ(record.fields.at("http_status"), "400");

    manager().retrySendMessage(roomId, temporaryId);
    ASSERT_TRUE(world->listener->waitFor("id "));
    EXPECT_EQ(world->posts().size(), 2u);
    auto confirmed = ownMessage();
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(confirmed->isSendFailed);
    EXPECT_FALSE(confirmed->isPendingSend);
    EXPECT_EQ(world->listener->count("id "), 1);
}

// Retry re-sends only the user's own failed messages.
TEST_F(MessageManager, RetryLeavesConfirmedAndOthersMessagesAlone)
{
    const auto sent = sendConfirmed("sent once");
    auto body = web::json::value::object();
    body["text"] = web::json::value::string("the peer's");
    session.act(peer, "post", roomId, body);
    ASSERT_TRUE(world->service->posts.signal.waitFor([&] {
        for (const auto& [activity, confirmed] : world->service->posts.values())
            if (activity.actor.id == peer)
                return true;
        return false;
    }));
    teliq::guid peersId;
    for (const auto& [activity, confirmed] : world->service->posts.values())
        if (activity.actor.id == peer)
            peersId = activity.activityId;
    // A peer's message placed in the room as the incoming side would.
    auto peers = std::make_shared<model::Message>(model::NormalMessage, peersId, "the peer's", model::RichText,
        session.core->contacts->getContact(peer, false), nullptr, "", 5, true, false, false, true,
        std::vector<model::SharedContent>{}, "");
    world->model->addMessagesToConversation(room, {peers}, true, false, {}, {}, false);

    const size_t before = world->posts().size();
    manager().retrySendMessage(roomId, sent);
    manager().retrySendMessage(roomId, peersId);
    manager().retrySendMessage(teliq::guid::generateGuid(), sent);
    EXPECT_EQ(world->posts().size(), before);
    EXPECT_FALSE(room->getMessage(sent)->isPendingSend);
}

// The service's 409 with 1409001 re-syncs the room and turns the message into
// the user's own tombstone.
TEST_F(MessageManager, AConflictingPostBecomesATombstone)
{
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 409,
        "json": {"errorCode": 1409001, "message": "Conflict"}})");
    ASSERT_EQ(manager().sendMessage(roomId, "too late", {}), MessageValidationResult::Valid);
    const teliq::guid id = ownMessage()->messageId;
    ASSERT_TRUE(world->factory->rooms->synced.wait());
    EXPECT_EQ(world->factory->rooms->synced.values().front(), std::make_pair(roomId, true));
    auto tombstone = room->getMessage(id);
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(tombstone->messageType, model::TombStone);
    EXPECT_TRUE(tombstone->text.empty());
    ASSERT_TRUE(tombstone->sender);
    EXPECT_EQ(tombstone->sender->getId(), session.self);
    auto author = std::dynamic_pointer_cast<model::Contact>(tombstone->object);
    ASSERT_TRUE(author);
    EXPECT_EQ(author->getId(), session.self);
    const auto record = sendRecord(id);
    EXPECT_FALSE(record.success);
    EXPECT_EQ(record.fields.at("http_status"), "409");
    EXPECT_EQ(record.fields.at("error_code"), "1409001");
}

// A post answered with success but without the server's copy cannot be
// confirmed: the message is failed, not left sending.
TEST_F(MessageManager, APostAnsweredWithoutTheServersCopyMarksTheMessageFailed)
{
    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "json": {}})");
    ASSERT_EQ(manager().sendMessage(roomId, "lost", {}), MessageValidationResult::Valid);
    const teliq::guid id = ownMessage()->messageId;
    ASSERT_TRUE(world->listener->waitFor("changed "));
    EXPECT_TRUE(room->getMessage(id)->isSendFailed);
    EXPECT_FALSE(sendRecord(id).success);
}

// Deleting a posted message asks the server; the message becomes a tombstone
// when the server's delete comes back. A failed message is tombstoned at once.
TEST_F(MessageManager, DeletesGoToTheServerExceptForFailedMessages)
{
    const auto sent = sendConfirmed("delete me");
    manager().deleteMessage(sent);
    ASSERT_TRUE(world->service->deletes.wait());
    ASSERT_TRUE(world->listener->waitFor("changed " + roomId.toTeliqString() + " [" + sent.toTeliqString()));
    auto tombstone = room->getMessage(sent);
    EXPECT_EQ(tombstone->messageType, model::TombStone);
    EXPECT_EQ(tombstone->sender->getId(), session.self);
    ASSERT_TRUE(world->telemetry().signal.waitFor([&] {
        const auto records = world->telemetry().records("message_action_record");
        return records.size() == 1 && records.front().submitted;
    }));
    EXPECT_TRUE(world->telemetry().records("message_action_record").front().success);
    const auto deletesSent = world->posts().size();

    // A second delete of the tombstone changes nothing.
    manager().onDeleteActivityArrived(world->service->deletes.values().front());
    EXPECT_EQ(room->getMessage(sent)->messageType, model::TombStone);

    session.fail(R"({"method": "POST", "path": "/conversation/api/v1/activities", "status": 400, "times": 1})");
    ASSERT_EQ(manager().sendMessage(roomId, "never sent", {}), MessageValidationResult::Valid);
    std::shared_ptr<model::Message> failed;
    ASSERT_TRUE(world->listener->calls.signal.waitFor([&] {
        for (const auto& message : room->getMessages())
            if (message->isSendFailed)
                failed = message;
        return failed != nullptr;
    }));
    const auto postsBefore = world->posts().size();
    manager().deleteMessage(failed->messageId);
    EXPECT_EQ(room->getMessage(failed->messageId)->messageType, model::TombStone);
    EXPECT_EQ(world->posts().size(), postsBefore);
    (void)deletesSent;
}

// The length limit weighs the larger of the rich and the plain form: 7,274
// bytes pass, 7,275 do not.
TEST_F(MessageManager, TheTextChecks)
{
    // The rich form of a run of letters carries a fixed amount of markup.
    auto richSize = [](const std::string& text) {
        auto tokenized = MessageUtils::tokenizeMessage(text, {});
        return ConversationServiceUtils::buildRichText(*tokenized, true).size();
    };
    const size_t overhead = richSize(std::string(100, 'a')) - 100;
    const std::string fits(7274 - overhead, 'a');
    const std::string tooLong(7275 - overhead, 'a');
    ASSERT_EQ(richSize(fits), 7274u);
    ASSERT_EQ(richSize(tooLong), 7275u);

    const model::MentionInfo stranger(HitPositionInfo{0, 3}, false, teliq::guid::generateGuid());
    const model::MentionInfo member(HitPositionInfo{0, 3}, false, peer);
    struct Case {
        std::string name;
        teliq::guid room;
        std::string text;
        std::vector<model::MentionInfo> mentions;
        MessageValidationResult expected;
    };
    const std::vector<Case> cases = {
        {"spaces only", roomId, "   ", {}, MessageValidationResult::EmptyMessage},
        {"empty", roomId, "", {}, MessageValidationResult::EmptyMessage},
        {"7274 bytes", roomId, fits, {}, MessageValidationResult::Valid},
        {"7275 bytes", roomId, tooLong, {}, MessageValidationResult::MessageTooLong},
        {"mention of a stranger", roomId, "Bob hi", {stranger}, MessageValidationResult::MentionedUserNotFound},
        {"mention of a member", roomId, "Bob hi", {member}, MessageValidationResult::Valid},
        {"unknown room", teliq::guid::generateGuid(), "hi", {stranger}, MessageValidationResult::Failed},
    };
    for (const auto& c : cases) {
        const size_t before = room->getMessageCount();
        EXPECT_EQ(manager().sendMessage(c.room, c.text, c.mentions), c.expected) << c.name;
        EXPECT_EQ(room->getMessageCount(), before + (c.expected == MessageValidationResult::Valid ? 1 : 0)) << c.name;
    }
}

// A draft keeps its text, mentions and files; saving nothing removes it.
TEST_F(MessageManager, DraftsKeepTheirMentions)
{
    EXPECT_FALSE(manager().loadDraft(roomId));
    manager().saveDraft(roomId, "", {}, {});
    EXPECT_EQ(world->listener->count("rooms "), 0);

    const std::string text = "Hi Bob, see you";
    const model::MentionInfo mention(HitPositionInfo{3, 6}, false, peer);
    manager().saveDraft(roomId, text, {mention}, {});
    EXPECT_EQ(world->listener->count("rooms [" + roomId.toTeliqString() + "]"), 1);
    auto draft = manager().loadDraft(roomId);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, text);
    ASSERT_EQ(draft->mentions.size(), 1u);
    EXPECT_EQ(draft->mentions.front().personId, peer);
    EXPECT_EQ(draft->mentions.front().range.start, 3u);
    EXPECT_EQ(draft->mentions.front().range.end, 6u);
    ASSERT_TRUE(room->getDraft());
    EXPECT_NE(room->getDraft()->message->text.find("teliq-mention"), std::string::npos);

    auto image = std::make_shared<model::Image>(std::vector<uint8_t>(64, 7));
    manager().saveDraft(roomId, "", {}, {FileData(image, nullptr, "pasted.png")});
    draft = manager().loadDraft(roomId);
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->files.size(), 1u);
    EXPECT_EQ(draft->files.front().name, "pasted.png");
    EXPECT_EQ(draft->files.front().image->rawImageData, image->rawImageData);

    const int recountsBefore = world->factory->rooms->recounts.load();
    manager().saveDraft(roomId, "", {}, {});
    EXPECT_FALSE(manager().loadDraft(roomId));
    EXPECT_EQ(world->factory->rooms->recounts.load(), recountsBefore + 1);

    // Sending clears the draft.
    manager().saveDraft(roomId, "draft", {}, {});
    ASSERT_EQ(manager().sendMessage(roomId, "sent", {}), MessageValidationResult::Valid);
    EXPECT_FALSE(manager().loadDraft(roomId));
    EXPECT_FALSE(manager().loadDraft(teliq::guid::generateGuid()));
}

// Messages past a room's retention period become retention tombstones; rooms
// without a positive period are left alone.
TEST_F(MessageManager, RetentionTombstonesOnlyUnderAPositivePeriod)
{
    mgrtest::Clock clock;
    const int64_t now = clock.now();
    const int64_t day = 86400000;
    auto makeRoom = [&](const std::string& policy) {
        auto r = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
        r->setDataRetentionUrl(policy);
        world->model->addConversationToMemory(r);
        return r;
    };
    auto message = [&](int64_t published) {
        return std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "old",
            model::RichText, session.core->contacts->getContact(peer, false), nullptr, "", published, true, false,
            false, false, std::vector<model::SharedContent>{}, "");
    };
    auto thirty = makeRoom("https://retention/30");
    auto zero = makeRoom("https://retention/0");
    auto none = makeRoom("");
    world->service->setPeriod("https://retention/30", 30);
    world->service->setPeriod("https://retention/0", 0);
    const auto old = message(now - 31 * day);
    const auto atCutOff = message(now - 30 * day);
    const auto recent = message(now - day);
    world->model->addMessagesToConversation(thirty, {old, atCutOff, recent}, true, false, {}, {}, false);
    world->model->addMessagesToConversation(zero, {message(now - 400 * day)}, true, false, {}, {}, false);
    world->model->addMessagesToConversation(none, {message(now - 400 * day)}, true, false, {}, {}, false);

    // Switched off: nothing changes.
    manager().removeMessagesForRetention();
    EXPECT_EQ(thirty->getMessage(old->messageId)->messageType, model::NormalMessage);

    world->service->retention = true;
    manager().removeMessagesForRetention();
    auto removed = thirty->getMessage(old->messageId);
    EXPECT_EQ(removed->messageType, model::NoMoreMessages);
    EXPECT_TRUE(removed->text.empty());
    EXPECT_EQ(removed->sender->getId(), session.self);
    EXPECT_EQ(std::dynamic_pointer_cast<model::Contact>(removed->object)->getId(), peer);
    EXPECT_EQ(thirty->getMessage(atCutOff->messageId)->messageType, model::NormalMessage);
    EXPECT_EQ(thirty->getMessage(recent->messageId)->messageType, model::NormalMessage);
    EXPECT_EQ(zero->getMessages().front()->messageType, model::NormalMessage);
    EXPECT_EQ(none->getMessages().front()->messageType, model::NormalMessage);

    // A second run changes nothing more and tells nobody.
    const int changes = world->listener->count("changed ");
    manager().removeMessagesForRetention();
    EXPECT_EQ(world->listener->count("changed "), changes);
}

} // namespace
