// Test support of the network front's tests: a core framework with a real
// settings store (not opened: settings live in memory), a scripted HTTP
// request manager, an event-channel connection manager that records its
// calls, and a log capture. Every wait is bounded.
#pragma once

#include "core/network/HttpRequestManager.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/INetworkManager.h"
#include "core/network/NetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

constexpr auto kWait = std::chrono::seconds(20);

// Waits (bounded) for a condition that other threads make true, woken by notify().
class Signal {
public:
    void notify()
    {
        std::lock_guard lock(mMutex);
        ++mCount;
        mCondition.notify_all();
    }
    // Checks the condition after each notification, never under the signal's lock.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (true) {
            int seen;
            {
                std::lock_guard lock(mMutex);
                seen = mCount;
            }
            if (done())
                return true;
            std::unique_lock lock(mMutex);
            if (!mCondition.wait_until(lock, end, [&] { return mCount != seen; })) {
                lock.unlock();
                return done();
            }
        }
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    int mCount = 0;
};

// Keeps every log line.
class LogCapture : public teliq::Logger {
public:
    void logMessage(const std::string&, const teliq::LogComponents& components) override
    {
        {
            std::lock_guard lock(mMutex);
            mLines.push_back(components.level + " " + components.message);
        }
        mSignal.notify();
    }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    // Lines containing the text.
    int count(const std::string& text)
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool waitFor(const std::string& text)
    {
        return mSignal.waitFor([&] { return count(text) > 0; });
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
    Signal mSignal;
};

// Registers a capture for one test and removes it afterwards. The logger
// writes on its own worker, so lines are waited for, never read at once.
struct ScopedLogCapture {
    ScopedLogCapture() { teliq::RootLogger::sharedInstance()->registerLogger(capture); }
    ~ScopedLogCapture() { teliq::RootLogger::sharedInstance()->unregisterLogger(capture); }
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
};

struct SentEvent {
    std::string type;
    std::vector<model::TelemetryEventNode::Field> fields;
    std::vector<std::pair<std::string, std::string>> json;
};

class RecordingTelemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override
    {
        return std::make_shared<model::TelemetryEventNode>();
    }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
        {
            std::lock_guard lock(mMutex);
            mEvents.push_back({eventType, node->fields(), node->jsonFields()});
        }
        mSignal.notify();
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
    void reportCertPinningFailure(const std::string& endpoint, const std::string&) override
    {
        {
            std::lock_guard lock(mMutex);
            mPinningFailures.push_back(endpoint);
        }
        mSignal.notify();
    }
    std::vector<SentEvent> events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }
    std::vector<std::string> pinningFailures()
    {
        std::lock_guard lock(mMutex);
        return mPinningFailures;
    }
    Signal& signal() { return mSignal; }

private:
    std::mutex mMutex;
    std::vector<SentEvent> mEvents;
    std::vector<std::string> mPinningFailures;
    Signal mSignal;
};

class FakeCore : public ICoreFramework, public std::enable_shared_from_this<FakeCore> {
public:
    // Call once the core is owned by a shared pointer.
    void start()
    {
        store = IDataWarehouse::CreateInstance(
            teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(shared_from_this())));
    }
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::shared_ptr<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timers; }
    teliq::handle<IDataWarehouse> getDataWarehouse() override { return teliq::handle<IDataWarehouse>(store); }
    teliq::handle<network::INetworkManager> getNetworkManager() override
    {
        return teliq::handle<network::INetworkManager>(networkManager);
    }
    std::string getApplicationVersion() override { return version; }
    bool isDeveloperVersion() override { return version == "1.0.0.1"; }
    bool IsLoggedIn() override { return loggedIn; }
    std::string getUserEnteredEmail() override { return email; }
    bool isHalcynConnected() override { return halcynConnected; }
    bool isHalcynInitialStateDetermined() override { return halcynDetermined; }
    void forceHalcynConnect() override { ++forcedReconnects; }
    void onApplicationEventHappened(ApplicationEvent event) override
    {
        {
            std::lock_guard lock(mMutex);
            applicationEvents.push_back(event);
        }
        signal.notify();
    }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs) override
    {
        {
            std::lock_guard lock(mMutex);
            networkEvents.push_back(event);
        }
        signal.notify();
    }
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool survive, SettingType type,
        std::function<void(int)> callback) override
    {
        store->setValues(pairs, survive, nullptr, true);
        {
            std::lock_guard lock(mMutex);
            settingWrites.push_back(pairs);
            settingTypes.push_back(type);
        }
        if (callback)
            callback(0);
    }

    std::vector<ApplicationEvent> appEvents()
    {
        std::lock_guard lock(mMutex);
        return applicationEvents;
    }
    std::vector<NetworkEvent> netEvents()
    {
        std::lock_guard lock(mMutex);
        return networkEvents;
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> writes()
    {
        std::lock_guard lock(mMutex);
        return settingWrites;
    }

    std::shared_ptr<TimerManager> timers = std::make_shared<TimerManager>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<IDataWarehouse> store;
    std::weak_ptr<network::INetworkManager> networkManager;
    std::string version = "2.0.0";
    std::string email = "signed.in@example.com";
    std::atomic<bool> loggedIn{true};
    std::atomic<bool> halcynConnected{true};
    std::atomic<bool> halcynDetermined{false};
    std::atomic<int> forcedReconnects{0};
    Signal signal;

private:
    std::mutex mMutex;
    std::vector<ApplicationEvent> applicationEvents;
    std::vector<NetworkEvent> networkEvents;
    std::vector<std::vector<std::pair<std::string, std::string>>> settingWrites;
    std::vector<SettingType> settingTypes;
};

// An HTTP request manager whose answers a test scripts. Answers are delivered
// on a task, never on the caller's thread.
class ScriptedHttp : public network::IHttpRequestManager, public std::enable_shared_from_this<ScriptedHttp> {
public:
    using Script = std::function<network::RestResponse(const network::RestRequest&)>;

    void httpRestRequest(const network::RestRequest& request, const network::RestCallback& callback) override
    {
        Script script;
        {
            std::lock_guard lock(mMutex);
            mRequests.push_back(request);
            script = mScript;
        }
        auto response = script ? script(request) : network::RestResponse(404, "", 0, "no script");
        auto self = shared_from_this();
        teliq::task::overrideable::g_createTask([self, callback, response] {
            callback(response);
            self->signal.notify();
        });
    }
    void downloadContentToMemory(const network::DataTransferRequest&, network::DownloadCallback) override { }
    void downloadContentToFile(const network::DataTransferRequest&, network::DownloadCallback) override { }
    void uploadContentFromMemory(const network::DataTransferRequest&, network::UploadCallback) override { }
    void uploadContentFromFile(const network::DataTransferRequest&, network::UploadCallback) override { }
    void setDeviceUrl(const std::string& url) override
    {
        std::lock_guard lock(mMutex);
        mDeviceUrl = url;
    }
    std::string getDeviceUrl() override
    {
        std::lock_guard lock(mMutex);
        return mDeviceUrl;
    }
    void clearSharedHTTPClients() override { ++clears; }
    void shutdown() override { ++shutdowns; }
    void registerNetworkDebugger(network::NetworkDebugger) override { }
    void onNetworkEventHappened(NetworkEvent event) override
    {
        std::lock_guard lock(mMutex);
        mEvents.push_back(event);
    }

    void script(Script script)
    {
        std::lock_guard lock(mMutex);
        mScript = std::move(script);
    }
    std::vector<network::RestRequest> requests()
    {
        std::lock_guard lock(mMutex);
        return mRequests;
    }
    std::vector<NetworkEvent> events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

    std::atomic<int> clears{0};
    std::atomic<int> shutdowns{0};
    Signal signal;

private:
    std::mutex mMutex;
    Script mScript;
    std::vector<network::RestRequest> mRequests;
    std::vector<NetworkEvent> mEvents;
    std::string mDeviceUrl;
};

// An event-channel connection that only records what it is asked.
class RecordingConnection : public network::IHalcynConnectionManager {
public:
    explicit RecordingConnection(network::HalcynConnectionManagerParameters parameters)
        : parameters(std::move(parameters))
        , proxyId(teliq::guid::generateGuid())
    {
    }
    teliq::guid getProxyId() const override { return proxyId; }
    void connectToHalcyn(const std::string& token) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("connect:" + token);
    }
    void forceHalcynConnect(bool force) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(force ? "force" : "noforce");
    }
    void sendMessage(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("send:" + text);
    }
    void signout() override
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back("signout");
        }
        signedOut.notify();
    }
    void onNetworkEvent(NetworkEvent event, NetworkEventArgs) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("network:" + std::to_string(event));
    }
    void onPowerEvent(PowerEvent event) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("power:" + std::to_string(event));
    }
    std::vector<std::string> recorded()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool has(const std::string& call)
    {
        for (const auto& c : recorded())
            if (c == call)
                return true;
        return false;
    }

    network::HalcynConnectionManagerParameters parameters;
    teliq::guid proxyId;
    std::mutex mutex;
    std::vector<std::string> calls;
    Signal signedOut;
};

// Installs a connection factory for one test that keeps what it made.
struct ConnectionFactory {
    ConnectionFactory()
    {
        network::overrideable::gCreateHalcynConnectionManager = [this](const auto& parameters) {
            auto connection = std::make_shared<RecordingConnection>(parameters);
            std::lock_guard lock(mutex);
            made.push_back(connection);
            return std::shared_ptr<network::IHalcynConnectionManager>(connection);
        };
    }
    ~ConnectionFactory() { network::overrideable::gCreateHalcynConnectionManager = nullptr; }
    std::shared_ptr<RecordingConnection> at(size_t i)
    {
        std::lock_guard lock(mutex);
        return i < made.size() ? made[i] : nullptr;
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return made.size();
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<RecordingConnection>> made;
};

// An authentication manager that signs in with a fixed result and no network.
class FakeAuthentication : public network::IAuthenticationManager {
public:
    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        return web::http::oauth2::experimental::oauth2_config(
            "client", "secret", "https://127.0.0.1/authorize", "https://127.0.0.1/token", "https://127.0.0.1/redirect");
    }
    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override
    {
        return web::http::oauth2::experimental::oauth2_token("token");
    }
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(0); }
    void login(const std::string&, network::LoginMethod, std::function<void(int)> callback) override
    {
        callback(loginResult);
    }
    std::string getCloudAppsAccessToken() override { return "token"; }
    std::atomic<int> loginResult{0};
};

// A JSON answer with a status.
inline network::RestResponse json(int status, const std::string& text)
{
    return network::RestResponse(web::json::value::parse(text), "t", static_cast<uint16_t>(status), false, false);
}

// Collects the integer results of one callback; callbacks that come late
// find the record still alive.
class Codes {
public:
    std::function<void(int)> callback()
    {
        auto state = mState;
        return [state](int code) {
            {
                std::lock_guard lock(state->mutex);
                state->codes.push_back(code);
            }
            state->signal.notify();
        };
    }
    bool waitCount(size_t n)
    {
        return mState->signal.waitFor([&] { return codes().size() >= n; });
    }
    std::vector<int> codes()
    {
        std::lock_guard lock(mState->mutex);
        return mState->codes;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<int> codes;
        Signal signal;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

} // namespace nettest
