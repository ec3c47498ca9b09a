// Messages the message manager builds from activities other than posts: the
// call summaries, people, team rooms, titles and room pictures, the kind
// chosen for each verb, and updates of shared files, on the stand-in with
// real keys.
#include "core/conversation/tests/IncomingTestSupport.h"
#include "core/model/Contact.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>

using namespace mgrtest;

namespace {

using transport::ActivityType;
using State = transport::AdapterVantorParticipant::State;

struct SystemMessages : ::testing::Test {
    Session session;
    std::unique_ptr<MessagesWorld> world;
    teliq::guid roomId;
    teliq::guid peer;
    teliq::guid third = teliq::guid::generateGuid();
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        useClockedService(session);
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        const auto seeded = session.seed(1, 0);
        roomId = seeded.first.front();
        peer = seeded.second;
        world = std::make_unique<MessagesWorld>(session);
        room = world->addServerRoom(roomId, {session.self, peer});
        session.core->contacts->getContact(peer, false)->setDisplayName("Peer");
        session.core->contacts->getContact(third, false)->setDisplayName("Third");
    }

    ConversationMessageManager& messages() { return *world->messages; }

    transport::AdapterActivity activity(ActivityType type, transport::ObjectType objectType)
    {
        transport::AdapterActivity a;
        a.type = type;
        a.objectType = objectType;
        a.activityId = teliq::guid::generateGuid();
        a.objectId = teliq::guid::generateGuid();
        a.conversationId = roomId;
        a.actor.id = peer;
        a.participant.id = third;
        a.published = TimeUtils::getNowUTC();
        a.encryptionUrlForActivity = room->getDefaultEncryptionKeyUrl();
        return a;
    }

    static transport::AdapterVantorParticipant caller(
        const teliq::guid& id, const std::string& name, int32_t state, bool initiator)
    {
        transport::AdapterVantorParticipant p;
        p.participant.id = id;
        p.participant.displayName = name;
        p.state = state;
        p.isInitiator = initiator;
        return p;
    }
};

} // namespace

// The call summary of each kind of call, with the contact it names.
TEST_F(SystemMessages, CallSummaries)
{
    const auto self = session.self;
    struct Case {
        std::string name;
        bool group;
        std::vector<transport::AdapterVantorParticipant> people;
        int type; // -1: no message
        teliq::guid object;
    };
    const std::vector<Case> cases{
        {"group, others and the user joined", true,
            {caller(peer, "Peer", State::LEFT, true), caller(third, "Third", State::LEFT, false),
                caller(self, "Me", State::LEFT, false)},
            5, peer},
        {"group, others joined without the user", true,
            {caller(peer, "Peer", State::LEFT, true), caller(third, "Third", State::LEFT, false),
                caller(self, "Me", State::NOTIFIED, false)},
            6, peer},
        {"group, only the initiator joined", true,
            {caller(self, "Me", State::LEFT, true), caller(third, "Third", State::DECLINED, false)}, 7, self},
        {"group, nobody listed", true, {}, 7, {}},
        {"group, two initiators: the second counts", true,
            {caller(peer, "Peer", State::IDLE, true), caller(third, "Third", State::IDLE, true)}, 7, third},
        {"one-to-one, both joined", false,
            {caller(self, "Me", State::LEFT, true), caller(peer, "Peer", State::LEFT, false)}, 8, {}},
        {"one-to-one, the user called and the other did not join", false,
            {caller(self, "Me", State::LEFT, true), caller(peer, "Peer", State::NOTIFIED, false)}, 10, peer},
        {"one-to-one, the user was called and missed it", false,
            {caller(self, "Me", State::NOTIFIED, false), caller(peer, "Peer", State::LEFT, true)}, 9, {}},
        {"one-to-one, the user was idle", false,
            {caller(self, "Me", State::IDLE, false), caller(peer, "Peer", State::LEFT, true)}, 9, {}},
        {"one-to-one, the user declined", false,
            {caller(self, "Me", State::DECLINED, false), caller(peer, "Peer", State::LEFT, true)}, 11, {}},
        {"one-to-one, the user left, the other did not", false,
            {caller(self, "Me", State::LEFT, false), caller(peer, "Peer", State::NOTIFIED, true)}, 8, {}},
        {"one-to-one, the user's state unknown", false,
            {caller(self, "Me", State::OTHER, false), caller(peer, "Peer", State::NOTIFIED, true)}, 8, {}},
        {"one-to-one, only the user", false, {caller(self, "Me", State::LEFT, true)}, -1, {}},
        {"one-to-one, the other party unnamed", false,
            {caller(self, "Me", State::LEFT, true), caller(peer, "", State::LEFT, false)}, -1, {}},
    };
    for (const auto& c : cases) {
        auto summary = activity(ActivityType::UPDATE, transport::VANTOR_SESSION_SUMMARY);
        summary.isGroupCall = c.group;
        summary.callParticipants = c.people;
        summary.duration = 75;
        auto message = messages().createAndPopulateVantorSummaryMessage(summary);
        if (c.type < 0) {
            EXPECT_FALSE(message) << c.name;
            continue;
        }
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(int(message->messageType), c.type) << c.name;
        auto object = std::dynamic_pointer_cast<model::Contact>(message->object);
        EXPECT_EQ(object ? object->getId() : teliq::guid(), c.object) << c.name;
        EXPECT_EQ(message->text, "75") << c.name;
        EXPECT_EQ(message->sender->getId(), peer) << c.name;
        EXPECT_EQ(message->decryptionState, model::Message::Decrypted) << c.name;
    }

    // A live summary is stored and announced without alert; one for a room
    // the client does not know only fetches the room.
    auto live = activity(ActivityType::UPDATE, transport::VANTOR_SESSION_SUMMARY);
    live.isGroupCall = true;
    messages().onVantorSessionSummaryArrived(live);
    EXPECT_EQ(world->recorder->calls(), std::vector<std::string>{"messages " + roomId.toTeliqString() + " 1 0"});
    EXPECT_EQ(room->getMessage(live.activityId)->text, "0");
    auto lost = live;
    lost.activityId = teliq::guid::generateGuid();
    lost.conversationId = teliq::guid::generateGuid();
    messages().onVantorSessionSummaryArrived(lost);
    EXPECT_EQ(world->factory->rooms->syncs().back(), std::make_pair(lost.conversationId, false));
    EXPECT_EQ(world->recorder->count("messages"), 1);
}

// The kind of message each verb and object give; activities without a
// message of their own give a placeholder whose clock the model still gets.
TEST_F(SystemMessages, MessageKindOfEachActivity)
{
    struct Case {
        ActivityType type;
        transport::ObjectType object;
        int messageType;
    };
    const auto retention = static_cast<ActivityType>(28);
    const std::vector<Case> cases{
        {ActivityType::POST, transport::ACTIVITY, 1},
        {ActivityType::SHARE, transport::CONTENT, 1},
        {ActivityType::UNKNOWN, transport::NONE, 0},
        {ActivityType::CREATE, transport::CONVERSATION, 13},
        {ActivityType::CREATE, transport::TEAM, 20},
        {ActivityType::LEAVE, transport::PERSON, 3},
        {ActivityType::ADD, transport::PERSON, 2},
        {ActivityType::ADD, transport::CONVERSATION, 14},
        {ActivityType::UPDATE, transport::CONVERSATION, 4},
        {ActivityType::UPDATE, transport::CONTENT, 20},
        {ActivityType::TOMBSTONE, transport::ACTIVITY, 15},
        {ActivityType::ASSIGN, transport::CONTENT, 19},
        {ActivityType::UNASSIGN, transport::CONTENT, 19},
        {ActivityType::ASSIGN, transport::PERSON, 20},
        {ActivityType::MUTE, transport::CONVERSATION, 20},
        {retention, transport::NONE, 21},
    };
    std::vector<transport::AdapterActivity> activities;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto a = activity(cases[i].type, cases[i].object);
        a.vectorClock.sourceClockName = "dc";
        a.vectorClock.counters = {{"dc", static_cast<uint64_t>(i + 1)}};
        activities.push_back(a);
    }
    const auto built = messages().createAndAddMessages(activities, room);
    ASSERT_EQ(built.entries().size(), cases.size());
    size_t placeholders = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& message = built.entries()[i].first;
        ASSERT_TRUE(message);
        EXPECT_EQ(int(message->messageType), cases[i].messageType) << "case " << i;
        EXPECT_EQ(message->messageId, activities[i].activityId) << "case " << i;
        ASSERT_TRUE(message->sender) << "case " << i;
        placeholders += message->messageType == model::Empty;
    }
    EXPECT_EQ(built.getMessages().size(), cases.size() - placeholders);
    EXPECT_EQ(built.getUnusedClocks().size(), placeholders);
    EXPECT_EQ(built.getClocks().size(), cases.size() - placeholders);

    const auto& added = built.entries()[6].first;
    EXPECT_EQ(added->sender->getId(), peer);
    EXPECT_EQ(std::dynamic_pointer_cast<model::Contact>(added->object)->getId(), third);
    const auto& retained = built.entries().back().first;
    EXPECT_EQ(retained->sender->getId(), session.self);
    EXPECT_EQ(retained->text, room->getTitle());

    // People that cannot be had give no people message, only the placeholder;
    // a tombstone of an unknown deleter still names one.
    auto nobody = activity(ActivityType::ADD, transport::PERSON);
    nobody.participant.id = teliq::guid();
    EXPECT_FALSE(messages().createAndPopulateParticipantMessage(nobody));
    auto tombstone = activity(ActivityType::TOMBSTONE, transport::ACTIVITY);
    tombstone.actor.id = teliq::guid();
    const auto deleted = messages().createAndAddMessages({nobody, tombstone}, room);
    EXPECT_EQ(deleted.entries()[0].first->messageType, model::Empty);
    EXPECT_EQ(deleted.entries()[1].first->messageType, model::TombStone);
    EXPECT_TRUE(deleted.entries()[1].first->sender);
}

// A title change reported by the room settings: announced at once with the
// title as delivered, then decrypted with the room's key.
TEST_F(SystemMessages, TitleChangeIsAnnouncedThenDecrypted)
{
    auto update = activity(ActivityType::UPDATE, transport::CONVERSATION);
    update.displayName = session.core->encryption->encryptString("New title", world->roomKey(room));
    messages().emitConversationTitleUpdatedMessage(room, update, false);
    EXPECT_EQ(world->recorder->calls().front(), "messages " + roomId.toTeliqString() + " 1 0");
    auto message = world->waitDecrypted(room, update.activityId);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageType, model::ConversationTitleUpdatedMessage);
    EXPECT_EQ(message->text, "New title");

    room->setTitle("Plain title");
    auto own = activity(ActivityType::UPDATE, transport::CONVERSATION);
    messages().emitConversationTitleUpdatedMessage(room, own, true);
    EXPECT_EQ(room->getMessage(own.activityId)->text, "Plain title");
    EXPECT_EQ(room->getMessage(own.activityId)->decryptionState, model::Message::Decrypted);
}

namespace {

struct ContentUpdates : SystemMessages {
    static std::string fileAddress()
    {
        return "https://127.0.0.1/files/contents/" + teliq::guid::generateGuid().toTeliqString() + "/versions/1";
    }

    // A peer's share of files at these addresses, as it arrived.
    std::shared_ptr<model::Message> share(const std::vector<std::string>& addresses)
    {
        auto files = web::json::value::array();
        for (size_t i = 0; i < addresses.size(); ++i) {
            auto file = web::json::value::object();
            file["name"] = web::json::value::string("file" + std::to_string(i) + ".pdf");
            file["url"] = web::json::value::string(addresses[i]);
            file["scr"] = web::json::value::string("scr" + std::to_string(i));
            files[i] = file;
        }
        auto body = web::json::value::object();
        body["files"] = files;
        const auto answer = session.act(peer, "share", roomId, body);
        const teliq::guid id(answer.at("id").as_string());
        // Its arrival announced as well, so that later calls are the test's own.
        world->recorder->signal.waitFor([&] {
            const auto arrived = world->recorder->arrived();
            return std::find(arrived.begin(), arrived.end(), id) != arrived.end();
        });
        return world->waitDecrypted(room, id);
    }

    transport::AdapterActivity update(const std::vector<std::pair<std::string, std::string>>& files, int64_t published)
    {
        auto a = activity(ActivityType::UPDATE, transport::CONTENT);
        a.published = published;
        auto key = world->roomKey(room);
        for (const auto& [address, name] : files) {
            transport::AdapterSharedContent file;
            file.url = address;
            file.displayName = session.core->encryption->encryptString(name, key);
            file.contentKind = 1;
            file.transcodedItems.push_back({"page", 1, "image/png", address + "/page1", "scr1"});
            a.sharedContents.push_back(file);
        }
        return a;
    }

    std::vector<std::string> names(const teliq::guid& id)
    {
        std::vector<std::string> out;
        auto message = room->getMessage(id);
        if (message && message->sharedContents)
            for (const auto& content : *message->sharedContents)
                out.push_back(content.displayName);
        return out;
    }
};

} // namespace

// An update replaces the files of the newest message holding the file, with
// their names decrypted; an older update never replaces a newer one; an
// update without files, or of a file no message holds, changes nothing.
TEST_F(ContentUpdates, FilesAreReplacedNewestOnly)
{
    const std::string address = fileAddress();
    auto older = share({address, fileAddress()});
    auto newer = share({address});
    ASSERT_TRUE(older && newer);
    const auto base = TimeUtils::getNowUTC();
    world->recorder->clear();

    messages().onContentUpdatedActivityArrived(update({{address, "report v2.pdf"}, {address + "x", "b.pdf"}}, base));
    ASSERT_TRUE(world->recorder->waitFor("messagesChanged")) << [&] {
        std::string text;
        for (const auto& n : names(newer->messageId))
            text += n + "|";
        for (const auto& line : session.logs.capture->lines())
            if (line.find("pdate") != std::string::npos || line.find("ssertion") != std::string::npos
                || line.find("Unable") != std::string::npos)
                text += line + "\n";
        return text;
    }();
    EXPECT_EQ(world->recorder->calls().front(),
        "messagesChanged " + roomId.toTeliqString() + " [" + newer->messageId.toTeliqString() + "]");
    EXPECT_EQ(names(newer->messageId), (std::vector<std::string>{"report v2.pdf", "b.pdf"}));
    EXPECT_EQ(names(older->messageId), (std::vector<std::string>{"file0.pdf", "file1.pdf"}));
    EXPECT_EQ(room->getMessage(newer->messageId)->sharedContents->front().transcodedPages.size(), 1u);

    // Older than what is shown: dropped. Newer: applied.
    world->recorder->clear();
    messages().onContentUpdatedActivityArrived(update({{address, "stale.pdf"}}, base - 5000));
    messages().onContentUpdatedActivityArrived(update({{address, "report v3.pdf"}}, base + 5000));
    ASSERT_TRUE(world->recorder->waitFor("messagesChanged"));
    EXPECT_EQ(world->recorder->count("messagesChanged"), 1);
    EXPECT_EQ(names(newer->messageId), (std::vector<std::string>{"report v3.pdf"}));

    // Nothing to match, or no file named: nothing changes, nothing is asked.
    auto empty = update({}, base + 9000);
    messages().onContentUpdatedActivityArrived(empty);
    auto unknown = update({{"https://127.0.0.1/files/none", "x.pdf"}}, base + 9000);
    messages().onContentUpdatedActivityArrived(unknown);
    EXPECT_EQ(names(newer->messageId), (std::vector<std::string>{"report v3.pdf"}));
    EXPECT_TRUE(
        session.logs.capture->waitFor("Received update for unknown message id: " + unknown.activityId.toTeliqString()));

    // A key that cannot be had: the Error line, the files stay.
    auto unkeyed = update({{address, "lost.pdf"}}, base + 9000);
    unkeyed.encryptionUrlForActivity = "kms://127.0.0.1/keys/" + teliq::guid::generateGuid().toTeliqString();
    world->recorder->clear();
    messages().onContentUpdatedActivityArrived(unkeyed);
    ASSERT_TRUE(session.logs.capture->waitFor("Unable to retrieve encryption key, updating content failed: "
        + unkeyed.encryptionUrlForActivity + " errorCode="));
    EXPECT_EQ(names(newer->messageId), (std::vector<std::string>{"report v3.pdf"}));
    EXPECT_EQ(world->recorder->count("messagesChanged"), 0);
}

// A message whose file has no address, and an update that names no file:
// the update no longer empties that message's files.
TEST_F(ContentUpdates, UpdateWithoutFilesChangesNothing)
{
    model::SharedContent link;
    link.displayName = "file0.pdf";
    auto shared = std::make_shared<model::Message>(model::NormalMessage, teliq::guid::generateGuid(), "",
        model::RichText, session.core->contacts->getContact(peer, false), nullptr, room->getDefaultEncryptionKeyUrl(),
        TimeUtils::getNowUTC(), true, false, false, false, std::vector<model::SharedContent>{link}, std::string());
    world->model->addMessagesToConversation(room, {shared}, true, true, {}, {}, false);
    world->recorder->clear();
    auto bare = update({}, TimeUtils::getNowUTC());
    messages().onContentUpdatedActivityArrived(bare);
    EXPECT_EQ(names(shared->messageId), (std::vector<std::string>{"file0.pdf"}));
    EXPECT_EQ(world->recorder->count("messagesChanged"), 0);

    auto lost = update({{"", "x"}}, TimeUtils::getNowUTC());
    lost.conversationId = teliq::guid::generateGuid();
    messages().onContentUpdatedActivityArrived(lost);
    EXPECT_EQ(world->factory->rooms->syncs().back(), std::make_pair(lost.conversationId, false));
}
