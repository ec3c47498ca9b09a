// Telemetry vocabulary of the whiteboard service (board actions, board
// lists, drawing-tool use, boards saved to a conversation, deleted boards)
// with the pen colours the pen-count keys are made of, and of the
// personal-room start and share records.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit; the pen-count
// keys are built after the pen colours they are made of.
#pragma once

#include <string>

namespace WhiteboardActionTelemetryRecord {
const std::string recordName = "desktop_whiteboard_action";
const std::string eventType = "desktopWhiteboardAction";
const std::string conversationId = "conversationId";
const std::string channelId = "channelId";
const std::string action = "action";
const std::string result = "result";
const std::string durationMsec = "durationMsec";
const std::string history = "history";
const std::string gpuInfoAvailable = "gpuInfoAvailable";
const std::string gpuVendorId = "gpuVendorId";
const std::string gpuDeviceId = "gpuDeviceId";
} // namespace WhiteboardActionTelemetryRecord

namespace ConversationWhiteboardListTelemetryRecord {
const std::string recordName = "desktop_conversation_whiteboard_list";
const std::string eventType = "desktopConversationWhiteboardList";
const std::string conversationId = "conversationId";
const std::string result = "result";
const std::string totalBoards = "totalBoards";
const std::string imageFetchesRequired = "imageFetchesRequired";
const std::string imageFetchesSucceeded = "imageFetchesSucceeded";
const std::string imageFetchesFailed = "imageFetchesFailed";
const std::string durationMsec = "durationMsec";
} // namespace ConversationWhiteboardListTelemetryRecord

namespace WhiteboardDrawingActionsTelemetryRecord {
const std::string kavrinBlackPen = "#000000";
const std::string kavrinRedPen = "#FF513D";
const std::string kavrinGreenPen = "#30D557";
const std::string kavrinBluePen = "#04C9EF";
const std::string recordName = "desktop_whiteboard_drawing_actions";
const std::string eventType = "desktopWhiteboardDrawingActions";
const std::string conversationId = "conversationId";
const std::string sessionId = "sessionId";
const std::string clearBoardCount = "clearBoardCount";
const std::string eraserToolCount = "eraserToolCount";
const std::string blackPenCount = "color_" + kavrinBlackPen;
const std::string redPenCount = "color_" + kavrinRedPen;
const std::string greenPenCount = "color_" + kavrinGreenPen;
const std::string bluePenCount = "color_" + kavrinBluePen;
} // namespace WhiteboardDrawingActionsTelemetryRecord

namespace SaveWhiteboardToConversationTelemetryRecord {
const std::string recordName = "desktop_save_whiteboard_to_conversation";
const std::string eventType = "desktopSaveWhiteboardToConversation";
const std::string conversationId = "conversationId";
const std::string sessionId = "sessionId";
const std::string channelId = "channelId";
const std::string result = "result";
} // namespace SaveWhiteboardToConversationTelemetryRecord

namespace DeleteWhiteboardTelemetryRecord {
const std::string recordName = "desktop_delete_whiteboard";
const std::string eventType = "desktopDeleteWhiteboard";
const std::string result = "result";
const std::string aclResponseStatus = "aclResponseStatus";
const std::string kmsResponseStatus = "kmsResponseStatus";
} // namespace DeleteWhiteboardTelemetryRecord

namespace StartPersonalRoomMetricsTelemetryRecord {
const std::string eventType = "pmrHostSigninLocation";
const std::string startLocationValue_conversation = "WindowsConversation";
const std::string startLocationValue_profile = "WindowsPMRProfile";
const std::string startLocationValue_miniProfile = "WindowsMiniProfile";
const std::string startLocationValue_RoomListGreenButton = "WindowsRoomListGreenButton";
} // namespace StartPersonalRoomMetricsTelemetryRecord

namespace SharePersonalRoomMetricsTelemetryRecord {
const std::string eventType = "pmrHostShareDetails";
const std::string shareLocationValue_conversation = "WindowsConversation";
const std::string shareLocationValue_profile = "WindowsPMRProfile";
} // namespace SharePersonalRoomMetricsTelemetryRecord

// The bridge's personal-room event names, keys and location values, as
// plain C strings for the user interface.
inline constexpr char PersonalRoomMetrics_recordName_Start[] = "pmrHostSigninLocation";
inline constexpr char PersonalRoomMetrics_locationKey_Start[] = "Location";
inline constexpr char PersonalRoomMetrics_recordName_Share[] = "pmrHostShareDetails";
inline constexpr char PersonalRoomMetrics_locationKey_Share[] = "location";
inline constexpr char PersonalRoomMetrics_locationValue_Profile[] = "PMRProfile";
inline constexpr char PersonalRoomMetrics_locationValue_conversation[] = "Conversation";
inline constexpr char PersonalRoomMetrics_locationValue_roomListButton[] = "RoomListGreenButton";
