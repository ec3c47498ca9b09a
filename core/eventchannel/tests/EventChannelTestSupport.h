// Stand-ins for the core objects the event channel talks to, a recorder of
// its callbacks, and access to the local stand-in's event channel.
#pragma once

#include "core/eventchannel/IHalcynManagerCallback.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/INetworkManager.h"
#include "core/network/TlsVerification.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/TimerManager.h"
#include "core/runtime/tests/TestSupport.h"
#include "localcloud/cpp/LocalCloud.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace teliq::test {

class RecordingTelemetry : public ITelemetryService {
public:
    std::shared_ptr<model::TelemetryEventNode> createEmptyNode() override { return nullptr; }
    void sendEvent(const std::shared_ptr<model::TelemetryEventNode>&, const std::string&,
        model::TelemetryMetricCategory, bool, bool, bool, bool) override
    {
    }
    void introduceEvent(const std::string&, const std::string&, const std::shared_ptr<model::TelemetryEventNode>&,
        const std::string&, model::TelemetryMetricCategory) override
    {
    }
    void updateInteger(const std::string&, const std::string&, const std::string&, int, bool) override { }
    void updateDouble(const std::string&, const std::string&, const std::string&, double, bool) override { }
    void markEventSubmittable(const std::string&, const std::string&, bool, bool, bool) override { }
    void reportCertPinningFailure(const std::string& endpoint, const std::string& details) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        certFailures.emplace_back(endpoint, details);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> certFailures;
};

class FakeCore : public ICoreFramework {
public:
    teliq::handle<ITelemetryService> getTelemetryService() override
    {
        return teliq::handle<ITelemetryService>(std::static_pointer_cast<ITelemetryService>(telemetry));
    }
    std::shared_ptr<ITimerManager> getTimerManager() override { return timerManager; }
    std::string getApplicationVersion() override { return "1.2.3"; }
    bool isDeveloperVersion() override { return true; }

    std::shared_ptr<TimerManager> timerManager = std::make_shared<TimerManager>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
};

class FakeNetwork : public network::IHalcynNetwork {
public:
    void reRegisterGoltry(std::function<void(int)> callback) override
    {
        ++reRegistrations;
        callback(0);
    }
    std::atomic<int> reRegistrations{0};
};

class FakeAuthentication : public network::IAuthenticationManager {
public:
    web::http::oauth2::experimental::oauth2_config createBearerOauthConfig(bool, bool) override
    {
        return web::http::oauth2::experimental::oauth2_config("", "", "", "", "");
    }
    web::http::oauth2::experimental::oauth2_token cloneCloudAppsOauthToken() override { return {}; }
    void attemptToRefreshSharedToken(std::function<void(int)> callback) override { callback(0); }
    bool hasCloudAppsTokenExpired() override { return false; }
    void refreshCloudAppsBearerToken(std::function<void(const std::string&)> callback) override
    {
        ++refreshes;
        std::string token;
        {
            std::lock_guard<std::mutex> lock(mutex);
            token = freshToken;
        }
        callback(token);
    }
    std::mutex mutex;
    std::string freshToken;
    std::atomic<int> refreshes{0};
};

// Everything a connection reports, in order, with bounded waits.
class CallbackRecorder : public network::IHalcynManagerCallback {
public:
    struct Entry {
        std::string kind; // "lost", "connected", "failed", "event"
        network::HalcynDisconnectReason reason;
        network::HalcynResponse response;
        std::string text;
    };

    void onHalcynConnectionLost(const network::HalcynDisconnectReason& reason) override
    {
        add({"lost", reason, {}, {}});
    }
    void onHalcynConnected() override { add({"connected", {}, {}, {}}); }
    void onFailedToCreateConnection(const network::HalcynResponse& response) override
    {
        add({"failed", {}, response, {}});
    }
    void onHalcynEventArrived(const std::string& message) override { add({"event", {}, {}, message}); }

    std::optional<Entry> waitFor(const std::string& kind, size_t occurrence = 1)
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::optional<Entry> found;
        condition.wait_for(lock, std::chrono::seconds(40), [&] {
            size_t seen = 0;
            for (const auto& entry : entries) {
                if (entry.kind == kind && ++seen == occurrence) {
                    found = entry;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<Entry> all(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Entry> result;
        for (const auto& entry : entries) {
            if (entry.kind == kind)
                result.push_back(entry);
        }
        return result;
    }

private:
    void add(Entry entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(entry));
        condition.notify_all();
    }
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Entry> entries;
};

struct CloudUser {
    std::string id;
    std::string token;
};

inline CloudUser newCloudUser()
{
    auto& cloud = localcloud::LocalCloud::instance();
    static int counter = 0;
    const auto user
        = cloud.createUser("channel" + std::to_string(++counter) + "_" + std::to_string(getpid()) + "@example.com");
    CloudUser result;
    result.id = user.at("id").as_string();
    result.token = cloud.createToken(result.id).accessToken;
    return result;
}

inline std::string cloudEventChannelUrl()
{
    return "wss://127.0.0.1:" + std::to_string(localcloud::LocalCloud::instance().port()) + "/v1/events";
}

inline web::json::value numberedEvent(int number, const std::string& type = "conversation.activity")
{
    web::json::value data = web::json::value::object();
    data["eventType"] = web::json::value::string(type);
    data["number"] = web::json::value::number(number);
    web::json::value event = web::json::value::object();
    event["data"] = data;
    return event;
}

inline void pushCloudEvent(const CloudUser& user, const web::json::value& event)
{
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user.id);
    body["event"] = event;
    localcloud::LocalCloud::instance().admin("POST", "/admin/events", body);
}

inline void closeCloudConnections(const CloudUser& user, int code, bool drop)
{
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user.id);
    body["code"] = web::json::value::number(code);
    body["drop"] = web::json::value::boolean(drop);
    localcloud::LocalCloud::instance().admin("POST", "/admin/connections/close", body);
}

// Trusts the stand-in's CA for the helpers started while it lives.
struct TrustCloud {
    TrustCloud() { network::setTrustedCaFile(localcloud::LocalCloud::instance().caFile()); }
    ~TrustCloud() { network::setTrustedCaFile({}); }
};

inline bool processGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace teliq::test
