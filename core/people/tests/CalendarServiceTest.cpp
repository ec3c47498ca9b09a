// The calendar service against the local stand-in over real HTTPS, the real
// event channel and a real store file: paged syncs and their high-water mark
// (also after a restart), the page limit, pushed and buffered meeting events,
// single fetches, and the decryption of meetings with keys from the
// stand-in's key service through the real key pipeline.
#include "PeopleTestSupport.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/network/NetworkEvent.h"
#include "core/people/CalendarService.h"

using namespace peopletest;

namespace {

struct Heard : ICalendarServiceCallback {
    void onMeetingsArrived(std::vector<teliq::guid> ids) override { add("arrived", ids); }
    void onMeetingsChanged(std::vector<teliq::guid> ids) override { add("changed", ids); }
    void onMeetingsRemoved(std::vector<teliq::guid> ids) override { add("removed", ids); }
    void onParticipantInfoChanged(teliq::guid id) override { add("participants", {id}); }
    void add(const std::string& what, const std::vector<teliq::guid>& ids)
    {
        {
            std::lock_guard lock(mutex);
            for (const auto& id : ids)
                events[what].insert(id);
            counts[what]++;
        }
        signal.notify();
    }
    std::set<teliq::guid> of(const std::string& what)
    {
        std::lock_guard lock(mutex);
        return events[what];
    }
    int count(const std::string& what)
    {
        std::lock_guard lock(mutex);
        return counts[what];
    }
    std::mutex mutex;
    std::map<std::string, std::set<teliq::guid>> events;
    std::map<std::string, int> counts;
    nettest::Signal signal;
};

struct CalendarServiceTest : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<Heard> heard;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(
            dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud), /*eventChannel=*/true);
        session->startKeyService();
        startCalendar();
    }
    void TearDown() override
    {
        calendar.reset();
        session.reset();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
    }
    void startCalendar()
    {
        heard = std::make_shared<Heard>();
        calendar = std::make_shared<CalendarService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session->core)));
        calendar->initService();
        calendar->registerCallback(heard);
    }
    std::vector<teliq::guid> seedMeetings(int count, bool push = false)
    {
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(session->front->getSelfUserId().toTeliqString());
        body["generate"] = web::json::value::number(count);
        body["push"] = web::json::value::boolean(push);
        std::vector<teliq::guid> ids;
        const auto made = cloud.admin("POST", "/admin/calendar/meetings", body);
        for (const auto& id : made.at("meetings").as_array())
            ids.emplace_back(id.as_string());
        return ids;
    }
    // A meeting the server does not have, held by the model.
    std::shared_ptr<model::Meeting> stray()
    {
        auto meeting = std::make_shared<model::Meeting>(teliq::guid::generateGuid(), "", 0, 30, false,
            model::REMINDER_NONE, teliq::guid(), "", "", teliq::guid(), "", "", "", "", "", "", "", "");
        calendar->addMeetingListToModel({meeting}, true, false);
        return meeting;
    }
    void sync(int arrivalsBefore)
    {
        calendar->onNetworkEventHappened(HalcynConnectionRestored, 0);
        ASSERT_TRUE(heard->signal.waitFor([&] { return heard->count("arrived") > arrivalsBefore; }));
    }
    size_t pageRequests() { return cloud.requests("/calendar/api/v1/calendarEvents").size(); }
    long storedMark() { return session->core->store->getHighWaterMark(HighWaterMark::Meetings); }
    // Key requests still open in the key pipeline.
    size_t keyRequests() { return session->keyService->numberOfRequests(); }
    void failKeyService(int times)
    {
        web::json::value rule = web::json::value::object();
        rule["path"] = web::json::value::string("/encryption/api/v1/kms/messages");
        // A refusal the client does not send again.
        rule["status"] = web::json::value::number(400);
        rule["times"] = web::json::value::number(times);
        cloud.admin("POST", "/admin/failures", rule);
    }
    bool waitDecrypted(const teliq::guid& id)
    {
        return heard->signal.waitFor([&] {
            auto meeting = calendar->getMeeting(id);
            return meeting && meeting->isDecrypted;
        });
    }
};

TEST_F(CalendarServiceTest, ASyncMergesEveryPageRemovesUnseenMeetingsAndAdvancesTheMark)
{
    const auto ids = seedMeetings(150);
    const auto gone = stray();
    ASSERT_EQ(heard->count("arrived"), 1);
    const long before = TimeUtils::getNowUTC() - calendar->highWaterMarkLag;
    ASSERT_NO_FATAL_FAILURE(sync(1));
    EXPECT_EQ(pageRequests(), 2u);
    EXPECT_EQ(heard->of("arrived").size(), 151u);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->count("removed") == 1; }));
    EXPECT_EQ(heard->of("removed"), std::set<teliq::guid>{gone->meetingId});
    EXPECT_EQ(calendar->getMeetingList().size(), 150u);
    ASSERT_TRUE(heard->signal.waitFor([&] { return storedMark() >= before; }));
}

TEST_F(CalendarServiceTest, APageLimitedSyncKeepsWhatItGatheredRemovesNothingAndKeepsTheMark)
{
    seedMeetings(950);
    const auto kept = stray();
    ASSERT_NO_FATAL_FAILURE(sync(1));
    EXPECT_TRUE(logs.capture->waitFor("Seems like we are in an infinite loop, failsafe terminating, offset: 900"));
    EXPECT_EQ(pageRequests(), 9u);
    EXPECT_EQ(heard->of("arrived").size(), 901u);
    EXPECT_EQ(heard->count("removed"), 0);
    EXPECT_NE(calendar->getMeeting(kept->meetingId), nullptr);
    EXPECT_EQ(storedMark(), 0);
}

TEST_F(CalendarServiceTest, MeetingsAreDecryptedWithTheirKeysFromTheKeyService)
{
    const auto ids = seedMeetings(3);
    ASSERT_NO_FATAL_FAILURE(sync(0));
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(waitDecrypted(ids[i]));
        const auto meeting = calendar->getMeeting(ids[i]);
        EXPECT_EQ(meeting->getSubject(), "Meeting " + std::to_string(i + 1));
        EXPECT_EQ(meeting->getNotes(), "Agenda " + std::to_string(i + 1));
        EXPECT_EQ(meeting->getLocation(), "Room " + std::to_string(i + 1));
        EXPECT_TRUE(session->keyService->isEncryptionTokenInMemory(meeting->encryptionKey));
    }
    // Each decryption is reported once, as a change of an arrived meeting.
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("changed").size() == 3; }));
    EXPECT_EQ(heard->of("arrived"), std::set<teliq::guid>(ids.begin(), ids.end()));
    // Neither a key nor a decrypted text reaches the log.
    for (const auto& line : logs.capture->lines())
        EXPECT_EQ(line.find("Agenda 1"), std::string::npos) << line;
}

TEST_F(CalendarServiceTest, AHeldKeyReportsArrivalAndAFailedKeyLetsANewRecordDecrypt)
{
    const auto ids = seedMeetings(3);
    // The key service refuses every request of this sync.
    failKeyService(1000);
    ASSERT_NO_FATAL_FAILURE(sync(0));
    EXPECT_EQ(heard->of("arrived"), std::set<teliq::guid>(ids.begin(), ids.end()));
    for (const auto& id : ids) {
        auto meeting = calendar->getMeeting(id);
        ASSERT_NE(meeting, nullptr);
        ASSERT_TRUE(logs.capture->waitFor("handleKeyRetrieval key: " + meeting->encryptionKey + " received: false"));
    }
    EXPECT_EQ(keyRequests(), 0u);
    auto first = calendar->getMeeting(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isDecrypted);
    EXPECT_NE(first->getSubject(), "Meeting 1");

    // The stuck record is not asked for again; a newly fetched record is decrypted.
    cloud.admin("DELETE", "/admin/failures", web::json::value());
    calendar->decryptMeeting(ids[0]);
    EXPECT_EQ(keyRequests(), 0u);
    calendar->requestPreviouslyUnseenMeeting(ids[0]);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("changed").count(ids[0]) == 1; }));
    ASSERT_TRUE(waitDecrypted(ids[0]));
    EXPECT_EQ(calendar->getMeeting(ids[0])->getSubject(), "Meeting 1");

    // A meeting new to the model whose key is held is reported as arrived, not changed.
    calendar->removeMeetingFromModel(ids[0]);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("removed").count(ids[0]) == 1; }));
    const int changes = heard->count("changed");
    const int arrivals = heard->count("arrived");
    calendar->requestPreviouslyUnseenMeeting(ids[0]);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->count("arrived") > arrivals; }));
    EXPECT_EQ(heard->count("changed"), changes);
    EXPECT_TRUE(calendar->getMeeting(ids[0])->isDecrypted);
}

TEST_F(CalendarServiceTest, PushedAndBufferedMeetingEventsReachTheModel)
{
    // Pushed at creation, change and removal over the event channel.
    const auto ids = seedMeetings(2, /*push=*/true);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("arrived").size() == 2; }));
    ASSERT_TRUE(waitDecrypted(ids[0]));
    web::json::value change = web::json::value::object();
    change["subject"] = web::json::value::string("Moved review");
    EXPECT_EQ(
        cloud.admin("PATCH", "/admin/calendar/meetings/" + ids[0].toTeliqString(), change).at("delivered").as_integer(),
        1);
    ASSERT_TRUE(heard->signal.waitFor([&] {
        auto meeting = calendar->getMeeting(ids[0]);
        return meeting && meeting->isDecrypted && meeting->getSubject() == "Moved review";
    }));
    cloud.admin("DELETE", "/admin/calendar/meetings/" + ids[1].toTeliqString(), web::json::value());
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("removed").count(ids[1]) == 1; }));
    EXPECT_EQ(calendar->getMeeting(ids[1]), nullptr);

    // Events of an outage are kept by the channel and handed over on reconnection.
    const std::string self = session->front->getSelfUserId().toTeliqString();
    web::json::value buffering = web::json::value::object();
    buffering["user"] = web::json::value::string(self);
    buffering["buffered"] = web::json::value::boolean(true);
    cloud.admin("POST", "/admin/events/buffering", buffering);
    web::json::value close = web::json::value::object();
    close["user"] = web::json::value::string(self);
    close["drop"] = web::json::value::boolean(true);
    cloud.admin("POST", "/admin/connections/close", close);
    ASSERT_TRUE(session->core->signal.waitFor([&] {
        for (auto event : session->core->netEvents())
            if (event == HalcynConnectionLost)
                return true;
        return false;
    }));
    const auto late = seedMeetings(1, /*push=*/true);
    ASSERT_TRUE(session->waitChannel(2));
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("arrived").count(late[0]) == 1; }));
    ASSERT_TRUE(waitDecrypted(late[0]));
    EXPECT_EQ(calendar->getMeeting(late[0])->getSubject(), "Meeting 1");
}

TEST_F(CalendarServiceTest, TheStoredMarkAndMeetingsSurviveARestart)
{
    seedMeetings(3);
    // A signed-in user's store has a conversation mark; without one the
    // store starts afresh.
    session->core->store->setHighWaterMark(HighWaterMark::Conversation, TimeUtils::getNowUTC());
    ASSERT_NO_FATAL_FAILURE(sync(0));
    ASSERT_TRUE(logs.capture->waitFor("Updating high watermark for key: MeetingsHighWaterMark with current value: 0 "));
    const long mark = storedMark();
    ASSERT_NE(mark, 0);
    session->drain();

    calendar.reset();
    const int earlyReads = logs.capture->count("before config store has been read");
    session->restart();
    // The store says it is ready only once its settings are read.
    EXPECT_EQ(logs.capture->count("before config store has been read"), earlyReads);
    EXPECT_EQ(storedMark(), mark);
    session->startKeyService();
    startCalendar();
    calendar->onDatabaseInitializationComplete(static_cast<DatabaseInitializationState>(1));
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("arrived").size() == 3; }));
    // The next sync starts from the stored mark and moves it on.
    calendar->onNetworkEventHappened(HalcynConnectionRestored, 0);
    EXPECT_TRUE(logs.capture->waitFor("Syncing meetings since high watermark: " + std::to_string(mark)));
    EXPECT_TRUE(logs.capture->waitFor(
        "Updating high watermark for key: MeetingsHighWaterMark with current value: " + std::to_string(mark) + " "));
    EXPECT_EQ(calendar->getMeetingList().size(), 3u);
}

} // namespace
