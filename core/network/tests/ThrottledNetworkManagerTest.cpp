#include "core/network/ThrottledNetworkManager.h"

#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/RestRequest.h"

#include <gtest/gtest.h>

using namespace network;

namespace {

// A network front that answers every request at once with the scripted outcome.
class FakeFront : public INetworkManager {
public:
    bool fail = true;
    bool clientError = false;
    int sent = 0;

    void httpRestRequest(const RestRequest&, const std::function<void(const RestResponse&)>& callback) override
    {
        ++sent;
        if (clientError)
            callback(RestResponse::retryErrorWithStatus(0, "", true, ""));
        else
            callback(RestResponse(fail ? 500 : 200, "", 0, ""));
    }
    void downloadContentToMemory(const DataTransferRequest&, DownloadCallback callback) override
    {
        ++sent;
        callback(0, teliq::NamedBool<teliq::FinishedBoolTag>(true), {}, {},
            fail ? teliq::Result::FailedResultWithStatusCode(404, 1001) : teliq::Result());
    }
    void uploadContentFromMemory(const DataTransferRequest&, UploadCallback callback) override
    {
        ++sent;
        callback(100, true, fail ? teliq::Result::FailedResult(1100, "", "") : teliq::Result());
    }

    void initNetworkManager() override { }
    std::string getAuthorizationUrl(const std::string&) override { return {}; }
    void obtainClientCredentialsToken(std::function<void(const RequestCompletionResult&)>) override { }
    void login(const std::string&, LoginMethod, std::function<void(int)>) override { }
    void signout() override { }
    std::string getEndpointUrl(MicroService) override { return {}; }
    std::string getDeviceUrl() override { return {}; }
    std::string getDeviceType() override { return {}; }
    std::string getCountryCode() override { return {}; }
    std::string getRegionCode() override { return {}; }
    teliq::guid getSelfUserId() override { return {}; }
    std::string getKMSOAuthAccessToken() override { return {}; }
    std::string getCloudAppsOAuthAccessToken() override { return {}; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    std::string getGoltryUrl() override { return {}; }
    void forceHalcynConnect() override { }
    void getGOLTRYUserSetting(const std::string&, std::function<void(const std::string&, int)>) override { }
    void saveGOLTRYUserSetting(const std::string&, const std::string&, std::function<void(int)>) override { }
    void saveGOLTRYUserSettings(
        const std::vector<std::pair<std::string, std::string>>&, std::function<void(int)>) override
    {
    }
    void saveGOLTRYDevSetting(const std::string&, const std::string&, std::function<void(int)>) override { }
    void deleteGOLTRYUserSetting(const std::string&, std::function<void(int)>) override { }
    std::vector<MicroService> getAvailableServices() override { return {}; }
    void uploadContentFromFile(const DataTransferRequest&, UploadCallback) override { }
    void downloadContentToFile(const DataTransferRequest&, DownloadCallback) override { }
    std::shared_ptr<GoltryCoBrandingInfo> getGoltryCoBrandingInformation() override { return {}; }
    std::string generateTrackingId() override { return {}; }
    void setClientSecrets(const std::string&, const std::string&) override { }
    void overrideMicroServices(const std::map<MicroService, std::string>&) override { }
    void setOAuthURLS(const std::string&, const std::string&, const std::string&) override { }
    void setRefreshTokens(const std::string&, const std::string&) override { }
    std::string getServiceName(MicroService) const override { return {}; }
    std::shared_ptr<IHalcynConnectionHandle> createHalcynConnectionManager(
        const std::string&, HalcynConnectionEventFunction, HalcynEventArrivedFunction) override
    {
        return {};
    }
    void sendMessage(const std::string&, const teliq::guid&) override { }
    void onApplicationDiagnosticsRequired() const override { }
    std::shared_ptr<IHttpPingRequestManager> getNetworkPingManager() override { return {}; }
    std::shared_ptr<IAuthenticationManager> getAuthenticationManager() override { return {}; }
    void reRegisterGoltry(std::function<void(int)>) override { }
};

class ThrottleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = TimeUtils::overrideable::g_getSteadyClockNowFunc;
        TimeUtils::overrideable::g_getSteadyClockNowFunc = [this] { return now; };
        front = std::make_shared<FakeFront>();
        throttle = ThrottledNetworkManager::createInstance(
            {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(60), std::chrono::seconds(180)},
            teliq::handle<INetworkManager>(std::shared_ptr<INetworkManager>(front)));
    }
    void TearDown() override { TimeUtils::overrideable::g_getSteadyClockNowFunc = saved; }

    // Sends one download; returns its result (every request hears back once).
    teliq::Result download()
    {
        int calls = 0;
        teliq::Result last;
        throttle->downloadContentToMemory(DataTransferRequest("https://127.0.0.2/a.png", {}, {}),
            [&](int, teliq::NamedBool<teliq::FinishedBoolTag>, const std::vector<unsigned char>&, const std::string&,
                const teliq::Result& result) {
                ++calls;
                last = result;
            });
        EXPECT_EQ(calls, 1);
        return last;
    }

    std::chrono::steady_clock::time_point now{};
    std::function<std::chrono::steady_clock::time_point()> saved;
    std::shared_ptr<FakeFront> front;
    std::shared_ptr<ThrottledNetworkManager> throttle;
};

TEST_F(ThrottleTest, ThirdFailureHoldsTheAddressBackForItsWait)
{
    ASSERT_TRUE(throttle);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(download().errorCode, 1001);
    EXPECT_EQ(front->sent, 3);

    now += std::chrono::seconds(59);
    EXPECT_EQ(download().errorCode, kThrottledErrorCode);
    EXPECT_EQ(front->sent, 3);

    now += std::chrono::seconds(1);
    front->fail = false;
    EXPECT_FALSE(download().isError);
    EXPECT_EQ(front->sent, 4);
    // Forgiven completely.
    front->fail = true;
    download();
    download();
    EXPECT_EQ(front->sent, 6);
}

TEST_F(ThrottleTest, ClientErrorsLeaveTheListAlone)
{
    front->clientError = true;
    int calls = 0;
    for (int i = 0; i < 5; ++i)
        throttle->httpRestRequest(RestRequest(GET, "https://127.0.0.2/", "x", web::json::value::null(), {}, {}),
            [&calls](const RestResponse&) { ++calls; });
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(front->sent, 5);
}

TEST_F(ThrottleTest, FrontGoneAnswersWithoutSending)
{
    front.reset();
    teliq::Result result;
    int calls = 0;
    throttle->uploadContentFromMemory(DataTransferRequest("https://127.0.0.2/u", std::vector<unsigned char>{1}, {}, {}),
        [&](int, bool finished, const teliq::Result& r) {
            ++calls;
            EXPECT_TRUE(finished);
            result = r;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.errorCode, kThrottledErrorCode);
}

} // namespace
