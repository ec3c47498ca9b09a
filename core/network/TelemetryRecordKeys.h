// Names of the software-update and feedback telemetry records and the keys
// of their values. Read by the update service and the feedback manager.
#pragma once

#include <cstdint>
#include <string>

namespace UpgradeRecord {
extern const std::string recordName;
extern const std::string upgradeSuccess;
extern const std::string progressValue;
extern const std::string cdnTrackingID;
extern const std::string isClientError;
extern const std::string failureReason;
extern const std::string errorCode;
extern const std::string randomizationTime;
extern const std::string upgradeToVersion;
extern const std::string taskbarUpdated;
extern const std::string startMenuUpdated;
extern const std::string upgradeSource;
} // namespace UpgradeRecord

namespace FeedbackRecord {
extern const std::string recordName;
extern const std::string feedbackId;
extern const std::string uploadResult;
extern const std::string uploadSource;
extern const std::string uploadDestination;

// The "upload_result" text of a log upload's result kind (0 success, 1 to 6
// the failures); "unknown-result" for any other kind.
std::string uploadResultText(int32_t kind);
} // namespace FeedbackRecord
