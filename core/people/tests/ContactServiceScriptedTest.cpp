// The contact service and its adapter where the stand-in cannot put them:
// a network front that has no self user yet, and directory answers that
// arrive twice.
#include "PeopleTestSupport.h"

#include "core/people/ContactAdapter.h"

using namespace peopletest;

namespace {

// Holds every lookup until the test answers it.
class HeldAdapter : public transport::IContactAdapter {
public:
    void onHalcynEventArrived(const web::json::value&) override { }
    void init() override { }
    void setSelfUserName(
        const std::string&, std::function<void(transport::NameChangeStatus, const network::NetworkResponse&)>) override
    {
    }
    void getSelfUser(ParticipantCallback) override { }
    void claimPersonalMeetingRoom(
        const teliq::guid&, const std::string&, const std::string&, ParticipantCallback) override
    {
    }
    void getUserExtraInfo(const teliq::guid&, const transport::AdapterParticipant&, ParticipantCallback) override { }
    void getUsers(const std::vector<teliq::guid>& ids, UsersCallback callback) override
    {
        {
            std::lock_guard lock(mMutex);
            mHeld.emplace_back(ids, std::move(callback));
        }
        signal.notify();
    }
    size_t held()
    {
        std::lock_guard lock(mMutex);
        return mHeld.size();
    }
    std::pair<std::vector<teliq::guid>, UsersCallback> at(size_t i)
    {
        std::lock_guard lock(mMutex);
        return mHeld.at(i);
    }
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<std::pair<std::vector<teliq::guid>, UsersCallback>> mHeld;
};

struct ScriptedFront : ::testing::Test {
    nettest::ScopedLogCapture logs;
    std::shared_ptr<nettest::FakeCore> core = std::make_shared<nettest::FakeCore>();
    std::shared_ptr<nettest::ScriptedHttp> http = std::make_shared<nettest::ScriptedHttp>();
    std::shared_ptr<network::NetworkManager> front;

    void SetUp() override
    {
        core->start();
        front = std::make_shared<network::NetworkManager>(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)), nullptr,
            "https://reg.example/goltry/api/v1", http, std::make_shared<nettest::FakeAuthentication>());
        core->networkManager = front;
    }
};

TEST_F(ScriptedFront, ASelfLookupBeforeTheSelfIdIsKnownReportsAFailureOnce)
{
    http->script([](const network::RestRequest&) {
        return nettest::json(200,
            R"({"objectType":"person","id":"0d7c5f7e-3f43-4c1e-9d5e-2b7a8f1c6e21",)"
            R"("displayName":"Someone","emailAddress":"someone@example.com"})");
    });
    ASSERT_TRUE(front->getSelfUserId().isNull());
    auto adapter = std::make_shared<transport::ContactAdapter>(
        teliq::handle<network::INetworkManager>(std::shared_ptr<network::INetworkManager>(front)));
    nettest::Codes codes;
    adapter->getSelfUser([callback = codes.callback()](int code, const transport::AdapterParticipant& record) {
        EXPECT_EQ(record.displayName, "Someone");
        callback(code);
    });
    ASSERT_TRUE(codes.waitCount(1));
    EXPECT_EQ(codes.codes(), std::vector<int>{1503});
    // Only the self user was asked for: no meeting-room request with a null id.
    ASSERT_EQ(http->requests().size(), 1u);
    EXPECT_EQ(http->requests()[0].action, "users");
}

TEST_F(ScriptedFront, AnAnswerArrivingTwiceNeverOpensAFourthLookup)
{
    auto service
        = std::make_shared<ContactService>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    service->initService();
    auto adapter = std::make_shared<HeldAdapter>();
    service->setContactAdapter(adapter);

    service->getContact(teliq::guid::generateGuid(), false);
    ASSERT_TRUE(adapter->signal.waitFor([&] { return adapter->held() == 1; }));
    auto [ids, answer] = adapter->at(0);
    answer(teliq::Result(), {}, {});
    answer(teliq::Result(), {}, {}); // a repeated completion of the same request
    EXPECT_TRUE(logs.capture->waitFor("Assertion failed: mNumParallelRequestsInProgress > 0"));

    for (int i = 0; i < 200; ++i)
        service->getContact(teliq::guid::generateGuid(), false);
    // The lookup timer may fire during the burst and send a further batch of
    // its own, so the second lookup is only the least that is under way.
    ASSERT_TRUE(adapter->signal.waitFor([&] { return adapter->held() >= 2; }));
    // Each attempt sends one more batch until three are in flight, never a fourth.
    for (int i = 0; i < 5; ++i)
        service->onLoginComplete();
    ASSERT_TRUE(adapter->signal.waitFor([&] { return adapter->held() >= 4; }));
    EXPECT_TRUE(logs.capture->waitFor("3 Mirolt requests already in progress - cannot make another request just now"));
    EXPECT_EQ(adapter->held(), 4u);
}

} // namespace
