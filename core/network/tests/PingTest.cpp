// The ping client's own rules: a retry waits on the timer manager, no client
// means one failure result, and destruction cancels what is still out.
#include "HttpTestSupport.h"
#include "NetworkTestSupport.h"

#include "core/network/HttpPingRequestManager.h"
#include "core/network/MicroServices.h"

using namespace network;
using namespace nettest;

namespace {

// Timers that fire only when the test says so.
class ManualTimers : public ITimerManager, public std::enable_shared_from_this<ManualTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(
        uint64_t delayMs, const std::function<void()>& callback) override
    {
        return createTimer(delayMs, 0, callback);
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& callback) override
    {
        return createTimer(delayMs, 0, callback);
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& callback) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, callback), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, callback), weak_from_this());
    }
    uint64_t create(uint64_t delayMs, uint64_t, const std::function<void()>& callback) override
    {
        {
            std::lock_guard lock(mMutex);
            mTimers[++mNext] = {delayMs, callback};
        }
        signal.notify();
        return mNext;
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        return create(delayMs, periodMs, static_cast<const std::function<void()>&>(callback));
    }
    bool destroy(uint64_t id) override
    {
        bool erased = false;
        {
            std::lock_guard lock(mMutex);
            erased = mTimers.erase(id) > 0;
        }
        signal.notify();
        return erased;
    }
    bool exists(uint64_t id) override
    {
        std::lock_guard lock(mMutex);
        return mTimers.count(id) > 0;
    }
    // Delays of the timers waiting to fire.
    std::vector<uint64_t> pending()
    {
        std::lock_guard lock(mMutex);
        std::vector<uint64_t> delays;
        for (const auto& [id, timer] : mTimers)
            delays.push_back(timer.first);
        return delays;
    }
    void fireAll()
    {
        std::map<uint64_t, std::pair<uint64_t, std::function<void()>>> due;
        {
            std::lock_guard lock(mMutex);
            due.swap(mTimers);
        }
        for (auto& [id, timer] : due)
            timer.second();
    }
    Signal signal;

private:
    std::mutex mMutex;
    uint64_t mNext = 0;
    std::map<uint64_t, std::pair<uint64_t, std::function<void()>>> mTimers;
};

struct Results {
    void add(const PingResult& result)
    {
        {
            std::lock_guard lock(mutex);
            results.push_back(result);
        }
        signal.notify();
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
    std::mutex mutex;
    std::vector<PingResult> results;
    Signal signal;
};

} // namespace

// An address on the stand-in that answers 407, as a proxy refusing us would:
// an answer, but not the service's.
std::string refusedAddress()
{
    auto& cloud = localcloud::LocalCloud::instance();
    cloud.reset();
    network::setTrustedCaFile(cloud.caFile());
    cloud.addFailure(web::json::value::parse(R"({"path": "/refused", "status": 407, "times": 0})"));
    return cloud.baseUrl() + "/refused";
}

TEST(PingClient, ARetryWaitsForItsPause)
{
    const std::string address = refusedAddress();
    auto timers = std::make_shared<ManualTimers>();
    auto pings = std::make_shared<HttpPingRequestManager>(std::make_shared<MicroServices>(""), "1", timers);
    auto results = std::make_shared<Results>();
    std::atomic<int> checks{0};
    const bool asIs = true;
    pings->httpPingRestRequest(
        address, "", [&] { return ++checks == 1; }, [results](const PingResult& result) { results->add(result); },
        asIs);
    ASSERT_TRUE(timers->signal.waitFor([&] { return !timers->pending().empty(); }));
    EXPECT_EQ(timers->pending(), std::vector<uint64_t>{1000});
    EXPECT_EQ(results->size(), 0u);
    timers->fireAll();
    ASSERT_TRUE(results->signal.waitFor([&] { return results->size() == 1; }));
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(results->results[0].error);
    EXPECT_FALSE(results->results[0].reachable);
    EXPECT_EQ(results->results[0].statusCode, 407);
}

TEST(PingClient, NoAddressGivesOneFailureAtOnce)
{
    auto pings = std::make_shared<HttpPingRequestManager>(std::make_shared<MicroServices>(""), "1");
    std::vector<PingResult> results;
    const bool asIs = false;
    pings->httpPingRestRequest(
        "not an address", "", [] { return true; }, [&](const PingResult& result) { results.push_back(result); }, asIs);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].statusCode, -1);
    EXPECT_TRUE(results[0].error);
}

TEST(PingClient, DestructionCancelsWhatIsStillOut)
{
    const std::string address = refusedAddress();
    auto timers = std::make_shared<ManualTimers>();
    auto pings = std::make_shared<HttpPingRequestManager>(std::make_shared<MicroServices>(""), "1", timers);
    auto results = std::make_shared<Results>();
    const bool asIs = true;
    pings->httpPingRestRequest(
        address, "", [] { return true; }, [results](const PingResult& r) { results->add(r); }, asIs);
    ASSERT_TRUE(timers->signal.waitFor([&] { return !timers->pending().empty(); }));
    pings.reset();
    // The pending retry's timer is gone with the client, and no result comes.
    // The ping's continuation may still hold the client for a moment after
    // making the timer: the client goes when it lets go.
    EXPECT_TRUE(timers->signal.waitFor([&] { return timers->pending().empty(); }));
    EXPECT_EQ(results->size(), 0u);
    EXPECT_TRUE(HttpPingRequestManager::isReachableStatus(503));
    EXPECT_FALSE(HttpPingRequestManager::isReachableStatus(407));
    EXPECT_FALSE(HttpPingRequestManager::isReachableStatus(203));
}
