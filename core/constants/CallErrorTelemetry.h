// Call constants beside the call metrics records: the names and failure
// codes of failed call requests, the call-logs-uploaded record, the STUN
// trace events and the settings keys of the most recent call.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CallErrorMetricName {
const std::string join = "call_join";
const std::string leave = "call_leave";
const std::string decline = "call_decline";
const std::string dispatcherHung = "disptacher_hung";
const std::string alert = "call_alert";
const std::string floorRequest = "call_floorRequest";
const std::string mute = "call_mute";
const std::string media = "call_media";
const std::string sendDtmf = "call_sendDtmf";
const std::string addGuest = "call_addGuest";
const std::string addParticipant = "call_addParticipant";
const std::string removeParticipant = "call_removeParticipant";
const std::string admitParticipant = "call_admitParticipant";
const std::string recordMeeting = "call_recordMeeting";
const std::string pauseRecording = "call_pauseRecording";
const std::string lockMeeting = "call_lockMeeting";
const std::string keepAlive = "call_keepAlive";
const std::string validateHostPin = "call_validateHostPin";
const std::string connect = "call_connect";
const std::string pairedMedia = "call_pairedMedia";
const std::string unknown = "call_unknown";
const std::string mediaConnectionLost = "call_mediaConnectionLost";
const std::string mediaEngineLost = "call_mediaEngineLost";
const std::string iceFailure = "call_iceFailure";
const std::string networkOffline = "call_networkOffline";
} // namespace CallErrorMetricName

namespace CallLogsUploadedTelemetryRecord {
const std::string recordName = "calllogs_uploaded";
const std::string eventType = "callLogsUploaded";
} // namespace CallLogsUploadedTelemetryRecord

namespace StunTraceMetrics {
const std::string recordName = "call_stun_trace";
const std::string eventType = "callStunTrace";
const std::string errorEventType = "stunTraceError";
const std::string failureReason = "Failure Reason";
const std::string successful = "Successful";
const std::string vantorId = "vantorId";
const std::string vantorTimestamp = "vantorTimestamp";
const std::string jsonPayload = "detail";
} // namespace StunTraceMetrics

namespace LastCallInfo {
const std::string LastCallId = "LastCallId";
const std::string LastCallTimestamp = "LastCallTimestamp";
const std::string LastTrackingId = "LastTrackingId";
const std::string LastCallCorrelationId = "LastCallCorrelationId";
} // namespace LastCallInfo

// The error name of a failed call request of the given kind (0 to 22);
// nullopt for any other kind, which callers report as an assertion and name
// CallErrorMetricName::unknown.
std::optional<std::string> callErrorMetricName(std::int32_t requestKind);

// The "error_code" of a call failure from its failure reason and the call's
// direction (0 incoming, 1 outgoing); -1 means the failure is not reported.
std::int32_t callFailureCode(std::int32_t failureReason, std::int32_t direction);
