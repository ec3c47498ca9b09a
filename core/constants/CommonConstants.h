// Small constants shared by the calling, contact, local-store and
// file-transfer components: participant kinds, media-device setting keys,
// call-end reasons, move-media directions, media state-machine input names
// and a few single values. Compared by exact text wherever they are read.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transport {
// Participant "type" texts as the service writes them.
const std::string ParticipantRobotString = "ROBOT";
const std::string ParticipantBotString = "BOT";
const std::string ParticipantOrrandelString = "ORRANDEL";
} // namespace transport

// Keys of the local settings store holding the selected media devices (a
// device identifier, empty for the system default) and the ringer switch
// ("true" or "false").
const std::string MicrophoneConfigKey = "SelectedMicrophoneKey";
const std::string SpeakerConfigKey = "SelectedSpeakerKey";
const std::string CameraConfigKey = "SelectedCameraKey";
const std::string RingerConfigKey = "SelectedRingerKey";
const std::string PlayRingerOnAllDevicesConfigKey = "PlayRingerOnAllDevicesKey";

// Why a call was disposed; reported as the call-end record's "endReason".
namespace CallEndReason {
const std::string endedByLocalUser = "endedByLocalUser";
const std::string cancelledByLocalUser = "cancelledByLocalUser";
const std::string cancelledByLocalError = "cancelledByLocalError";
const std::string endedByRemoteUser = "endedByRemoteUser";
const std::string endedByVantor = "endedByVantor";
const std::string dialTimeoutReached = "dialTimeoutReached";
const std::string wirelessShareTimeoutReached = "wirelessShareTimeoutReached";
const std::string networkUnavailable = "networkUnavailable";
// Two more reasons the call states and the telephony service pass on.
const std::string declinedByRemoteUser = "declinedByRemoteUser";
const std::string endedByReconnectTimeout = "endedByReconnectTimeout";
} // namespace CallEndReason

// Where a call's media was moved; reported as "moveMediaDirection".
namespace MoveMediaDirection {
const std::string moveMediaToResource = "moveMediaToResource";
const std::string moveMediaToTeliq = "moveMediaToTeliq";
} // namespace MoveMediaDirection

// Names under which the media manager registers these two inputs of the
// media state machine.
const std::string MediaStartedHandler = "[onMediaStarted]";
const std::string ConnectMediaFailedHandler = "[onConnectMediaFailed]";

namespace teliq::ContactUtils {
// Display name of a placeholder contact for a participant nobody knows yet.
const std::string unknownParticipant = "Unknown participant";
} // namespace teliq::ContactUtils

namespace ConversationServiceUtils {
// Upload progress percentages at which a file upload is logged; each upload
// consumes its own copy.
const std::vector<std::int32_t> defaultLogCheckpoints = {25, 50, 75, 100};
} // namespace ConversationServiceUtils

// Suffix of the e-mail addresses of test accounts; ".test" is a top-level
// domain reserved for testing, so no real user has it.
const std::string testUserEmailDomain = ".norvaneteliq.test";
