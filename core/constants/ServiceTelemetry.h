// Telemetry vocabulary of failures, login, contacts, presence, service
// health, settings changes and calls joined automatically on a room device,
// with the request-outcome keys (InformationTelemetry) and outcome texts
// (ResultStrings) that other record groups share. PerformanceTelemetry,
// SearchTelemetry, OnboardingRecord and CustomSoundsRecord are defined for
// completeness; nothing sends them.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <string>

namespace FailureTelemetryRecord {
const std::string recordName = "failures_record";
const std::string eventType = "Failures";
const std::string eventName = "error_name";
const std::string errorCode = "error_code";
const std::string errorText = "error_text";
const std::string origin = "origin_component";
const std::string vantorId = "vantor_id";
const std::string vantorStartTime = "vantor_start_time";
const std::string resourceType = "resource_type";
const std::string trackingId = "tracking_id";
const std::string resourceId = "resource_id";
const std::string exceptionType = "execption_type";
const std::string exceptionMessage = "exception_message";
const std::string systemStatusCode = "system_status_code";
const std::string systemStatusMessage = "system_status_message";
const std::string vantorErrorCode = "vantor_errorCode";
const std::string isOutOfProcess = "isOutOfProcess";
const std::string service = "service";
const std::string retryCount = "retry_count";
const std::string endpointErrorCode = "endpoint_error_code";
const std::string callInvitee = "call_invitee";
const std::string hasReachability = "has_reachability";
const std::string reachableMediaNodes = "reachableMediaNodes";
const std::string isOne2One = "isOne2One";
const std::string meetingDomain = "meetingDomain";
} // namespace FailureTelemetryRecord

namespace LoginTelemetryRecord {
const std::string recordName = "login_record";
const std::string eventType = "Login";
const std::string deserialisationTime = "deserialisation_time";
const std::string loginTime = "login_time";
const std::string startupSuccess = "startup_success";
const std::string languageUsed = "language_used";
const std::string displayConfig = "display_config";
const std::string memorySnapshot = "memory_snapshot";
const std::string clientInstallationId = "norvane-client-installation-identifier";
const std::string emptyConversationCount = "empty_conversation_count";

// The "display_config" value for a display description (scale factors
// separated by ";"): a letter for the kind of factors (A all 1, B whole
// numbers other than 1, C fractional), a letter for their spread (A at most
// one display, B all equal, C different), "-" and the description.
std::string displayConfigValue(const std::string& displayDescription);
} // namespace LoginTelemetryRecord

namespace ContactsInfo {
const std::string recordName = "contacts_info";
const std::string eventType = "contacts_info";
const std::string numContacts = "numContacts";
const std::string numUnknownContacts = "numUnknownContacts";
const std::string numDeletedContacts = "numDeletedContacts";
const std::string numExternalContacts = "numExternalContacts";
const std::string numUserContacts = "numUserContacts";
const std::string numBotContacts = "numBotContacts";
const std::string numRobotContacts = "numRobotContacts";
const std::string numOrrandelContacts = "numOrrandelContacts";
const std::string numProviderContacts = "numProviderContacts";
const std::string numConsumerContacts = "numConsumerContacts";
} // namespace ContactsInfo

namespace ContactMiroltResponse {
const std::string recordName = "contact_mirolt_response";
const std::string eventType = "contact_mirolt_response";
const std::string clientError = "clientError";
const std::string numContactsInRequest = "numContactsInRequest";
const std::string numContactsResolved = "numContactsResolved";
const std::string numContactsUnresolved = "numContactsUnresolved";
} // namespace ContactMiroltResponse

namespace ContactResolutionFailure {
const std::string recordName = "contact_resolution_failed";
const std::string eventType = "contact_resolution";
const std::string errorCode = "errorCode";
const std::string statusCode = "statusCode";
const std::string numberOfParticipants = "numberOfParticipants";
const std::string errorText = "errorText";
} // namespace ContactResolutionFailure

namespace PresenceRecord {
const std::string eventType = "Presence";
const std::string search_context = "presence_from_search";
const std::string QT_set_time = "QT_set_time";
const std::string QT_set_duration = "QT_set_duration";
const std::string presenceVisualsEnabled = "presenceVisualsEnabled";
const std::string selfPresence = "selfPresence";
const std::string remotePresence = "remotePresence";
const std::string presenceSubscriptionBatchExceeded = "presenceSubscriptionBatchExceeded";
const std::string presenceFetchBatchExceeded = "presenceFetchBatchExceeded";
} // namespace PresenceRecord

namespace HealthCheckTelemetryRecord {
const std::string recordName = "healthcheck_record";
const std::string eventType = "HealthCheck";
const std::string overallReachability = "overall_reachability";
const std::string unreachableServices = "unreachable_services";
} // namespace HealthCheckTelemetryRecord

namespace InformationTelemetry {
const std::string httpStatus = "http_status";
const std::string errorCode = "error_code";
const std::string errorDescription = "error_description";
const std::string trackingId = "client_tracking_id";
const std::string success = "success";
} // namespace InformationTelemetry

namespace ResultStrings {
const std::string success = "true";
const std::string failed = "false";
const std::string user_failed = "user_false";
} // namespace ResultStrings

namespace DatabaseTelemetry {
const std::string tableName = "table_name";
const std::string dbSizeBytes = "db_size_bytes";
const std::string dbSizeJouranlBytes = "journal_size_bytes";
} // namespace DatabaseTelemetry

namespace Settings {
const std::string settingsEvent = "settings_event";
const std::string settingName = "setting_name";
const std::string settingValue = "setting_value";
} // namespace Settings

namespace AutoJoinCallRecord {
const std::string recordName = "User_auto_joined_call";
const std::string eventType = "Auto_joined_call";
const std::string QT_set_time = "QT_set_time";
const std::string call_muted = "Call_muted";
const std::string QT_call_muted_time = "QT_call_muted_time";
const std::string Volume_chanaged = "Volume_changed";
const std::string Share_started = "Share_started";
const std::string Volume_increased = "Volume_increased";
const std::string Volume_start_level = "Volume_start_level";
const std::string Volume_level = "Volume_level";
} // namespace AutoJoinCallRecord

namespace PerformanceTelemetry {
const std::string recordName = "client_performance_record";
const std::string initialSnapshotEventType = "InitalPerformanceSnapshot";
const std::string continuousSnapshotEventType = "continuousPerformanceSnapshot";
const std::string uiTasksEventType = "ui_Tasks_Event_Type";
} // namespace PerformanceTelemetry

namespace PerformanceTelemetry::keys {
const std::string user_required_idp_login = "user_required_idp_login";
const std::string existing_database = "existing_database";
const std::string ui_loaded_snapshot = "ui_loaded_snapshot";
const std::string conversations_loaded_snapshot = "conversations_loaded_snapshot";
const std::string conversations_synced_snapshot = "conversations_synced_snapshot";
const std::string private_memory = "private_memory";
const std::string virtual_memory = "virtual_memory";
const std::string ui_thread_time = "ui_thread_time";
const std::string process_time = "process_time";
const std::string num_of_elements = "num_of_elements";
const std::string sample_size = "sample_size";
const std::string max_private_memory = "max_private_memory";
const std::string max_virtual_memory = "max_virtual_memory";
const std::string avg_private_memory = "avg_private_memory";
const std::string avg_virtual_memory = "avg_virtual_memory";
const std::string ui_events = "ui_events";
const std::string max_duration_ui_event = "max_duration_ui_event";
} // namespace PerformanceTelemetry::keys

namespace SearchTelemetry {
const std::string localSearchSuccessRecordName = "localPerformance";
const std::string localSearchSuccessEventType = "search_localPerformance";
const std::string remoteSearchSuccessRecordName = "remotePerformance";
const std::string remoteSearchSuccessEventType = "search_remotePerformance";
} // namespace SearchTelemetry

namespace OnboardingRecord {
const std::string eventType = "Onboarding";
const std::string obViewedCheckYourEmail = "OB: Viewed Check your Email";
const std::string obViewedProfileEditor = "OB: Viewed Profile Editor";
const std::string obUploadedProfilePhoto = "OB: Uploaded Profile Photo";
const std::string obUpdatedProfile = "OB: Updated Profile";
} // namespace OnboardingRecord

namespace CustomSoundsRecord {
const std::string recordName = "custom_sounds_record";
const std::string eventType = "custom_sounds";
const std::string callAlertSound = "call_alert_sound";
const std::string messageAlertSound = "message_alert_sound";
} // namespace CustomSoundsRecord
