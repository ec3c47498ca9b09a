// One logical event-channel connection of the main program: fetches or
// refreshes the bearer token, re-registers the device when due, connects
// through a new helper link per attempt with a connect time-out, reconnects
// after randomised, growing delays, pings, turns the buffer-state message into
// the Connected report and hands every other pushed event to the network
// front. Reports are never made while a lock is held.
#pragma once

#include "core/eventchannel/HalcynReconnectTimerCalculator.h"
#include "core/eventchannel/IHalcynManagerCallback.h"
#include "core/eventchannel/IHalcynNetworkConnection.h"
#include "core/network/HalcynConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class ICoreFramework;
class ITimerManager;
namespace teliq {
class TimerImpl;
}

namespace network {

class ITaskManager;

enum class HalcynState : int32_t {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

using HalcynConnectionFactory = std::function<std::pair<int, std::shared_ptr<IHalcynNetworkConnection>>(
    std::weak_ptr<ICoreFramework>, std::weak_ptr<IHalcynManagerCallback>)>;

class HalcynConnectionManager : public IHalcynConnectionManager,
                                public std::enable_shared_from_this<HalcynConnectionManager>,
                                public IHalcynManagerCallback {
public:
    // An empty factory means launchOutOfProcessHalcyn; an empty task manager
    // means tasks of the HTTP library's scheduler.
    HalcynConnectionManager(const HalcynConnectionManagerParameters& parameters,
        HalcynConnectionFactory connectionFactory = {}, std::shared_ptr<ITaskManager> taskManager = {});
    ~HalcynConnectionManager();

    teliq::guid getProxyId() const override { return mProxyId; }
    void connectToHalcyn(const std::string& bearerToken) override;
    void forceHalcynConnect(bool clearToken) override;
    void onNetworkEvent(NetworkEvent event, NetworkEventArgs args) override;
    void onPowerEvent(PowerEvent event) override;
    // Stops every timer first, so nothing reconnects with the old token.
    void signout() override;
    void sendMessage(const std::string& text) override;

    void onHalcynConnectionLost(const HalcynDisconnectReason& reason) override;
    void onHalcynConnected() override;
    void onFailedToCreateConnection(const HalcynResponse& response) override;
    void onHalcynEventArrived(const std::string& message) override;

    HalcynState state() const { return mState.load(); }
    int reconnectPhase() const;
    bool hasReconnectionTimer() const;
    bool hasPingTimer() const;
    bool isBufferStateTimerPending() const;

private:
    std::string getHalcynUrl();
    void websocketConnect();
    void fetchBearerToken(std::function<void()> continuation);
    void asyncConnect();
    void _asyncConnect();
    void _websocketConnect(const std::string& url, const std::string& proxyAddress,
        const std::weak_ptr<IHalcynNetworkConnection>& connection);
    // Takes the connection out under the state lock; the caller terminates it after unlocking.
    std::shared_ptr<IHalcynNetworkConnection> _takeExistingConnection();
    void setState(HalcynState state);
    void startReconnectionTimer();
    void startPingTimer();
    void pingHalcyn();
    void checkProxySettingsDueToProxyEvent();
    void report(HalcynConnectionEvent event, NetworkEventArgs args);
    void reportConnectedOnce(NetworkEventArgs args);
    void writeFailureRecord(int code);
    std::shared_ptr<ITimerManager> timers() const;

    mutable std::mutex mStateMutex;
    mutable std::mutex mTokenMutex;
    std::weak_ptr<ICoreFramework> mCoreFramework;
    // Owned: the network front hands over a wrapper that only it would hold,
    // and which itself reaches the front weakly.
    std::shared_ptr<IHalcynNetwork> mNetwork;
    std::shared_ptr<IAuthenticationManager> mAuthenticationManager;
    std::shared_ptr<ProxyManager> mProxyManager;
    std::shared_ptr<ITaskManager> mTaskManager;
    std::string mBearerToken;
    std::string mHalcynUrl;
    std::string mCurrentProxy;
    std::string mLastConnectUrl;
    std::shared_ptr<IHalcynNetworkConnection> mConnection;
    std::atomic<HalcynState> mState{HalcynState::Disconnected};
    std::atomic<bool> mBufferStateReceived{false};
    std::atomic<bool> mConnectedReported{false};
    std::atomic<bool> mResumedFromSleep{false};
    std::unique_ptr<teliq::TimerImpl> mPingTimer;
    std::unique_ptr<teliq::TimerImpl> mBufferStateTimer;
    std::unique_ptr<teliq::TimerImpl> mReconnectionTimer;
    std::unique_ptr<teliq::TimerImpl> mConnectTimeoutTimer;
    std::atomic<bool> mSigningOut{false};
    std::atomic<bool> mLastLossMaintenance{false};
    std::atomic<bool> mLastLossAuthError{false};
    HalcynConnectionFactory mConnectionFactory;
    std::shared_ptr<HalcynReconnectTimerCalculator> mReconnectTimerCalculator;
    std::shared_ptr<MicroServices> mMicroServices;
    bool mUseMicroServicesUrl;
    teliq::guid mProxyId;
    HalcynConnectionEventFunction mHalcynConnectionEventFunction;
    HalcynEventArrivedFunction mHalcynEventArrivedFunction;
    // Set by signout; the loss it waits for counts it down.
    struct SignoutWait {
        std::mutex mutex;
        std::condition_variable condition;
        int count = 1;

        void countDown()
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (--count <= 0)
                condition.notify_all();
        }
        bool wait(uint64_t timeoutMs)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count <= 0; });
        }
    };
    std::shared_ptr<SignoutWait> mSignoutWait;
};

// Makes network::overrideable::gCreateHalcynConnectionManager build these
// managers; the core calls it once at start-up.
void installHalcynConnectionManagerFactory();

} // namespace network
