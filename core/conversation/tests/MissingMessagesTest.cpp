// The missing messages manager against the local stand-in: activities the
// service withheld are fetched for the ranges a room misses, after the
// 10-second timer (fired by the test), one request per range; fetching pauses
// while a sync runs.
#include "core/conversation/MissingMessagesManager.h"
#include "core/conversation/tests/ManagersTestSupport.h"

using namespace mgrtest;

namespace {

class Listener : public MissingMessagesManagerCallback {
public:
    void onFetchingMissingMessagesStatusChanged(const teliq::guid& id, State state) override
    {
        add("state " + id.toTeliqString() + " " + (state == Started ? "Started" : "Stopped"));
    }
    void onFetchedMissingActivities(const teliq::guid& id,
        const std::vector<transport::AdapterMissingActivity>& activities, bool isSuccess) override
    {
        size_t used = 0;
        for (const auto& record : activities)
            for (const auto& activity : record.activities)
                used += activity.activityId.isNull() ? 0 : 1;
        add("fetched " + id.toTeliqString() + " " + std::to_string(used) + (isSuccess ? " ok" : " failed"));
    }
    void onScheduledFetchingMissingMessages(const teliq::guid& id) override { add("scheduled " + id.toTeliqString()); }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    bool waitCount(const std::string& prefix, size_t n)
    {
        return signal.waitFor([&] {
            size_t count = 0;
            for (const auto& call : calls())
                count += call.rfind(prefix, 0) == 0;
            return count >= n;
        });
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mCalls.clear();
    }
    Signal signal;

private:
    void add(std::string call)
    {
        {
            std::lock_guard lock(mMutex);
            mCalls.push_back(std::move(call));
        }
        signal.notify();
    }
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

struct MissingMessages : ::testing::Test {
    Session session;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<MissingMessagesManager> manager;
    teliq::guid room;
    teliq::guid peer;
    std::shared_ptr<model::Conversation> roomRecord;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(session.signIn(false));
        const auto seeded = session.seed(1, 2);
        room = seeded.first.front();
        peer = seeded.second;
        roomRecord = session.core->service->addRoom(room);
        manager = MissingMessagesManager::createInstance(session.adapterHandle(), session.managerCoreHandle());
        manager->addListener(listener);
        manager->addListener(listener);
        manager->addListener(nullptr);
    }

    // Withholds the room's next n activities (posted by the peer) and returns their range.
    VectorClock::ClockRange withhold(int n)
    {
        auto body = web::json::value::object();
        body["room"] = web::json::value::string(room.toTeliqString());
        body["withhold"] = web::json::value::number(n);
        const auto answer = session.cloud.admin("POST", "/admin/conversation/counters", body);
        for (int i = 0; i < n; ++i) {
            auto text = web::json::value::object();
            text["text"] = web::json::value::string("withheld " + std::to_string(i));
            session.act(peer, "post", room, text);
        }
        VectorClock::ClockRange range;
        range.clockName = answer.at("dataCenter").as_string();
        range.lower = answer.at("counter").as_number().to_uint64() + 1;
        range.upper = range.lower + static_cast<uint64_t>(n);
        return range;
    }

    void syncing(bool on)
    {
        session.core->service->notifyListeners([on](const auto& l) { l->onSyncingStatusChanged(on); });
    }

    ManualTimers& timers() { return *session.managerCore->timers; }
};

} // namespace

TEST_F(MissingMessages, WithheldActivitiesAreFetchedPerRangeAfterTheTimer)
{
    const auto first = withhold(2);
    const auto second = withhold(2);
    roomRecord->setMissingClocks({first, second});

    manager->enable(true);
    EXPECT_TRUE(timers().delays().empty()) << "nothing pending, nothing armed";
    manager->getMissingActivities(room);
    manager->getMissingActivities(room);
    EXPECT_EQ(listener->calls(), std::vector<std::string>{"scheduled " + room.toTeliqString()});
    EXPECT_EQ(timers().delays(), std::vector<uint64_t>{10000});

    EXPECT_EQ(timers().fire(10000), 1u);
    ASSERT_TRUE(listener->waitCount("fetched", 2));
    const auto calls = listener->calls();
    ASSERT_EQ(calls.size(), 5u);
    for (size_t i : {1u, 3u}) {
        EXPECT_EQ(calls[i], "state " + room.toTeliqString() + " Stopped");
        EXPECT_EQ(calls[i + 1], "fetched " + room.toTeliqString() + " 2 ok");
    }
    const auto requests = session.sent("GET", "vectorcounter/activities");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].query.find("dc=" + first.clockName), std::string::npos);
    // The manager leaves the ranges to the listener.
    EXPECT_EQ(roomRecord->getMissingClocks().size(), 2u);

    // The next scheduling arms a new timer.
    manager->getMissingActivities(room);
    EXPECT_EQ(timers().delays(), std::vector<uint64_t>{10000});
}

TEST_F(MissingMessages, ARoomWithNothingMissingIsStoppedWithoutARequest)
{
    manager->enable(true);
    manager->getMissingActivities(room);
    manager->getMissingActivities(teliq::guid::generateGuid()); // unknown to the service
    timers().fire(10000);
    EXPECT_EQ(listener->calls().back(), "state " + room.toTeliqString() + " Stopped");
    EXPECT_TRUE(session.sent("GET", "vectorcounter/activities").empty());
}

TEST_F(MissingMessages, ASyncPausesFetchingAndItsEndResumesIt)
{
    const auto range = withhold(1);
    roomRecord->setMissingClocks({range});
    const auto filled = teliq::guid::generateGuid();
    auto filledRoom = session.core->service->addRoom(filled);
    filledRoom->setMissingClocks({range});

    // Before the first sync ended the manager is off: rooms wait silently.
    manager->getMissingActivities(room);
    manager->getMissingActivities(filled);
    EXPECT_TRUE(listener->calls().empty());
    EXPECT_TRUE(timers().delays().empty());

    // The sync filled one room's gap; only the other is reported and armed.
    filledRoom->setMissingClocks({});
    syncing(false);
    EXPECT_EQ(listener->calls(), std::vector<std::string>{"state " + room.toTeliqString() + " Started"});
    EXPECT_EQ(timers().delays(), std::vector<uint64_t>{10000});
    EXPECT_TRUE(manager->enable());

    // A sync that begins stops the timer; the waiting room is told it stopped.
    listener->clear();
    syncing(true);
    EXPECT_TRUE(timers().delays().empty());
    EXPECT_FALSE(manager->enable());
    EXPECT_EQ(listener->calls(), std::vector<std::string>{"state " + room.toTeliqString() + " Stopped"});

    listener->clear();
    syncing(false);
    EXPECT_EQ(timers().fire(10000), 1u);
    ASSERT_TRUE(listener->waitCount("fetched", 1));
    EXPECT_EQ(listener->calls().back(), "fetched " + room.toTeliqString() + " 1 ok");
    EXPECT_EQ(session.sent("GET", "vectorcounter/activities").size(), 1u);
}

TEST_F(MissingMessages, AListenerMayScheduleAgainFromItsOwnCall)
{
    // The timer's batch runs with no lock held: a listener scheduling again
    // from inside its notification neither deadlocks nor is lost.
    class Rescheduler : public Listener {
    public:
        std::weak_ptr<MissingMessagesManager> manager;
        void onFetchingMissingMessagesStatusChanged(const teliq::guid& id, State state) override
        {
            Listener::onFetchingMissingMessagesStatusChanged(id, state);
            if (auto m = manager.lock(); m && !rescheduled.exchange(true))
                m->getMissingActivities(id);
        }
        std::atomic<bool> rescheduled{false};
    };
    auto rescheduler = std::make_shared<Rescheduler>();
    rescheduler->manager = manager;
    manager->addListener(rescheduler);
    manager->enable(true);
    manager->getMissingActivities(room);
    timers().fire(10000);
    EXPECT_TRUE(rescheduler->rescheduled);
    EXPECT_EQ(timers().delays(), std::vector<uint64_t>{10000});
}
