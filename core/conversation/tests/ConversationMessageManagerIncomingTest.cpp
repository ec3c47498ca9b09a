// The incoming side of the message manager against the local stand-in, with
// real keys, the real key service and the keyed store: posts that come over
// the event channel, system messages, content updates, mentions, history
// pages from the store and the server, and activities recovered by vector
// counters.
#include "core/conversation/tests/IncomingTestSupport.h"
#include "core/model/Mention.h"
#include "core/model/ScheduledEvent.h"
#include "core/richtext/tests/SafeMarkup.h"
#include "core/runtime/ITelephonyService.h"
#include "core/runtime/TimeUtils.h"

#include <algorithm>

using namespace mgrtest;

namespace {

using transport::ActivityType;

// A telephony service whose screen sharing the test switches.
class Telephony : public ITelephonyService {
public:
    bool isSharingScreen() override { return sharing.load(); }
    std::atomic<bool> sharing{false};
};

class TelephonyCore : public ManagerCore {
public:
    using ManagerCore::ManagerCore;
    teliq::handle<ITelephonyService> getTelephonyService() override
    {
        std::lock_guard lock(mutex);
        return teliq::handle<ITelephonyService>(std::static_pointer_cast<ITelephonyService>(telephony));
    }
    void setTelephony(std::shared_ptr<Telephony> t)
    {
        std::lock_guard lock(mutex);
        telephony = std::move(t);
    }

private:
    std::mutex mutex;
    std::shared_ptr<Telephony> telephony;
};

struct IncomingPosts : ::testing::Test {
    Session session;
    std::shared_ptr<TelephonyCore> core;
    std::unique_ptr<MessagesWorld> world;
    teliq::guid roomId;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> room;

    void SetUp() override
    {
        core = std::make_shared<TelephonyCore>(session.core);
        session.managerCore = core;
        useClockedService(session);
        ASSERT_NO_FATAL_FAILURE(session.signIn(true));
        start(0);
    }

    void start(int activities)
    {
        const auto seeded = session.seed(1, activities);
        roomId = seeded.first.front();
        peer = seeded.second;
        world = std::make_unique<MessagesWorld>(session);
        room = world->addServerRoom(roomId, {session.self, peer});
    }

    ConversationMessageManager& messages() { return *world->messages; }

    web::json::value post(const teliq::guid& who, const std::string& text, web::json::value extra = {})
    {
        auto body = extra.is_object() ? extra : web::json::value::object();
        body["text"] = web::json::value::string(text);
        return session.act(who, "post", roomId, body);
    }

    // A post of the peer as the adapter reads it, its texts sealed under the room's key.
    transport::AdapterActivity peerPost(const std::string& text, const std::string& richText = {})
    {
        transport::AdapterActivity activity;
        activity.type = ActivityType::POST;
        activity.activityId = teliq::guid::generateGuid();
        activity.conversationId = roomId;
        activity.actor.id = peer;
        activity.actor.type = "PERSON";
        activity.published = TimeUtils::getNowUTC();
        activity.alertType = model::AlertType::Full;
        activity.encryptionUrlForActivity = room->getDefaultEncryptionKeyUrl();
        auto key = world->roomKey(room);
        activity.displayName = session.core->encryption->encryptString(text, key);
        if (!richText.empty())
            activity.content = session.core->encryption->encryptString(richText, key);
        return activity;
    }

    std::string arrivals() { return "messages " + roomId.toTeliqString() + " "; }
    std::vector<std::string> mentionCalls()
    {
        std::vector<std::string> out;
        for (const auto& call : world->recorder->calls())
            if (call.rfind("mentions", 0) == 0)
                out.push_back(call);
        return out;
    }
};

} // namespace

// A peer's post comes over the event channel, is stored, decrypted, made a
// participant's message and announced with the pushed alert; a second copy
// of it changes nothing.
TEST_F(IncomingPosts, PeerPostArrivesDecryptedAndAnnounced)
{
    const auto posted = post(peer, "Hello <there> & you");
    const teliq::guid id(posted.at("id").as_string());
    ASSERT_TRUE(world->recorder->waitFor(arrivals() + "1 1")) << "announced with the full alert";
    auto message = world->waitDecrypted(room, id);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->decryptionState, model::Message::Decrypted);
    EXPECT_NE(message->text.find("Hello"), std::string::npos);
    EXPECT_EQ(message->text.find("<there>"), std::string::npos) << "plain text is shown as text";
    EXPECT_EQ(message->sender->getId(), peer);
    EXPECT_FALSE(message->isPendingSend);
    EXPECT_TRUE(room->getParticipant(peer));

    // The same activity again, as a second delivery would bring it.
    transport::AdapterActivity again;
    again.type = ActivityType::POST;
    again.activityId = id;
    again.conversationId = roomId;
    again.actor.id = peer;
    again.published = 1;
    world->recorder->clear();
    messages().onPostActivityArrived(again);
    EXPECT_EQ(world->recorder->count("messages"), 0);
    EXPECT_EQ(room->getMessage(id)->text, message->text);
}

// The alert of an arrival: the pushed one, none while the user shares a
// screen; without a reachable telephony service the arrival is still
// announced, with the pushed alert.
TEST_F(IncomingPosts, AlertFollowsThePushAndScreenSharing)
{
    struct Case {
        model::AlertType pushed;
        int telephony; // 0 none, 1 not sharing, 2 sharing
        int announced;
    };
    const std::vector<Case> cases{
        {model::AlertType::Full, 0, 1},
        {model::AlertType::Visual, 0, 2},
        {model::AlertType::None, 0, 0},
        {model::AlertType::Full, 1, 1},
        {model::AlertType::Visual, 1, 2},
        {model::AlertType::Full, 2, 0},
        {model::AlertType::Visual, 2, 0},
    };
    for (const auto& c : cases) {
        auto telephony = c.telephony ? std::make_shared<Telephony>() : nullptr;
        if (telephony)
            telephony->sharing = c.telephony == 2;
        core->setTelephony(telephony);
        auto activity = peerPost("alert");
        activity.alertType = c.pushed;
        world->recorder->clear();
        messages().onPostActivityArrived(activity);
        std::vector<std::string> announced;
        for (const auto& call : world->recorder->calls())
            if (call.rfind("messages ", 0) == 0)
                announced.push_back(call);
        EXPECT_EQ(announced, std::vector<std::string>{arrivals() + "1 " + std::to_string(c.announced)})
            << "pushed " << int(c.pushed) << " telephony " << c.telephony;
    }
}

// Only the user's own post confirms a temporary message: the same
// "clientTempId" echoed by a peer is an ordinary new message of the peer and
// leaves the temporary message and the user's contact alone.
TEST_F(IncomingPosts, EchoedTemporaryIdFromAPeerIsANewMessage)
{
    const auto temporaryId = teliq::guid::generateGuid();
    auto self = session.core->contacts->getContact(session.self, false);
    self->setDisplayName("Me");
    auto temporary = std::make_shared<model::Message>(model::NormalMessage, temporaryId, "mine", model::RichText, self,
        nullptr, room->getDefaultEncryptionKeyUrl(), TimeUtils::getNowUTC(), true, true, false, false,
        std::vector<model::SharedContent>(), std::string());
    world->model->addMessagesToConversation(room, {temporary}, true, false, {}, {}, false);

    auto extra = web::json::value::object();
    extra["clientTempId"] = web::json::value::string(temporaryId.toTeliqString());
    const auto posted = post(peer, "not yours", extra);
    const teliq::guid id(posted.at("id").as_string());
    ASSERT_TRUE(world->recorder->waitFor(arrivals() + "1 1"));
    ASSERT_TRUE(world->waitDecrypted(room, id));
    EXPECT_EQ(room->getMessage(id)->sender->getId(), peer);
    EXPECT_EQ(room->getMessage(temporaryId), temporary) << "the temporary message is untouched";
    EXPECT_TRUE(temporary->isPendingSend);
    EXPECT_EQ(self->getDisplayName(), "Me");
    EXPECT_EQ(world->recorder->count("idChanged"), 0);
    EXPECT_EQ(room->getMessageCount(), 2u);

    // The user's own copy of the post confirms it.
    const auto mine = post(session.self, "mine", extra);
    const teliq::guid confirmed(mine.at("id").as_string());
    ASSERT_TRUE(world->recorder->waitFor("idChanged"));
    EXPECT_EQ(world->recorder->count("idChanged " + roomId.toTeliqString() + " " + confirmed.toTeliqString() + " "
                  + temporaryId.toTeliqString()),
        1);
    EXPECT_FALSE(room->getMessage(temporaryId));
    EXPECT_EQ(room->getMessageCount(), 2u);
}

// Posts for a room the client does not know fetch the room; a post of the
// virus-scanning bot is added and announced but its sender joins no room.
TEST_F(IncomingPosts, UnknownRoomsAndTheScannerBot)
{
    auto unknown = peerPost("lost");
    unknown.conversationId = teliq::guid::generateGuid();
    messages().onPostActivityArrived(unknown);
    EXPECT_EQ(
        world->factory->rooms->syncs(), (std::vector<std::pair<teliq::guid, bool>>{{unknown.conversationId, false}}));
    EXPECT_EQ(world->recorder->count("messages"), 0);

    auto scan = peerPost("scanned");
    scan.actor.id = teliq::guid(ConversationMessageManager::defaultVirusScannerBotId);
    scan.actor.type = "BOT";
    messages().onPostActivityArrived(scan);
    EXPECT_EQ(world->recorder->count(arrivals() + "1"), 1);
    EXPECT_TRUE(room->getMessage(scan.activityId));
    EXPECT_FALSE(room->getParticipant(scan.actor.id));
}

// Whatever rich text a peer sends, what is shown carries none of the
// sender's script: the text is cleaned before mentions are decorated.
TEST_F(IncomingPosts, PeerRichTextKeepsNoScript)
{
    const std::vector<std::string> vectors{
        "<script>alert(1)</script>",
        "<ScRiPt>alert(1)</sCrIpT>",
        "<scr<script>ipt>alert(1)</script>",
        "<img src=x onerror=alert(1)>",
        "<body onload=alert(1)>",
        "<b onmouseover=alert(1)>x",
        "<div style=\"background:url(javascript:alert(1))\">x</div>",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<iframe src=\"javascript:alert(1)\"></iframe>",
        "<svg/onload=alert(1)>",
        "<!--<script>alert(1)</script>-->",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<a href=\"http://x.org\" onclick=\"alert(1)\">x</a>",
        "<teliq-mention onclick=\"alert(1)\" data-object-id=\"x\">m</teliq-mention>",
        "<teliq-mention data-object-id='\" onclick=\"alert(1)'>m</teliq-mention>",
        "<teliq-mention data-object-type=\"person\" data-object-id=\"" + std::string(peer.toTeliqString())
            + "\" onmouseover=\"alert(1)\">peer</teliq-mention>",
        "\"><script>alert(1)</script>",
        "</div><script>alert(1)</script>",
        "<b class='\" onclick=\"alert(1)'>x</b>",
        "http://x.org/\"onmouseover=\"alert(1)\"",
    };
    std::vector<teliq::guid> ids;
    for (const auto& vector : vectors) {
        auto activity = peerPost("rich", vector);
        ids.push_back(activity.activityId);
        messages().onPostActivityArrived(activity);
    }
    const std::vector<std::string> decorations{" class='selfmention'",
        " onclick=\"return teliqBase.clickEventHandler(event);\"",
        " onmouseenter=\"return teliqBase.mouseEventHandler(event);\"",
        " onmouseleave=\"return teliqBase.mouseEventHandler(event);\""};
    for (size_t i = 0; i < vectors.size(); ++i) {
        auto message = world->waitDecrypted(room, ids[i]);
        ASSERT_TRUE(message) << vectors[i];
        std::string shown = message->text;
        for (const auto& decoration : decorations) {
            for (auto at = shown.find(decoration); at != std::string::npos; at = shown.find(decoration))
                shown.erase(at, decoration.size());
        }
        EXPECT_EQ(safe_markup::problem(shown), "") << vectors[i] << " gave " << message->text;
    }
}

// A post that mentions the user is announced, then its mention is added,
// stored and announced once; the mention sync's activities give one
// announcement for the batch, none for what is not a self mention.
TEST_F(IncomingPosts, MentionsOfTheUser)
{
    auto extra = web::json::value::object();
    extra["mentions"] = web::json::value::array({web::json::value::string(session.self.toTeliqString())});
    const auto posted = post(peer, "hi you", extra);
    const teliq::guid id(posted.at("id").as_string());
    ASSERT_TRUE(world->recorder->waitFor("mentions")) << [&] {
        std::string text;
        for (const auto& call : world->recorder->calls())
            text += call + "\n";
        for (const auto& line : session.logs.capture->lines())
            if (line.find("ention") != std::string::npos || line.find("ssertion") != std::string::npos)
                text += line + "\n";
        return text;
    }();
    const auto calls = world->recorder->calls();
    // Other announcements of the message (its decrypted copy) may come
    // after the mention's; the mention is announced exactly once.
    const std::string mention = "mentions [" + roomId.toTeliqString() + "] [" + id.toTeliqString() + "]";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), mention), 1) << calls.back();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("mentions", 0) == 0; }), 1);
    EXPECT_EQ(calls.front().rfind(arrivals() + "1 1", 0), 0u) << "the arrival comes first";
    EXPECT_TRUE(room->getMessage(id)->isSelfMentioned);
    ASSERT_EQ(world->model->getMentions().size(), 1u);

    // The mention sync: two self mentions of one room, a share that is no
    // mention, a room the client does not know, and the known mention again.
    auto first = peerPost("one");
    first.mentions.push_back(transport::AdapterParticipant());
    first.mentions.back().id = session.self;
    auto second = first;
    second.activityId = teliq::guid::generateGuid();
    auto share = peerPost("files");
    share.type = ActivityType::SHARE;
    auto elsewhere = first;
    elsewhere.activityId = teliq::guid::generateGuid();
    elsewhere.conversationId = teliq::guid::generateGuid();
    transport::AdapterActivity known;
    known.type = ActivityType::POST;
    known.activityId = id;
    known.conversationId = roomId;
    world->recorder->clear();
    messages().onMentionsArrived({first, share, elsewhere, second, known});
    EXPECT_EQ(mentionCalls(),
        std::vector<std::string>{"mentions [" + roomId.toTeliqString() + "," + roomId.toTeliqString() + "] ["
            + first.activityId.toTeliqString() + "," + second.activityId.toTeliqString() + "]"});
    EXPECT_TRUE(room->getMessage(share.activityId)) << "brought in, though no mention";
    EXPECT_EQ(world->model->getMentions().size(), 3u);
    EXPECT_EQ(world->factory->rooms->syncs().back(), std::make_pair(elsewhere.conversationId, false));
    EXPECT_TRUE(room->getMessage(first.activityId)->isAnnounced.load());

    world->recorder->clear();
    messages().onMentionsArrived({});
    messages().addMentionsToModel({std::make_shared<model::Mention>(id, roomId)}, true);
    EXPECT_TRUE(mentionCalls().empty()) << "nothing new, nothing told";
}
