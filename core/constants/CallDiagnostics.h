// Call-diagnostics vocabulary: the names of the client events that trace each
// step of a call, the keys of the JSON document each event is reported in,
// the records senders hand over, and the value texts of the document.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CallDiagnostics::EventName {
const std::string ClientStartedFromCrash = "client.started-from-crash";
const std::string CallInitiated = "client.call.initiated";
const std::string VantorJoinRequest = "client.vantor.join.request";
const std::string VantorJoinResponse = "client.vantor.join.response";
const std::string Muted = "client.muted";
const std::string Unmuted = "client.unmuted";
const std::string LocalSdpGenerated = "client.media-engine.local-sdp-generated";
const std::string RemoteSdpReceived = "client.media-engine.remote-sdp-received";
const std::string IceStart = "client.ice.start";
const std::string IceEnd = "client.ice.end";
const std::string MediaRxStart = "client.media.rx.start";
const std::string MediaRxStop = "client.media.rx.stop";
const std::string MediaTxStart = "client.media.tx.start";
const std::string MediaTxStop = "client.media.tx.stop";
const std::string MediaRenderStart = "client.media.render.start";
const std::string MediaRenderStop = "client.media.render.stop";
const std::string PinPrompt = "client.pin.prompt";
const std::string PinCollected = "client.pin.collected";
const std::string LobbyEntered = "client.lobby.entered";
const std::string LobbyExited = "client.lobby.exited";
const std::string ShareInitiated = "client.share.initiated";
const std::string ShareStopped = "client.share.stopped";
const std::string CallLeave = "client.call.leave";
const std::string CallRemoteEnded = "client.call.remote-ended";
const std::string CallRemoteStarted = "client.call.remote-started";
const std::string MediaEngineReady = "client.media-engine.ready";
const std::string MediaEngineCrash = "client.media-engine.crash";
const std::string NotificationReceived = "client.notification.received";
const std::string CallDisplayed = "client.call.displayed";
const std::string AlertDisplayed = "client.alert.displayed";
const std::string AlertRemoved = "client.alert.removed";
const std::string NetworkChanged = "client.network.changed";
const std::string MoveMedia = "client.call.move-media";
} // namespace CallDiagnostics::EventName

namespace CallDiagnostics::Event {
const std::string eventId = "eventId";
const std::string origin = "origin";
const std::string originTime = "originTime";
const std::string event = "event";
} // namespace CallDiagnostics::Event

namespace CallDiagnostics::Origin {
const std::string name = "name";
const std::string buildType = "buildType";
const std::string networkType = "networkType";
const std::string userAgent = "userAgent";
} // namespace CallDiagnostics::Origin

namespace CallDiagnostics::OriginTime {
const std::string triggered = "triggered";
const std::string sent = "sent";
} // namespace CallDiagnostics::OriginTime

namespace CallDiagnostics::ClientEvent {
const std::string name = "name";
const std::string identifiers = "identifiers";
const std::string errors = "errors";
const std::string displayLocation = "displayLocation";
const std::string state = "state";
const std::string pairingState = "pairingState";
const std::string pairedDevice = "pairedDevice";
const std::string trigger = "trigger";
const std::string mediaType = "mediaType";
const std::string canProceed = "canProceed";
} // namespace CallDiagnostics::ClientEvent

namespace CallDiagnostics::TeliqIdentifiers {
const std::string correlationId = "correlationId";
const std::string deviceId = "deviceId";
const std::string vantorId = "vantorId";
const std::string vantorStartTime = "vantorStartTime";
const std::string trackingId = "trackingId";
const std::string userId = "userId";
} // namespace CallDiagnostics::TeliqIdentifiers

namespace CallDiagnostics::ClientError {
const std::string name = "name";
const std::string category = "category";
const std::string fatal = "fatal";
const std::string shownToUser = "shownToUser";
const std::string errorCode = "errorCode";
const std::string httpCode = "httpCode";
const std::string errorDescription = "errorDescription";
} // namespace CallDiagnostics::ClientError

namespace CallDiagnostics::DeviceInfo {
const std::string deviceType = "deviceType";
const std::string deviceId = "deviceId";
const std::string deviceURL = "deviceURL";
} // namespace CallDiagnostics::DeviceInfo

namespace CallDiagnostics {

enum class MediaType : std::int32_t {
    None = 0,
    Audio = 1,
    Video = 2,
    Share = 3,
    Whiteboard = 4,
};

// Kinds and categories of an error entry; other values may arrive and are
// then left out of the document.
enum ErrorName : std::int32_t {
    VantorResponse = 0,
    MediaEngine = 1,
    IceFailed = 2,
};
enum ErrorCategory : std::int32_t {
    Signaling = 0,
    Media = 1,
    Other = 2,
    Expected = 3,
};

// The error a sender hands over; `empty` means there is none and the
// document gets no "errors" key.
struct Error {
    ErrorName name = VantorResponse;
    ErrorCategory category = Signaling;
    bool fatal = false;
    bool shownToUser = false;
    std::int32_t errorCode = 0; // 0: none
    std::int32_t httpCode = 0; // 0: none
    std::string errorDescription;
    bool empty = true;
};

// The most recent call of an earlier run, for the start-from-crash event.
struct LastCallBeforeCrash {
    std::string trackingId;
    std::string vantorId;
    std::string vantorStartTime;
};

// "mediaType" of a media type; nullopt for None or an unknown value, which
// the document leaves out.
std::optional<std::string> mediaTypeText(MediaType type);

// "name" and "category" of an error entry; nullopt for values without a text.
std::optional<std::string> errorNameText(ErrorName name);
std::optional<std::string> errorCategoryText(ErrorCategory category);

// Category of a failed join by its client error code: codes up to 2999 are
// signaling failures, from 3000 on expected ones.
ErrorCategory joinFailureCategory(std::int32_t clientErrorCode);

// Text of a paired-device kind: "TELIQ", "PSTN", "UC", "ORRANDEL" for kinds
// 1 to 4, "UNKNOWN" otherwise. Also the failure record's "resource_type".
std::string deviceTypeText(std::int32_t deviceKind);

} // namespace CallDiagnostics
