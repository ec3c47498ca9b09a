// Telemetry vocabulary of what users do with messages and spaces: message
// composition, perceived send time, message actions, flag toggles and flag
// syncs, room creation, space and team-space actions, and messages that fail
// for want of the room's key. Request outcomes use the keys of
// InformationTelemetry (ServiceTelemetry.h). SpellCheckRecord and
// MoveRoomRecord are defined for completeness; nothing sends them.
//
// Internal linkage on purpose: each unit builds its own copy before its other
// statics, so they may be read during start-up in any unit.
#pragma once

#include <string>

namespace MessageTelemetryRecord {
const std::string recordName = "usage_record";
const std::string eventType = "Usage";
} // namespace MessageTelemetryRecord

namespace MessageTelemetryRecord::ComposeInfo {
const std::string hasRichText = "hasRichText";
const std::string mentionCount = "mentionCount";
const std::string hasStrong = "hasStrong";
const std::string hasBold = "hasBold";
const std::string hasItalics = "hasItalics";
const std::string hasEm = "hasEm";
const std::string hasPre = "hasPre";
const std::string hasCode = "hasCode";
const std::string hasBreak = "hasBreak";
const std::string hasParagraph = "hasParagraph";
const std::string hasListItem = "hasListItem";
const std::string hasOrderedList = "hasOrderedList";
const std::string hasUnorderedList = "hasUnorderedList";
const std::string hasAnchor = "hasAnchor";
const std::string hasBlockquote = "hasBlockquote";
const std::string fromMarkdown = "fromMarkdown";
const std::string programmingLanguages = "programmingLanguages";
} // namespace MessageTelemetryRecord::ComposeInfo

namespace ToggleMessageFlagRecord {
const std::string recordName = "toggleMessageFlag_record";
const std::string eventType = "client_flag_unflag_message";
const std::string trackingId = "tracking_id";
const std::string conversationType = "conv_type";
const std::string isNormalMessage = "is_normal_message";
const std::string hasContent = "has_message_files";
const std::string isSelfSent = "message_sent_by_self";
const std::string requestType = "request_type";
const std::string errorCode = "error_code";
const std::string isMessageFlagged = "is_message_flagged";
} // namespace ToggleMessageFlagRecord

namespace MessageActionRecord {
const std::string recordName = "message_action_record";
const std::string eventType = "client_message_action";
const std::string conversationType = "conv_type";
const std::string actionType = "action_type";
const std::string actorRole = "actor_role";
const std::string senderIsSelf = "sender_is_self";
const std::string senderType = "sender_type";
const std::string messageType = "message_type";
const std::string isRichTextMessage = "is_richtext_message";
const std::string created = "created";
const std::string attachmentCount = "attachment_count";
const std::string whiteboardCount = "whiteboard_count";
const std::string isFlagged = "is_flagged";
} // namespace MessageActionRecord

namespace MessageActionTelemetry::ActionType {
const std::string Delete = "Delete";
} // namespace MessageActionTelemetry::ActionType

namespace ConversationEncryptionRecord {
const std::string recordName = "ConversationEncryption";
const std::string reason = "reason";
const std::string conversationId = "conversationId";
const std::string conversationType = "conversationType";
const std::string creationDate = "creationDate";
const std::string defaultActivityEncryptionKeyUrl = "defaultActivityEncryptionKeyUrl";
const std::string encryptionKeyUrl = "encryptionKeyUrl";
const std::string kmsResourceObjectUrl = "kmsResourceObjectUrl";
} // namespace ConversationEncryptionRecord

namespace ConversationEncryptionRecord::SendMessageFailed {
const std::string kmsDisallowed = "kmsDisallowed";
const std::string timeout = "timeout";
} // namespace ConversationEncryptionRecord::SendMessageFailed

namespace SpellCheckRecord {
const std::string eventType = "SpellCheck";
const std::string enabled = "enabled";
const std::string languageSelected = "language";
const std::string addedWord = "add_word";
const std::string ignoreWord = "ignore_word";
const std::string used_suggestion = "used_suggestion";
} // namespace SpellCheckRecord

namespace MoveRoomRecord {
const std::string recordName = "moveRoom_record";
const std::string eventType = "moveRoom";
const std::string moveRoomToTeamSucceeded = "move_room_to_team";
const std::string removeRoomFromTeamSucceeded = "remove_room_from_team";
const std::string roomToMoveId = "room_to_move_Id";
const std::string moveRoomTeamId = "move_room_team_Id";
} // namespace MoveRoomRecord

namespace metrics::PerceivedSendTime {
const std::string recordName = "send_message_perf_record";
const std::string eventType = "client_post_comment";
} // namespace metrics::PerceivedSendTime

namespace metrics::ConversationCreate {
const std::string recordName = "send_conversation_create_record";
const std::string eventType = "client_conversation_create";
const std::string roomType = "conv_type";
const std::string uuidCount = "uuid_count";
const std::string team = "Team";
const std::string teamSpace = "TeamSpace";
const std::string one2One = "One2One";
const std::string group = "Group";
} // namespace metrics::ConversationCreate

namespace metrics::SpaceActions {
const std::string recordName = "space_action_record";
const std::string eventType = "client_space_action";
const std::string actionType = "action_type";
const std::string conversationType = "conv_type";
const std::string actorRole = "actor_role";
const std::string isModeratedSpace = "is_moderated_space";
const std::string favoriteAction = "Favorite";
const std::string unFavoriteAction = "Unfavorite";
const std::string lockAction = "Moderate";
const std::string unlockAction = "Unmoderate";
const std::string muteAction = "Mute";
const std::string unmuteAction = "Unmute";
const std::string leaveRoomAction = "Leave";
const std::string addParticipantAction = "AddParticipant";
const std::string removeParticipantAction = "RemoveParticipant";
const std::string assignModeratorAction = "AssignModerator";
const std::string unassignModeratorAction = "UnassignModerator";
} // namespace metrics::SpaceActions

namespace metrics::TeamSpaceActions {
const std::string recordName = "team_space_action_record";
const std::string eventType = "client_team_space_action";
const std::string actionType = "action_type";
const std::string conversationType = "conv_type";
const std::string actorRole = "actor_role";
const std::string teamId = "team_id";
const std::string spaceId = "space_id";
const std::string moveRoomToTeamAction = "Move";
const std::string removeRoomFromTeamAction = "Remove";
const std::string archiveTeamAction = "ArchiveTeam";
const std::string archiveTeamRoomAction = "ArchiveTeamRoom";
const std::string unarchiveTeamAction = "UnarchiveTeam";
const std::string unarchiveTeamRoomAction = "UnarchiveTeamRoom";
const std::string leaveTeamRoomAction = "LeaveTeamRoom";
const std::string leaveTeamAction = "LeaveTeam";
const std::string joinTeamRoomAction = "JoinTeamRoom";
const std::string setTeamInfoAction = "SetTeamInfo";
} // namespace metrics::TeamSpaceActions

namespace FlagsRecord {
const std::string eventType = "Flags";
const std::string flagsBatchExceeded = "flagsBatchExceeded";
} // namespace FlagsRecord
