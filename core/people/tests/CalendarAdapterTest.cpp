// The calendar adapter against the local stand-in over real HTTPS: meeting
// pages, single meetings, failures, and the reading of meeting objects and
// pushed calendar events.
#include "PeopleTestSupport.h"

#include "core/people/CalendarAdapter.h"

using namespace peopletest;

namespace {

struct Heard : ICalendarAdapterCallback {
    void onMeetingArrived(const transport::AdapterMeeting& m) override { calls.emplace_back("arrived", m.id); }
    void onMeetingRemoved(const transport::AdapterMeeting& m) override { calls.emplace_back("removed", m.id); }
    void onMeetingChanged(const transport::AdapterMeeting& m) override { calls.emplace_back("changed", m.id); }
    std::vector<std::pair<std::string, std::string>> calls;
};

struct CalendarAdapterTest : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    nettest::ConnectionFactory connections;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<CalendarAdapter> adapter;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud));
        adapter = std::make_shared<CalendarAdapter>(
            teliq::handle<network::INetworkManager>(std::shared_ptr<network::INetworkManager>(session->front)));
    }
    void TearDown() override
    {
        adapter.reset();
        session.reset();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
    }
    std::vector<std::string> seedMeetings(int count)
    {
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(session->front->getSelfUserId().toTeliqString());
        body["generate"] = web::json::value::number(count);
        const auto made = cloud.admin("POST", "/admin/calendar/meetings", body);
        std::vector<std::string> ids;
        for (const auto& id : made.at("meetings").as_array())
            ids.push_back(id.as_string());
        return ids;
    }
    std::pair<std::vector<transport::AdapterMeeting>, bool> page(uint32_t offset, uint32_t max)
    {
        auto result = std::make_shared<std::promise<std::pair<std::vector<transport::AdapterMeeting>, bool>>>();
        auto future = result->get_future();
        adapter->getMeetingList(
            "", offset, max, [result](const std::vector<transport::AdapterMeeting>& meetings, bool failed) {
                result->set_value({meetings, failed});
            });
        EXPECT_TRUE(waitFor(future));
        return future.get();
    }
};

TEST_F(CalendarAdapterTest, MeetingsArriveInPagesAndOneByOne)
{
    const auto ids = seedMeetings(150);
    auto [first, firstFailed] = page(0, 100);
    auto [second, secondFailed] = page(100, 100);
    EXPECT_FALSE(firstFailed);
    EXPECT_FALSE(secondFailed);
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 50u);
    std::set<std::string> seen;
    for (const auto* list : {&first, &second})
        for (const auto& m : *list) {
            seen.insert(m.id);
            EXPECT_EQ(m.organizer, session->front->getSelfUserId());
            EXPECT_FALSE(m.encryptedSubject.empty());
            EXPECT_FALSE(m.encryptionKeyUrl.empty());
            EXPECT_GT(m.start, 0);
            EXPECT_GE(m.durationMinutes, 30);
        }
    EXPECT_EQ(seen, std::set<std::string>(ids.begin(), ids.end()));
    EXPECT_EQ(cloud.requests("/calendar/api/v1/calendarEvents")[0].query, "offset=0&max=100");

    struct Case {
        teliq::guid id;
        bool failed;
    };
    for (const auto& c : {Case{teliq::guid(ids[7]), false}, Case{teliq::guid::generateGuid(), true}}) {
        auto result = std::make_shared<std::promise<std::pair<transport::AdapterMeeting, bool>>>();
        auto future = result->get_future();
        adapter->getMeeting(c.id, [result](const transport::AdapterMeeting& m, bool failed) {
            result->set_value({m, failed});
        });
        ASSERT_TRUE(waitFor(future));
        auto [meeting, failed] = future.get();
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(meeting.id, c.failed ? std::string() : ids[7]);
    }
    EXPECT_TRUE(logs.capture->waitFor("Failed to fetch meeting, status code: 404, has json: 1"));
}

TEST_F(CalendarAdapterTest, ACallbackThatThrowsIsNotCalledAgain)
{
    seedMeetings(2);
    nettest::Codes calls;
    auto called = calls.callback();
    adapter->getMeetingList("", 0, 100, [called](const std::vector<transport::AdapterMeeting>& meetings, bool failed) {
        called(failed ? -1 : static_cast<int>(meetings.size()));
        throw std::runtime_error("listener failed");
    });
    ASSERT_TRUE(calls.waitCount(1));
    EXPECT_TRUE(logs.capture->waitFor("Exception during callback from getting meetings: listener failed"));
    // A later answer on the same adapter still arrives: the first call was the only one.
    page(0, 1);
    EXPECT_EQ(calls.codes(), std::vector<int>{2});
}

TEST_F(CalendarAdapterTest, AFailedPageReportsFailureWithNoMeetings)
{
    web::json::value failure = web::json::value::object();
    failure["path_prefix"] = web::json::value::string("/calendar/api/v1/calendarEvents");
    failure["status"] = web::json::value::number(500);
    cloud.addFailure(failure);
    auto [meetings, failed] = page(0, 100);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(meetings.empty());
    EXPECT_TRUE(logs.capture->waitFor("Failed to fetch meeting list, status code: 500"));
}

TEST(CalendarMeetingRecord, FieldsAreReadOnlyFromTheirOwnTypes)
{
    struct Case {
        std::string json;
        std::function<void(const transport::AdapterMeeting&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"id":"m"})", [](const auto& m) { EXPECT_EQ(m.reminderSupportType, "None"); }},
        {R"({"isRecurring":"true"})", [](const auto& m) { EXPECT_FALSE(m.isRecurring); }},
        {R"({"start":1700000000000})", [](const auto& m) { EXPECT_EQ(m.start, 0); }},
        {R"({"start":"not a time"})", [](const auto& m) { EXPECT_EQ(m.start, -1); }},
        {R"({"start":"2027-01-15T08:00:00.000Z"})", [](const auto& m) { EXPECT_EQ(m.start, 1800000000000); }},
        {R"({"organizer":"someone"})", [](const auto& m) { EXPECT_TRUE(m.organizer.isNull()); }},
        {R"({"participants":{"items":[{"id":"0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21"}]},"encryptedParticipants":{"items":[]}})",
            [](const auto& m) { EXPECT_EQ(m.participants.size(), 1u); }},
        {R"({"participants":{"items":[{"id":"0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21"}]}})",
            [](const auto& m) { EXPECT_TRUE(m.participants.empty()); }},
        {R"({"links":[{"href":"https://x.invalid","rel":"join"},{"rel":"r"}]})",
            [](const auto& m) {
                ASSERT_EQ(m.links.size(), 2u);
                EXPECT_EQ(m.links[0].href, "https://x.invalid");
                EXPECT_EQ(m.links[1].href, "");
            }},
    };
    for (const auto& c : cases) {
        transport::AdapterMeeting meeting;
        CalendarAdapter::parseMeetingItem(web::json::value::parse(c.json), meeting);
        SCOPED_TRACE(c.json);
        c.check(meeting);
    }
}

TEST(CalendarEvents, EachKindReachesItsListenerOperation)
{
    auto adapter = std::make_shared<CalendarAdapter>(teliq::handle<network::INetworkManager>());
    auto heard = std::make_shared<Heard>();
    adapter->registerCallback(heard);
    auto event = [](const std::string& type) {
        return web::json::value::parse(
            R"({"data":{"eventType":")" + type + R"(","calendarMeetingExternal":{"id":")" + type + R"("}}})");
    };
    for (const auto* type :
        {"calendar.meeting.create", "calendar.meeting.update", "calendar.meeting.delete", "calendar.meeting.other"})
        adapter->onHalcynEventArrived(event(type));
    adapter->onHalcynEventArrived(web::json::value::parse(R"({"data":{"eventType":5}})"));
    adapter->onHalcynEventArrived(web::json::value::parse(R"({"data":{"eventType":"calendar.meeting.create"}})"));
    const std::vector<std::pair<std::string, std::string>> expected = {{"arrived", "calendar.meeting.create"},
        {"changed", "calendar.meeting.update"}, {"removed", "calendar.meeting.delete"}};
    EXPECT_EQ(heard->calls, expected);
}

} // namespace
