// Telemetry vocabulary of data moving between the client and the servers:
// room syncs, history back-fills, uploads and downloads, oversized
// thumbnails and expired image fetches. Transfer records also carry the
// request-outcome keys of InformationTelemetry (ServiceTelemetry.h).
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <string>

namespace SyncTelemetryRecord {
const std::string recordName = "sync_record";
const std::string eventType = "Sync";
const std::string phase = "phase";
const std::string success = "success";
const std::string initialSync = "initial_sync";
const std::string isPeriodic = "is_periodic";
const std::string syncTime = "sync_time";
const std::string dbWriteTime = "db_write_time";
const std::string conversationsSynced = "conversations_synced";
const std::string activitiesSynced = "activities_synced";
const std::string numberOfDBAccess = "number_of_db_access";
const std::string numberOfExtraSyncs = "number_of_extra_syncs";
const std::string numberOfMessagesAdded = "number_of_messages_added";
const std::string numberOfMissedMessagesAdded = "number_of_missed_messages_added";
const std::string errorCode = "error_code";
const std::string errorText = "error_text";
const std::string secondsSinceLastSync = "seconds_since_last_sync";
const std::string syncBackfillEnabled = "sync_backfill_enabled";
} // namespace SyncTelemetryRecord

namespace ImageServiceItemsExpiredRecord {
const std::string eventType = "image_service_items_expired_event";
const std::string itemsExpired = "image_service_items_expired_number";
} // namespace ImageServiceItemsExpiredRecord

namespace FileTransferStatsRecord {
const std::string recordName = "file_transfer_record";
const std::string uploadEventType = "client_file_upload";
const std::string downloadEventType = "client_file_download";
const std::string feedbackEventType = "client_feedback_upload";
const std::string fileSize = "content_size_bytes";
const std::string serverInteractionDuration = "server_interaction_duration";
const std::string cdnDurationToFirstRecord = "cdn_duration_to_first_record";
const std::string cdnDurationFromFirstRecordToEnd = "cdn_duration_from_first_record_to_end";
const std::string estimatedTransferSpeed = "estimated_transfer_speed_kbps";
const std::string storageTrackingId = "storage_tracking_id";
const std::string dataType = "data_type";
} // namespace FileTransferStatsRecord

namespace ThumbnailResolutionExceededRecord {
const std::string recordName = "thumbnailResolutionExceeded_record";
const std::string eventType = "thumbnailResolutionExceeded";
const std::string width = "width";
const std::string height = "height";
const std::string messageId = "messageId";
const std::string contentIndex = "contentIndex";
} // namespace ThumbnailResolutionExceededRecord

namespace metrics::SyncBackFill {
const std::string eventType = "SyncBackFill";
const std::string configGetActivityCount = "config_get_activity_count";
const std::string configMaxConcurrent = "config_max_concurrent";
const std::string numberOfBackFills = "number_of_backfills";
const std::string numberOfConversations = "number_of_conversations";
const std::string numberOfFetches = "number_of_fetches";
const std::string numberComplete = "number_complete";
const std::string numberInComplete = "number_incomplete";
const std::string numberFailedFetches = "number_failed_fetches";
const std::string timeTaken = "time_taken";
const std::string earliestTime = "earlist_time";
const std::string latestTime = "latest_time";
} // namespace metrics::SyncBackFill
