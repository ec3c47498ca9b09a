// Network failures as telemetry records: failed REST requests, failed
// transfers, and the outcome of certificate-pinning checks (a refused chain,
// or one accepted without a pin, which means something in the path presents
// certificates the platform trusts).
#pragma once

#include "core/runtime/Handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ICoreFramework;

namespace cert {
class CertificateContext;
}

namespace network {

class HttpRequest;
class DataTransferRequest;
class TaskManager;

struct FailureTelemetryRecord {
    static const std::string eventType;
    static const std::string eventName;
    static const std::string errorCode;
    static const std::string errorText;
    static const std::string trackingId;
    static const std::string service;
    static const std::string retryCount;
    static const std::string endpointErrorCode;
};

struct CertPinningMITMAllowed {
    static const std::string eventType;
    static const std::string domainName;
    static const std::string endpoint;
    static const std::string certificateChain;
    static const std::string isLoggedIn;
};

class NetworkTelemetry : public std::enable_shared_from_this<NetworkTelemetry> {
public:
    explicit NetworkTelemetry(const teliq::handle<ICoreFramework>& core);

    // A failed REST request, on the caller's thread.
    void reportError(const HttpRequest& request, int32_t errorCode, bool alwaysReport, const std::string& errorText,
        int32_t endpointErrorCode);
    // A failed upload or download, on the caller's thread.
    void reportError(const DataTransferRequest& transfer, int32_t errorCode);
    // The outcome of one certificate check; the record is built on a task.
    void reportCertPinningTelemetry(const std::shared_ptr<cert::CertificateContext>& context);
    void reportCertPinningFailure(const std::shared_ptr<cert::CertificateContext>& context);
    void reportCertPinningAllowedMITM(const std::shared_ptr<cert::CertificateContext>& context);

    teliq::handle<ICoreFramework> mCore;

private:
    std::shared_ptr<TaskManager> mTaskManager;
    std::atomic<int64_t> mLastMitmReportTime{0};
};

} // namespace network
