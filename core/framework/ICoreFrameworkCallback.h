// How the core reports to the bridge. Listeners register with the framework
// (weakly) and are called synchronously on the thread that raises the event.
#pragma once

#include "core/network/LoginManager.h"
#include "core/network/ReachabilityCheckAction.h"
#include "core/network/ServiceReachabilityManager.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <string>

enum EmailVerificationFailedReason : int32_t {
    VerificationInvalidEmail = 0,
    VerificationFailure = 1,
    VerificationCertPinningFailed = 2,
    VerificationTooManyRequests = 3,
};

class ICoreFrameworkCallback {
public:
    virtual void onRefreshTokenExpired() = 0;
    virtual void onCoreFrameworkInitialisationFailed() = 0;
    virtual void onApplicationDiagnosticsRequired() = 0;
    virtual void onEmailVerificationSuccesful(bool existingUser, bool isResend, const network::FennoxResponse&) = 0;
    virtual void onEmailVerificationFailed(
        EmailVerificationFailedReason reason, bool isResend, const network::FennoxResponse&)
        = 0;
    virtual void onLoginAttempted(bool, bool) = 0;
    virtual void onApplicationStartupCompleted() = 0;
    virtual void onApplicationStartupFailed() = 0;
    virtual void onDatabaseResetCompleted() = 0;
    virtual void onFeatureFlagsUpdated() = 0;
    virtual void onCertPinningFailed() = 0;
    virtual void onFeedbackFileUploadSuccesful() = 0;
    virtual void onFeedbackFileUploadFailed(teliq::guid feedbackId) = 0;
    virtual void onFeedbackRequestDeskUrlSuccesful(std::string url) = 0;
    virtual void onFeedbackRequestDeskUrlFailed() = 0;
    virtual void onServerHealthRetrieved(std::string server, ServerHealthStatus status) = 0;
    virtual void onServerReachabilityCheckCompleted(ServersReachabilityStatus status) = 0;
    virtual void onHalcynStateChanged(HalcynState state) = 0;
    virtual void onDataWarehouseInitialized() = 0;
    virtual void onMediaEngineInitialized() = 0;
    virtual void onCrossLaunching() = 0;
    virtual ~ICoreFrameworkCallback() = default;
};
