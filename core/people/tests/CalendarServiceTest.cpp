// The calendar service against the local stand-in over real HTTPS and a real
// store file: paged syncs and their high-water mark, the page limit, events,
// single fetches, and the decryption flow through a key seam.
#include "PeopleTestSupport.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/network/NetworkEvent.h"
#include "core/people/CalendarService.h"

using namespace peopletest;

namespace {

// Keys are held or refused as the test says; a held key is handed over at
// once, as a key already in memory is. Every text "decrypts" to a marked copy.
class KeySeam : public IEncryptionService {
public:
    void ping(std::function<void(const teliq::Result&)> callback) override { callback(teliq::Result()); }
    void getEncryptionToken(const std::string& keyUrl, KeyCallback callback, const std::string&) override
    {
        requests++;
        if (refuse)
            callback(nullptr, teliq::Result::FailedResult(encryption::error_codes::async_kms_not_found, "", ""));
        else
            callback(std::make_shared<model::EncryptionKey>("{}", keyUrl, 0), teliq::Result());
    }
    bool decryptString(
        const std::string& text, const std::shared_ptr<model::EncryptionKey>&, std::string& output) override
    {
        output = text.empty() ? text : "plain:" + std::to_string(text.size());
        return true;
    }
    std::string encryptString(const std::string& text, const std::shared_ptr<model::EncryptionKey>&) override
    {
        return text;
    }
    std::shared_ptr<IContentDecrypter> createContentDecrypter(
        const std::string&, const std::shared_ptr<model::EncryptionKey>&) override
    {
        return nullptr;
    }
    std::shared_ptr<IContentEncrypter> createContentEncrypter(const std::shared_ptr<model::EncryptionKey>&) override
    {
        return nullptr;
    }
    void createResource(const std::vector<std::string>&, KmsMessageCallback) override { }
    void rotateKey(const std::string&, KmsMessageCallback) override { }

    std::atomic<bool> refuse{false};
    std::atomic<int> requests{0};
};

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
    nettest::ConnectionFactory connections;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<KeySeam> keys = std::make_shared<KeySeam>();
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<Heard> heard;
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud));
        session->core->encryption = keys;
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
    std::vector<teliq::guid> seedMeetings(int count)
    {
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(session->front->getSelfUserId().toTeliqString());
        body["generate"] = web::json::value::number(count);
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

TEST_F(CalendarServiceTest, AHeldKeyReportsArrivalAndAFailedKeyLetsANewRecordDecrypt)
{
    const auto ids = seedMeetings(3);
    keys->refuse = true;
    ASSERT_NO_FATAL_FAILURE(sync(0));
    EXPECT_EQ(heard->of("arrived"), std::set<teliq::guid>(ids.begin(), ids.end()));
    auto first = calendar->getMeeting(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isDecrypted);
    const std::string cipher = first->getSubject();

    // The stuck record is not asked for again; a newly fetched record is decrypted.
    const int before = keys->requests;
    calendar->decryptMeeting(ids[0]);
    EXPECT_EQ(keys->requests, before);
    keys->refuse = false;
    calendar->requestPreviouslyUnseenMeeting(ids[0]);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("changed").count(ids[0]) == 1; }));
    auto again = calendar->getMeeting(ids[0]);
    EXPECT_TRUE(again->isDecrypted);
    EXPECT_EQ(again->getSubject(), "plain:" + std::to_string(cipher.size()));

    // A new meeting whose key is at hand is reported as arrived, not changed.
    const int changes = heard->count("changed");
    const auto fresh = seedMeetings(1);
    calendar->requestPreviouslyUnseenMeeting(fresh[0]);
    ASSERT_TRUE(heard->signal.waitFor([&] { return heard->of("arrived").count(fresh[0]) == 1; }));
    EXPECT_EQ(heard->of("changed").count(fresh[0]), 0u);
    EXPECT_EQ(heard->count("changed"), changes);
    EXPECT_TRUE(calendar->getMeeting(fresh[0])->isDecrypted);
}

} // namespace
