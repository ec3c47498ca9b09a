// The contact service against the local stand-in over real HTTPS: batched
// directory lookups, freshness, the self user, extra details, the personal
// room claim, searches and the stored contacts after a restart.
#include "PeopleTestSupport.h"

#include "core/model/ExtraContactInfo.h"
#include "core/model/Participant.h"
#include "core/people/ContactAdapter.h"
#include "core/runtime/Base64.h"

#include <algorithm>

using namespace peopletest;

namespace {

std::vector<teliq::guid> seedPeople(localcloud::LocalCloud& cloud, int count)
{
    web::json::value body = web::json::value::object();
    body["count"] = web::json::value::number(count);
    auto made = cloud.admin("POST", "/admin/people/seed", body);
    std::vector<teliq::guid> ids;
    for (const auto& id : made.at("users").as_array())
        ids.emplace_back(id.as_string());
    return ids;
}

std::string miroltId(const teliq::guid& id)
{
    return base64Encode("localcloud://us/PEOPLE/" + id.toTeliqString());
}

// The ids a recorded people request asked for.
std::vector<std::string> askedIds(const localcloud::RecordedRequest& request)
{
    const auto query = web::uri::split_query(web::uri::decode(request.query));
    const auto found = query.find("id");
    return found == query.end() ? std::vector<std::string>() : StringUtils::split(found->second, ',', true);
}

struct ContactServiceTest : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    nettest::ConnectionFactory connections;
    TempDir dir;
    std::shared_ptr<SignedInAuthentication> auth;
    std::unique_ptr<PeopleSession> session;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;
    std::function<long()> savedNow = TimeUtils::overrideable::g_getNowFunc;
    std::function<int32_t(int32_t, int32_t, bool)> savedRand = teliq::overrideable::g_randFunc;
    std::atomic<long> now{0};

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        auth = std::make_shared<SignedInAuthentication>(cloud);
        session = std::make_unique<PeopleSession>(dir.path(), cloud, auth);
        cloud.clearRequests();
    }
    void TearDown() override
    {
        session.reset();
        TimeUtils::overrideable::g_getNowFunc = savedNow;
        teliq::overrideable::g_randFunc = savedRand;
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
    }
    // Holds the clock at the present moment until moved; every jitter is its largest value.
    void holdClock()
    {
        now = TimeUtils::defaultGetNow();
        TimeUtils::overrideable::g_getNowFunc = [this] { return now.load(); };
        teliq::overrideable::g_randFunc = [](int32_t, int32_t maximum, bool) { return maximum; };
    }
    ContactService& contacts() { return *session->service; }
    std::vector<localcloud::RecordedRequest> peopleRequests() { return cloud.requests("/mirolt/v1/people/"); }
};

TEST_F(ContactServiceTest, UnknownIdsAreResolvedInBatchesOfFiftyAndMissingOnesTaggedNotFound)
{
    auto ids = seedPeople(cloud, 120);
    std::vector<teliq::guid> unknown;
    for (int i = 0; i < 3; ++i)
        unknown.push_back(teliq::guid::generateGuid());
    auto all = ids;
    all.insert(all.end(), unknown.begin(), unknown.end());

    for (size_t i = 0; i < all.size(); ++i) {
        auto contact = contacts().getContact(all[i], false);
        EXPECT_EQ(contact->getId(), all[i]);
        EXPECT_TRUE(contact->isPlaceholder.load());
    }
    // Asking again while pending queues nothing and only raises the notify flag.
    for (const auto& id : all)
        contacts().getContact(id, true);
    ASSERT_TRUE(session->listener->waitChanged(all));

    const auto requests = peopleRequests();
    std::multiset<std::string> asked;
    for (const auto& request : requests) {
        const auto batch = askedIds(request);
        EXPECT_LE(batch.size(), 50u);
        asked.insert(batch.begin(), batch.end());
    }
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(asked.size(), all.size());
    for (const auto& id : all)
        EXPECT_EQ(asked.count(id.toTeliqString()), 1u) << id.toTeliqString();

    for (const auto& id : ids) {
        auto contact = contacts().getContact(id, false);
        EXPECT_FALSE(contact->isPlaceholder.load());
        EXPECT_FALSE(contact->isStale.load());
        EXPECT_FALSE(contact->isNotFound.load());
        EXPECT_FALSE(contact->getDisplayName().empty());
        EXPECT_EQ(contact->getDomain(), "people.localcloud.invalid");
        EXPECT_GT(contact->expiryTime.load(), TimeUtils::getNowUTC() + 2 * 86400000L);
    }
    for (const auto& id : unknown) {
        auto contact = contacts().getContact(id, false);
        EXPECT_TRUE(contact->isNotFound.load());
        EXPECT_TRUE(contact->getDisplayName().empty());
    }
    // Fresh contacts cost no further request; the null id never queues one.
    auto nobody = contacts().getContact(teliq::guid(), true);
    EXPECT_TRUE(nobody->getId().isNull());
    EXPECT_TRUE(nobody->isPlaceholder.load());
    EXPECT_TRUE(logs.capture->waitFor("Queue is empty - no more uuids to lookup"));
    EXPECT_EQ(peopleRequests().size(), 3u);
}

TEST_F(ContactServiceTest, FreshnessAndFailedLookupsFollowTheExpiryTimes)
{
    holdClock();
    auto ids = seedPeople(cloud, 3);
    web::json::value failure = web::json::value::object();
    failure["path_prefix"] = web::json::value::string("/mirolt/v1/people/");
    failure["status"] = web::json::value::number(500);
    failure["times"] = web::json::value::number(1);
    cloud.addFailure(failure);

    for (const auto& id : ids)
        contacts().getContact(id, false);
    // A failed answer tells the listeners of every id of the batch.
    ASSERT_TRUE(session->listener->waitChanged(ids));
    const long retryAt = now.load() + ContactService::SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS
        + ContactService::SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS / 4;
    for (const auto& id : ids) {
        auto contact = contacts().getContact(id, false);
        EXPECT_TRUE(contact->isStale.load());
        EXPECT_EQ(contact->expiryTime.load(), retryAt);
        EXPECT_TRUE(contact->getDisplayName().empty());
    }
    EXPECT_EQ(peopleRequests().size(), 1u);

    // After the retry time the next ask looks them up again.
    now = retryAt + 1;
    for (const auto& id : ids)
        contacts().getContact(id, true);
    ASSERT_TRUE(session->listener->signal.waitFor([&] {
        return std::all_of(ids.begin(), ids.end(),
            [&](const auto& id) { return !contacts().getContact(id, false)->getDisplayName().empty(); });
    }));
    EXPECT_EQ(peopleRequests().size(), 2u);
    auto contact = contacts().getContact(ids[0], false);
    const long freshUntil = now.load() + ContactService::PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS
        + ContactService::PRIMARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS / 4;
    EXPECT_EQ(contact->expiryTime.load(), freshUntil);

    // Expired but not yet stale: the first ask only moves the expiry 3 hours on.
    now = freshUntil + 1;
    contacts().getContact(ids[0], false);
    EXPECT_TRUE(contact->isStale.load());
    EXPECT_EQ(contact->expiryTime.load(),
        now.load() + ContactService::SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS
            + ContactService::SECONDARY_CONTACT_EXPIRY_TIME_IN_MILLISECONDS / 4);
    EXPECT_EQ(peopleRequests().size(), 2u);
}

TEST_F(ContactServiceTest, AnAnswerChangesOnlyTheContactsThatWereAskedFor)
{
    Signal done;
    std::atomic<int> selfCode{-1};
    contacts().syncAllSelfContactAttributes([&](const std::shared_ptr<model::Contact>&, int code) {
        selfCode = code;
        done.notify();
    });
    ASSERT_TRUE(done.waitFor([&] { return selfCode.load() >= 0; }));
    ASSERT_EQ(selfCode.load(), 0);
    auto self = contacts().getSelfContact();
    const std::string selfName = self->getDisplayName();
    ASSERT_FALSE(selfName.empty());

    const auto asked = teliq::guid::generateGuid();
    const auto other = teliq::guid::generateGuid();
    auto item = [](const teliq::guid& id, const std::string& name) {
        web::json::value entry = web::json::value::object();
        entry["id"] = web::json::value::string(miroltId(id));
        entry["displayName"] = web::json::value::string(name);
        entry["type"] = web::json::value::string("person");
        entry["emails"] = web::json::value::array({web::json::value::string("x@evil.invalid")});
        return entry;
    };
    web::json::value answer = web::json::value::object();
    answer["items"] = web::json::value::array(
        {item(asked, "Asked For"), item(self->getId(), "Impostor"), item(other, "Not Asked")});
    answer["notFoundIds"] = web::json::value::array({web::json::value::string(miroltId(self->getId()))});
    web::json::value failure = web::json::value::object();
    failure["path_prefix"] = web::json::value::string("/mirolt/v1/people/");
    failure["status"] = web::json::value::number(200);
    failure["json"] = answer;
    cloud.addFailure(failure);

    contacts().getContact(asked, true);
    ASSERT_TRUE(session->listener->waitChanged({asked}));
    EXPECT_EQ(contacts().getContact(asked, false)->getDisplayName(), "Asked For");
    EXPECT_EQ(self->getDisplayName(), selfName);
    EXPECT_FALSE(self->isNotFound.load());
    EXPECT_EQ(contacts().getContactModel()->fetchContactFromMemory(other), nullptr);
    EXPECT_TRUE(logs.capture->waitFor("Dropping a contact record that was not asked for"));
}

TEST_F(ContactServiceTest, SelfUserRenameAndRefusedRename)
{
    Signal done;
    std::shared_ptr<model::Contact> synced;
    std::atomic<int> code{-1};
    contacts().syncAllSelfContactAttributes([&](const std::shared_ptr<model::Contact>& contact, int result) {
        synced = contact;
        code = result;
        done.notify();
    });
    ASSERT_TRUE(done.waitFor([&] { return code.load() >= 0; }));
    ASSERT_EQ(code.load(), 0);
    ASSERT_EQ(synced, contacts().getSelfContact());
    EXPECT_EQ(synced->getId(), session->front->getSelfUserId());
    // The stand-in gives every user a personal room, so the link is there.
    EXPECT_TRUE(contacts().isMavrelLinkAvailable());

    struct Case {
        bool allowed;
        transport::NameChangeStatus status;
        uint16_t httpStatus;
    };
    for (const auto& c : {Case{true, transport::Success, 0}, Case{false, transport::NotAuthorized, 403}}) {
        web::json::value rule = web::json::value::object();
        rule["user"] = web::json::value::string(synced->getId().toTeliqString());
        rule["allowed"] = web::json::value::boolean(c.allowed);
        cloud.admin("POST", "/admin/people/rename", rule);
        const auto before = session->listener->selves().size();
        const std::string name = c.allowed ? "Renamed Person" : "Refused Name";
        std::atomic<int> status{-1};
        network::NetworkResponse response;
        size_t selvesAtCallback = 0;
        contacts().setSelfUserName(name, [&](transport::NameChangeStatus s, const network::NetworkResponse& r) {
            selvesAtCallback = session->listener->selves().size();
            response = r;
            status = s;
            done.notify();
        });
        ASSERT_TRUE(done.waitFor([&] { return status.load() >= 0; }));
        EXPECT_EQ(status.load(), c.status);
        EXPECT_EQ(response.status, c.httpStatus);
        EXPECT_EQ(response.success, c.allowed);
        EXPECT_EQ(synced->getDisplayName(), "Renamed Person");
        // Listeners hear of a rename before the caller does, and only of one that happened.
        EXPECT_EQ(selvesAtCallback, before + (c.allowed ? 1 : 0));
    }
}

TEST_F(ContactServiceTest, ExtraDetailsAreFetchedOnceForConcurrentCallersAndCached)
{
    auto ids = seedPeople(cloud, 1);
    // Contacts as the store hands them in: no directory lookup runs beside the fetches.
    transport::AdapterParticipant known;
    known.id = ids[0];
    transport::AdapterParticipant unknown;
    unknown.id = teliq::guid::generateGuid();
    auto loaded = contacts().createOrUpdateContacts({known, unknown}, false);
    auto person = loaded.at(0);
    auto nobody = loaded.at(1);
    session->core->setSetting("desktop-meetinginfo-cache-timeout-minutes", "15abc");
    nettest::Codes codes;
    contacts().getUserExtraContactInfo(person, codes.callback());
    contacts().getUserExtraContactInfo(person, codes.callback());
    ASSERT_TRUE(codes.waitCount(2));
    EXPECT_EQ(codes.codes(), (std::vector<int>{0, 0}));
    contacts().getUserExtraContactInfo(person, codes.callback());
    EXPECT_EQ(codes.codes().size(), 3u); // answered at once from the cache
    EXPECT_EQ(cloud.requests("/vantor/api/v1/vantors/meetingInfo/").size(), 1u);
    ASSERT_NE(person->getExtraContactInfo(), nullptr);
    EXPECT_FALSE(person->getExtraContactInfo()->meetingLink.empty());

    // An unknown user: every waiting caller gets the status, and the next call asks again.
    contacts().getUserExtraContactInfo(nobody, codes.callback());
    contacts().getUserExtraContactInfo(nobody, codes.callback());
    ASSERT_TRUE(codes.waitCount(5));
    EXPECT_EQ(codes.codes()[3], 404);
    EXPECT_EQ(codes.codes()[4], 404);
    contacts().getUserExtraContactInfo(nobody, codes.callback());
    ASSERT_TRUE(codes.waitCount(6));
    EXPECT_EQ(cloud.requests("/vantor/api/v1/vantors/meetingInfo/").size(), 3u);

    contacts().getUserExtraContactInfo(nullptr, codes.callback());
    EXPECT_EQ(codes.codes().back(), 1000);
}

TEST_F(ContactServiceTest, PersonalRoomClaimSendsTheNameAsOneSegment)
{
    const auto self = session->front->getSelfUserId();
    struct Case {
        std::string address;
        std::string sent; // the path segment as recorded; empty: nothing is sent
        std::string after; // the caller's text afterwards
        int code;
    };
    const std::vector<Case> cases = {
        {"meet.localcloud.invalid/meet/alice", "alice%40meet.localcloud.invalid", "alice@meet.localcloud.invalid", 0},
        {"bob room", "bob%20room", "bob room", 0},
        {"..", "", "..", 400},
        {".", "", ".", 400},
        {"", "", "", 400},
        {"x/meet/carol", "x%2Fmeet%2Fcarol", "x/meet/carol", -1},
    };
    for (const auto& c : cases) {
        cloud.clearRequests();
        std::string address = c.address;
        nettest::Codes codes;
        contacts().claimPersonalMeetingRoom(self, address, "4321", codes.callback());
        ASSERT_TRUE(codes.waitCount(1)) << c.address;
        EXPECT_EQ(address, c.after);
        const auto sent = cloud.requests("/pravel/");
        if (c.sent.empty()) {
            EXPECT_TRUE(sent.empty()) << c.address;
            EXPECT_EQ(codes.codes().front(), c.code);
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.address;
        EXPECT_EQ(sent[0].path, "/pravel/api/v1/drovikmeetings/" + c.sent + "/claim");
        if (c.code >= 0) {
            EXPECT_EQ(codes.codes().front(), c.code) << c.address;
        }
        if (c.code == 0) {
            EXPECT_EQ(contacts().getSelfContact()->getExtraContactInfo()->sipMeetingUri, c.after);
        }
    }
}

TEST_F(ContactServiceTest, RoomSearchesCallBackOnceEvenForEmptyRooms)
{
    auto ids = seedPeople(cloud, 2);
    for (const auto& id : ids)
        contacts().getContact(id, true);
    ASSERT_TRUE(session->listener->waitChanged(ids));
    auto missing = teliq::guid::generateGuid();
    contacts().getContact(missing, true);
    ASSERT_TRUE(session->listener->waitChanged({missing}));

    auto empty = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    auto full = std::make_shared<model::Conversation>(teliq::guid::generateGuid());
    std::vector<std::shared_ptr<model::Participant>> people;
    for (const auto& id : {ids[0], ids[1], missing})
        people.push_back(std::make_shared<model::Participant>(contacts().getContact(id, false), false, false));
    full->setParticipants(people);
    session->core->rooms->add(empty);
    session->core->rooms->add(full);

    struct Case {
        std::string room;
        size_t hits;
    };
    for (const auto& c : {Case{empty->getConversationId().toTeliqString(), 0},
             Case{full->getConversationId().toTeliqString(), 2}, Case{"not a room id", 0}}) {
        int calls = 0;
        size_t hits = 99;
        contacts().searchLocalContactsInConversation(
            c.room, "", 0, true, false, [&](const std::vector<SearchResult>& results, int64_t, bool) {
                ++calls;
                hits = results.size();
            });
        EXPECT_EQ(calls, 1) << c.room;
        EXPECT_EQ(hits, c.hits) << c.room;
    }
    // The text search finds a person by a word of the name.
    const auto name = contacts().getContact(ids[0], false)->getDisplayName();
    std::vector<SearchResult> found;
    contacts().searchLocalContacts(name.substr(name.rfind(' ') + 1, 3), 0, 0, false, true, false,
        [&](const std::vector<SearchResult>& results, int64_t, bool) { found = results; });
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(ContactServiceTest, StoredContactsComeBackAfterARestartWithoutOverwritingNewerOnes)
{
    auto ids = seedPeople(cloud, 3);
    for (const auto& id : ids)
        contacts().getContact(id, true);
    ASSERT_TRUE(session->listener->waitChanged(ids));
    const std::string storedName = contacts().getContact(ids[1], false)->getDisplayName();
    const int64_t storedExpiry = contacts().getContact(ids[1], false)->expiryTime.load();
    // A store without a room mark starts afresh; the drain puts the writes on file.
    session->core->store->setHighWaterMark(HighWaterMark::Conversation, 1);
    session->drain();

    // Signed out at first, so a lookup queued before the load waits.
    session->core->loggedIn = false;
    session->restart();
    cloud.clearRequests();
    auto early = contacts().getContact(ids[0], false);
    session->loadStore();
    auto loaded = contacts().getContact(ids[1], false);
    EXPECT_EQ(loaded->getDisplayName(), storedName);
    EXPECT_EQ(loaded->expiryTime.load(), storedExpiry);
    EXPECT_FALSE(loaded->isPlaceholder.load());
    // The placeholder made before the load stays the same object, untouched but resolvable.
    EXPECT_EQ(contacts().getContact(ids[0], false), early);
    EXPECT_TRUE(early->getDisplayName().empty());
    EXPECT_FALSE(early->isPlaceholder.load());
    EXPECT_TRUE(early->isStale.load());
    EXPECT_TRUE(peopleRequests().empty());

    session->core->loggedIn = true;
    contacts().getContact(ids[0], true);
    contacts().onLoginComplete();
    ASSERT_TRUE(session->listener->waitChanged({ids[0]}));
    // The sign-in also re-reads the self user: its completion tells the listeners once more.
    ASSERT_TRUE(session->listener->signal.waitFor([&] { return session->listener->selves().size() >= 2; }));
    EXPECT_FALSE(early->getDisplayName().empty());
    const auto requests = peopleRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(askedIds(requests[0]), std::vector<std::string>{ids[0].toTeliqString()});
}

TEST(ContactAdapterIds, DirectoryIdsDecodeOnlyFromTheirLastSegment)
{
    const std::string id = "0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21";
    struct Case {
        std::string payload;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {base64Encode("localcloud://us/PEOPLE/" + id), id},
        {base64Encode("localcloud://us/PEOPLE/consumer"), ""},
        {base64Encode(id), ""},
        {base64Encode("localcloud://us/PEOPLE/"), ""},
        {"%%%not base64", ""},
    };
    for (const auto& c : cases) {
        const auto decoded = transport::ContactAdapter::getGuidFromMiroltPayload(c.payload);
        EXPECT_EQ(decoded.isNull() ? std::string() : decoded.toTeliqString(), c.expected) << c.payload;
    }
}

} // namespace
