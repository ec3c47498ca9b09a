// The page with what the service sends: a room fetched from the local
// stand-in by the conversation transport and rendered by the message
// builder shows; hostile names and texts show as text and run nothing;
// hostile markup that got past the cleaner runs no script and loads nothing
// (the stand-in records no request for it).
#include "platform/webview/tests/WebViewTestSupport.h"

#include "core/conversation/ConversationAdapter.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/network/NetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/network/tests/HttpTestSupport.h"
#include "core/network/tests/NetworkTestSupport.h"
#include "localcloud/cpp/LocalCloud.h"
#include "platform/webview/ConversationPageProfile.h"
#include "platform/webview/ConversationRequestInterceptor.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace webtest;

namespace {

class CloudEnvironment : public ::testing::Environment {
public:
    void TearDown() override { localcloud::LocalCloud::shutdownInstance(); }
};
const auto* const gCloudEnvironment = ::testing::AddGlobalTestEnvironment(new CloudEnvironment);

// One answer of the transport, waited for with a deadline.
template <class T> class Answer {
public:
    void set(T value)
    {
        std::lock_guard lock(mMutex);
        mValue = std::move(value);
        mCondition.notify_all();
    }
    std::optional<T> wait()
    {
        std::unique_lock lock(mMutex);
        mCondition.wait_for(lock, std::chrono::seconds(30), [&] { return mValue.has_value(); });
        return mValue;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::optional<T> mValue;
};

class SignedInAuthentication : public network::test::StandInAuthenticationManager {
public:
    using StandInAuthenticationManager::StandInAuthenticationManager;
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override { callback(0); }
    std::string getCloudAppsAccessToken() override { return token(); }
    bool hasCloudAppsTokenExpired() override { return false; }
    void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override { callback(token()); }
};

// Names and texts that would break out of an attribute, a script string or
// a line if anything on the way forgot to encode them.
const std::vector<std::string> kHostileTexts = {
    "Ana \"Quote\" O'Brien",
    "line one\nline two\r\nline three",
    "para\xE2\x80\xA8graph\xE2\x80\xA9sep",
    "</script><script>document.title='pwned'</script>",
    "<img src=x onerror=\"window.pwned=1\">",
    "'); window.pwned = 1; ('",
    "\\'); window.pwned = 1; //",
    "${window.pwned = 1}",
};

class PageStandIn : public PageTest {
protected:
    void SetUp() override
    {
        cloud.reset();
        PageTest::SetUp();
    }

    void TearDown() override
    {
        adapter.reset();
        if (front)
            front->signout();
        front.reset();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
        ::network::overrideable::gCreateHalcynConnectionManager = nullptr;
        PageTest::TearDown();
    }

    void signIn()
    {
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        network::installHalcynConnectionManagerFactory();
        core->start();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            cloud.settings().at("goltryUrl").as_string(), nullptr, auth);
        core->networkManager = front;
        front->initNetworkManager();
        nettest::Codes codes;
        front->login("", network::AccessToken, codes.callback());
        ASSERT_TRUE(codes.waitCount(1));
        ASSERT_EQ(codes.codes().front(), 0);
        adapter = std::make_shared<ConversationAdapter>(
            teliq::handle<network::INetworkManager>(std::shared_ptr<network::INetworkManager>(front)));
        self = front->getSelfUserId().toTeliqString();
    }

    std::string hostileUrl(int n) const { return cloud.baseUrl() + "/hostile/" + std::to_string(n); }

    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    std::shared_ptr<nettest::FakeCore> core = std::make_shared<nettest::FakeCore>();
    std::shared_ptr<SignedInAuthentication> auth;
    std::shared_ptr<network::NetworkManager> front;
    std::shared_ptr<ConversationAdapter> adapter;
    std::string self;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;
};

bool looksEncrypted(const std::string& text)
{
    return std::count(text.begin(), text.end(), '.') == 4 && text.find(' ') == std::string::npos;
}

TEST_F(PageStandIn, RoomSyncedFromTheStandInShowsAndHostileTextsStayText)
{
    signIn();
    // A peer whose name is hostile, a room with their encrypted posts, and
    // our own posts with hostile texts, plain and as markup.
    auto peerBody = web::json::value::object();
    peerBody["email"] = web::json::value::string("hostile-peer@example.com");
    // No carriage return: HTML itself turns one into a line feed.
    peerBody["name"]
        = web::json::value::string(kHostileTexts[0] + "\nsecond line " + kHostileTexts[2] + " " + kHostileTexts[3]);
    const auto peer = cloud.admin("POST", "/admin/users", peerBody);
    const std::string peerName = peer.at("name").as_string();
    auto seedBody = web::json::value::object();
    seedBody["user"] = web::json::value::string(self);
    seedBody["rooms"] = web::json::value::number(1);
    seedBody["activities"] = web::json::value::number(3);
    seedBody["peer"] = peer.at("id");
    const std::string roomId = cloud.admin("POST", "/admin/conversation/seed", seedBody).at("rooms").at(0).as_string();
    const std::string keyUrl = cloud.admin("GET", "/admin/conversation/rooms?user=" + self)
                                   .at("rooms")
                                   .at(0)
                                   .at("defaultActivityEncryptionKeyUrl")
                                   .as_string();
    for (size_t i = 0; i < kHostileTexts.size(); ++i) {
        transport::AdapterActivity message;
        message.actor.id = teliq::guid(self);
        message.conversationId = teliq::guid(roomId);
        message.objectId = teliq::guid(roomId);
        message.temporaryId = teliq::guid::generateGuid();
        message.encryptionUrlForActivity = keyUrl;
        message.displayName = kHostileTexts[i];
        // Every other one as markup, which the cleaner reduces.
        if (i % 2)
            message.content = "<p>" + kHostileTexts[i] + " <a href=\"" + hostileUrl(int(i)) + "\">link</a></p>";
        Answer<bool> sent;
        adapter->sendMessage(message, [&](const std::vector<transport::AdapterActivity>&, const teliq::Result& r) {
            sent.set(!r.errorHappened());
        });
        ASSERT_EQ(sent.wait(), std::optional<bool>(true)) << i;
    }

    // Synced back through the transport.
    Answer<std::vector<transport::AdapterActivity>> page;
    adapter->getConversationActivities(teliq::guid(roomId), 50, true, "2100-01-01T00:00:00Z",
        [&](const std::vector<transport::AdapterActivity>& activities, bool, const teliq::Result&) {
            page.set(activities);
        });
    const auto activities = page.wait();
    ASSERT_TRUE(activities);
    ASSERT_EQ(activities->size(), 3 + kHostileTexts.size());

    // Into the records the builder renders (the conversation service's part).
    RoomMaker maker;
    maker.self = std::make_shared<model::Contact>(teliq::guid(self));
    maker.self->setDisplayName("Me Myself");
    maker.framework->contacts->selfId = maker.self->getId();
    maker.framework->contacts->contacts[maker.self->getId()] = maker.self;
    auto room = std::make_shared<model::Conversation>(teliq::guid(roomId));
    std::map<teliq::guid, std::shared_ptr<model::Contact>> people;
    std::vector<std::shared_ptr<model::Message>> messages;
    for (const auto& activity : *activities) {
        auto& person = people[activity.actor.id];
        if (!person) {
            person = activity.actor.id == maker.self->getId() ? maker.self
                                                              : std::make_shared<model::Contact>(activity.actor.id);
            if (person != maker.self)
                person->setDisplayName(activity.actor.displayName);
        }
        const bool rich = !activity.content.empty();
        const std::string text = rich ? activity.content : activity.displayName;
        messages.push_back(std::make_shared<model::Message>(model::NormalMessage, activity.activityId, text,
            rich ? model::RichText : model::PlainText, person, nullptr, std::string(), activity.published,
            !looksEncrypted(text), false, false, false, std::vector<model::SharedContent>{}, std::string()));
    }
    std::stable_sort(messages.begin(), messages.end(),
        [](const auto& a, const auto& b) { return a->publishedTime < b->publishedTime; });

    cloud.clearRequests();
    showRoom(roomId, maker.html(room, messages));
    const auto loaded = bridge->waitForRequest("notifyConversationLoadComplete");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->params.value("conversationId").toString().toStdString(), roomId);
    EXPECT_EQ(loaded->params.value("messageCount").toInt(), int(messages.size()));

    // Every message, in order.
    std::string expectedIds;
    for (const auto& m : messages)
        expectedIds += (expectedIds.empty() ? "" : ",") + m->messageId.toTeliqString();
    EXPECT_EQ(
        bridge->evalText("Array.prototype.map.call(document.querySelectorAll('#messageList .teliqMessage[messageid]'), "
                         "function (e) { return e.getAttribute('messageid'); }).join()"),
        expectedIds);
    // The peer's name, exactly as the service has it, as text.
    EXPECT_EQ(bridge->evalText("document.querySelector('.actor[data-object-id=\"" + peer.at("id").as_string()
                  + "\"] .actorDisplayName').textContent"),
        peerName);
    // The encrypted posts wait for their key; our plain texts show as sent.
    EXPECT_EQ(bridge->evalText("document.querySelectorAll('#messageList .msgContainer > i').length"), "3");
    const std::string shownTexts
        = bridge->evalText("Array.prototype.map.call(document.querySelectorAll('#messageList .msgContainer'), "
                           "function (e) { return e.textContent; }).join('\\u0001')");
    for (size_t i = 0; i < kHostileTexts.size(); i += 2)
        EXPECT_NE(shownTexts.find(kHostileTexts[i]), std::string::npos) << kHostileTexts[i];

    // Nothing ran, nothing loaded.
    bridge->settle();
    EXPECT_EQ(bridge->evalText("String(window.pwned)"), "undefined");
    EXPECT_EQ(bridge->evalText("document.querySelectorAll('#messageList script, #messageList iframe').length"), "0");
    EXPECT_EQ(bridge->evalText("document.title.indexOf('pwned')"), "-1");
    EXPECT_TRUE(cloud.requests("/hostile").empty());
    for (const auto& r : bridge->requests) {
        EXPECT_NE(r.method, "reportJSException");
    }

    // A participant update with the same hostile texts: text again.
    QJsonObject names;
    names.insert(QString::fromStdString(peer.at("id").as_string()),
        QJsonObject{{"displayName", QString::fromStdString(kHostileTexts[5] + kHostileTexts[3])},
            {"externalDomain", QString::fromStdString(kHostileTexts[6])}});
    bridge->send("UpdateParticipants", {QJsonDocument(names).toJson(QJsonDocument::Compact).toStdString()});
    EXPECT_EQ(bridge->evalText("document.querySelector('.actor[data-object-id=\"" + peer.at("id").as_string()
                  + "\"] .actorDisplayName').textContent"),
        kHostileTexts[5] + kHostileTexts[3]);
    EXPECT_EQ(bridge->evalText("String(window.pwned) + document.title.indexOf('pwned')"), "undefined-1");
}

TEST_F(PageStandIn, HostileMarkupPastTheCleanerRunsNothingAndLoadsNothing)
{
    const std::string room = view_test::guidOf(100).toTeliqString();
    showRoom(room, "");
    ASSERT_TRUE(bridge->waitForRequest("notifyConversationLoadComplete"));
    cloud.clearRequests();

    // Each payload reaches for the stand-in or for script in its own way.
    const std::vector<std::string> payloads = {
        "<img src=\"" + hostileUrl(1) + "\" onerror=\"window.pwned='img'\">",
        "<svg onload=\"window.pwned='svg'\"><image href=\"" + hostileUrl(2) + "\"/></svg>",
        "<a id=\"jsLink\" href=\"javascript:window.pwned='link'\">click</a>",
        "<iframe src=\"" + hostileUrl(3)
            + "\"></iframe><iframe srcdoc=\"<script>parent.pwned='srcdoc'</script>\">"
              "</iframe>",
        "<meta http-equiv=\"refresh\" content=\"0;url=" + hostileUrl(4) + "\">",
        "<base href=\"" + hostileUrl(5) + "/\"><img src=\"relative.png\">",
        "<form id=\"hostileForm\" action=\"" + hostileUrl(6)
            + "\" method=\"post\"><input name=\"a\" value=\"b\">"
              "<button id=\"hostileSubmit\">go</button></form>",
        "<div style=\"background-image: url('" + hostileUrl(7) + "')\">styled</div>",
        "<style>@import url('" + hostileUrl(8) + "'); body { background: url('" + hostileUrl(9) + "'); }</style>",
        "<link rel=\"stylesheet\" href=\"" + hostileUrl(10) + "\"><script src=\"" + hostileUrl(11) + "\"></script>",
        "<object data=\"" + hostileUrl(12) + "\"></object><embed src=\"" + hostileUrl(13) + "\">",
        "<video src=\"" + hostileUrl(14) + "\" autoplay></video><audio src=\"" + hostileUrl(15) + "\"></audio>",
        "<script>window.pwned='script'</script>",
    };
    std::string all;
    for (const auto& p : payloads)
        all += "<div class=\"hostile\">" + p + "</div>";

    // Through the page's own calls, and straight into the document as if
    // the page had no filter of its own: the policy and the host still hold.
    const std::string group = "<div class=\"teliqMessageGroup\" firstMessageId=\""
        + view_test::guidOf(7).toTeliqString() + "\"><div class=\"teliqMessage\" messageId=\""
        + view_test::guidOf(7).toTeliqString() + "\">" + all + "</div></div>";
    bridge->call("AddMessagesTemplate", {room, b64(group), "", "true", "true"});
    bridge->call("SetInnerHtmlTemplate", {"#readers", b64(all)});
    bridge->call("UpdateReadersTemplate", {b64(all)});
    bridge->flush();
    const int refusedBefore = view->conversationPage()->refusedNavigations();
    bridge->eval(
        "document.getElementById('messageList').insertAdjacentHTML('beforeend', atob('" + b64(all) + "')); 'inserted'");
    bridge->eval("var f = document.getElementById('hostileForm'); if (f) { f.requestSubmit ? "
                 "document.getElementById('hostileSubmit').click() : f.submit(); } 'submitted'");
    bridge->eval("var l = document.getElementById('jsLink'); if (l) l.click(); 'clicked'");

    // The blocked loads are reported by the policy: wait for those reports,
    // then nothing may have reached the stand-in.
    ASSERT_TRUE(waitUntil([&] { return bridge->requestsOf("reportError").size() >= 4; }))
        << bridge->requestsOf("reportError").size();
    bridge->settle();
    for (const auto& report : bridge->requestsOf("reportError")) {
        const QString text = report.params.value("text").toString();
        EXPECT_TRUE(text.startsWith("Blocked by the content security policy: ")) << text.toStdString();
        // The blocked address itself is not passed on.
        EXPECT_FALSE(text.contains("hostile")) << text.toStdString();
    }
    EXPECT_EQ(bridge->evalText("String(window.pwned)"), "undefined");
    EXPECT_EQ(bridge->evalText("typeof renderQueue.enqueue"), "function");
    EXPECT_EQ(view->url(), view->documentUrl());
    EXPECT_GE(view->conversationPage()->refusedNavigations(), refusedBefore);
    EXPECT_TRUE(bridge->requestsOf("linkClicked").empty());
    const auto reached = cloud.requests("/hostile");
    EXPECT_TRUE(reached.empty()) << reached.front().path;
    EXPECT_TRUE(cloud.requests().empty());
    // The page's own filter kept the inert markup out of what it inserted.
    EXPECT_EQ(bridge->evalText("document.querySelectorAll('#readers iframe, #readers meta, #readers base, "
                               "#readers form, #readers script, #readers style, #readers link, #readers object, "
                               "#readers embed').length"),
        "0");
}

} // namespace
