// Integrations against the stand-in: listing a room's integrations, removal
// by a moderator, by the creator and by neither, the answer shapes, shared
// answers for duplicate requests, and the address setting.
#include "NotesTestSupport.h"

#include "core/notes/IntegrationAdapter.h"
#include "core/notes/IntegrationService.h"

#include <gtest/gtest.h>

using namespace notestest;

namespace {

struct Listing {
    std::vector<teliq::guid> ids;
    bool failed = false;
};

struct IntegrationsStandIn : ::testing::Test {
    Session session;
    std::shared_ptr<IntegrationService> service;
    teliq::guid peer;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        peer = teliq::guid(session.cloud.createUser("peer@example.com").at("id").as_string());
        service = std::make_shared<IntegrationService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session.core)));
        service->initService();
    }

    // A room on the stand-in made by `creator` (its moderator) with `member`,
    // and the same room as the conversation service holds it.
    teliq::guid room(const teliq::guid& moderator, const teliq::guid& member)
    {
        const auto seeded = session.admin("POST", "/admin/conversation/seed",
            json(R"({"user": ")" + member.toTeliqString() + R"(", "peer": ")" + moderator.toTeliqString()
                + R"(", "rooms": 1, "activities": 0})"));
        const teliq::guid id(seeded.at("rooms").at(0).as_string());
        session.core->conversations->addRoom(id, "Room", {{moderator, true}, {member, false}});
        return id;
    }

    // The user makes itself a moderator of a room it is in, as a client would.
    void becomeModerator(const teliq::guid& roomId)
    {
        auto body
            = json(R"({"objectType": "activity", "verb": "assignModerator", "actor": {"objectType": "person", "id": ")"
                + session.self.toTeliqString() + R"("}, "object": {"objectType": "person",
            "id": ")"
                + session.self.toTeliqString() + R"("}, "target": {"objectType": "conversation", "id": ")"
                + roomId.toTeliqString() + R"("}})");
        Inbox<int> statuses;
        session.front->httpRestRequest(
            network::RestRequest(network::POST, network::Conversation, "activities", body, {}, {}),
            [&](const network::RestResponse& response) { statuses.add(response.status()); });
        ASSERT_TRUE(statuses.waitCount(1));
        ASSERT_EQ(statuses.values()[0], 200);
    }

    teliq::guid attach(const teliq::guid& roomId, const teliq::guid& creator, const std::string& type)
    {
        const auto made = session.admin("POST", "/admin/integrations",
            json(R"({"integrations": [{"room": ")" + roomId.toTeliqString() + R"(", "creator": ")"
                + creator.toTeliqString() + R"(", "type": ")" + type + R"(", "displayName": "Bot"}]})"));
        return teliq::guid(made.at("integrations").at(0).at("id").as_string());
    }

    Listing list(const teliq::guid& roomId)
    {
        Inbox<Listing> answers;
        service->getIntegrationsForRoom(roomId, [&](const std::vector<teliq::guid>& ids, bool failed) {
            answers.add({ids, failed});
        });
        EXPECT_TRUE(answers.waitCount(1));
        return answers.values().empty() ? Listing{{}, true} : answers.values()[0];
    }

    // The outcome of a removal: true failed, false removed.
    bool remove(const teliq::guid& roomId, const teliq::guid& id)
    {
        Inbox<bool> answers;
        service->removeIntegrationInRoom(roomId, id, [&](bool failed) { answers.add(failed); });
        EXPECT_TRUE(answers.waitCount(1));
        return answers.values().empty() || answers.values()[0];
    }
};

} // namespace

TEST_F(IntegrationsStandIn, ListsARoomsIntegrationsByType)
{
    const auto roomId = room(peer, session.self);
    const auto hook = attach(roomId, session.self, "webhook");
    const auto bot = attach(roomId, peer, "bot");
    const auto listing = list(roomId);
    EXPECT_FALSE(listing.failed);
    EXPECT_EQ(listing.ids.size(), 2u);
    auto integration = service->getIntegration(hook);
    ASSERT_TRUE(integration);
    EXPECT_EQ(integration->integrationType, "webhook");
    EXPECT_EQ(integration->roomId, roomId);
    EXPECT_EQ(integration->displayName, "Bot");
    EXPECT_EQ(integration->creator->getId(), session.self);
    EXPECT_EQ(service->getIntegration(bot)->integrationType, "bot");
    // Held ids are answered at once.
    EXPECT_EQ(service->getIntegrationsForRoom(roomId, nullptr).size(), 2u);

    // A room the user is not in: 404, reported as a failure, the model kept.
    const auto other = room(peer, teliq::guid(session.cloud.createUser("third@example.com").at("id").as_string()));
    EXPECT_TRUE(list(other).failed);
    EXPECT_TRUE(session.logs.capture->waitFor("Could not get integrations for conversation " + other.toTeliqString()));
}

TEST_F(IntegrationsStandIn, RemovalByModeratorByCreatorAndByNeither)
{
    const auto moderated = room(session.self, peer); // the user moderates
    ASSERT_NO_FATAL_FAILURE(becomeModerator(moderated));
    const auto byPeer = attach(moderated, peer, "webhook");
    const auto joined = room(peer, session.self); // the peer moderates
    const auto mine = attach(joined, session.self, "webhook");
    const auto theirs = attach(joined, peer, "webhook");
    list(moderated);
    list(joined);
    session.cloud.clearRequests();

    EXPECT_FALSE(remove(moderated, byPeer)); // moderator
    EXPECT_EQ(service->getIntegration(byPeer), nullptr);
    EXPECT_FALSE(remove(joined, mine)); // creator
    EXPECT_EQ(service->getIntegration(mine), nullptr);
    EXPECT_TRUE(remove(joined, theirs)); // neither: refused here, nothing sent
    EXPECT_NE(service->getIntegration(theirs), nullptr);
    EXPECT_TRUE(remove(joined, teliq::guid::generateGuid())); // unknown integration
    const auto deletes = session.cloud.requests("/integrations/api/v1/integrations/");
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].method, "DELETE");
    EXPECT_EQ(deletes[0].path, "/integrations/api/v1/integrations/webhook/" + byPeer.toTeliqString());
    EXPECT_FALSE(deletes[0].header("Authorization").empty());

    // The server's refusal keeps the integration.
    session.cloud.addFailure(
        json(R"({"method": "DELETE", "path_prefix": "/integrations/", "status": 403, "times": 1})"));
    const auto again = attach(joined, session.self, "webhook");
    list(joined);
    EXPECT_TRUE(remove(joined, again));
    EXPECT_NE(service->getIntegration(again), nullptr);
}

TEST_F(IntegrationsStandIn, DuplicateRequestsShareOneAnswerAndEveryCallIsAnswered)
{
    const auto roomId = room(peer, session.self);
    attach(roomId, session.self, "webhook");
    auto adapter = std::make_shared<IntegrationAdapter>(
        handleOf(session.front), session.cloud.settings().at("integrationsServiceUrl").as_string());
    Inbox<std::pair<size_t, bool>> answers;
    auto callback = [&](const std::vector<transport::AdapterIntegration>& list, bool failed) {
        answers.add({list.size(), failed});
    };
    session.cloud.clearRequests();
    adapter->getIntegrationsForRoom(roomId, callback);
    adapter->getIntegrationsForRoom(roomId, callback);
    adapter->getIntegrationsForRoom(teliq::guid(), callback); // a caller error, answered as a failure
    ASSERT_TRUE(answers.waitCount(3));
    const auto values = answers.values();
    EXPECT_EQ(std::count(values.begin(), values.end(), std::make_pair(size_t(1), false)), 2);
    EXPECT_EQ(std::count(values.begin(), values.end(), std::make_pair(size_t(0), true)), 1);
    EXPECT_EQ(session.cloud.requests("/integrations/api/v1/integrations/rooms/").size(), 1u);

    // Type and id are single path segments.
    Inbox<bool> removed;
    adapter->removeIntegration(teliq::guid::generateGuid(), "../rooms?x=1", [&](bool failed) { removed.add(failed); });
    ASSERT_TRUE(removed.waitCount(1));
    EXPECT_TRUE(removed.values()[0]);
    const auto sent = session.cloud.requests("/integrations/api/v1/integrations/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path.find("/integrations/api/v1/integrations/..%2Frooms%3Fx%3D1/"), 0u) << sent.back().path;
}

TEST(IntegrationsJson, AnswerShapes)
{
    nettest::ScopedLogCapture logs;
    struct Case {
        const char* body;
        std::vector<std::pair<std::string, size_t>> groups;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {R"({"webhook": [{"id": "6f1d2c3b-0000-4000-8000-00000000000a", "roomId": 5}, 7], "bot": []})",
            {{"webhook", 2}}, nullptr},
        {R"({"empty": [], "odd": {"x": 1}})", {}, "Got a non-array value for integration: odd"},
        {R"([1])", {}, "Received invalid json response for integrations[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto list = IntegrationAdapter::parseIntegrations(json(c.body));
        std::vector<std::pair<std::string, size_t>> groups;
        for (const auto& g : list)
            groups.emplace_back(g.integrationType, g.data.size());
        EXPECT_EQ(groups, c.groups);
        if (c.logged) {
            EXPECT_TRUE(logs.capture->waitFor(c.logged));
        }
    }
    const auto first = IntegrationAdapter::parseIntegrations(json(cases[0].body));
    EXPECT_EQ(first[0].data[0].id, teliq::guid("6f1d2c3b-0000-4000-8000-00000000000a"));
    EXPECT_TRUE(first[0].data[0].roomId.isNull());
}

TEST(IntegrationsAddress, WithoutAnHttpsAddressNothingIsSent)
{
    OfflineSession offline;
    for (const std::string& address : std::vector<std::string>{"", "http://127.0.0.1:1/integrations/api/v1"}) {
        SCOPED_TRACE(address);
        auto adapter = std::make_shared<IntegrationAdapter>(handleOf(offline.front), address);
        Inbox<bool> answers;
        adapter->getIntegrationsForRoom(teliq::guid::generateGuid(),
            [&](const std::vector<transport::AdapterIntegration>&, bool failed) { answers.add(failed); });
        adapter->removeIntegration(teliq::guid::generateGuid(), "webhook", [&](bool failed) { answers.add(failed); });
        ASSERT_TRUE(answers.waitCount(2));
        EXPECT_EQ(answers.values(), (std::vector<bool>{true, true}));
    }
}
