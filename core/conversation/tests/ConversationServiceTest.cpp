// The conversation service on a signed-in session at the local stand-in: the
// real service, model, adapter and event channel, activities from a peer
// dispatched by verb, read receipts both ways (an acknowledgement that
// overtakes its message is applied when the message arrives), typing
// indicators on a clock the test moves, room meeting information with its
// cache, the load of the stored rooms, the toggles and the markdown setting.
#include "core/conversation/tests/ConversationServiceTestSupport.h"

#include "core/constants/MessagingTelemetry.h"
#include "core/model/Participant.h"
#include "core/model/Team.h"
#include "core/network/NetworkEvent.h"

#include <thread>

using namespace svctest;

namespace {

web::json::value person(const teliq::guid& id)
{
    auto value = web::json::value::object();
    value["objectType"] = web::json::value::string("person");
    value["id"] = web::json::value::string(idText(id));
    return value;
}

web::json::value thing(const std::string& type, const teliq::guid& id)
{
    auto value = web::json::value::object();
    value["objectType"] = web::json::value::string(type);
    value["id"] = web::json::value::string(idText(id));
    return value;
}

web::json::value activityJson(const std::string& verb, const teliq::guid& actor, const teliq::guid& room,
    const web::json::value& object, const teliq::guid& id = teliq::guid::generateGuid())
{
    auto activity = web::json::value::object();
    activity["id"] = web::json::value::string(idText(id));
    activity["objectType"] = web::json::value::string("activity");
    activity["verb"] = web::json::value::string(verb);
    activity["published"] = web::json::value::string("2026-01-01T00:00:00.000Z");
    activity["actor"] = person(actor);
    activity["object"] = object;
    activity["target"] = thing("conversation", room);
    return activity;
}

// The session's adapter, telling the test when a receipt's answer came back.
class ReceiptAdapter : public ConversationAdapter {
public:
    using ConversationAdapter::ConversationAdapter;
    void sendAcknowledge(const transport::AdapterActivity& activity, ResultCallback callback) override
    {
        auto done = receipts;
        ConversationAdapter::sendAcknowledge(activity, [done, callback](const teliq::Result& result) {
            if (callback)
                callback(result);
            done->add(!result.errorHappened());
        });
    }
    std::shared_ptr<Calls<bool>> receipts = std::make_shared<Calls<bool>>();
};

struct ConversationServiceTest : ::testing::Test {
    Session session;
    std::shared_ptr<Calls<bool>> receipts;
    std::shared_ptr<ServiceCore> core;
    std::shared_ptr<TestService> service;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<Journal> journal;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        session.makeAdapter = [this](const teliq::handle<network::INetworkManager>& front,
                                  const teliq::handle<ICoreFramework>& core) -> std::shared_ptr<ConversationAdapter> {
            auto adapter = std::make_shared<ReceiptAdapter>(front, core);
            receipts = adapter->receipts;
            return adapter;
        };
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        core = std::make_shared<ServiceCore>(session.core);
        service = std::make_shared<TestService>(
            teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)), session.adapter);
        service->initService();
        service->registerCallback(recorder);
        journal = service->factory->journal;
        const auto seeded = session.seed(1, 2);
        roomId = seeded.first.front();
        peer = seeded.second;
        room = addRoom(roomId, {session.self, peer});
    }
    void TearDown() override
    {
        if (service)
            service->deinitService();
        service.reset();
    }

    std::shared_ptr<model::Conversation> addRoom(const teliq::guid& id, const std::vector<teliq::guid>& people)
    {
        auto made = std::make_shared<model::Conversation>(id);
        made->setTitle("Room");
        auto model = service->getConversationModel();
        model->addConversationToMemory(made);
        std::vector<std::shared_ptr<model::Participant>> list;
        for (const auto& who : people)
            list.push_back(
                std::make_shared<model::Participant>(session.core->contacts->getContact(who, false), false, false));
        model->addOrModifyParticipantsToConversationInMemory(made, list);
        service->notifyOnConversationsAdded({made});
        recorder->clear();
        return made;
    }

    std::shared_ptr<model::Message> addMessage(const teliq::guid& sender, int64_t published)
    {
        auto message = std::make_shared<model::Message>();
        message->messageId = teliq::guid::generateGuid();
        message->publishedTime = published;
        message->sender = session.core->contacts->getContact(sender, false);
        service->getConversationModel()->addMessagesToConversation(room, {message}, true, false, {}, {}, false);
        return message;
    }

    // Pushes one "conversation.activity" to the signed-in user over the event channel.
    void push(const web::json::value& activity)
    {
        auto data = web::json::value::object();
        data["eventType"] = web::json::value::string("conversation.activity");
        data["activity"] = activity;
        auto event = web::json::value::object();
        event["data"] = data;
        auto body = web::json::value::object();
        body["user"] = web::json::value::string(idText(session.self));
        body["event"] = event;
        session.cloud.admin("POST", "/admin/events", body);
    }

    // The acknowledgements the client posted.
    std::vector<web::json::value> receiptsSent()
    {
        std::vector<web::json::value> out;
        for (const auto& request : session.sent("POST", "activities")) {
            auto body = web::json::value::parse(request.body);
            if (body.has_field("verb") && body.at("verb").as_string() == "acknowledge")
                out.push_back(body);
        }
        return out;
    }
};

} // namespace

// ---- Dispatch ---------------------------------------------------------------

TEST_F(ConversationServiceTest, EveryVerbFromAPeerReachesItsHandlerAndMovesTheRoomDates)
{
    struct Case {
        std::string verb;
        web::json::value object;
        std::string handler;
    };
    auto comment = web::json::value::object();
    comment["objectType"] = web::json::value::string("comment");
    comment["displayName"] = web::json::value::string("hello");
    auto content = comment;
    content["objectType"] = web::json::value::string("content");
    auto tombstone = thing("activity", teliq::guid::generateGuid());
    tombstone["verb"] = web::json::value::string("tombstone");
    auto roomObject = thing("conversation", roomId);
    auto team = thing("team", roomId);
    auto event = thing("event", teliq::guid::generateGuid());
    event["startTime"] = web::json::value::string("2026-01-02T10:00:00.000Z");
    event["endTime"] = web::json::value::string("2026-01-02T11:00:00.000Z");
    auto summary = thing("vantorSessionSummary", teliq::guid::generateGuid());
    const teliq::guid newcomer = teliq::guid::generateGuid();
    const std::vector<Case> cases = {
        {"post", comment, "post"},
        {"share", comment, "post"},
        {"delete", tombstone, "delete"},
        {"mute", roomObject, "mute"},
        {"unmute", roomObject, "mute"},
        {"favorite", roomObject, "favorite"},
        {"unfavorite", roomObject, "favorite"},
        {"lock", roomObject, "lock"},
        {"unlock", roomObject, "lock"},
        {"tag", roomObject, "tag"},
        {"untag", roomObject, "tag"},
        {"assign", roomObject, "assign"},
        {"unassign", roomObject, "assign"},
        {"hide", roomObject, "hide"},
        {"remove", roomObject, "remove"},
        {"schedule", event, "schedule"},
        {"update", roomObject, "roomUpdate"},
        {"update", team, "roomUpdate"},
        {"update", content, "contentUpdated"},
        {"update", event, "schedule"},
        {"update", summary, "sessionSummary"},
        {"add", roomObject, "newTeamRoom"},
        {"add", person(newcomer), "participantMessage"},
        {"assignModerator", person(peer), "participantMessage"},
        {"unassignModerator", person(peer), "participantMessage"},
        {"leave", person(newcomer), "participantMessage"},
        {"noops", roomObject, ""},
        {"tombstone", tombstone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " -> " + c.handler);
        const auto id = teliq::guid::generateGuid();
        push(activityJson(c.verb, peer, roomId, c.object, id));
        // Every verb but an acknowledgement moves the room's dates first.
        ASSERT_TRUE(journal->signal.waitFor([&] {
            for (const auto& line : journal->lines())
                if (line.rfind("dates ", 0) == 0 && line.find(idText(id)) != std::string::npos)
                    return true;
            return false;
        }));
        if (!c.handler.empty()) {
            EXPECT_TRUE(journal->signal.waitFor([&] {
                for (const auto& line : journal->lines())
                    if (line.rfind(c.handler + " ", 0) == 0 && line.find(idText(id)) != std::string::npos)
                        return true;
                return false;
            }));
        }
    }
    // A room created by someone else is fetched by the id its object carries.
    const auto created = teliq::guid::generateGuid();
    push(activityJson("create", peer, created, thing("conversation", created)));
    EXPECT_TRUE(journal->waitFor("syncOne " + idText(created) + " 0"));
    EXPECT_EQ(journal->count("create "), 0);
}

TEST_F(ConversationServiceTest, ActivitiesOfRoomsNotHeld)
{
    // An archived team room that is not in memory: nothing at all happens.
    const auto archived = teliq::guid::generateGuid();
    auto teamRoom = std::make_shared<model::Conversation>(archived);
    teamRoom->isArchived = true;
    session.core->teams->add(teamRoom);
    auto comment = web::json::value::object();
    comment["objectType"] = web::json::value::string("comment");
    comment["displayName"] = web::json::value::string("ignored");
    const auto ignored = teliq::guid::generateGuid();
    push(activityJson("post", peer, archived, comment, ignored));

    // Any other room that is not held still reaches its handler, with no room.
    const auto unknown = teliq::guid::generateGuid();
    const auto post = teliq::guid::generateGuid();
    push(activityJson("post", peer, unknown, comment, post));
    ASSERT_TRUE(journal->waitFor("post 1 " + idText(post)));
    EXPECT_EQ(journal->count("dates-noroom 1 " + idText(post)), 1);
    // Our own leave of a room not held is not fetched again; anyone else's
    // participant change fetches the room.
    push(activityJson("leave", session.self, unknown, person(session.self)));
    push(activityJson("add", peer, unknown, person(teliq::guid::generateGuid())));
    ASSERT_TRUE(journal->waitFor("syncOne " + idText(unknown) + " 0"));
    EXPECT_EQ(journal->count("syncOne "), 1);
    for (const auto& line : journal->lines())
        EXPECT_EQ(line.find(idText(ignored)), std::string::npos) << line;
}

TEST_F(ConversationServiceTest, OurOwnLeaveFromElsewhereRemovesTheRoomUnlessARemovalIsUnderWay)
{
    room->isBeingRemoved = true;
    push(activityJson("leave", peer, roomId, person(session.self)));
    ASSERT_TRUE(journal->waitFor("participantMessage 5"));
    EXPECT_EQ(journal->count("persist " + idText(roomId)), 1);
    ASSERT_TRUE(recorder->waitFor("messages " + idText(roomId)));
    EXPECT_NE(service->getConversation(roomId), nullptr);

    room->isBeingRemoved = false;
    push(activityJson("leave", peer, roomId, person(session.self)));
    ASSERT_TRUE(recorder->waitFor("removed [" + idText(roomId) + "]"));
    EXPECT_EQ(service->getConversation(roomId), nullptr);
    EXPECT_EQ(journal->count("participantMessage"), 1);
}

// ---- Read receipts ----------------------------------------------------------

TEST_F(ConversationServiceTest, APeersReadReceiptOverTheEventChannelMakesThePeerAReader)
{
    auto text = web::json::value::object();
    text["text"] = web::json::value::string("read me");
    const auto posted = session.act(session.self, "post", roomId, text);
    const teliq::guid messageId(posted.at("id").as_string());
    ASSERT_TRUE(journal->waitFor("post 1 " + idText(messageId)));

    auto ack = web::json::value::object();
    ack["activity"] = web::json::value::string(idText(messageId));
    session.act(peer, "acknowledge", roomId, ack);
    ASSERT_TRUE(recorder->waitFor("readers " + idText(roomId)));
    EXPECT_TRUE(room->getParticipant(peer)->isReader);
    EXPECT_EQ(service->pendingAcknowledgements(), 0u);
}

TEST_F(ConversationServiceTest, AnAcknowledgementThatOvertakesItsMessageIsAppliedWhenTheMessageArrives)
{
    // The peer's receipt of our message, and our own receipt of the peer's
    // message, both before the messages; the messages come much later than
    // the old three-second retry would have waited (no timer is involved).
    const auto ours = teliq::guid::generateGuid();
    auto ack = thing("activity", ours);
    push(activityJson("acknowledge", peer, roomId, ack));
    ASSERT_TRUE(session.logs.capture->waitFor("dangling message id: " + idText(ours)));
    EXPECT_EQ(service->pendingAcknowledgements(), 1u);
    EXPECT_EQ(core->stepped->live(), 0u);
    core->stepped->advance(60000);

    auto comment = web::json::value::object();
    comment["objectType"] = web::json::value::string("comment");
    comment["displayName"] = web::json::value::string("late");
    push(activityJson("post", session.self, roomId, comment, ours));
    ASSERT_TRUE(recorder->waitFor("readers " + idText(roomId)));
    EXPECT_TRUE(room->getParticipant(peer)->isReader);
    EXPECT_EQ(service->pendingAcknowledgements(), 0u);

    // A later receipt of the same reader replaces one still waiting.
    const auto first = teliq::guid::generateGuid();
    const auto second = teliq::guid::generateGuid();
    push(activityJson("acknowledge", session.self, roomId, thing("activity", first)));
    ASSERT_TRUE(session.logs.capture->waitFor("dangling message id: " + idText(first)));
    push(activityJson("acknowledge", session.self, roomId, thing("activity", second)));
    ASSERT_TRUE(session.logs.capture->waitFor("dangling message id: " + idText(second)));
    EXPECT_EQ(service->pendingAcknowledgements(), 1u);
    EXPECT_FALSE(room->isRead);
    push(activityJson("post", peer, roomId, comment, second));
    ASSERT_TRUE(recorder->waitFor("changed [" + idText(roomId) + "]"));
    EXPECT_TRUE(room->isRead);
    EXPECT_EQ(room->lastReadTime.load(), room->getMessage(second)->publishedTime);
    EXPECT_EQ(service->pendingAcknowledgements(), 0u);
    // Our own acknowledgement sends no receipt back.
    EXPECT_TRUE(receiptsSent().empty());
}

TEST_F(ConversationServiceTest, MarkingARoomReadSendsOneReceiptForSomeoneElsesMessage)
{
    struct Case {
        const char* name;
        bool ownMessage;
        bool alreadyRead;
        bool provisional;
        size_t receipts;
        const char* debugLine;
    };
    const std::vector<Case> cases = {
        {"peer's message", false, false, false, 1, nullptr},
        {"own message", true, false, false, 0, nullptr},
        {"already read", false, true, false, 0, "is read, non-provisional"},
        {"provisional", false, false, true, 0, "is unread, provisional"},
    };
    int64_t published = 1000;
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        room->isRead = c.alreadyRead;
        room->isProvisional = c.provisional;
        auto message = addMessage(c.ownMessage ? session.self : peer, published += 1000);
        service->markConversationRead(roomId, message->messageId);
        expected += c.receipts;
        if (c.debugLine) {
            EXPECT_TRUE(
                session.logs.capture->waitFor(std::string("was not be marked as read; conversation ") + c.debugLine));
            continue;
        }
        EXPECT_TRUE(room->isRead);
        EXPECT_EQ(room->lastReadTime.load(), published);
        EXPECT_GE(journal->count("persist " + idText(roomId)), 1);
        if (c.receipts == 0)
            continue;
        ASSERT_TRUE(receipts->wait(expected));
        const auto receipt = receiptsSent().back();
        EXPECT_EQ(receipt.at("object").at("id").as_string(), idText(message->messageId));
        EXPECT_EQ(receipt.at("target").at("id").as_string(), idText(roomId));
        EXPECT_EQ(receipt.at("actor").at("id").as_string(), idText(session.self));
    }
    room->isProvisional = false;
    EXPECT_EQ(receiptsSent().size(), expected);
}

TEST_F(ConversationServiceTest, MarkingReadWithAnOlderMessageMovesOnlyForward)
{
    auto older = addMessage(peer, 1000);
    auto newer = addMessage(peer, 2000);
    room->lastReadTime = 1500;
    EXPECT_TRUE(service->_markConversationRead(room, older->messageId).isNull());
    EXPECT_EQ(room->lastReadTime.load(), 1500);
    EXPECT_EQ(service->_markConversationRead(room, newer->messageId), newer->messageId);
    EXPECT_TRUE(room->isRead);
    // Read to the end: nothing changes any more.
    EXPECT_TRUE(service->_markConversationRead(room, newer->messageId).isNull());
}

// ---- Typing -----------------------------------------------------------------

TEST_F(ConversationServiceTest, TypingEndsTenToTwentySecondsAfterTheLastEvent)
{
    service->registerVisibleConversations({roomId});
    auto participant = room->getParticipant(peer);
    auto& timers = *core->stepped;
    auto typing = [&](bool on) {
        transport::AdapterIsTyping event;
        event.conversationId = roomId;
        event.actor.id = peer;
        event.isTyping = on;
        event.timestamp = static_cast<int64_t>(timers.now());
        service->onIsTypingArrived(event);
    };
    // When does the indicator end after an event at this offset into a running timer?
    auto endsAfter = [&]() -> uint64_t {
        const uint64_t start = timers.now();
        while (participant->isTyping && timers.now() - start < 60000)
            timers.advance(1000);
        return timers.now() - start;
    };

    // The first event starts the timer, whose first run follows at once.
    typing(true);
    EXPECT_TRUE(recorder->waitFor("readers " + idText(roomId)));
    EXPECT_EQ(timers.created.load(), 1);
    timers.advance(0);
    EXPECT_TRUE(participant->isTyping);
    const uint64_t first = endsAfter();
    EXPECT_GE(first, 10000u);
    EXPECT_LE(first, 20000u);
    // The sweep after that finds nobody typing and stops the timer.
    timers.advance(10000);
    EXPECT_EQ(timers.live(), 0u);

    // Events at several offsets into a running timer, and repeated events:
    // each ends 10 to 20 s after the last event.
    for (uint64_t offset : {1000u, 5000u, 9000u}) {
        SCOPED_TRACE(offset);
        typing(true);
        timers.advance(0);
        timers.advance(offset);
        typing(true);
        EXPECT_EQ(timers.live(), 1u);
        const uint64_t ends = endsAfter();
        EXPECT_GE(ends, 10000u);
        EXPECT_LE(ends, 20000u);
        timers.advance(20000);
    }

    // A stop ends it at once; a start in a room not on screen changes nothing.
    typing(true);
    typing(false);
    EXPECT_FALSE(participant->isTyping);
    service->registerVisibleConversations({});
    recorder->clear();
    typing(true);
    EXPECT_FALSE(participant->isTyping);
    EXPECT_EQ(recorder->count("readers"), 0);
    // Our own typing is never shown.
    service->registerVisibleConversations({roomId});
    transport::AdapterIsTyping own;
    own.conversationId = roomId;
    own.actor.id = session.self;
    own.isTyping = true;
    service->onIsTypingArrived(own);
    EXPECT_FALSE(room->getParticipant(session.self)->isTyping);
}

TEST_F(ConversationServiceTest, APeersTypingArrivesOverTheEventChannel)
{
    service->registerVisibleConversations({roomId});
    auto body = web::json::value::object();
    body["typing"] = web::json::value::boolean(true);
    session.act(peer, "typing", roomId, body);
    ASSERT_TRUE(recorder->waitFor("readers " + idText(roomId)));
    EXPECT_TRUE(room->getParticipant(peer)->isTyping);
    body["typing"] = web::json::value::boolean(false);
    session.act(peer, "typing", roomId, body);
    ASSERT_TRUE(recorder->waitFor("readers " + idText(roomId), 2));
    EXPECT_FALSE(room->getParticipant(peer)->isTyping);
}

// ---- Meeting information ----------------------------------------------------

TEST_F(ConversationServiceTest, MeetingInformationIsFetchedOnceAndThenServedFromTheRoom)
{
    using Answer = std::pair<model::RoomMeetingInformation, int32_t>;
    auto answers = std::make_shared<Calls<Answer>>();
    auto collect = [answers](const model::RoomMeetingInformation& info, int32_t code) { answers->add({info, code}); };

    // No call-state address: an empty record and 1, at once.
    service->getRoomMeetingInformation(roomId, collect);
    ASSERT_EQ(answers->values().size(), 1u);
    EXPECT_EQ(answers->values()[0].second, 1);

    room->setVantorUrl(session.cloud.baseUrl() + "/vantor/api/v1/loci/" + idText(roomId));
    const std::string path = "/vantor/api/v1/loci/" + idText(roomId) + "/meetingInfo";
    session.fail(R"({"method": "PUT", "path": ")" + path + R"(", "status": 404})");
    service->getRoomMeetingInformation(roomId, collect);
    ASSERT_TRUE(answers->wait(2));
    EXPECT_EQ(answers->values()[1].second, 404);
    EXPECT_EQ(room->getRoomMeetingInformation(), nullptr);

    service->getRoomMeetingInformation(roomId, collect);
    ASSERT_TRUE(answers->wait(3));
    EXPECT_EQ(answers->values()[2].second, 0);
    EXPECT_FALSE(answers->values()[2].first.sipMeetingUri.empty());
    ASSERT_NE(room->getRoomMeetingInformation(), nullptr);
    const size_t requests = session.cloud.requests(path).size();
    EXPECT_EQ(requests, 2u);

    // From the cache: answered on the caller's thread, no request.
    service->getRoomMeetingInformation(roomId, collect);
    ASSERT_EQ(answers->values().size(), 4u);
    EXPECT_EQ(answers->values()[3].second, 0);
    EXPECT_EQ(answers->values()[3].first.sipMeetingUri, answers->values()[2].first.sipMeetingUri);
    EXPECT_EQ(session.cloud.requests(path).size(), requests);

    // A room not held: no answer at all.
    service->getRoomMeetingInformation(teliq::guid::generateGuid(), collect);
    EXPECT_EQ(answers->values().size(), 4u);
}

// ---- Stored rooms -------------------------------------------------------------

TEST_F(ConversationServiceTest, TheLoadOfTheStoredRoomsBroadcastsTheStateAndCountsEmptyRooms)
{
    auto model = service->getConversationModel();
    auto statuses = std::make_shared<Calls<int>>();
    // What the store holds: no rooms yet.
    service->populateInternalInitialStateFromPersistencyAsync([statuses](int status) { statuses->add(status); });
    ASSERT_TRUE(statuses->wait());
    EXPECT_EQ(statuses->values()[0], 0);
    EXPECT_TRUE(session.logs.capture->waitFor("Found no conversations in database."));
    EXPECT_EQ(core->statesSoFar(), std::vector<int>{ConversationService::kConversationsLoadedFromDatabase});
    EXPECT_EQ(recorder->count("arrived []"), 1);
    EXPECT_EQ(journal->count("syncLoad"), 1);
    EXPECT_EQ(core->logins->count("login_record/deserialisation_time"), 1);
    EXPECT_EQ(core->logins->count("login_record/empty_conversation_count"), 0);

    // Three stored rooms, one of them without messages.
    std::vector<std::shared_ptr<model::Conversation>> stored;
    for (int i = 0; i < 3; ++i) {
        auto made = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
        made->setTitle("Stored " + std::to_string(i));
        stored.push_back(made);
    }
    model->updateConversationsProperties(stored);
    for (int i = 0; i < 2; ++i) {
        auto message = std::make_shared<model::Message>();
        message->messageId = teliq::guid::generateGuid();
        message->publishedTime = 1000 + i;
        message->sender = session.core->contacts->getContact(peer, false);
        model->persistMessages({{stored[i]->getConversationId(), {message}}});
    }
    // The load may go ahead of queued writes: wait until a write queued after them is done.
    auto flushed = std::make_shared<Calls<bool>>();
    session.core->store->setValue(
        "service-test-flush", "1", false, [flushed] { flushed->add(true); }, false);
    ASSERT_TRUE(flushed->wait());
    service->populateInternalInitialStateFromPersistencyAsync([statuses](int status) { statuses->add(status); });
    ASSERT_TRUE(statuses->wait(2));
    EXPECT_EQ(journal->count("fromStore 3"), 1);
    EXPECT_EQ(core->statesSoFar().size(), 2u);
    EXPECT_EQ(core->logins->count("login_record/deserialisation_time"), 2);
    EXPECT_EQ(core->logins->value("login_record/empty_conversation_count"), 1);
}

// ---- Settings and toggles ---------------------------------------------------

TEST_F(ConversationServiceTest, TheMarkdownToggleReadsAndWritesInOneStep)
{
    service->toggleMarkdownEnabled();
    service->toggleMarkdownEnabled();
    service->setMarkdownEnabled(false);
    EXPECT_EQ(core->writesSoFar(),
        (std::vector<std::string>{"markdown-enabled=true survive type1", "markdown-enabled=false survive type1",
            "markdown-enabled=false survive type1"}));

    // Toggles from many threads never write the same value twice in a row.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                service->toggleMarkdownEnabled();
        });
    for (auto& thread : threads)
        thread.join();
    const auto writes = core->writesSoFar();
    ASSERT_EQ(writes.size(), 403u);
    for (size_t i = 4; i < writes.size(); ++i)
        EXPECT_NE(writes[i], writes[i - 1]) << i;
    EXPECT_EQ(writes.back(), "markdown-enabled=false survive type1");
}

TEST_F(ConversationServiceTest, FeatureTogglesAreReadAtEveryQuery)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> settings;
        std::function<bool(ConversationService&)> query;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{{"desktop-add-integrations-and-bots", "1"}}, [](auto& s) { return s.isIntegrationsMarketplaceEnabled(); },
            true},
        {{{"desktop-move-room-to-team", "TRUE"}}, [](auto& s) { return s.isMoveRoomToTeamEnabled(); }, true},
        {{{"desktop-move-room-to-team", "yes"}}, [](auto& s) { return s.isMoveRoomToTeamEnabled(); }, false},
        {{{"desktop-expressive-messaging-enabled-linux", "true"}},
            [](auto& s) { return s.isExpressiveMessagingFeatureFlagEnabled(); }, true},
        {{{"desktop-expressive-messaging-enabled-mac", "true"}},
            [](auto& s) { return s.isExpressiveMessagingFeatureFlagEnabled(); }, false},
        {{{"desktop-room-avatarV2", "true"}}, [](auto& s) { return s.isChangeRoomAvatarEnabled(); }, true},
        {{{"desktop-vector-clocks-enabled", ""}}, [](auto& s) { return s.isVectorClocksEnabled(); }, false},
        {{{"desktop-retention", "1"}}, [](auto& s) { return s.isRetentionFeatureFlagEnabled(); }, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto& [key, value] : cases[i].settings)
            core->set(key, value);
        EXPECT_EQ(cases[i].query(*service), cases[i].expected);
        for (const auto& [key, value] : cases[i].settings)
            core->erase(key);
        EXPECT_FALSE(cases[i].query(*service));
    }
}

TEST_F(ConversationServiceTest, RoomCreationPassesTheToggleAndTheRoomSize)
{
    service->createRoom("Plans", {peer}, {});
    core->set("desktop-ux-room-creation-pre-production", "true");
    service->createRoom(teliq::guid::generateGuid(), "Plans", {peer}, {"x@example.com"});
    service->createOneToOneRoom("", peer, "", false);
    service->createOneToOneRoom("", teliq::guid(), "y@example.com", true);
    EXPECT_EQ(service->createOneToOneRoom("", teliq::guid(), "", true), nullptr);
    const auto lines = journal->lines();
    std::vector<std::string> creations;
    for (const auto& line : lines)
        if (line.rfind("createConversation", 0) == 0)
            creations.push_back(line);
    EXPECT_EQ(creations,
        (std::vector<std::string>{"createConversation Plans 1 0 20 00", "createConversation Plans 1 1 20 01",
            "createConversation  1 0 20 10", "createConversation  0 1 20 11"}));
}

// ---- Lifecycle --------------------------------------------------------------

TEST_F(ConversationServiceTest, LifecycleEventsGoToTheSyncManager)
{
    bool called = false;
    EXPECT_TRUE(service->onExit([&](bool) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(service->processProtocolUri(""));
    service->onPowerEventHappened(PowerDidWake);
    service->onNetworkEventHappened(HalcynConnectionRestored, 0);
    EXPECT_EQ(service->getSyncStatus(), static_cast<int32_t>(SyncStatus::InSync));
    EXPECT_EQ(journal->count("power 1"), 1);
    EXPECT_EQ(journal->count("network " + std::to_string(static_cast<int>(HalcynConnectionRestored))), 1);

    // The telemetry callback seeds only the message record.
    auto context = std::make_shared<model::TelemetryEventContext>();
    service->onCreateEvent("other_record", "", context);
    EXPECT_EQ(context->eventTree, nullptr);
    service->onCreateEvent(MessageTelemetryRecord::recordName, "", context);
    ASSERT_NE(context->eventTree, nullptr);
    EXPECT_FALSE(context->eventTree->fields().empty());

    // A provisional conversion relays the manager's answer; a real room answers at once.
    using Relay = std::tuple<bool, teliq::guid, int32_t>;
    auto relays = std::make_shared<Calls<Relay>>();
    auto relay = [relays](bool failed, const teliq::guid& id, int32_t code) { relays->add({failed, id, code}); };
    service->turnProvisionalConversationToReal(roomId, relay);
    ASSERT_EQ(relays->values().size(), 1u);
    EXPECT_EQ(relays->values()[0], Relay(true, roomId, 0));
    room->isProvisional = true;
    service->turnProvisionalConversationToReal(roomId, relay);
    ASSERT_TRUE(service->factory->rooms->provisional);
    const auto real = teliq::guid::generateGuid();
    service->factory->rooms->provisional(true, real, 409);
    ASSERT_EQ(relays->values().size(), 2u);
    EXPECT_EQ(relays->values()[1], Relay(true, real, 409));
    EXPECT_TRUE(session.logs.capture->waitFor("Unable to convert provisional conversation to real one."));
    service->turnProvisionalConversationToReal(teliq::guid::generateGuid(), relay);
    EXPECT_EQ(relays->values().size(), 2u);

    service->deinitService();
    EXPECT_EQ(journal->count("syncDeinit"), 1);
}
