// The key service of the local stand-in reached the way the client reaches
// it: REST through the HTTP client and answers through the real event
// channel (helper program and websocket). Timers of the code under test are
// manual, so time-outs and refreshes run when a test fires them.
#pragma once

// The fake front needs the request type complete.
#include "core/runtime/RestRequest.h"

#include "core/encryption/tests/FakeNetworkFront.h"
#include "core/eventchannel/HalcynConnectionManager.h"
#include "core/eventchannel/tests/EventChannelTestSupport.h"
#include "core/network/HttpRequestManager.h"
#include "core/network/MicroServices.h"
#include "core/runtime/TimerManager.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace keytest {

constexpr auto kWait = std::chrono::seconds(30);

// Timers that run only when the test fires them, on the test's thread.
class ManualTimers : public ITimerManager, public std::enable_shared_from_this<ManualTimers> {
public:
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createOneShotTimer(uint64_t delayMs, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, 0, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, const std::function<void()>& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, cb), weak_from_this());
    }
    std::unique_ptr<teliq::TimerImpl> createTimer(
        uint64_t delayMs, uint64_t periodMs, std::function<void()>&& cb) override
    {
        return teliq::TimerImpl::buildTimer(create(delayMs, periodMs, cb), weak_from_this());
    }
    uint64_t create(uint64_t delayMs, uint64_t, const std::function<void()>& callback) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTimers[++mNext] = {delayMs, callback};
        return mNext;
    }
    uint64_t create(uint64_t delayMs, uint64_t periodMs, std::function<void()>&& callback) override
    {
        return create(delayMs, periodMs, static_cast<const std::function<void()>&>(callback));
    }
    bool destroy(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimers.erase(id) > 0;
    }
    bool exists(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTimers.count(id) > 0;
    }
    size_t count(uint64_t delayMs)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t n = 0;
        for (const auto& [id, timer] : mTimers)
            n += timer.first == delayMs ? 1 : 0;
        return n;
    }
    // Runs (and forgets) every live timer of that delay; how many ran.
    size_t fire(uint64_t delayMs)
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto it = mTimers.begin(); it != mTimers.end();) {
                if (it->second.first == delayMs) {
                    due.push_back(it->second.second);
                    it = mTimers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& callback : due)
            callback();
        return due.size();
    }

private:
    std::mutex mMutex;
    uint64_t mNext = 0;
    std::map<uint64_t, std::pair<uint64_t, std::function<void()>>> mTimers;
};

class UserAuthentication : public network::IAuthenticationManager {
public:
    explicit UserAuthentication(std::string token)
        : mToken(std::move(token))
    {
    }
    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        web::http::oauth2::experimental::oauth2_config config(
            "client", "secret", "https://127.0.0.1/authorize", "https://127.0.0.1/token", "https://127.0.0.1/redirect");
        config.set_bearer_auth(true);
        return config;
    }
    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
    {
        return web::http::oauth2::experimental::oauth2_token(mToken);
    }
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(1); }
    bool hasCloudAppsTokenExpired() override { return false; }
    void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override { callback(mToken); }

private:
    std::string mToken;
};

// The network front of one stand-in user: real HTTPS, the user's identity,
// and events of the user's event channel dispatched by family.
class CloudFront : public enctest::FakeNetworkFront {
public:
    explicit CloudFront(const teliq::test::CloudUser& user)
        : mUser(user)
    {
        auto& cloud = localcloud::LocalCloud::instance();
        mServices = std::make_shared<network::MicroServices>("");
        mServices->overrideMicroServices({{network::Encryption, cloud.baseUrl() + "/encryption/api/v1/"}});
        mHttp = std::make_shared<network::HttpRequestManager>(
            mServices, nullptr, std::make_shared<UserAuthentication>(user.token), nullptr, mTimers, false, "1.2.3");
        mHttp->setDeviceUrl(deviceUrl);
    }
    ~CloudFront() override { mHttp->shutdown(); }

    void httpRestRequest(
        const network::RestRequest& request, const std::function<void(const network::RestResponse&)>& callback) override
    {
        if (intercept) {
            if (auto answer = intercept(request)) {
                callback(*answer);
                return;
            }
        }
        mHttp->httpRestRequest(request, callback);
    }
    std::string getDeviceUrl() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return deviceUrl;
    }
    teliq::guid getSelfUserId() override { return teliq::guid(mUser.id); }
    std::string getKMSOAuthAccessToken() override { return mUser.token; }
    std::string generateTrackingId() override { return "kms_" + teliq::guid::generateGuidString(); }

    void dispatch(const web::json::value& event)
    {
        std::string family;
        if (event.has_field("data") && event.at("data").has_field("eventType"))
            family = event.at("data").at("eventType").as_string();
        family = family.substr(0, family.find('.'));
        fireNotification([&](const auto& listener) { listener->onHalcynEventArrived(event); }, family);
    }

    void setDeviceUrl(const std::string& url)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        deviceUrl = url;
    }

    // Answers a request locally instead of sending it, when it returns a value.
    std::function<std::optional<network::RestResponse>(const network::RestRequest&)> intercept;

private:
    std::mutex mMutex;
    std::string deviceUrl = "https://127.0.0.1/devices/key-tests";
    teliq::test::CloudUser mUser;
    std::shared_ptr<TimerManager> mTimers = std::make_shared<TimerManager>();
    std::shared_ptr<network::MicroServices> mServices;
    std::shared_ptr<network::HttpRequestManager> mHttp;
};

// One user's event channel, with every event handed to the front.
class EventChannel {
public:
    EventChannel(const teliq::test::CloudUser& user, std::shared_ptr<CloudFront> front)
    {
        network::HalcynConnectionManagerParameters parameters;
        parameters.core = mCore;
        parameters.network = mNetwork;
        parameters.authenticationManager = mAuthentication;
        parameters.url = teliq::test::cloudEventChannelUrl();
        parameters.reconnectionDelays = {2, 5, 10, 20, 60, 120, 240};
        parameters.connectionEventFunction
            = [this](const teliq::guid&, const network::HalcynConnectionEvent& event, const NetworkEventArgs&) {
                  if (event == network::HalcynConnectionEvent::ConnectionRestored) {
                      std::lock_guard<std::mutex> lock(mMutex);
                      mConnected = true;
                      mCondition.notify_all();
                  }
              };
        std::weak_ptr<CloudFront> weak = front;
        parameters.eventFunction = [weak](const teliq::guid&, const web::json::value& value) {
            if (auto front = weak.lock())
                front->dispatch(value);
        };
        mManager = std::make_shared<network::HalcynConnectionManager>(parameters);
        mManager->connectToHalcyn(user.token);
    }
    ~EventChannel()
    {
        try {
            mManager->signout();
        } catch (...) {
        }
    }
    bool waitConnected()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, kWait, [this] { return mConnected; });
    }

private:
    std::shared_ptr<teliq::test::FakeCore> mCore = std::make_shared<teliq::test::FakeCore>();
    std::shared_ptr<teliq::test::FakeNetwork> mNetwork = std::make_shared<teliq::test::FakeNetwork>();
    std::shared_ptr<teliq::test::FakeAuthentication> mAuthentication
        = std::make_shared<teliq::test::FakeAuthentication>();
    std::shared_ptr<network::HalcynConnectionManager> mManager;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mConnected = false;
};

// Collects results of one kind and waits for a number of them.
template <class T> class Results {
public:
    void add(T value)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mValues.push_back(std::move(value));
        mCondition.notify_all();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCondition.wait_for(lock, kWait, [&] { return mValues.size() >= count; });
    }
    std::vector<T> values()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues.size();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<T> mValues;
};

// Receives events of a family after the code under test (registered later
// than it), so a marker event seen here means every earlier one was handled.
class EventMarker : public network::INetworkManagerCallback {
public:
    void onHalcynEventArrived(const web::json::value& event) override
    {
        if (event.at("data").has_field("marker"))
            seen.add(event.at("data").at("marker").as_string());
    }
    Results<std::string> seen;
};

inline web::json::value kmsEvent(const std::vector<std::string>& texts, const std::string& marker = {})
{
    web::json::value messages = web::json::value::array();
    for (size_t i = 0; i < texts.size(); ++i)
        messages[i] = web::json::value::string(texts[i]);
    web::json::value encryption = web::json::value::object();
    encryption["kmsMessages"] = messages;
    web::json::value data = web::json::value::object();
    data["eventType"] = web::json::value::string("encryption.kms_message");
    data["encryption"] = encryption;
    if (!marker.empty())
        data["marker"] = web::json::value::string(marker);
    web::json::value event = web::json::value::object();
    event["data"] = data;
    return event;
}

inline size_t recordedRequests(const std::string& method, const std::string& pathPrefix)
{
    size_t n = 0;
    for (const auto& request : localcloud::LocalCloud::instance().requests(pathPrefix))
        n += request.method == method ? 1 : 0;
    return n;
}

} // namespace keytest
