// Telemetry vocabulary of pairing with room devices (ultrasound pairing,
// proximity on and off, binding a room device to a space, microphone
// recording starts, disconnected room devices), and the ultrasound token
// listener's recording modes and no-retry device names.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace UltrasonicPairingTelemetryRecord {
const std::string recordName = "desktop_ultrasonic_pairing";
const std::string eventType = "desktopUltrasonicPairing";
const std::string wasSuccessful = "wasSuccessful";
const std::string pairedDeviceId = "pairedDeviceId";
const std::string errorCode = "errorCode";
const std::string isManullyPaired = "isManullyPaired";
const std::string trackingId = "trackingId";
} // namespace UltrasonicPairingTelemetryRecord

namespace UltrasonicPairingEnabledTelemetryRecord {
const std::string recordName = "desktop_ultrasonic_pairing_enabled";
const std::string eventType = "desktopUltrasonicPairingEnabled";
const std::string wasPaired = "wasPaired";
} // namespace UltrasonicPairingEnabledTelemetryRecord

namespace UltrasonicPairingDisabledTelemetryRecord {
const std::string recordName = "desktop_ultrasonic_pairing_disabled";
const std::string eventType = "desktopUltrasonicPairingDisabled";
const std::string wasPaired = "wasPaired";
} // namespace UltrasonicPairingDisabledTelemetryRecord

namespace AudioDriverStartTelemetryRecord {
const std::string recordName = "desktop_audio_driver_start";
const std::string eventType = "desktopAudioDriverStart";
const std::string recordingMode = "recordingMode";
const std::string success = "success";
const std::string failureReason = "failureReason";
const std::string additionalInfo = "additionalInfo";
const std::string failureDuration = "failureDuration";
const std::string deviceModel = "deviceModel";
const std::string audioDevice = "audioDevice";
} // namespace AudioDriverStartTelemetryRecord

namespace BindToRoomTelemetryRecord {
const std::string recordName = "desktop_bind_To_Room";
const std::string eventType = "desktopBindToRoom";
const std::string conversationId = "conversationId";
const std::string deviceModel = "deviceModel";
const std::string deviceFirmware = "deviceFirmware";
const std::string wasSuccessful = "wasActionSuccessful";
const std::string isImplicit = "isImplicit";
const std::string trackingId = "trackingId";
const std::string errorCode = "errorCode";
} // namespace BindToRoomTelemetryRecord

namespace UnbindFromRoomTelemetryRecord {
const std::string recordName = "desktop_unbind_From_Room";
const std::string eventType = "desktopUnbindFromRoom";
const std::string conversationId = "conversationId";
const std::string deviceModel = "deviceModel";
const std::string deviceFirmware = "deviceFirmware";
const std::string wasSuccessful = "wasActionSuccessful";
const std::string isImplicit = "isImplicit";
const std::string trackingId = "trackingId";
const std::string errorCode = "errorCode";
} // namespace UnbindFromRoomTelemetryRecord

namespace DisconnectedOrrandelDeviceRecord {
const std::string recordName = "disconnected_orrandel_device";
const std::string eventType = "disconnectedOrrandelDevice";
const std::string deviceId = "deviceId";
} // namespace DisconnectedOrrandelDeviceRecord

// Recording modes of the ultrasound token listener.
const std::string RECORDING_MODE_NORMAL = "Normal";
const std::string RECORDING_MODE_EXCLUSIVE = "Exclusive";

// Virtual microphones on which a failed recording is not retried, on any
// hardware model.
const std::string Virtual_ManyCam = "Microphone (ManyCam Virtual Microphone)";
const std::string Virtual_NoMachine = "Microphone (NoMachine Microphone Adapter)";

// Per hardware model name, the audio devices on which a failed recording is
// not retried. Keys and names are compared as whole, case-sensitive texts.
const std::map<std::string, std::vector<std::string>> AUDIO_DEVICE_NO_RETRY_LIST = {
    {"VMware Virtual Platform", {"CABLE Output (VB-Audio Virtual Cable)"}},
};
