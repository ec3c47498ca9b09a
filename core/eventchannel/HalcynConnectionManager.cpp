#include "core/eventchannel/HalcynConnectionManager.h"

#include "core/constants/TelemetryRecords.h"
#include "core/eventchannel/HalcynProcess.h"
#include "core/eventchannel/NetworkEventArgsFlags.h"
#include "core/network/IAuthenticationManager.h"
#include "core/network/INetworkManager.h"
#include "core/network/MicroServices.h"
#include "core/network/NetworkEvent.h"
#include "core/network/ProxyManager.h"
#include "core/network/TaskManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"

namespace network {

namespace {
constexpr uint64_t kConnectTimeoutMs = 30000;
constexpr uint64_t kSignoutWaitMs = 5000;
const std::string kBufferQuery = "?bufferStates=true";

int32_t stateNumber(HalcynState state)
{
    return static_cast<int32_t>(state);
}
} // namespace

HalcynConnectionManager::HalcynConnectionManager(const HalcynConnectionManagerParameters& parameters,
    HalcynConnectionFactory connectionFactory, std::shared_ptr<ITaskManager> taskManager)
    : mCoreFramework(parameters.core)
    , mNetwork(parameters.network)
    , mAuthenticationManager(parameters.authenticationManager)
    , mProxyManager(parameters.proxyManager)
    , mTaskManager(taskManager ? std::move(taskManager) : std::make_shared<TaskManager>())
    , mHalcynUrl(parameters.url)
    , mConnectionFactory(
          connectionFactory ? std::move(connectionFactory) : HalcynConnectionFactory(&launchOutOfProcessHalcyn))
    , mReconnectTimerCalculator(std::make_shared<HalcynReconnectTimerCalculator>(
          0, std::vector<int>(parameters.reconnectionDelays.begin(), parameters.reconnectionDelays.end())))
    , mMicroServices(parameters.microServices)
    , mUseMicroServicesUrl(parameters.isMain)
    , mProxyId(teliq::guid::generateGuid())
    , mHalcynConnectionEventFunction(parameters.connectionEventFunction)
    , mHalcynEventArrivedFunction(parameters.eventFunction)
{
    TELIQ_ASSERT(mHalcynConnectionEventFunction);
    TELIQ_ASSERT(mHalcynEventArrivedFunction);
}

// Timers go first (cancelled), then the connection: its helper is ended and
// its channels removed even though terminate() was never called.
HalcynConnectionManager::~HalcynConnectionManager() = default;

std::shared_ptr<ITimerManager> HalcynConnectionManager::timers() const
{
    auto core = mCoreFramework.lock();
    return core ? core->getTimerManager() : nullptr;
}

int HalcynConnectionManager::reconnectPhase() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mReconnectTimerCalculator->phase();
}

bool HalcynConnectionManager::hasReconnectionTimer() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    auto manager = timers();
    return mReconnectionTimer && manager && manager->exists(mReconnectionTimer->id());
}

bool HalcynConnectionManager::hasPingTimer() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    auto manager = timers();
    return mPingTimer && manager && manager->exists(mPingTimer->id());
}

bool HalcynConnectionManager::isBufferStateTimerPending() const
{
    std::lock_guard<std::mutex> lock(mStateMutex);
    auto manager = timers();
    return mBufferStateTimer && manager && manager->exists(mBufferStateTimer->id());
}

void HalcynConnectionManager::report(HalcynConnectionEvent event, NetworkEventArgs args)
{
    if (mHalcynConnectionEventFunction)
        mHalcynConnectionEventFunction(mProxyId, event, args);
}

void HalcynConnectionManager::setState(HalcynState state)
{
    mState.store(state);
    if (state != HalcynState::Connecting) {
        mConnectTimeoutTimer.reset();
        return;
    }
    auto manager = timers();
    if (!manager)
        return;
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    mConnectTimeoutTimer = manager->createOneShotTimer(kConnectTimeoutMs, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const std::string url = self->getHalcynUrl();
        if (self->mState.load() != HalcynState::Connecting)
            return;
        TELIQ_LOG(Debug, "HalcynConnect Timed out. Marking Url as failed: " + url);
        if (self->mMicroServices)
            self->mMicroServices->markFailed(Notifications, url);
        self->forceHalcynConnect(false);
    });
}

std::string HalcynConnectionManager::getHalcynUrl()
{
    std::string url;
    if (mUseMicroServicesUrl && mMicroServices) {
        url = mMicroServices->getEndpointUrl(Notifications, false);
        if (auto catalog = mMicroServices->getHostCatalog())
            url = catalog->hostLookup(url, {});
    } else {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        url = mHalcynUrl;
    }
    return url + kBufferQuery;
}

void HalcynConnectionManager::connectToHalcyn(const std::string& bearerToken)
{
    {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        mBearerToken = bearerToken;
    }
    websocketConnect();
    startPingTimer();
}

void HalcynConnectionManager::websocketConnect()
{
    if (mSigningOut.load())
        return;
    const std::string url = getHalcynUrl();
    if (url.size() == kBufferQuery.size()) {
        TELIQ_LOG(Warn, "Ignoring Halcyn connection request as Halcyn URL is empty.");
        return;
    }
    bool maintenance = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        if (mState.load() != HalcynState::Disconnected)
            return; // "Ignoring websocket connection request because Halcyn state is not disconnected." (Trace)
        setState(HalcynState::Connecting);
        maintenance = mLastLossMaintenance.exchange(false);
    }
    report(HalcynConnectionEvent::Connecting,
        maintenance ? NetworkEventArgsFlags::Maintenance : NetworkEventArgsFlags::None);
    TELIQ_LOG(Debug, "Fetch bearer token and do Oxel reregistration request has arrived.");
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    fetchBearerToken([weak] {
        if (auto self = weak.lock())
            self->asyncConnect();
    });
}

void HalcynConnectionManager::fetchBearerToken(std::function<void()> continuation)
{
    auto network = mNetwork;
    if (!network)
        return;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        token = mBearerToken;
    }
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    auto reRegister = [weak, network, continuation] {
        network->reRegisterGoltry([continuation](int error) {
            TELIQ_LOG(Debug, "Re-registration of Goltry has returned, error happened: " + std::to_string(error));
            continuation();
        });
    };
    const bool expired = mAuthenticationManager && mAuthenticationManager->hasCloudAppsTokenExpired();
    if (token.empty() || expired || mLastLossAuthError.load()) {
        TELIQ_LOG(Debug, "Preconditions have met, proceeding with fetching new bearer and Goltry registration.");
        if (!mAuthenticationManager) {
            continuation();
            return;
        }
        const bool useCatalogue = mUseMicroServicesUrl;
        mAuthenticationManager->refreshCloudAppsBearerToken(
            [weak, useCatalogue, reRegister, continuation](const std::string& fresh) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (fresh.empty()) {
                    TELIQ_LOG(Warn, "Received empty bearer token.");
                } else {
                    std::lock_guard<std::mutex> lock(self->mTokenMutex);
                    self->mBearerToken = fresh;
                }
                if (useCatalogue)
                    reRegister();
                else
                    continuation();
            });
        return;
    }
    bool refreshPhase = false;
    std::string phase;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        refreshPhase = mReconnectTimerCalculator->goltryRefreshPhase();
        phase = mReconnectTimerCalculator->toString();
    }
    if (refreshPhase && mUseMicroServicesUrl) {
        reRegister();
        return;
    }
    TELIQ_LOG(Debug, "Ignoring fetch requests as preconditions haven't been met, Reconnect Timer: " + phase);
    continuation();
}

void HalcynConnectionManager::asyncConnect()
{
    std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
    mTaskManager->createTask([weak] {
        if (auto self = weak.lock())
            self->_asyncConnect();
    });
}

std::shared_ptr<IHalcynNetworkConnection> HalcynConnectionManager::_takeExistingConnection()
{
    if (mConnection)
        TELIQ_LOG(Info, "Terminating existing Halcyn connection.");
    return std::move(mConnection);
}

void HalcynConnectionManager::_asyncConnect()
{
    TELIQ_LOG(Debug, "Telling Halcyn peer to connect: " + std::to_string(stateNumber(mState.load())));
    try {
        std::shared_ptr<IHalcynNetworkConnection> previous;
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            if (mState.load() == HalcynState::Connected) {
                TELIQ_LOG(Debug, "Ignoring connection request as state is connected already.");
                return;
            }
            previous = _takeExistingConnection();
        }
        // Ending a helper and starting one wait on other processes: never under the state lock.
        if (previous)
            previous->terminate();
        previous.reset();
        if (mSigningOut.load())
            return;
        auto [code, connection] = mConnectionFactory(mCoreFramework, weak_from_this());
        if (code != 0) {
            TELIQ_LOG(Error, "Unable to create Halcyn manager peer.");
            if (connection)
                connection->terminate();
            HalcynResponse response;
            response.errorCode = 5000;
            response.explanation = "Failed to create halcyn process";
            onFailedToCreateConnection(response);
            writeFailureRecord(code);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            if (mState.load() != HalcynState::Connecting || mSigningOut.load()) {
                // A forced reconnect or a sign-out overtook this attempt.
                previous = std::move(connection);
            } else {
                mConnection = connection;
            }
        }
        if (previous) {
            previous->terminate();
            return;
        }
        const std::string url = getHalcynUrl();
        std::weak_ptr<HalcynConnectionManager> weak = weak_from_this();
        std::weak_ptr<IHalcynNetworkConnection> weakConnection = connection;
        auto proceed = [weak, url, weakConnection](const std::string& proxyAddress) {
            if (auto self = weak.lock())
                self->_websocketConnect(url, proxyAddress, weakConnection);
        };
        if (mProxyManager)
            mProxyManager->getWebProxyAddress(url, proceed, ProxyPriority::High);
        else
            proceed(std::string());
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Exception thrown while try to connect ") + e.what());
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            setState(HalcynState::Disconnected);
        }
        report(HalcynConnectionEvent::ConnectionLost, NetworkEventArgsFlags::None);
        startReconnectionTimer();
    }
}

void HalcynConnectionManager::_websocketConnect(
    const std::string& url, const std::string& proxyAddress, const std::weak_ptr<IHalcynNetworkConnection>& weak)
{
    auto connection = weak.lock();
    if (!connection)
        return;
    auto core = mCoreFramework.lock();
    const std::string version = core ? core->getApplicationVersion() : std::string();
    const bool developer = core && core->isDeveloperVersion();
    std::string token;
    {
        std::lock_guard<std::mutex> lock(mTokenMutex);
        mCurrentProxy = proxyAddress;
        mLastConnectUrl = url;
        token = mBearerToken;
    }
    mLastLossAuthError.store(false);
    connection->connectToHalcyn(url, token, proxyAddress, version, developer);
}

void HalcynConnectionManager::forceHalcynConnect(bool clearToken)
{
    TELIQ_LOG(Info, "Force connect Halcyn");
    std::shared_ptr<IHalcynNetworkConnection> previous;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        setState(HalcynState::Disconnecting);
        previous = _takeExistingConnection();
        mResumedFromSleep.store(true);
        mReconnectionTimer.reset();
        mReconnectTimerCalculator->reset();
        if (clearToken) {
            std::lock_guard<std::mutex> tokenLock(mTokenMutex);
            mBearerToken.clear();
        }
    }
    // Terminated outside the lock and while still Disconnecting, so the loss
    // the old helper may report is ignored.
    if (previous)
        previous->terminate();
    previous.reset();
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        setState(HalcynState::Disconnected);
    }
    report(HalcynConnectionEvent::ConnectionLost, NetworkEventArgsFlags::None);
    websocketConnect();
}

void HalcynConnectionManager::signout()
{
    // Every timer goes first: none may reconnect with the token being signed out.
    mSigningOut.store(true);
    std::shared_ptr<IHalcynNetworkConnection> connection;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        mPingTimer.reset();
        mReconnectionTimer.reset();
        mConnectTimeoutTimer.reset();
        mBufferStateTimer.reset();
        connection = mConnection;
        if (connection)
            mSignoutWait = std::make_shared<SignoutWait>();
    }
    if (!connection)
        return;
    auto waiter = mSignoutWait;
    connection->disconnect();
    waiter->wait(kSignoutWaitMs);
    connection->terminate();
}

void HalcynConnectionManager::sendMessage(const std::string& text)
{
    std::shared_ptr<IHalcynNetworkConnection> connection;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        connection = mConnection;
    }
    if (connection)
        connection->sendMessage(text);
}

void HalcynConnectionManager::writeFailureRecord(int code)
{
    auto core = mCoreFramework.lock();
    if (!core)
        return;
    std::weak_ptr<ITelemetryService> weakTelemetry = core->getTelemetryService();
    auto telemetry = weakTelemetry.lock();
    if (!telemetry)
        return;
    const std::string id = teliq::guid::generateGuidString();
    const std::string record = "failures_record";
    telemetry->updateString(record, id, "error_name", "halcynFailure", false);
    telemetry->updateInteger(record, id, "error_code", code, false);
    telemetry->updateString(record, id, "exception_message", "Failed to create halcyn process", false);
    telemetry->updateString(record, id, "origin_component", "HalcynConnectionManager", false);
    telemetry->markEventSubmittable(record, id, false, false, false);
}

} // namespace network
