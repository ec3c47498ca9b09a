// Reconnection, ping, system events and event arrival of the connection manager.
#include "core/eventchannel/HalcynConnectionManager.h"

#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/network/MicroServices.h"
#include "core/network/NetworkEvent.h"
#include "core/network/ProxyManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"

namespace network {

namespace {
constexpr uint64_t kBufferStateTimeoutMs = 3000;
const std::string kBufferStateEvent = "halcyn.buffer_state";
std::string flag(bool value)
{
    return value ? "1" : "0";
}
} // namespace

void HalcynConnectionManager::startReconnectionTimer()
{
    TELIQ_LOG(Debug, "Starting reconnection timer: " + std::to_string(static_cast<int32_t>(mState.load())));
    if (mSigningOut.load())
        return;
    auto manager = timers();
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mReconnectionTimer && manager && manager->exists(mReconnectionTimer->id())) {
        TELIQ_LOG(Debug, "Reconnection timer is active, ignoring subseqent request to create one.");
        return;
    }
    const HalcynState state = mState.load();
    const bool disconnectedOrConnecting = state == HalcynState::Disconnected || state == HalcynState::Connecting;
    TELIQ_ASSERT(disconnectedOrConnecting);
    if (state != HalcynState::Disconnected) {
        TELIQ_LOG(Warn, "Reconnection timer is invoked with non disconnected state.");
        return;
    }
    if (!manager)
        return;
    const uint64_t delay = mReconnectTimerCalculator->getTimer();
    TELIQ_LOG(Debug, "About to sleep now this much before reconnecting: " + std::to_string(delay));
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    mReconnectionTimer = manager->createOneShotTimer(delay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        TELIQ_LOG(Debug, "Woken up from sleep as part of the reconnection logic.");
        if (self->mState.load() != HalcynState::Disconnected || self->mSigningOut.load()) {
            TELIQ_LOG(Info, "Halcyn reconnection is not in a disconnected state anymore, no operation for timer.");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->mStateMutex);
            self->mReconnectTimerCalculator->nextPhase();
        }
        TELIQ_LOG(Info,
            "Halcyn reconnection timer has awoken from sleep and Halcyn is (still) disconnected. Attempting to "
            "reconnect.");
        self->websocketConnect();
    });
}

void HalcynConnectionManager::startPingTimer()
{
    auto manager = timers();
    if (!manager || mSigningOut.load())
        return;
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mPingTimer && manager->exists(mPingTimer->id()))
        return;
    const uint64_t period = static_cast<uint64_t>(60000 + teliq::rand(1, 10000, true));
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    mPingTimer = manager->createTimer(period, period, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const HalcynState state = self->mState.load();
        if (state == HalcynState::Connected) {
            TELIQ_LOG(Debug, "About to ping Halcyn as part of the normal periodic Halcyn ping.");
            self->pingHalcyn();
            return;
        }
        TELIQ_LOG(Debug, "Skipping halcyn ping as halcyn state does not seem to be connected.");
        if (state == HalcynState::Disconnected)
            self->startReconnectionTimer();
    });
}

void HalcynConnectionManager::pingHalcyn()
{
    TELIQ_LOG(Debug, "Pinging halcyn...");
    std::shared_ptr<IHalcynNetworkConnection> connection;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        connection = mConnection;
    }
    if (connection)
        connection->pingHalcyn();
}

void HalcynConnectionManager::onHalcynConnectionLost(const HalcynDisconnectReason& reason)
{
    TELIQ_LOG(Debug,
        "Halcyn connection lost: " + flag(reason.noReconnect) + ", maintenance: " + flag(reason.maintenance)
            + ", auth error: " + flag(reason.authError) + ", Goltry error: " + flag(reason.goltryError));
    if (mSigningOut.load()) {
        std::shared_ptr<SignoutWait> waiter;
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            waiter = mSignoutWait;
        }
        if (waiter)
            waiter->countDown();
        return;
    }
    if (mCoreFramework.expired())
        return;
    if (mState.load() == HalcynState::Disconnecting)
        return;
    mBufferStateReceived.store(false);
    mLastLossMaintenance.store(reason.maintenance);
    mLastLossAuthError.store(reason.authError);
    report(HalcynConnectionEvent::ConnectionLost,
        reason.maintenance ? NetworkEventArgsFlags::Maintenance : NetworkEventArgsFlags::None);
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        setState(HalcynState::Disconnected);
    }
    if (!reason.noReconnect)
        startReconnectionTimer();
}

void HalcynConnectionManager::onFailedToCreateConnection(const HalcynResponse& response)
{
    TELIQ_LOG(Warn,
        "Failed to create Halcyn connection, error code: " + std::to_string(response.errorCode)
            + ", explanation: " + response.explanation + ", did cert pinning fail: " + flag(response.certsRejected));
    // A refused certificate comes without the address: mark the one this
    // attempt used, so the catalogue moves on to its next host.
    std::string failedUrl = response.halcynUrl;
    if (failedUrl.empty()) {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        failedUrl = mLastConnectUrl;
    }
    if (mMicroServices && !failedUrl.empty())
        mMicroServices->markFailed(Notifications, failedUrl);
    if (mProxyManager)
        mProxyManager->resetProxyIfNeeded(getHalcynUrl(), std::string(), response.errorCode);
    HalcynDisconnectReason reason;
    if (response.certsRejected) {
        report(HalcynConnectionEvent::CertsRejected, NetworkEventArgsFlags::None);
        if (auto core = mCoreFramework.lock()) {
            std::weak_ptr<ITelemetryService> weakTelemetry = core->getTelemetryService();
            if (auto telemetry = weakTelemetry.lock())
                telemetry->reportCertPinningFailure(
                    mMicroServices ? mMicroServices->getServiceName(Notifications) : std::string("halcynWebsocket"),
                    response.certificateDetails);
        }
        reason.noReconnect = true;
    }
    onHalcynConnectionLost(reason);
}

void HalcynConnectionManager::onNetworkEvent(NetworkEvent event, NetworkEventArgs)
{
    switch (event) {
    case NetworkLost:
    case NetworkRestored:
    case NetworkProxySettingsChanged:
    case NetworkSettingsChanged:
        TELIQ_LOG(Debug, "Proxy settings changed event happend, initiating halcyn proxy check.");
        checkProxySettingsDueToProxyEvent();
        return;
    default:
        return;
    }
}

void HalcynConnectionManager::onPowerEvent(PowerEvent event)
{
    if (event != PowerDidWake || mSigningOut.load())
        return;
    TELIQ_LOG(Info, "Resumed from sleep, initiating halcyn reconnect.");
    forceHalcynConnect(true);
}

void HalcynConnectionManager::checkProxySettingsDueToProxyEvent()
{
    if (mSigningOut.load())
        return;
    const std::string url = getHalcynUrl();
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    auto decide = [weak](const std::string& proxy) {
        auto self = weak.lock();
        if (!self)
            return;
        std::string current;
        {
            std::lock_guard<std::mutex> lock(self->mTokenMutex);
            current = self->mCurrentProxy;
        }
        const bool changed = current != proxy;
        TELIQ_LOG(Debug,
            "Halcyn Currently used proxy: " + (current.empty() ? std::string("direct") : current)
                + ", updated proxy: " + (proxy.empty() ? std::string("direct") : proxy));
        const HalcynState state = self->mState.load();
        if (changed) {
            if (state == HalcynState::Connecting || state == HalcynState::Connected) {
                TELIQ_LOG(Debug, "Halcyn proxy changed happened, initiating force disconnect/reconnect.");
                self->forceHalcynConnect(false);
            }
            return;
        }
        if (state == HalcynState::Disconnected) {
            TELIQ_LOG(Info, "Attempting to reconnect to Halcyn due to network event.");
            self->websocketConnect();
        } else if (state == HalcynState::Connected) {
            self->pingHalcyn();
        }
    };
    if (mProxyManager)
        mProxyManager->getWebProxyAddress(url, decide, ProxyPriority::High);
    else
        decide(std::string());
}

void HalcynConnectionManager::reportConnectedOnce(NetworkEventArgs args)
{
    // One Connected report per connection: from the buffer-state message or
    // from its time-out, whichever comes first.
    if (mConnectedReported.exchange(true))
        return;
    report(HalcynConnectionEvent::ConnectionRestored, args);
}

void HalcynConnectionManager::onHalcynEventArrived(const std::string& message)
{
    if (!mNetwork)
        return;
    try {
        const web::json::value value = web::json::value::parse(message);
        if (value.is_object() && value.has_field("data") && value.at("data").is_object()) {
            const auto& data = value.at("data");
            if (data.has_field("eventType") && data.at("eventType").is_string()
                && data.at("eventType").as_string() == kBufferStateEvent && data.has_field("bufferState")) {
                mBufferStateReceived.store(true);
                NetworkEventArgs flags = NetworkEventArgsFlags::NotBuffered;
                const auto& state = data.at("bufferState");
                const auto buffered = [&state](const char* name) {
                    return state.is_object() && state.has_field(name) && state.at(name).is_string()
                        && state.at(name).as_string() == "BUFFERED";
                };
                if (buffered("vantor")) {
                    TELIQ_LOG(Info, "Vantor is buffered.");
                    flags |= NetworkEventArgsFlags::VantorBuffered;
                }
                if (buffered("conversation")) {
                    TELIQ_LOG(Info, "Conversation is buffered.");
                    flags |= NetworkEventArgsFlags::ConversationBuffered;
                }
                if (buffered("calendar")) {
                    TELIQ_LOG(Info, "Calendar is buffered.");
                    flags |= NetworkEventArgsFlags::CalendarBuffered;
                }
                if (mResumedFromSleep.exchange(false)) {
                    TELIQ_LOG(Info,
                        "Since we just resumed from sleep we ignore buffered state and explicitely set not buffered.");
                    flags = NetworkEventArgsFlags::NotBufferedForceSync;
                }
                reportConnectedOnce(flags);
                return;
            }
        }
        if (mHalcynEventArrivedFunction)
            mHalcynEventArrivedFunction(mProxyId, value);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, std::string("Exception during parsing incoming Halcyn JSON: ") + e.what());
    }
}

void HalcynConnectionManager::onHalcynConnected()
{
    TELIQ_LOG(Info, "Halcyn has been successfully connected.");
    // A new connection: its own buffer-state message and its own Connected report.
    mBufferStateReceived.store(false);
    mConnectedReported.store(false);
    auto manager = timers();
    std::lock_guard<std::mutex> lock(mStateMutex);
    setState(HalcynState::Connected);
    mReconnectionTimer.reset();
    mReconnectTimerCalculator->reset();
    if (!manager)
        return;
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    mBufferStateTimer = manager->createOneShotTimer(kBufferStateTimeoutMs, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->mBufferStateReceived.load() || self->mState.load() != HalcynState::Connected)
            return;
        TELIQ_LOG(Warn, "Failed to receive buffer state message from Halcyn, falling back to default behaviour.");
        self->reportConnectedOnce(NetworkEventArgsFlags::NotBuffered);
    });
}

void installHalcynConnectionManagerFactory()
{
    overrideable::gCreateHalcynConnectionManager = [](const HalcynConnectionManagerParameters& parameters) {
        return std::static_pointer_cast<IHalcynConnectionManager>(
            std::make_shared<HalcynConnectionManager>(parameters));
    };
}

} // namespace network
