// Listeners with empty bodies, so that a listener overrides only what it needs.
#pragma once

#include "core/framework/ICoreFrameworkCallback.h"

namespace callbacks {

// Leaves onFeatureFlagsUpdated to the listener.
class CoreFramework : public ICoreFrameworkCallback {
public:
    void onRefreshTokenExpired() override { }
    void onCoreFrameworkInitialisationFailed() override { }
    void onApplicationDiagnosticsRequired() override { }
    void onEmailVerificationSuccesful(bool, bool, const network::FennoxResponse&) override { }
    void onEmailVerificationFailed(EmailVerificationFailedReason, bool, const network::FennoxResponse&) override { }
    void onLoginAttempted(bool, bool) override { }
    void onApplicationStartupCompleted() override { }
    void onApplicationStartupFailed() override { }
    void onDatabaseResetCompleted() override { }
    void onCertPinningFailed() override { }
    void onFeedbackFileUploadSuccesful() override { }
    void onFeedbackFileUploadFailed(teliq::guid) override { }
    void onFeedbackRequestDeskUrlSuccesful(std::string) override { }
    void onFeedbackRequestDeskUrlFailed() override { }
    void onServerHealthRetrieved(std::string, ServerHealthStatus) override { }
    void onServerReachabilityCheckCompleted(ServersReachabilityStatus) override { }
    void onHalcynStateChanged(HalcynState) override { }
    void onDataWarehouseInitialized() override { }
    void onMediaEngineInitialized() override { }
    void onCrossLaunching() override { }
    ~CoreFramework() override { }
};

} // namespace callbacks

// Leaves onHalcynStateChanged to the listener.
class CoreFrameworkCallbackDefault : public ICoreFrameworkCallback {
public:
    void onRefreshTokenExpired() override { }
    void onCoreFrameworkInitialisationFailed() override { }
    void onApplicationDiagnosticsRequired() override { }
    void onEmailVerificationSuccesful(bool, bool, const network::FennoxResponse&) override { }
    void onEmailVerificationFailed(EmailVerificationFailedReason, bool, const network::FennoxResponse&) override { }
    void onLoginAttempted(bool, bool) override { }
    void onApplicationStartupCompleted() override { }
    void onApplicationStartupFailed() override { }
    void onDatabaseResetCompleted() override { }
    void onFeatureFlagsUpdated() override { }
    void onCertPinningFailed() override { }
    void onFeedbackFileUploadSuccesful() override { }
    void onFeedbackFileUploadFailed(teliq::guid) override { }
    void onFeedbackRequestDeskUrlSuccesful(std::string) override { }
    void onFeedbackRequestDeskUrlFailed() override { }
    void onServerHealthRetrieved(std::string, ServerHealthStatus) override { }
    void onServerReachabilityCheckCompleted(ServersReachabilityStatus) override { }
    void onDataWarehouseInitialized() override { }
    void onMediaEngineInitialized() override { }
    void onCrossLaunching() override { }
    ~CoreFrameworkCallbackDefault() override { }
};
