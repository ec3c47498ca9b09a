// Telemetry vocabulary of the three staged records every call leaves behind
// (call end, call rating, call alert), their shared block of common call
// metrics, and the resource-kind texts of the call-end record.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <string>

namespace CallEndMetricsTelemetryRecord {
const std::string recordName = "call_end";
const std::string eventType = "callEnd";
const std::string resourceType = "resourceType";
const std::string resourceDevice = "resourceDevice";
const std::string resourceId = "resourceId";
const std::string resourcePairingMode = "resourcePairingMode";
const std::string packetStats = "packetStats";
const std::string audioRx = "audioRx";
const std::string audioTx = "audioTx";
const std::string screenRx = "screenRx";
const std::string screenTx = "screenTx";
const std::string videoRx = "videoRx";
const std::string videoTx = "videoTx";
const std::string clientCallDuration = "clientCallDuration";
const std::string audioStart = "audioStart";
const std::string videoStart = "videoStart";
const std::string iceServerRejected = "iceServerRejected";
const std::string cameraFailed = "cameraFailed";
const std::string clientScreenDuration = "clientScreenDuration";
const std::string requestTimestamp = "requestTimestamp";
const std::string screenShareCount = "screenShareCount";
const std::string screenStart = "screenStart";
const std::string shareInitialisationTime = "shareInitialisationTime";
const std::string tcpFallback = "tcpFallback";
const std::string isCaller = "isCaller";
const std::string mediaStatistics = "mediaStatistics";
const std::string callType = "origin_component";
const std::string endReason = "endReason";
const std::string errorDetail = "errorDetail";
const std::string moveMediaDirection = "moveMediaDirection";
const std::string highFpsWirelessShare = "highFpsWirelessShare";
const std::string isOne2One = "isOne2One";
const std::string meetingDomain = "meetingDomain";
} // namespace CallEndMetricsTelemetryRecord

namespace CallRatingMetricsTelemetryRecord {
const std::string recordName = "call_rating";
const std::string eventType = "meetup_call_user_rating";
const std::string rating = "rating";
const std::string declinedRating = "declinedRating";
} // namespace CallRatingMetricsTelemetryRecord

namespace CallAlertMetricsTelemetryRecord {
const std::string recordName = "call_alert";
const std::string eventType = "callAlert";
const std::string alertSource = "source";
} // namespace CallAlertMetricsTelemetryRecord

namespace CommonCallMetricsTelemetryRecord {
const std::string deviceUrl = "deviceUrl";
const std::string participantId = "participantId";
const std::string isNonStandard = "isNonStandard";
const std::string isSimulcast = "isSimulcast";
const std::string isFilmstrip = "isFilmstrip";
const std::string oxelVersion = "oxelVersion";
const std::string correlationId = "correlationId";
const std::string vantorId = "vantorId";
const std::string vantorTimestamp = "vantorTimestamp";
const std::string isGroup = "isGroup";
const std::string isZod = "isZod";
const std::string containsNonUsers = "containsNonUsers";
const std::string callOrigin = "callOrigin";
const std::string callWasJoined = "callWasJoined";
const std::string callWasAutoJoined = "callWasAutoJoined";
const std::string asResourceOccupant = "asResourceOccupant";
const std::string callHasOtherParticipant = "callHasOtherParticipant";
const std::string isIncomingCallJoinedByDPC = "isIncomingCallJoinedByDPC";
const std::string isWirelessShare = "isWirelessShare";
const std::string isWirelessShareTimeoutReached = "isWirelessShareTimeoutReached";
const std::string trackingId = "joinVantorTrackingId";
const std::string outOfProcess = "isOutOfProcess";
const std::string oxelReconnect = "oxelReconnect";
const std::string isVantorDelta = "isVantorDelta";
const std::string desyncCount = "desyncCount";
const std::string hasReachability = "hasReachability";
const std::string reachableMediaNodes = "reachableMediaNodes";
} // namespace CommonCallMetricsTelemetryRecord

// Values of "resourcePairingMode" and "resourceDevice" for room devices.
const std::string SPLUNK_METRIC_RESOURCE_MANUAL_PAIRED = "MANUAL_PAIRED";
const std::string SPLUNK_METRIC_RESOURCE_ULTRASONIC_PAIRED = "ULTRASONIC_PAIRED";
const std::string SPLUNK_METRIC_RESOURCE_TELIQBOARD = "TELIQBOARD";
const std::string SPLUNK_METRIC_RESOURCE_OTHER = "OTHER";
