#include "core/network/TelemetryRecordKeys.h"

namespace UpgradeRecord {
const std::string recordName = "upgrade_record";
const std::string upgradeSuccess = "success";
const std::string progressValue = "progress_value";
const std::string cdnTrackingID = "cdn_trackingID";
const std::string isClientError = "is_client_error";
const std::string failureReason = "failure_reason";
const std::string errorCode = "error_code";
const std::string randomizationTime = "randomization_time";
const std::string upgradeToVersion = "upgrade_to";
const std::string taskbarUpdated = "taskbar_update_success";
const std::string startMenuUpdated = "start_menu_update_success";
const std::string upgradeSource = "upgrade_source";
} // namespace UpgradeRecord

namespace FeedbackRecord {
const std::string recordName = "feedback_record";
const std::string feedbackId = "feedback_id";
const std::string uploadResult = "upload_result";
const std::string uploadSource = "upload_source";
const std::string uploadDestination = "upload_destination";

std::string uploadResultText(int32_t kind)
{
    switch (kind) {
    case 0:
        return "success";
    case 1:
        return "url-failed";
    case 2:
        return "desk-url-failed";
    case 3:
        return "tp-url-failed";
    case 4:
        return "zipping-failed";
    case 5:
        return "upload-failed";
    case 6:
        return "metadata-failed";
    default:
        return "unknown-result";
    }
}
} // namespace FeedbackRecord
