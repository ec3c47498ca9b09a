#include "core/network/ReachabilityCheckAction.h"

#include "core/network/INetworkManager.h"
#include "core/network/NetworkHosts.h"
#include "core/network/RestResponse.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimedCallback.h"
#include "core/runtime/TimerManager.h"

#include <atomic>

// The storage hosts lie in the delivery networks exempt from pinning.
std::string AvatarSpaceReachabilityCheckAction::avatarDownloadUrl
    = TELIQ_SERVICE_URL("avatars.cdn", "/V1~7f3c2a9e4b1d4c8e9a6f0b2d5e8c1a47~c2FtcGxlLWF2YXRhci1rZQ==~640");
std::string FileSpaceReachabilityCheckAction::fileDownloadUrl = TELIQ_SERVICE_URL("storage.files", "/");
std::string UpgradeReachabilityAction::upgradeEndpointUrl
    = TELIQ_SERVICE_URL("updates.cdn", "/TeliqDesktop-Windows-Gold/teliq_upgrade.txt");
std::string AuthBrokerReachabilityCheckAction::authBrokerUrl
    = TELIQ_SERVICE_URL("idbroker", "/zorv/oauth2/v1/authorize");

std::string toString(ServerHealthStatus status)
{
    switch (status) {
    case Healthy:
        return "Healthy";
    case Unhealthy:
        return "Unhealthy";
    case Error:
        return "Error";
    default:
        return "UnknownHealth";
    }
}

namespace {
network::RestRequest probeRequest(const std::string& url, std::chrono::seconds timeout)
{
    network::RestRequest request(network::GET, url, "", web::json::value::null(), {}, {});
    request.timeout = timeout.count();
    return request;
}

// Reports a download probe once: at its failure or when it has finished.
void downloadProbe(const teliq::handle<network::INetworkManager>& networkManager, const std::string& url,
    std::chrono::seconds timeout, const std::string& name, const ReachabilityCheckAction::Callback& callback)
{
    auto reported = std::make_shared<std::atomic<bool>>(false);
    network::DataTransferRequest request(
        url, network::DataTransferRequest::Transform(), network::DataTransferTelemetry{}, timeout.count());
    networkManager.get_shared()->downloadContentToMemory(request,
        [name, callback, reported](int, teliq::NamedBool<teliq::FinishedBoolTag> finished,
            const std::vector<unsigned char>&, const std::string&, const teliq::Result& result) {
            ServerHealthStatus status;
            if (result.errorHappened() || result.errorCode != 0)
                status = Unhealthy;
            else if (finished)
                status = Healthy;
            else
                return;
            if (!reported->exchange(true))
                callback(name, status);
        });
}
} // namespace

MicroServiceReachabilityCheckAction::MicroServiceReachabilityCheckAction(
    const teliq::handle<network::INetworkManager>& networkManager, network::MicroService service)
    : ReachabilityCheckAction(networkManager.get_shared()->getServiceName(service))
    , mNetworkManager(networkManager)
    , mService(service)
{
}

void MicroServiceReachabilityCheckAction::execute(std::chrono::seconds timeout, Callback callback)
{
    network::RestRequest request(network::GET, mService, "ping", web::json::value::null(), {}, {});
    request.timeout = timeout.count();
    const std::string name = mName;
    mNetworkManager.get_shared()->httpRestRequest(request, [name, callback](const network::RestResponse& response) {
        if (response.errorHappened()) {
            TELIQ_LOG(Error, "Pinging microservice " + name + " error happened");
            callback(name, response.sslError() ? CertPinningFailed : Error);
            return;
        }
        std::string message;
        std::string serviceName;
        if (response.dataType() == network::RestResponse::DataType::json && response.json().is_object()) {
            const auto& body = response.json();
            if (body.has_field("message") && body.at("message").is_string())
                message = body.at("message").as_string();
            if (body.has_field("serviceName") && body.at("serviceName").is_string())
                serviceName = body.at("serviceName").as_string();
        }
        callback(name, !serviceName.empty() && message == "Healthy" ? Healthy : Unhealthy);
    });
}

HalcynReachabilityCheckAction::HalcynReachabilityCheckAction(const teliq::handle<ICoreFramework>& core)
    : ReachabilityCheckAction("Notifications")
    , mCore(core)
{
}

void HalcynReachabilityCheckAction::execute(std::chrono::seconds, Callback callback)
{
    callback(mName, mCore.get_shared()->isHalcynConnected() ? Healthy : Unhealthy);
}

KMSReachabilityCheckAction::KMSReachabilityCheckAction(const teliq::handle<ICoreFramework>& core)
    : ReachabilityCheckAction("Key Management")
    , mCore(core)
{
}

void KMSReachabilityCheckAction::execute(std::chrono::seconds, Callback callback)
{
    auto core = mCore.get_shared();
    const std::string name = mName;
    if (!core->isHalcynConnected()) {
        callback(name, Unhealthy);
        return;
    }
    auto guarded = teliq::timed_callback::make_instance(
        teliq::handle<ITimerManager>(core->getTimerManager()), std::chrono::milliseconds(10000),
        std::function<void(const teliq::Result&)>([name, callback](const teliq::Result& result) {
            callback(name, result.errorHappened() || result.errorCode != 0 ? Unhealthy : Healthy);
        }),
        [name, callback] { callback(name, Unhealthy); }, true);
    core->getEncryptionService().get_shared()->ping(guarded);
}

AvatarSpaceReachabilityCheckAction::AvatarSpaceReachabilityCheckAction(
    const teliq::handle<network::INetworkManager>& networkManager)
    : ReachabilityCheckAction("Avatar Storage")
    , mNetworkManager(networkManager)
{
}

void AvatarSpaceReachabilityCheckAction::execute(std::chrono::seconds timeout, Callback callback)
{
    downloadProbe(mNetworkManager, avatarDownloadUrl, timeout, mName, callback);
}

UpgradeReachabilityAction::UpgradeReachabilityAction(const teliq::handle<network::INetworkManager>& networkManager)
    : ReachabilityCheckAction("Upgrade")
    , mNetworkManager(networkManager)
{
}

void UpgradeReachabilityAction::execute(std::chrono::seconds timeout, Callback callback)
{
    downloadProbe(mNetworkManager, upgradeEndpointUrl, timeout, mName, callback);
}

FileSpaceReachabilityCheckAction::FileSpaceReachabilityCheckAction(
    const teliq::handle<network::INetworkManager>& networkManager)
    : ReachabilityCheckAction("Content Storage")
    , mNetworkManager(networkManager)
{
}

void FileSpaceReachabilityCheckAction::execute(std::chrono::seconds timeout, Callback callback)
{
    const std::string name = mName;
    mNetworkManager.get_shared()->httpRestRequest(
        probeRequest(fileDownloadUrl, timeout), [name, callback](const network::RestResponse& response) {
            callback(name, response.errorHappened() && response.status() == 404 ? Healthy : Unhealthy);
        });
}

AuthBrokerReachabilityCheckAction::AuthBrokerReachabilityCheckAction(
    const teliq::handle<network::INetworkManager>& networkManager)
    : ReachabilityCheckAction("Authentication")
    , mNetworkManager(networkManager)
{
}

void AuthBrokerReachabilityCheckAction::execute(std::chrono::seconds timeout, Callback callback)
{
    const std::string name = mName;
    mNetworkManager.get_shared()->httpRestRequest(
        probeRequest(authBrokerUrl, timeout), [name, callback](const network::RestResponse& response) {
            callback(name, response.errorHappened() ? Unhealthy : Healthy);
        });
}
