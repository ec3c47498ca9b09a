// Event-channel connections, their logical handles, and the dispatch of the
// main connection's events to the listeners registered for their type.
#include "core/network/NetworkManager.h"

#include "core/network/IAuthenticationManager.h"
#include "core/runtime/RestRequest.h"

#include "core/network/MicroServices.h"
#include "core/network/ProxyManager.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

namespace network {

namespace overrideable {
std::function<std::shared_ptr<IHalcynConnectionManager>(const HalcynConnectionManagerParameters&)>
    gCreateHalcynConnectionManager;
} // namespace overrideable

namespace {
// What a connection manager holds of the network front: it owns this
// forwarder, which reaches the front weakly, so that the front and its
// connections do not keep each other alive.
class WeakHalcynNetwork : public IHalcynNetwork {
public:
    explicit WeakHalcynNetwork(std::weak_ptr<NetworkManager> networkManager)
        : mNetworkManager(std::move(networkManager))
    {
    }
    void reRegisterGoltry(std::function<void(int)> callback) override
    {
        if (auto networkManager = mNetworkManager.lock())
            networkManager->reRegisterGoltry(std::move(callback));
    }

private:
    std::weak_ptr<NetworkManager> mNetworkManager;
};

const std::vector<int32_t> kReconnectionDelays = {2, 5, 10, 20, 60, 120, 240};

// "data"."eventType" up to its first "."; empty when there is none.
std::string dispatchKey(const web::json::value& event)
{
    if (!event.is_object() || !event.has_field("data"))
        return {};
    const auto& data = event.at("data");
    if (!data.is_object() || !data.has_field("eventType") || !data.at("eventType").is_string())
        return {};
    const std::string& type = data.at("eventType").as_string();
    return type.substr(0, type.find('.'));
}
} // namespace

HalcynConnectionHandle::HalcynConnectionHandle(const std::shared_ptr<NetworkManager>& networkManager,
    bool ownedByNetworkManager, const teliq::guid& proxyId, const teliq::guid& handleId)
    : mNetworkManager(ownedByNetworkManager ? nullptr : networkManager)
    , mWeakNetworkManager(networkManager)
    , mProxyId(proxyId)
    , mHandleId(handleId)
{
}

HalcynConnectionHandle::~HalcynConnectionHandle()
{
    if (auto networkManager = mWeakNetworkManager.lock())
        networkManager->relinquishHandle(mHandleId);
}

std::shared_ptr<IHalcynConnectionManager> HalcynConnectionHandle::getHalcynConnectionManager()
{
    auto networkManager = mWeakNetworkManager.lock();
    return networkManager ? networkManager->findConnectionManager(mProxyId) : nullptr;
}

void HalcynConnectionHandle::connectToHalcyn()
{
    auto networkManager = mWeakNetworkManager.lock();
    if (!networkManager)
        return;
    auto manager = networkManager->findConnectionManager(mProxyId);
    if (!manager) {
        TELIQ_LOG(Error, "Proxy not found: " + mProxyId.toTeliqString());
        return;
    }
    manager->connectToHalcyn(networkManager->getCloudAppsOAuthAccessToken());
}

void HalcynConnectionHandle::sendMessage(const std::string& text)
{
    if (auto networkManager = mWeakNetworkManager.lock())
        networkManager->sendMessage(text, mProxyId);
}

teliq::guid HalcynConnectionHandle::getProxyId()
{
    return mProxyId;
}

std::shared_ptr<IHalcynConnectionManager> NetworkManager::findConnectionManager(const teliq::guid& proxyId)
{
    std::lock_guard lock(mDevicesMutex);
    auto found = mHalcynConnectionManagers.find(proxyId);
    return found == mHalcynConnectionManagers.end() ? nullptr : found->second;
}

std::shared_ptr<IHalcynConnectionManager> NetworkManager::mainConnectionManager()
{
    auto handle = mMainHalcynConnectionHandle;
    return handle ? findConnectionManager(handle->getProxyId()) : nullptr;
}

std::shared_ptr<HalcynConnectionHandle> NetworkManager::createHalcynConnection(bool isMain, const std::string& url,
    HalcynConnectionEventFunction halcynConnectionEventFunction, HalcynEventArrivedFunction halcynEventArrivedFunction)
{
    TELIQ_ASSERT(halcynConnectionEventFunction);
    TELIQ_ASSERT(halcynEventArrivedFunction);
    auto self = shared_from_this();
    std::weak_ptr<NetworkManager> weak = self;

    std::lock_guard lock(mDevicesMutex);
    HalcynConnectionManagerParameters parameters;
    parameters.core = mCoreFramework;
    parameters.network = std::make_shared<WeakHalcynNetwork>(weak);
    parameters.authenticationManager = mAuthenticationManager;
    parameters.proxyManager = mProxyManager;
    parameters.microServices = mMicroServices;
    parameters.isMain = isMain;
    parameters.connectionEventFunction
        = [weak](const teliq::guid& proxyId, const HalcynConnectionEvent& event, const NetworkEventArgs& args) {
              auto networkManager = weak.lock();
              if (!networkManager)
                  return;
              std::vector<LogicalConnectionHandle> handles;
              {
                  std::lock_guard lock(networkManager->mDevicesMutex);
                  auto found = networkManager->mLogicalConnectionHandles.find(proxyId);
                  if (found == networkManager->mLogicalConnectionHandles.end())
                      return;
                  handles = found->second;
              }
              for (const auto& handle : handles) {
                  if (handle.connectionEventFunction)
                      handle.connectionEventFunction(proxyId, event, args);
              }
          };
    parameters.eventFunction = [weak](const teliq::guid& proxyId, const web::json::value& event) {
        auto networkManager = weak.lock();
        if (!networkManager)
            return;
        std::vector<LogicalConnectionHandle> handles;
        {
            std::lock_guard lock(networkManager->mDevicesMutex);
            auto found = networkManager->mLogicalConnectionHandles.find(proxyId);
            if (found == networkManager->mLogicalConnectionHandles.end())
                return;
            handles = found->second;
        }
        for (const auto& handle : handles) {
            if (handle.eventFunction)
                handle.eventFunction(proxyId, event);
        }
    };
    parameters.url = url;
    parameters.reconnectionDelays = kReconnectionDelays;

    std::shared_ptr<IHalcynConnectionManager> manager;
    if (overrideable::gCreateHalcynConnectionManager)
        manager = overrideable::gCreateHalcynConnectionManager(parameters);
    teliq::guid proxyId;
    if (manager) {
        proxyId = manager->getProxyId();
        mHalcynConnectionManagers[proxyId] = manager;
    } else {
        // No event-channel client in this process: a handle without a connection.
        TELIQ_LOG(Error, "No event-channel connection manager could be made");
        proxyId = teliq::guid::generateGuid();
    }
    const teliq::guid handleId = teliq::guid::generateGuid();
    mLogicalConnectionHandles[proxyId].push_back(LogicalConnectionHandle{
        handleId, std::move(halcynConnectionEventFunction), std::move(halcynEventArrivedFunction)});
    return std::make_shared<HalcynConnectionHandle>(self, isMain, proxyId, handleId);
}

std::shared_ptr<IHalcynConnectionHandle> NetworkManager::createHalcynConnectionManager(const std::string& url,
    HalcynConnectionEventFunction connectionEventFunction, HalcynEventArrivedFunction eventFunction)
{
    return createHalcynConnection(false, url, std::move(connectionEventFunction), std::move(eventFunction));
}

void NetworkManager::forceHalcynConnect()
{
    TELIQ_LOG(Info, "Manual force reconnect has been invoked on the main Halcyn connection.");
    if (auto manager = mainConnectionManager())
        manager->forceHalcynConnect(true);
}

void NetworkManager::sendMessage(const std::string& text, const teliq::guid& proxyId)
{
    teliq::guid target = proxyId;
    if (target.isNull() && mMainHalcynConnectionHandle)
        target = mMainHalcynConnectionHandle->getProxyId();
    auto manager = findConnectionManager(target);
    if (!manager) {
        TELIQ_LOG(Error, "Proxy not found: " + target.toTeliqString());
        return;
    }
    manager->sendMessage(text);
}

void NetworkManager::relinquishHandle(const teliq::guid& handleId)
{
    std::shared_ptr<IHalcynConnectionManager> released;
    {
        std::lock_guard lock(mDevicesMutex);
        auto list = mLogicalConnectionHandles.begin();
        for (; list != mLogicalConnectionHandles.end(); ++list) {
            auto& handles = list->second;
            auto found = std::find_if(handles.begin(), handles.end(),
                [&](const LogicalConnectionHandle& handle) { return handle.handleId == handleId; });
            if (found != handles.end()) {
                handles.erase(found);
                break;
            }
        }
        if (list == mLogicalConnectionHandles.end()) {
            TELIQ_LOG(Error, "Could not find proxy ID for handle ID " + handleId.toTeliqString());
            return;
        }
        if (!list->second.empty())
            return;
        const teliq::guid proxyId = list->first;
        mLogicalConnectionHandles.erase(list);
        auto manager = mHalcynConnectionManagers.find(proxyId);
        if (manager == mHalcynConnectionManagers.end()) {
            TELIQ_LOG(Error, "Proxy not found: " + proxyId.toTeliqString());
            return;
        }
        released = std::move(manager->second);
        mHalcynConnectionManagers.erase(manager);
    }
    teliq::task::overrideable::g_createTask([released] {
        try {
            released->signout();
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, std::string("Encountered exception during halcyn proxy signout.: ") + e.what());
        }
    });
}

void NetworkManager::processHalcynEvent(const web::json::value& event)
{
    std::weak_ptr<NetworkManager> weak = shared_from_this();
    teliq::task::overrideable::g_createTask([weak, event] {
        try {
            auto self = weak.lock();
            if (!self)
                return;
            const std::string key = dispatchKey(event);
            self->fireNotification(
                [&event](const std::shared_ptr<INetworkManagerCallback>& listener) {
                    listener->onHalcynEventArrived(event);
                },
                key);
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, std::string("Exception during halcyn notifications: ") + e.what());
        }
    });
}

} // namespace network
