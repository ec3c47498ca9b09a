// Sends the client's logs to the service: zipped under a feedback id when the
// user gives feedback or after a crash, or one call's log file as it is. The
// administration service hands out the upload address and takes the
// upload's metadata; a paired room device is asked for its own logs. Also
// the help-desk links, the service status page and the "feedback_record"
// telemetry of each upload. Owned by the framework through a shared pointer.
#pragma once

#include "core/framework/ITelemetryServiceCallback.h"
#include "core/network/TeliqStatusUtils.h"
#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICoreFramework;
class IFileUtils;
class ITelemetryService;
namespace network {
class INetworkManager;
}
namespace web::json {
class value;
}

// The outcome of an upload or a link request; 0 is success.
enum FeedbackResult : int32_t {
    FeedbackSuccess = 0,
    FeedbackUrlFailed = 1,
    FeedbackDeskUrlFailed = 2,
    FeedbackTpUrlFailed = 3,
    FeedbackZippingFailed = 4,
    FeedbackUploadFailed = 5,
    FeedbackMetadataFailed = 6,
};

// The telemetry text of a result ("unknown-result" outside 0 to 6).
std::string feedbackResultText(int32_t result);

namespace FeedbackRecord {
const std::string recordName = "feedback_record";
const std::string feedbackId = "feedback_id";
const std::string uploadResult = "upload_result";
const std::string uploadSource = "upload_source";
const std::string uploadDestination = "upload_destination";
} // namespace FeedbackRecord

enum FeedbackLogSource : int32_t {
    ClientLogs = 0,
    MediaLogs = 1,
    EventChannelLogs = 2,
    LauncherLog = 3,
    CallLogs = 4,
};

class FeedbackManager : public ITelemetryServiceCallback, public std::enable_shared_from_this<FeedbackManager> {
public:
    using UploadCompletion = std::function<void(const teliq::guid&, const FeedbackResult&)>;
    using UrlCompletion = std::function<void(const std::string&, const std::string&, const FeedbackResult&)>;
    using LinkCompletion = std::function<void(std::string, const FeedbackResult&)>;

    explicit FeedbackManager(const teliq::handle<ICoreFramework>& coreFramework);

    void onCreateEvent(
        std::string recordType, std::string recordId, std::shared_ptr<model::TelemetryEventContext> context) override;
    void onNotSubmittableEventReconstituted(std::string, std::string) override { }
    ~FeedbackManager() override = default;

    // The archive's path, or empty when zipping failed.
    virtual std::string zipFiles(const std::string& feedbackId);

    // Registers for the feedback record and removes archives left by earlier runs.
    void init();

    // A new feedback id, returned at once; the upload reports later.
    teliq::guid sendFeedbackLogs(UploadCompletion completion);
    void sendFeedbackLogs(const teliq::guid& feedbackId, UploadCompletion completion);
    teliq::guid sendCallLogs(const std::string& path, bool nameFromLastCall, UploadCompletion completion);
    void sendCallLogs(
        const teliq::guid& feedbackId, const std::string& path, bool nameFromLastCall, UploadCompletion completion);

    void getLogUploadUrl(const std::string& fileName, UrlCompletion completion);
    void uploadTpLogs(const teliq::guid& deviceId, const teliq::guid& feedbackId, const std::string& callStart,
        const teliq::guid& callId, UploadCompletion completion);
    void uploadFile(const teliq::guid& feedbackId, const std::string& callId, const std::string& callStart,
        const std::string& correlationId, const std::string& logFileName, const std::string& uploadUrl,
        const std::string& path, bool deleteAfter, UploadCompletion completion);
    void setLogMetadata(const teliq::guid& feedbackId, const std::string& logFileName, web::json::value& body,
        UploadCompletion completion);

    void requestUrlLinkForDesk(const teliq::guid& feedbackId, const std::string& languageCode,
        const std::string& appType, const std::string& appVersion, LinkCompletion completion);
    void requestUrlLinkForDeskHelp(const std::string& languageCode, LinkCompletion completion);
    void checkTeliqCloudStatus(TeliqStatusUtils::Callback callback);

    void sendTelemetryForFeedbackLogs(const teliq::guid& feedbackId, const FeedbackResult& result,
        const std::string& source, const std::string& destination);

    // The help-desk site's host name in the link failure lines.
    static std::string helpDeskHost;

    void copyFiles(const std::vector<std::string>& names, const std::string& subFolder, const std::string& destination);
    void copyFile(const std::string& name, const std::string& source, const std::string& destination);
    void removeTempFiles(const std::string& feedbackId);

private:
    std::string lastCallValue(const std::string& key);
    std::string logPath(const std::string& name) const;
    void copyHelperLogs(const std::string& subFolder, const std::string& bundle);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ITelemetryService> mTelemetryService;
    std::shared_ptr<IFileUtils> mFileUtils;
    std::vector<FeedbackLogSource> mLogSources;
    std::shared_ptr<TeliqStatusUtils> mStatusUtils;
};
