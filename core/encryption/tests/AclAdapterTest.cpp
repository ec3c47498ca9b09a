#include "core/encryption/AclAdapter.h"
#include "core/encryption/KmsMessageRefreshHelper.h"
#include "core/encryption/tests/EncryptionTestSupport.h"
#include "core/encryption/tests/FakeNetworkFront.h"

#include <gtest/gtest.h>

#include <optional>

using enctest::emptyResponse;
using enctest::FakeNetworkFront;
using enctest::jsonResponse;

namespace {

// An adapter of its own, to see which key reaches the completion.
class KeyedAdapter : public KmsMessageRefreshHelper<KeyedAdapter> {
public:
    using KmsMessageRefreshHelper<KeyedAdapter>::KmsMessageRefreshHelper;
};

struct HelperRun {
    std::shared_ptr<FakeNetworkFront> front = std::make_shared<FakeNetworkFront>();
    std::shared_ptr<KeyedAdapter> adapter = std::make_shared<KeyedAdapter>(
        teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front)));
    int produced = 0;
    std::vector<bool> producerFails;
    int completions = 0;
    std::optional<uint16_t> status;
    std::shared_ptr<model::EncryptionKey> key;

    void start()
    {
        web::json::value body = web::json::value::object();
        body["own"] = web::json::value::string("member");
        network::RestRequest request(network::POST, network::Conversation, "activities", body, {}, {});
        adapter->performRestRequestWithKmsMessage(
            request,
            [this](KeyedAdapter::MessageReady ready) {
                const bool fail = produced < static_cast<int>(producerFails.size()) && producerFails[produced];
                ++produced;
                if (fail)
                    ready("", nullptr, teliq::Result::FailedResult(39004, "", ""));
                else
                    ready("message-" + std::to_string(produced), enctest::makeKey("kms://k" + std::to_string(produced)),
                        teliq::Result());
            },
            [](web::json::value& json, const std::string& message, const KeyedAdapter::KeyPtr&) {
                json["kmsMessage"] = web::json::value::string(message);
            },
            [this](const network::RestResponse& response, KeyedAdapter::KeyPtr k) {
                ++completions;
                status = response.status();
                key = std::move(k);
            });
    }
    std::string sentMessage(size_t i) const { return front->sent[i].request.body.at("kmsMessage").as_string(); }
};

} // namespace

TEST(KmsMessageRefreshHelper, AnswersAndResends)
{
    struct Case {
        const char* name;
        std::vector<bool> producerFails;
        std::vector<uint16_t> answers;
        size_t sends;
        uint16_t status;
        const char* keyUri; // nullptr: no key
    } cases[] = {
        {"200", {}, {200}, 1, 200, "kms://k1"},
        {"403", {}, {403}, 1, 403, nullptr},
        {"401 then 200", {}, {401, 200}, 2, 200, "kms://k2"},
        {"401 twice", {}, {401, 401}, 2, 401, "kms://k2"},
        {"producer fails", {true}, {}, 0, 0, nullptr},
        {"401 then producer fails", {false, true}, {401}, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        enctest::Observed observed;
        HelperRun run;
        run.producerFails = c.producerFails;
        run.start();
        for (uint16_t answer : c.answers)
            run.front->answer(answer == 200 ? jsonResponse(200, "{}") : emptyResponse(answer));
        EXPECT_EQ(run.front->sent.size(), c.sends) << c.name;
        EXPECT_EQ(run.completions, 1) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.key ? run.key->mKeyUri : std::string("none"), c.keyUri ? c.keyUri : "none") << c.name;
        if (c.sends == 2) {
            EXPECT_EQ(run.sentMessage(1), "message-2") << c.name;
            EXPECT_TRUE(observed.logged("Server responded with 401, going to retry request.")) << c.name;
        }
        for (const auto& sent : run.front->sent) {
            EXPECT_FALSE(sent.request.resendAfterTokenRefresh);
            EXPECT_EQ(sent.request.body.at("own").as_string(), "member");
        }
        if (!c.producerFails.empty()) {
            EXPECT_TRUE(observed.logged("There was an error generating a KmsMessage. ")) << c.name;
        }
    }
}

// The caller always hears back, also when the adapter went away meanwhile.
TEST(KmsMessageRefreshHelper, AdapterGoneStillCallsBackOnce)
{
    HelperRun run;
    run.start();
    run.adapter.reset();
    run.front->answer(jsonResponse(200, "{}"));
    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.key);
}

namespace {

struct AclRun {
    std::shared_ptr<FakeNetworkFront> front = std::make_shared<FakeNetworkFront>();
    std::shared_ptr<AclAdapter> adapter = std::make_shared<AclAdapter>(
        teliq::handle<network::INetworkManager>(std::static_pointer_cast<network::INetworkManager>(front)));
};

} // namespace

TEST(AclAdapter, StatusMapping)
{
    struct Case {
        network::RestResponse response;
        IAclAdapter::AclCallbackResult details;
    } cases[] = {
        {jsonResponse(400, "{}"), IAclAdapter::FailureBadRequest},
        {jsonResponse(401, "{}"), IAclAdapter::FailureUnauthorized},
        {jsonResponse(402, "{}"), IAclAdapter::FailureOther},
        {jsonResponse(403, "{}"), IAclAdapter::FailureForbidden},
        {jsonResponse(404, "{}"), IAclAdapter::FailureNotFound},
        {jsonResponse(500, "{}"), IAclAdapter::FailureOther},
        {network::RestResponse::retryErrorWithStatus(0, "refused", true, ""), IAclAdapter::FailureOther},
        // A 200 without a body is no answer.
        {emptyResponse(200), IAclAdapter::FailureOther},
    };
    for (const auto& c : cases) {
        AclRun run;
        std::vector<IAclAdapter::AclCallbackResult> got;
        run.adapter->getAclDetails("acl-1",
            [&](IAclAdapter::AclCallbackResult r, const transport::GetAclDetailsResponse&) { got.push_back(r); });
        run.adapter->getIncomingAclLinks("acl-1",
            [&](IAclAdapter::AclCallbackResult r, const transport::GetAclLinksResponse&) { got.push_back(r); });
        run.front->answer(c.response);
        run.front->answer(c.response);
        EXPECT_EQ(got, (std::vector<IAclAdapter::AclCallbackResult>{c.details, c.details})) << c.response.status();
    }
}

TEST(AclAdapter, ReadsDetailsAndLinks)
{
    enctest::Observed observed;
    AclRun run;
    std::string kro = "unset";
    run.adapter->getAclDetails(
        "acl-1", [&](IAclAdapter::AclCallbackResult r, const transport::GetAclDetailsResponse& d) {
            EXPECT_EQ(r, IAclAdapter::Success);
            kro = d.kmsResourceUrl;
        });
    EXPECT_EQ(run.front->sent[0].request.action, "/acls/acl-1");
    EXPECT_EQ(run.front->sent[0].request.service, network::AclRead);
    EXPECT_EQ(run.front->sent[0].request.method, network::GET);
    run.front->answer(jsonResponse(200, R"({"other": 1})"));
    EXPECT_EQ(kro, "");

    struct Case {
        network::RestResponse response;
        size_t links;
    } cases[] = {
        {emptyResponse(204), 0},
        {jsonResponse(200, R"({"links": []})"), 0},
        {jsonResponse(200, R"([{"aclUrl": "a1", "linkedAclUrl": "l1", "linkType": "INCOMING"}, {"aclUrl": "a2"}, {}])"),
            3},
    };
    for (const auto& c : cases) {
        transport::GetAclLinksResponse links;
        IAclAdapter::AclCallbackResult result = IAclAdapter::FailureOther;
        run.adapter->getIncomingAclLinks(
            "acl-2", [&](IAclAdapter::AclCallbackResult r, const transport::GetAclLinksResponse& l) {
                result = r;
                links = l;
            });
        EXPECT_EQ(run.front->sent.back().request.action, "/acls/acl-2/links?linkType=INCOMING");
        run.front->answer(c.response);
        EXPECT_EQ(result, IAclAdapter::Success);
        ASSERT_EQ(links.links.size(), c.links);
        if (c.links == 3) {
            EXPECT_EQ(links.links[0].linkedAclUrl, "l1");
            EXPECT_EQ(links.links[1].aclUrl, "a2");
            EXPECT_EQ(links.links[1].linkType, "");
        }
    }
}

TEST(AclAdapter, DeletesAnIncomingLinkWithAKeyServiceMessage)
{
    AclRun run;
    std::vector<std::pair<IAclAdapter::AclCallbackResult, transport::DeleteAclLinkResponse>> got;
    auto callback
        = [&](IAclAdapter::AclCallbackResult r, const transport::DeleteAclLinkResponse& d) { got.emplace_back(r, d); };
    auto producer = [](IAclAdapter::KmsMessageReady ready) { ready("kms-message", teliq::Result()); };
    run.adapter->deleteIncomingAclLink("acl-1", "linked-acl", producer, callback);
    const auto& request = run.front->sent[0].request;
    EXPECT_EQ(request.method, network::PUT);
    EXPECT_EQ(request.service, network::AclWrite);
    EXPECT_EQ(request.action, "/acls/acl-1/links");
    EXPECT_EQ(request.body.at("linkedAcl").as_string(), "linked-acl");
    EXPECT_EQ(request.body.at("aclLinkType").as_string(), "INCOMING");
    EXPECT_EQ(request.body.at("aclLinkOperation").as_string(), "DELETE");
    EXPECT_EQ(request.body.at("kmsMessage").as_string(), "kms-message");
    run.front->answer(jsonResponse(200, R"({"kmsMessage": "sealed", "message": "ok"})"));

    run.adapter->deleteIncomingAclLink("acl-1", "linked-acl", producer, callback);
    run.front->answer(jsonResponse(400, R"({"message": "bad link"})"));
    run.adapter->deleteIncomingAclLink("acl-1", "linked-acl", producer, callback);
    run.front->answer(emptyResponse(200));
    run.adapter->deleteIncomingAclLink(
        "acl-1", "linked-acl",
        [](IAclAdapter::KmsMessageReady ready) { ready("", teliq::Result::FailedResult(1, "", "")); }, callback);

    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, IAclAdapter::Success);
    EXPECT_EQ(got[0].second.kmsMessage, "sealed");
    EXPECT_EQ(got[1].first, IAclAdapter::FailureBadRequest);
    EXPECT_EQ(got[1].second.message, "bad link");
    EXPECT_EQ(got[2].first, IAclAdapter::FailureOther);
    EXPECT_EQ(got[3].first, IAclAdapter::FailureOther);
    EXPECT_EQ(run.front->sent.size(), 3u);
}

TEST(AclAdapter, EveryRequestCallsBackOnceEvenWhenTheAdapterIsGone)
{
    AclRun run;
    int calls = 0;
    run.adapter->getAclDetails("a", [&](IAclAdapter::AclCallbackResult r, const transport::GetAclDetailsResponse&) {
        ++calls;
        EXPECT_EQ(r, IAclAdapter::FailureOther);
    });
    run.adapter->deleteIncomingAclLink(
        "a", "b", [](IAclAdapter::KmsMessageReady ready) { ready("m", teliq::Result()); },
        [&](IAclAdapter::AclCallbackResult r, const transport::DeleteAclLinkResponse&) {
            ++calls;
            EXPECT_EQ(r, IAclAdapter::FailureOther);
        });
    run.adapter.reset();
    run.front->answer(jsonResponse(200, R"({"kmsResourceUrl": "k"})"));
    run.front->answer(jsonResponse(200, "{}"));
    EXPECT_EQ(calls, 2);

    // No network front: the caller hears back at once, nothing is thrown.
    auto orphan = std::make_shared<AclAdapter>(teliq::handle<network::INetworkManager>());
    orphan->getIncomingAclLinks("a", [&](IAclAdapter::AclCallbackResult r, const transport::GetAclLinksResponse&) {
        ++calls;
        EXPECT_EQ(r, IAclAdapter::FailureOther);
    });
    EXPECT_EQ(calls, 3);
}

TEST(AclAdapter, ParseKmsResponseNeverLogsTheText)
{
    enctest::Observed observed;
    AclRun run;
    auto r = run.adapter->parseKmsResponse(R"({"status": 403, "reason": "denied"})");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.reason, "denied");
    r = run.adapter->parseKmsResponse("{}");
    EXPECT_EQ(r.status, 0);
    r = run.adapter->parseKmsResponse(R"({"status": "200"})");
    EXPECT_EQ(r.status, 0);
    r = run.adapter->parseKmsResponse("secret-payload not json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.reason, "");
    EXPECT_TRUE(observed.logged("Invalid JSON"));
    EXPECT_FALSE(observed.logged("secret-payload"));
}
