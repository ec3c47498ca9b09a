#include "core/network/NetworkTelemetry.h"

#include "core/network/CertificateContext.h"
#include "core/network/HttpRequest.h"
#include "core/network/MicroServices.h"
#include "core/network/TaskManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/IDataWarehouse.h"

namespace network {

const std::string FailureTelemetryRecord::eventType = "Failures";
const std::string FailureTelemetryRecord::eventName = "error_name";
const std::string FailureTelemetryRecord::errorCode = "error_code";
const std::string FailureTelemetryRecord::errorText = "error_text";
const std::string FailureTelemetryRecord::trackingId = "tracking_id";
const std::string FailureTelemetryRecord::service = "service";
const std::string FailureTelemetryRecord::retryCount = "retry_count";
const std::string FailureTelemetryRecord::endpointErrorCode = "endpoint_error_code";

const std::string CertPinningMITMAllowed::eventType = "CertPinningMITMAllowed";
const std::string CertPinningMITMAllowed::domainName = "domainName";
const std::string CertPinningMITMAllowed::endpoint = "endpoint";
const std::string CertPinningMITMAllowed::certificateChain = "certificateInfo";
const std::string CertPinningMITMAllowed::isLoggedIn = "isLoggedIn";

namespace {
constexpr int64_t kDayMs = 86400000;

void send(const std::shared_ptr<ITelemetryService>& telemetry, const std::shared_ptr<model::TelemetryEventNode>& node,
    const std::string& eventType)
{
    telemetry->sendEvent(node, eventType, model::NONE, false, true, true, false);
}
} // namespace

NetworkTelemetry::NetworkTelemetry(const teliq::handle<ICoreFramework>& core)
    : mCore(core)
    , mTaskManager(std::make_shared<TaskManager>())
{
}

void NetworkTelemetry::reportError(const HttpRequest& request, int32_t errorCode, bool alwaysReport,
    const std::string& errorText, int32_t endpointErrorCode)
{
    if (request.mRestRequest.service == Metrics)
        return;
    auto telemetry = mCore.get_shared()->getTelemetryService().get_shared();
    const std::string serviceName = !request.mRestRequest.url.empty() || !request.mMicroServices
        ? std::string()
        : request.mMicroServices->getServiceName(request.mRestRequest.service);
    const std::string& name = request.mRestRequest.eventName;
    if (!((!name.empty() && !serviceName.empty()) || alwaysReport))
        return;
    if (errorCode == 401 && !request.mTokenRefreshed)
        return;
    auto node = telemetry->createEmptyNode();
    node->attachString(FailureTelemetryRecord::eventName, name);
    node->attachInteger(FailureTelemetryRecord::errorCode, errorCode);
    node->attachString(FailureTelemetryRecord::errorText, errorText);
    node->attachString(FailureTelemetryRecord::trackingId, request.mRestRequest.trackingId);
    node->attachString(FailureTelemetryRecord::service, serviceName);
    node->attachInteger(FailureTelemetryRecord::retryCount, static_cast<int>(request.mTotalRetryCount));
    node->attachInteger(FailureTelemetryRecord::endpointErrorCode, endpointErrorCode);
    send(telemetry, node, FailureTelemetryRecord::eventType);
}

void NetworkTelemetry::reportError(const DataTransferRequest& transfer, int32_t errorCode)
{
    const std::string& service = transfer.telemetry.service;
    const std::string& operation = transfer.telemetry.eventName;
    if (service.empty() || operation.empty())
        return;
    auto telemetry = mCore.get_shared()->getTelemetryService().get_shared();
    auto node = telemetry->createEmptyNode();
    node->attachString(FailureTelemetryRecord::eventName, operation);
    node->attachInteger(FailureTelemetryRecord::errorCode, errorCode);
    node->attachString(FailureTelemetryRecord::service, service);
    send(telemetry, node, FailureTelemetryRecord::eventType);
}

void NetworkTelemetry::reportCertPinningTelemetry(const std::shared_ptr<cert::CertificateContext>& context)
{
    if (!context)
        return;
    if (context->IsCertChainVerified && context->IsCertificateValid) {
        if (context->IsPinned || context->IsDomainWhitelisted) {
            TELIQ_ASSERT_MSG(false, "Report cert-pinning telemetry called but no failure happend.");
            return;
        }
        const int64_t now = TimeUtils::getNowUTC();
        const int64_t last = mLastMitmReportTime.load();
        if (last != 0 && (now - last) / kDayMs == 0)
            return;
        mLastMitmReportTime.exchange(now);
        reportCertPinningAllowedMITM(context);
        return;
    }
    reportCertPinningFailure(context);
}

void NetworkTelemetry::reportCertPinningFailure(const std::shared_ptr<cert::CertificateContext>& context)
{
    std::weak_ptr<NetworkTelemetry> weak = weak_from_this();
    mTaskManager->createTask([weak, context] {
        auto self = weak.lock();
        if (!self)
            return;
        auto telemetry = self->mCore.get_shared()->getTelemetryService().get_shared();
        telemetry->reportCertPinningFailure(context->mHost, context->toString());
    });
}

void NetworkTelemetry::reportCertPinningAllowedMITM(const std::shared_ptr<cert::CertificateContext>& context)
{
    std::weak_ptr<NetworkTelemetry> weak = weak_from_this();
    mTaskManager->createTask([weak, context] {
        auto self = weak.lock();
        if (!self)
            return;
        auto core = self->mCore.get_shared();
        auto telemetry = core->getTelemetryService().get_shared();
        TELIQ_LOG(Info, "Reporting the cert pinning allowed for MITM.");
        std::string email = core->getUserEnteredEmail();
        if (email.empty())
            email = core->getDataWarehouse().get_shared()->getValue("user-email");
        const auto at = email.find('@');
        auto node = telemetry->createEmptyNode();
        node->attachString(CertPinningMITMAllowed::domainName, at == std::string::npos ? "" : email.substr(at + 1));
        node->attachString(CertPinningMITMAllowed::endpoint, context->mHost);
        node->attachBoolean(CertPinningMITMAllowed::isLoggedIn, core->IsLoggedIn());
        node->attachJson(CertPinningMITMAllowed::certificateChain, context->toString());
        send(telemetry, node, CertPinningMITMAllowed::eventType);
    });
}

} // namespace network
