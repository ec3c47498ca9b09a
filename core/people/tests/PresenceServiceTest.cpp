// The presence service against the stand-in's presence service over real
// HTTPS and the real event channel (helper program and websocket), with the
// real timer manager and the clock hooks: watches and their rules, fetch and
// subscription, pushes, one's own status, the switches, an outage of the
// event channel and its end, and the presence-text timer.
#include "PeopleTestSupport.h"

#include "core/people/PresenceService.h"

using namespace peopletest;

namespace {

// What the watch functions were told, per contact.
struct Told {
    void add(const model::Presence& presence)
    {
        {
            std::lock_guard lock(mutex);
            last[presence.contactId] = presence;
            ++counts[presence.contactId];
        }
        signal.notify();
    }
    PresenceService::WatchFunction function()
    {
        return [this](const model::Presence& presence) { add(presence); };
    }
    std::optional<model::Presence> of(const teliq::guid& id)
    {
        std::lock_guard lock(mutex);
        auto found = last.find(id);
        return found == last.end() ? std::nullopt : std::optional<model::Presence>(found->second);
    }
    int count(const teliq::guid& id)
    {
        std::lock_guard lock(mutex);
        return counts[id];
    }
    bool waitState(const teliq::guid& id, model::PresenceState state)
    {
        return signal.waitFor([&] {
            auto seen = of(id);
            return seen && seen->state == state;
        });
    }
    std::mutex mutex;
    std::map<teliq::guid, model::Presence> last;
    std::map<teliq::guid, int> counts;
    Signal signal;
};

// Both clocks of the process, moved together by the test.
class ClockShift {
public:
    ClockShift()
    {
        TimeUtils::overrideable::g_getNowFunc = [this] { return TimeUtils::defaultGetNow() + mOffsetMs.load(); };
        TimeUtils::overrideable::g_getSteadyClockNowFunc
            = [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(mOffsetMs.load()); };
    }
    ~ClockShift()
    {
        TimeUtils::overrideable::g_getNowFunc = mSavedNow;
        TimeUtils::overrideable::g_getSteadyClockNowFunc = mSavedSteady;
    }
    void advance(int64_t ms) { mOffsetMs += ms; }

private:
    std::atomic<int64_t> mOffsetMs{0};
    std::function<long()> mSavedNow = TimeUtils::overrideable::g_getNowFunc;
    std::function<std::chrono::steady_clock::time_point()> mSavedSteady
        = TimeUtils::overrideable::g_getSteadyClockNowFunc;
};

// The real timer manager, telling the test of every timer armed.
class PlannedTimers : public TimerManager {
public:
    using TimerManager::create;
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        const uint64_t id = TimerManager::create(delayMs, periodMs, std::move(callback));
        {
            std::lock_guard lock(mMutex);
            ++mArmed[delayMs];
        }
        signal.notify();
        return id;
    }
    int armed(uint64_t delayMs)
    {
        std::lock_guard lock(mMutex);
        return mArmed[delayMs];
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::map<uint64_t, int> mArmed;
};

struct PresenceServiceTest : ::testing::Test {
    // First in, last out: no thread reads a clock hook while it is replaced.
    ClockShift clock;
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    nettest::ScopedLogCapture logs;
    TempDir dir;
    std::unique_ptr<PeopleSession> session;
    std::shared_ptr<PresenceService> presence;
    // Outlives the service: watch functions may still run while it ends.
    std::shared_ptr<Told> told = std::make_shared<Told>();
    const std::string savedRegion = network::NetworkManager::RegionDiscoveryUrl;

    void SetUp() override
    {
        cloud.reset();
        network::setTrustedCaFile(cloud.caFile());
        network::NetworkManager::RegionDiscoveryUrl = cloud.settings().at("regionUrl").as_string();
        session = std::make_unique<PeopleSession>(
            dir.path(), cloud, std::make_shared<SignedInAuthentication>(cloud), /*eventChannel=*/true);
        setEnabled(true);
        presence = std::make_shared<PresenceService>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(session->core)));
        presence->initService();
        session->core->forwardNetworkEvents(presence);
        cloud.clearRequests();
    }
    void TearDown() override
    {
        presence.reset();
        session.reset();
        network::NetworkManager::RegionDiscoveryUrl = savedRegion;
    }
    void setEnabled(bool enabled)
    {
        session->core->setSetting("user-presence", "true");
        session->core->setSetting("desktop-user-presence", "1");
        session->core->setSetting("user-presence-enabled", enabled ? "True" : "False");
    }
    std::vector<teliq::guid> seed(int count)
    {
        web::json::value body = web::json::value::object();
        body["count"] = web::json::value::number(count);
        body["presence"] = web::json::value::boolean(true);
        const auto made = cloud.admin("POST", "/admin/people/seed", body);
        std::vector<teliq::guid> ids;
        for (const auto& id : made.at("users").as_array())
            ids.emplace_back(id.as_string());
        return ids;
    }
    // Sets a user's status at the stand-in; how many subscribers heard of it.
    int setStatus(const teliq::guid& id, const std::string& status, int64_t lastActive = 0)
    {
        web::json::value body = web::json::value::object();
        body["user"] = web::json::value::string(id.toTeliqString());
        body["status"] = web::json::value::string(status);
        if (lastActive != 0)
            body["lastActive"] = web::json::value::number(lastActive);
        return cloud.admin("POST", "/admin/presence", body).at("delivered").as_integer();
    }
    std::set<std::string> subscribedSubjects()
    {
        const auto self = session->front->getSelfUserId().toTeliqString();
        const auto answer = cloud.admin("GET", "/admin/presence/subscriptions?user=" + self, web::json::value());
        std::set<std::string> subjects;
        for (const auto& entry : answer.at("subscriptions").as_array())
            subjects.insert(entry.at("subject").as_string());
        return subjects;
    }
    // Moves both clocks on. A short timer armed first wakes the timer
    // thread, which then finds every timer due by the new time.
    void lapse(int64_t ms)
    {
        mPokes.push_back(session->core->timers->createTimer(20, 0, [] {}));
        clock.advance(ms);
    }
    // The first subscription is sent when the first lapse of the new entries
    // comes (28 seconds): let them lapse.
    bool waitSubscribed(const std::vector<teliq::guid>& ids)
    {
        lapse(PresenceBatcher::kSubscriptionMarginMs + 1000);
        for (const auto& id : ids) {
            const std::string text = id.toTeliqString();
            if (!logs.capture->waitFor("Successful presence subscription for " + text.substr(text.size() - 5)))
                return false;
        }
        const auto subjects = subscribedSubjects();
        for (const auto& id : ids)
            if (!subjects.count(id.toTeliqString()))
                return false;
        return true;
    }
    size_t requestCount(const std::string& path) { return cloud.requests(path).size(); }

private:
    std::vector<std::unique_ptr<teliq::TimerImpl>> mPokes;
};

TEST_F(PresenceServiceTest, AWatchedListIsFetchedSubscribedAndFollowsPushes)
{
    const auto ids = seed(3);
    auto watches = presence->startWatching(ids, told->function());
    ASSERT_EQ(watches.size(), 3u);
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_NE(watches[i].first, nullptr);
        EXPECT_EQ(watches[i].second.contactId, ids[i]);
    }
    // The fetch reaches every watcher with the stand-in's presence.
    for (const auto& id : ids)
        ASSERT_TRUE(told->signal.waitFor([&] {
            auto seen = told->of(id);
            return seen && seen->state >= model::Active;
        }));
    ASSERT_TRUE(waitSubscribed(ids));
    EXPECT_EQ(requestCount("/oltrin/api/v1/compositions"), 1u);

    // A change at the stand-in is pushed over the event channel.
    EXPECT_EQ(setStatus(ids[1], "dnd"), 1);
    ASSERT_TRUE(told->waitState(ids[1], model::DoNotDisturb));
    EXPECT_EQ(presence->getCachedPresence(ids[1]).state, model::DoNotDisturb);

    // A watch ends with its watcher: its contact is no longer watched.
    watches[0].first.reset();
    const auto watched = presence->presenceNotifications()->getWatchingContactList();
    EXPECT_EQ(std::count(watched.begin(), watched.end(), ids[0]), 0);
    EXPECT_EQ(watched.size(), 2u);
}

TEST_F(PresenceServiceTest, OnlyUsersOfTheDirectoryCanBeWatched)
{
    const auto ids = seed(3);
    auto robot = session->service->getContact(ids[1], false);
    robot->setType(model::Contact::ROBOT);
    auto outsider = session->service->getContact(ids[2], false);
    outsider->isExternal = true;

    struct Case {
        const char* name;
        teliq::guid id;
        bool watched;
    };
    std::vector<std::shared_ptr<IPresenceWatcher>> held;
    for (const auto& c : std::vector<Case>{{"null id", teliq::guid(), false}, {"robot", ids[1], false},
             {"external", ids[2], false}, {"user", ids[0], true}}) {
        SCOPED_TRACE(c.name);
        const auto [watcher, first] = presence->startWatching(c.id, told->function());
        held.push_back(watcher);
        EXPECT_EQ(watcher != nullptr, c.watched);
        // Refused contacts get a default presence under the null id.
        EXPECT_EQ(first.contactId, c.watched ? c.id : teliq::guid());
        EXPECT_EQ(first.state, model::Unknown);
    }
    // The list form answers every id, refused ones under their own id.
    const auto listed = presence->startWatching(std::vector<teliq::guid>{ids[1], ids[2]}, told->function());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, nullptr);
    EXPECT_EQ(listed[0].second.contactId, ids[1]);
    EXPECT_EQ(listed[1].second.contactId, ids[2]);
    EXPECT_TRUE(presence->startWatching(std::vector<teliq::guid>{}, told->function()).empty());
    EXPECT_EQ(presence->presenceNotifications()->getWatchingContactList(), std::vector<teliq::guid>{ids[0]});
}

TEST_F(PresenceServiceTest, WhileDisabledNothingIsFetchedStoredOrSent)
{
    const auto ids = seed(2);
    setEnabled(false);
    const auto watches = presence->startWatching(ids, told->function());
    ASSERT_EQ(watches.size(), 2u);
    EXPECT_NE(watches[0].first, nullptr); // registered all the same
    EXPECT_EQ(watches[0].second.state, model::Unknown);
    EXPECT_EQ(told->count(ids[0]), 1); // told the cached (default) presence once

    transport::AdapterPresence pushed;
    pushed.contactId = ids[0];
    pushed.state = transport::Active;
    pushed.lastActiveTime = TimeUtils::getNowUTC();
    presence->onPresenceUpdateArrived(pushed);
    EXPECT_EQ(presence->getCachedPresence(ids[0]).state, model::Unknown);

    bool called = false;
    presence->setPresence(model::DoNotDisturb, 1200, 0, [&called](bool) { called = true; });
    session->drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(requestCount("/oltrin/api/v1/"), 0u);

    // Switching the user's setting on refreshes at once and keeps it.
    presence->setUserPresenceEnabled(true);
    EXPECT_EQ(session->core->getValue("user-presence-enabled", nullptr), "True");
    ASSERT_TRUE(told->signal.waitFor([&] {
        auto seen = told->of(ids[1]);
        return seen && seen->state >= model::Active;
    }));
}

TEST_F(PresenceServiceTest, OwnStatusIsSentAsTheServiceKnowsIt)
{
    struct Case {
        model::PresenceState state;
        uint64_t duration;
        std::string wire;
    };
    for (const auto& c : std::vector<Case>{{model::DoNotDisturb, 1200, "dnd"}, {model::Pending, 0, "inactive"},
             {model::Unknown, 0, "inactive"}, {model::OutOfOffice, 0, "ooo"}}) {
        SCOPED_TRACE(c.wire);
        cloud.clearRequests();
        auto result = std::make_shared<std::promise<bool>>();
        auto future = result->get_future();
        presence->setPresence(c.state, c.duration, 0, [result](bool ok) { result->set_value(ok); });
        ASSERT_TRUE(waitFor(future));
        EXPECT_TRUE(future.get());
        const auto sent = cloud.requests("/oltrin/api/v1/events");
        ASSERT_EQ(sent.size(), 1u);
        const auto body = web::json::value::parse(sent[0].body);
        EXPECT_EQ(body.at("eventType").as_string(), c.wire);
        EXPECT_EQ(body.at("ttl").as_integer(), static_cast<int>(c.duration));
        EXPECT_FALSE(body.has_field("startTime"));
    }
    EXPECT_TRUE(logs.capture->waitFor("Set Presence - success"));

    // A refused request reports false, once.
    web::json::value rule = web::json::value::object();
    rule["path"] = web::json::value::string("/oltrin/api/v1/events");
    rule["status"] = web::json::value::number(500);
    cloud.admin("POST", "/admin/failures", rule);
    std::atomic<int> calls{0};
    auto result = std::make_shared<std::promise<bool>>();
    auto future = result->get_future();
    presence->setPresence(model::Active, 0, 0, [result, &calls](bool ok) {
        if (++calls == 1)
            result->set_value(ok);
    });
    ASSERT_TRUE(waitFor(future));
    EXPECT_FALSE(future.get());
    EXPECT_TRUE(logs.capture->waitFor("Set Presence - error"));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(PresenceServiceTest, AnOwnUnknownUpdateEmptiesTheCacheOnlyWhenTheServerSettingIsOff)
{
    const auto ids = seed(1);
    const auto watch = presence->startWatching(ids, told->function());
    ASSERT_TRUE(told->signal.waitFor([&] { return presence->getCachedPresence(ids[0]).state >= model::Active; }));
    const auto self = session->front->getSelfUserId();
    transport::AdapterPresence own;
    own.contactId = self;
    own.state = transport::Unknown;

    // The server still says "True", then a failed read: the cache stays.
    presence->onPresenceUpdateArrived(own);
    session->core->serverReadStatus = 1;
    session->core->setSetting("user-presence-enabled", "False");
    presence->onPresenceUpdateArrived(own);
    EXPECT_GE(presence->getCachedPresence(ids[0]).state, model::Active);

    // The server says "False": every watcher is told a default presence.
    session->core->serverReadStatus = 0;
    const int before = told->count(ids[0]);
    presence->onPresenceUpdateArrived(own);
    ASSERT_TRUE(told->signal.waitFor([&] { return told->count(ids[0]) > before; }));
    EXPECT_EQ(told->of(ids[0])->state, model::Unknown);
    EXPECT_EQ(presence->getCachedPresence(ids[0]).state, model::Unknown);
}

TEST_F(PresenceServiceTest, AnOutageLosesPushesAndItsEndFetchesTheWatchedContactsAgain)
{
    const auto ids = seed(2);
    for (const auto& id : ids)
        setStatus(id, "active");
    const auto watches = presence->startWatching(ids, told->function());
    for (const auto& id : ids)
        ASSERT_TRUE(told->waitState(id, model::Active));
    ASSERT_TRUE(waitSubscribed(ids));

    // The channel drops; a change meanwhile reaches nobody.
    web::json::value close = web::json::value::object();
    close["user"] = web::json::value::string(session->front->getSelfUserId().toTeliqString());
    close["drop"] = web::json::value::boolean(true);
    cloud.admin("POST", "/admin/connections/close", close);
    ASSERT_TRUE(session->core->signal.waitFor([&] {
        for (auto event : session->core->netEvents())
            if (event == HalcynConnectionLost)
                return true;
        return false;
    }));
    const size_t fetches = requestCount("/oltrin/api/v1/compositions");
    EXPECT_EQ(setStatus(ids[0], "ooo"), 0);

    // Once restored, the watched contacts are fetched again, fresh or not.
    ASSERT_TRUE(session->waitChannel(2));
    ASSERT_TRUE(told->waitState(ids[0], model::OutOfOffice));
    EXPECT_EQ(requestCount("/oltrin/api/v1/compositions"), fetches + 1);
    EXPECT_EQ(told->of(ids[1])->state, model::Active);
}

TEST_F(PresenceServiceTest, ThePresenceTextTimerFollowsTheThresholdsOfInactiveContacts)
{
    auto timers = std::make_shared<PlannedTimers>();
    const auto realTimers = session->core->timers;
    session->core->timers = timers;
    const auto ids = seed(3);
    const int64_t now = TimeUtils::getNowUTC();
    const int64_t minute = 60000;
    setStatus(ids[0], "inactive", now - 7 * minute);
    setStatus(ids[1], "inactive", now - 61 * minute);
    setStatus(ids[2], "inactive", now - (23 * 60 + 30) * minute);

    // Contacts join one by one; each stored fetch re-plans the one timer
    // for the nearest change of a text.
    struct Case {
        size_t index;
        uint64_t wait;
    };
    std::vector<PresenceService::Watch> held;
    for (const auto& c : std::vector<Case>{{1, 59 * minute}, {2, 30 * minute}, {0, 3 * minute}}) {
        SCOPED_TRACE(c.index);
        const int before = timers->armed(c.wait);
        held.push_back(presence->startWatching(ids[c.index], told->function()));
        ASSERT_TRUE(told->waitState(ids[c.index], model::Inactive));
        ASSERT_TRUE(timers->signal.waitFor([&] { return timers->armed(c.wait) > before; }));
        EXPECT_EQ(presence->getNextUpdateStringTime(), c.wait);
        EXPECT_TRUE(presence->hasPresenceStringTimer());
    }
    EXPECT_EQ(told->of(ids[0])->minutesSinceLastActive, 7);

    // Three minutes on, the 7-minute contact crosses 10 and is told again;
    // the others' texts do not change.
    const int before0 = told->count(ids[0]);
    const int before1 = told->count(ids[1]);
    const int before2 = told->count(ids[2]);
    lapse(3 * minute + 1000);
    ASSERT_TRUE(told->signal.waitFor([&] { return told->count(ids[0]) > before0; }));
    EXPECT_EQ(told->of(ids[0])->minutesSinceLastActive, 10);
    EXPECT_EQ(told->count(ids[1]), before1);
    EXPECT_EQ(told->count(ids[2]), before2);
    EXPECT_EQ(presence->getCachedPresence(ids[0]).minutesSinceLastActive, 10);
    // Re-planned by the timer itself: 5 minutes on to 15 for the first.
    ASSERT_TRUE(timers->signal.waitFor([&] { return timers->armed(5 * minute) == 1; }));
    EXPECT_EQ(presence->getNextUpdateStringTime(), 5 * minute);

    EXPECT_TRUE(presence->onExit(nullptr));
    EXPECT_FALSE(presence->hasPresenceStringTimer());
}

} // namespace
