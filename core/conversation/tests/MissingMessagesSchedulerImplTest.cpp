// The missing-messages scheduler on timers that fire when the test says:
// batching, switching off and on, and cancelling.
#include "core/conversation/MissingMessagesSchedulerImpl.h"
#include "core/conversation/tests/ManagersTestSupport.h"

namespace {

class TimersCore : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override { return {}; }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    std::shared_ptr<mgrtest::ManualTimers> timers = std::make_shared<mgrtest::ManualTimers>();
};

struct MissingMessagesSchedulerImplTest : ::testing::Test {
    std::shared_ptr<TimersCore> core = std::make_shared<TimersCore>();
    std::vector<teliq::guid> fetched;
    std::shared_ptr<MissingMessagesSchedulerImpl> scheduler = std::make_shared<MissingMessagesSchedulerImpl>(
        teliq::handle<ICoreFramework>(std::static_pointer_cast<ICoreFramework>(core)),
        [this](const teliq::guid& id) { fetched.push_back(id); });
    const teliq::guid a = teliq::guid::generateGuid();
    const teliq::guid b = teliq::guid::generateGuid();

    std::vector<uint64_t> timers() { return core->timers->delays(); }
    size_t fire() { return core->timers->fire(10000); }
};

TEST_F(MissingMessagesSchedulerImplTest, RoomsQueuedWithinTheDelayAreFetchedOnceEachInOneBatch)
{
    scheduler->enable(true);
    EXPECT_TRUE(timers().empty()) << "an empty queue never arms the timer";
    EXPECT_TRUE(scheduler->scheduleMessageFetch(a));
    EXPECT_TRUE(scheduler->scheduleMessageFetch(b));
    EXPECT_FALSE(scheduler->scheduleMessageFetch(a));
    EXPECT_EQ(timers(), std::vector<uint64_t>{10000});
    EXPECT_EQ(fire(), 1u);
    EXPECT_EQ(fetched, (std::vector<teliq::guid>{a, b}));
    EXPECT_TRUE(scheduler->getScheduledConversations().empty());

    // The next room gets a timer of its own at once.
    EXPECT_TRUE(scheduler->scheduleMessageFetch(a));
    EXPECT_EQ(timers(), std::vector<uint64_t>{10000});
}

TEST_F(MissingMessagesSchedulerImplTest, SwitchedOffItQueuesWithoutATimerAndSwitchingOnArmsIt)
{
    EXPECT_FALSE(scheduler->isEnabled());
    EXPECT_TRUE(scheduler->scheduleMessageFetch(a));
    EXPECT_TRUE(timers().empty());
    scheduler->enable(true);
    EXPECT_EQ(timers(), std::vector<uint64_t>{10000});
    scheduler->enable(true);
    EXPECT_EQ(timers().size(), 1u) << "switching on again keeps the pending timer";

    scheduler->enable(false);
    EXPECT_TRUE(timers().empty()) << "switching off cancels the timer";
    EXPECT_EQ(scheduler->getScheduledConversations(), std::vector<teliq::guid>{a});
    scheduler->enable(true);
    EXPECT_EQ(fire(), 1u);
    EXPECT_EQ(fetched, std::vector<teliq::guid>{a});
}

TEST_F(MissingMessagesSchedulerImplTest, RemovingAndDestroyingLeaveNothingToFetch)
{
    scheduler->enable(true);
    scheduler->scheduleMessageFetch(a);
    scheduler->scheduleMessageFetch(b);
    scheduler->removeScheduledIf([&](const teliq::guid& id) { return id == a; });
    EXPECT_EQ(scheduler->getScheduledConversations(), std::vector<teliq::guid>{b});
    scheduler.reset();
    EXPECT_TRUE(timers().empty());
    EXPECT_EQ(fire(), 0u);
    EXPECT_TRUE(fetched.empty());
}

} // namespace
