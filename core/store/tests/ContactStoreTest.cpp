// Room participants and contacts on a real keyed database file, the start-up
// hand-over of stored people to the contact service, and contact lookups.
#include "EntityTestSupport.h"

#include "core/model/Participant.h"
#include "core/model/ParticipantModificationInfo.h"

using namespace entitytest;

namespace {
const std::string kRoom = "a1a1a1a1-0000-4000-8000-000000000001";
const std::string kAnn = "b2b2b2b2-0000-4000-8000-000000000002";
const std::string kBob = "c3c3c3c3-0000-4000-8000-000000000003";
const std::string kOrg = "d4d4d4d4-0000-4000-8000-000000000004";

using Rows = std::vector<std::vector<std::string>>;

std::shared_ptr<model::Participant> participant(
    const std::string& id, bool moderator, bool reader = false, int64_t lastAck = 0)
{
    auto p = std::make_shared<model::Participant>(std::make_shared<model::Contact>(teliq::guid(id)), moderator, reader);
    p->lastAckActivityTime = lastAck;
    return p;
}

using Change = std::pair<teliq::guid, model::ParticipantModificationInfo>;
Change change(std::vector<std::shared_ptr<model::Participant>> store,
    std::vector<std::shared_ptr<model::Participant>> remove = {}, const std::string& room = kRoom)
{
    model::ParticipantModificationInfo info;
    info.addedParticipants = store;
    info.updatedParticipants = std::move(store);
    info.removedParticipants = std::move(remove);
    return {teliq::guid(room), std::move(info)};
}

Rows participantRows(EntitySession& session)
{
    return session.raw()->rows("SELECT CONVERSATION_ID, ACTOR_UUID, IS_MODERATOR, IS_READER, LASTACK_ACTIVITY_TIME, "
                               "LASTACK_ACTIVITY_ID IS NULL FROM Participant ORDER BY ACTOR_UUID");
}

std::shared_ptr<model::Contact> contact(const std::string& id, model::Contact::ContactType kind)
{
    auto c = std::make_shared<model::Contact>(teliq::guid(id));
    c->setDisplayName("Name " + id.substr(0, 4));
    c->setEmail(id.substr(0, 4) + "@example.test");
    c->setOrgId(teliq::guid(kOrg));
    c->setType(kind);
    return c;
}
} // namespace

TEST(ContactStore, ParticipantChangesReplaceAndRemoveRows)
{
    EntitySession session;
    AssertRecorder asserts;
    session.store->storeParticipantsAsync({change({participant(kAnn, true, false, 100), participant(kBob, false)})});
    EXPECT_EQ(participantRows(session), (Rows{{kRoom, kAnn, "1", "0", "100", "1"}, {kRoom, kBob, "0", "0", "0", "1"}}));

    // The same pair twice keeps the later values; a person stored and removed in one call has no row.
    const auto before = session.store->getPerformanceCounters().tasksCreated.load();
    session.store->storeParticipantsAsync(
        {change({participant(kAnn, false, true, 200), participant(kAnn, false, true, 300), nullptr}),
            change({participant(kBob, true)}, {participant(kBob, true)})});
    EXPECT_EQ(session.store->getPerformanceCounters().tasksCreated.load(), before + 2); // one insert, one delete
    EXPECT_EQ(participantRows(session), (Rows{{kRoom, kAnn, "0", "1", "300", "1"}}));
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"participant"});

    // Nothing to write queues nothing.
    const auto idle = session.store->getPerformanceCounters().tasksCreated.load();
    session.store->storeParticipantsAsync({change({}), change({}, {})});
    session.store->storeParticipantsAsync({});
    EXPECT_EQ(session.store->getPerformanceCounters().tasksCreated.load(), idle);
}

TEST(ContactStore, ContactKindsMapToTheTypeColumns)
{
    EntitySession session;
    AssertRecorder asserts;
    struct Case {
        model::Contact::ContactType kind;
        std::string objectType;
        std::string type;
    };
    const std::vector<Case> cases{
        {model::Contact::USER, "person", "USER"},
        {model::Contact::ORRANDEL_DEVICE, "person", "ORRANDEL"},
        {model::Contact::ROBOT, "person", "ROBOT"},
        {model::Contact::BOT, "person", "BOT"},
        {model::Contact::PROVIDER, "provider", "USER"},
        {model::Contact::UNKNOWN, "empty", "EMPTY"},
        {model::Contact::MEETING_BRIDGE, "", ""},
    };
    std::vector<std::shared_ptr<model::Contact>> contacts;
    std::vector<std::string> ids;
    for (size_t i = 0; i < cases.size(); ++i) {
        ids.push_back("e" + std::to_string(i) + "e5e5e5-0000-4000-8000-000000000005");
        contacts.push_back(contact(ids.back(), cases[i].kind));
    }
    contacts.push_back(contact("not-a-uuid", model::Contact::USER)); // the null id: skipped silently
    session.store->storeContactsAsync(contacts);

    auto raw = session.raw();
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto rows = raw->rows("SELECT OBJECT_TYPE, TYPE FROM Actor WHERE ACTOR_UUID = '" + ids[i] + "'");
        if (cases[i].kind == model::Contact::MEETING_BRIDGE)
            EXPECT_TRUE(rows.empty());
        else
            EXPECT_EQ(rows, (Rows{{cases[i].objectType, cases[i].type}})) << cases[i].kind;
    }
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM Actor"), "6");
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"false"});
}

TEST(ContactStore, StoredPeopleReachTheContactServiceAndSignalOncePerRead)
{
    EntitySession session;
    auto& service = *session.core->contacts;
    // Empty table, and no self contact: nothing is handed over, nothing signalled.
    session.onUserDb([&] {
        session.store->getActorsSync(true);
        session.store->getActorsSync(false);
    });
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(session.core->signalCount(), 0u);

    auto ann = contact(kAnn, model::Contact::PROVIDER);
    ann->isExternal = true;
    ann->isEncrypted = true;
    ann->expiryTime = 1700000000000;
    ann->setExtraContactInfo(
        std::make_shared<model::ExtraContactInfo>("sip:ann@example.test", "https://state/ann", "123456", "uri-not-kept",
            "number-not-kept", "https://meet/ann", "https://numbers", "0800 123", "020 123", "Ann's room"));
    auto bob = contact(kBob, model::Contact::USER);
    bob->isAccountDisabled = true;
    session.store->storeContactsAsync({ann, bob});
    session.store->storeContactsAsync({contact(kBob, model::Contact::BOT)}); // stored again: replaced
    session.drain();
    {
        // A stored id that is not a UUID still reaches the service, with an assertion.
        session.onUserDb([&] {
            session.store->mUserDB->_insertIntoDatabase("Actor",
                {{{"ACTOR_UUID", std::string("garbage")}, {"DISPLAY_NAME", std::string("Broken")}}}, false, true);
        });
    }

    service.self = std::make_shared<model::Contact>(teliq::guid(kAnn));
    AssertRecorder asserts;
    session.onUserDb([&] { session.store->getActorsSync(true); });
    ASSERT_EQ(service.calls.size(), 1u);
    ASSERT_EQ(service.calls[0].size(), 1u);
    const auto& a = service.calls[0][0];
    EXPECT_EQ(a.id, teliq::guid(kAnn));
    EXPECT_EQ(a.displayName, "Name b2b2");
    EXPECT_EQ(a.email, "b2b2@example.test");
    EXPECT_EQ(a.orgId, teliq::guid(kOrg));
    EXPECT_EQ(a.expires, 1700000000000);
    EXPECT_EQ(a.objectType, "provider");
    EXPECT_EQ(a.type, "USER");
    EXPECT_TRUE(a.isEncrypted);
    EXPECT_TRUE(a.isExternal);
    EXPECT_FALSE(a.isAccountDisabled);
    EXPECT_EQ(a.sipMeetingUri, "sip:ann@example.test");
    EXPECT_EQ(a.callStateUrl, "https://state/ann");
    EXPECT_EQ(a.numericCode, "123456");
    EXPECT_EQ(a.meetingLink, "https://meet/ann");
    EXPECT_EQ(a.globalCallInNumbersUrl, "https://numbers");
    EXPECT_EQ(a.callInTollFreeNumber, "0800 123");
    EXPECT_EQ(a.callInTollNumber, "020 123");
    EXPECT_EQ(a.meetingName, "Ann's room");
    EXPECT_EQ(service.persistFlags[0], false);
    EXPECT_EQ(session.core->signalCount(), 1u);

    session.onUserDb([&] { session.store->getActorsSync(false); });
    ASSERT_EQ(service.calls.size(), 2u);
    ASSERT_EQ(service.calls[1].size(), 3u);
    std::map<std::string, transport::AdapterParticipant> byName;
    for (const auto& p : service.calls[1])
        byName[p.displayName] = p;
    EXPECT_EQ(byName.at("Name c3c3").type, "BOT");
    EXPECT_EQ(byName.at("Name c3c3").sipMeetingUri, ""); // no meeting room: empty texts
    EXPECT_TRUE(byName.at("Broken").id.isNull());
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"!adapterParticipant.id.isNull()"});
    EXPECT_EQ(session.core->signalCount(), 2u);
}

TEST(ContactStore, FindOrCreateContactUsesTheServiceAndMakesPlaceholdersOnlyWhenNeeded)
{
    EntitySession session;
    auto& service = *session.core->contacts;
    auto known = service.add(kAnn, "Ann");

    struct Case {
        std::string id;
        bool serviceMakesContacts;
        bool expectPlaceholder;
    };
    for (const Case& c : std::vector<Case>{{kAnn, true, false}, {kBob, false, true}, {"", true, true}}) {
        SCOPED_TRACE(c.id);
        service.makeMissingContacts = c.serviceMakesContacts;
        const size_t callsBefore = service.calls.size();
        auto found = session.onUserDb([&] { return session.store->findOrCreateContact(teliq::guid(c.id)); });
        ASSERT_TRUE(found);
        EXPECT_EQ(service.calls.size(), callsBefore + (c.expectPlaceholder ? 1 : 0));
        if (!c.expectPlaceholder) {
            EXPECT_EQ(found, known);
            continue;
        }
        EXPECT_EQ(found->getDisplayName(), "Unknown participant");
        if (c.id.empty())
            EXPECT_FALSE(found->getId().isNull());
        else
            EXPECT_EQ(found->getId(), teliq::guid(c.id));
        EXPECT_EQ(service.persistFlags.back(), false);
    }
    // Two null-id lookups give two different fresh ids.
    auto first = session.onUserDb([&] { return session.store->findOrCreateContact(teliq::guid()); });
    auto second = session.onUserDb([&] { return session.store->findOrCreateContact(teliq::guid()); });
    EXPECT_NE(first->getId(), second->getId());
    // Placeholders are not written to the store.
    EXPECT_EQ(session.raw()->value("SELECT COUNT(*) FROM Actor"), "0");
}
