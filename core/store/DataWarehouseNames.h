// Every table, column, key and file name the local store puts into a
// statement or onto the disk, each written in one place. Member names are
// the texts themselves where the text is a valid name.
#pragma once

#include <string>

struct DataWarehouseNames {
    // SQL words
    const std::string SELECT_ALL_FROM = "SELECT * FROM";
    const std::string CREATE_TABLE_IF_NOT_EXISTS = "CREATE TABLE IF NOT EXISTS";
    const std::string INSERT_OR_REPLACE_INTO = "INSERT OR REPLACE INTO";
    const std::string DELETE_FROM = "DELETE FROM";
    // Tables
    const std::string Team = "Team";
    const std::string TeamConversations = "TeamConversations";
    const std::string Actor = "Actor";
    const std::string Avatar = "Avatar";
    const std::string Mention = "Mention";
    const std::string Flag = "Flag";
    const std::string Message = "Message";
    const std::string EncryptionKey = "EncryptionKey";
    const std::string TelemetryTable = "TelemetryTable";
    const std::string Participant = "Participant";
    const std::string Conversation = "Conversation";
    const std::string DataRetentionPolicy = "DataRetentionPolicy";
    const std::string ContentMetaData = "ContentMetaData";
    const std::string Content = "Content";
    const std::string transcodedContentMetadata = "transcodedContentMetadata";
    const std::string transcodedContent = "transcodedContent";
    const std::string transcodedContentLRU = "transcodedContentLRU";
    const std::string Meeting = "Meeting";
    const std::string CalendarParticipant = "CalendarParticipant";
    const std::string ScheduledEvent = "ScheduledEvent";
    const std::string AuxiliaryDevice = "AuxiliaryDevice";
    const std::string SyncOperationEntry = "SyncOperationEntry";
    const std::string KeyValue = "KeyValue";
    const std::string CallHistory = "CallHistory";
    const std::string ContentAction = "ContentAction";
    const std::string SyncBackFill = "SyncBackFill";
    const std::string MessageSearch = "MessageSearch";
    const std::string Note = "Note";
    // Row identifier
    const std::string _id = "_id";
    // The full-text table's own row key.
    const std::string rowid = "rowid";
    // Team and TeamConversations
    const std::string TEAM_ID = "TEAM_ID";
    const std::string TEAM_GENERAL_CONVERSATION_ID = "TEAM_GENERAL_CONVERSATION_ID";
    const std::string TEAM_TITLE = "TEAM_TITLE";
    const std::string TEAM_SUMMARY = "TEAM_SUMMARY";
    const std::string TITLE_ENCRYPTION_KEY_URL = "TITLE_ENCRYPTION_KEY_URL";
    const std::string IS_TITLE_DECRYPTED = "IS_TITLE_DECRYPTED";
    const std::string KMS_RESOURCE_URL = "KMS_RESOURCE_URL";
    const std::string TEAM_COLOR = "TEAM_COLOR";
    const std::string IS_ARCHIVED = "IS_ARCHIVED";
    const std::string IS_SELF_MODERATOR = "IS_SELF_MODERATOR";
    const std::string CONVERSATION_ID = "CONVERSATION_ID";
    const std::string TITLE = "TITLE";
    const std::string IS_JOINED = "IS_JOINED";
    // Actor
    const std::string ACTOR_UUID = "ACTOR_UUID";
    const std::string EMAIL = "EMAIL";
    const std::string DISPLAY_NAME = "DISPLAY_NAME";
    const std::string ORG_ID = "ORG_ID";
    const std::string EXPIRES = "EXPIRES";
    const std::string IS_EXTERNAL = "IS_EXTERNAL";
    const std::string TYPE = "TYPE";
    const std::string OBJECT_TYPE = "OBJECT_TYPE";
    const std::string IsEncrypted = "IsEncrypted";
    const std::string ACCOUNT_DISABLED = "ACCOUNT_DISABLED";
    const std::string SIP_MEETING_URI = "SIP_MEETING_URI";
    const std::string PERSONAL_MEETING_VANTOR_URI = "PERSONAL_MEETING_VANTOR_URI";
    const std::string MAVREL_MEETING_LINK = "MAVREL_MEETING_LINK";
    const std::string NUMERIC_CODE = "NUMERIC_CODE";
    const std::string CALL_IN_TOLL_FREE_NUMBER = "CALL_IN_TOLL_FREE_NUMBER";
    const std::string CALL_IN_TOLL_NUMBER = "CALL_IN_TOLL_NUMBER";
    const std::string GLOBAL_CALL_IN_NUMBER_URL = "GLOBAL_CALL_IN_NUMBER_URL";
    const std::string MEETING_NAME = "MEETING_NAME";
    // Avatar
    const std::string AVATAR_URL = "AVATAR_URL";
    const std::string ExpirationTime = "ExpirationTime";
    const std::string AVATAR_SIZE = "AVATAR_SIZE";
    const std::string DATA_BLOB = "DATA_BLOB";
    const std::string IsDefault = "IsDefault";
    // Mention and Flag
    const std::string MESSAGE_ID = "MESSAGE_ID";
    const std::string MentionTime = "MentionTime";
    const std::string FlagId = "FlagId";
    const std::string FlagTime = "FlagTime";
    // Message
    const std::string MESSAGE_PUBLISHED_TIME = "MESSAGE_PUBLISHED_TIME";
    const std::string MESSAGE_DATA = "MESSAGE_DATA";
    const std::string ENCRYPTION_KEY_URL = "ENCRYPTION_KEY_URL";
    const std::string IS_DECRYPTED = "IS_DECRYPTED";
    const std::string SENDER_ID = "SENDER_ID";
    const std::string OBJECT_ID = "OBJECT_ID";
    const std::string IS_SELF_MENTIONED = "IS_SELF_MENTIONED";
    const std::string IS_FLAGGED = "IS_FLAGGED";
    const std::string HAS_CONTENT = "HAS_CONTENT";
    const std::string MESSAGE_TYPE = "MESSAGE_TYPE";
    const std::string MESSAGE_AUX_INFO = "MESSAGE_AUX_INFO";
    // EncryptionKey
    const std::string ENCRYPTION_KEY = "ENCRYPTION_KEY";
    const std::string ENCRYPTION_KEY_URI = "ENCRYPTION_KEY_URI";
    // TelemetryTable
    const std::string TELEMETRY_RECORD_TYPE = "TELEMETRY_RECORD_TYPE";
    const std::string TELEMETRY_RECORD_ID = "TELEMETRY_RECORD_ID";
    const std::string TELEMETRY_RECORD_DATA = "TELEMETRY_RECORD_DATA";
    const std::string TELEMETRY_RECORD_UA_VERSION = "TELEMETRY_RECORD_UA_VERSION";
    const std::string TELEMETRY_RECORD_EVENT_TYPE = "TELEMETRY_RECORD_EVENT_TYPE";
    const std::string TELEMETRY_RECORD_SUBMITTABLE = "TELEMETRY_RECORD_SUBMITTABLE";
    const std::string TELEMETRY_RECORD_CLIENT_TIMESTAMP = "TELEMETRY_RECORD_CLIENT_TIMESTAMP";
    // Participant
    const std::string LASTACK_ACTIVITY_ID = "LASTACK_ACTIVITY_ID";
    const std::string LASTACK_ACTIVITY_TIME = "LASTACK_ACTIVITY_TIME";
    const std::string IS_MODERATOR = "IS_MODERATOR";
    const std::string IS_READER = "IS_READER";
    // Conversation
    const std::string IS_READ = "IS_READ";
    const std::string MUTED = "MUTED";
    const std::string SHOW_MENTIONS_NOTIFICATIONS = "SHOW_MENTIONS_NOTIFICATIONS";
    const std::string SHOW_MESSAGE_NOTIFICATIONS = "SHOW_MESSAGE_NOTIFICATIONS";
    const std::string ONE_ON_ONE = "ONE_ON_ONE";
    const std::string VANTOR_URL = "VANTOR_URL";
    const std::string DEFAULT_ENCRYPTION_KEY_URL = "DEFAULT_ENCRYPTION_KEY_URL";
    const std::string FAVORITE = "FAVORITE";
    const std::string LAST_READABLE_DATE = "LAST_READABLE_DATE";
    const std::string LAST_SEEN_DATE = "LAST_SEEN_DATE";
    const std::string LAST_IMPORTANT_DATE = "LAST_IMPORTANT_DATE";
    const std::string LAST_IMPORTANT_TTL_DATE = "LAST_IMPORTANT_TTL_DATE";
    const std::string LOCKED = "LOCKED";
    const std::string SHELL = "SHELL";
    const std::string METADATA = "METADATA";
    const std::string FLOATS_TO_TOP_MESSAGE_ID = "FLOATS_TO_TOP_MESSAGE_ID";
    const std::string IS_EXTERNALLY_OWNED = "IS_EXTERNALLY_OWNED";
    const std::string CUSTODIAN_ORG_ID = "CUSTODIAN_ORG_ID";
    const std::string CUSTODIAN_ORG_NAME = "CUSTODIAN_ORG_NAME";
    const std::string DATA_RETENTION_URL = "DATA_RETENTION_URL";
    const std::string ACL_URL = "ACL_URL";
    const std::string IS_TEAM_GUEST = "IS_TEAM_GUEST";
    const std::string ORGANIZATION_POLICIES = "ORGANIZATION_POLICIES";
    // DataRetentionPolicy
    const std::string DATA_RETENTION_PERIOD = "DATA_RETENTION_PERIOD";
    const std::string DATA_RETENTION_PERIOD_CACHED_TIMESTAMP = "DATA_RETENTION_PERIOD_CACHED_TIMESTAMP";
    const std::string DATA_RETENTION_PERIOD_DISPLAY_UNIT = "DATA_RETENTION_PERIOD_DISPLAY_UNIT";
    const std::string DATA_RETENTION_PERIOD_DISPLAY_DAYS = "DATA_RETENTION_PERIOD_DISPLAY_DAYS";
    const std::string DATA_RETENTION_PERIOD_DISPLAY_MONTHS = "DATA_RETENTION_PERIOD_DISPLAY_MONTHS";
    const std::string DATA_RETENTION_PERIOD_DISPLAY_YEARS = "DATA_RETENTION_PERIOD_DISPLAY_YEARS";
    // ContentMetaData and Content
    const std::string CONTENT_META_KEY = "CONTENT_META_KEY";
    const std::string CONTENT_UUID = "CONTENT_UUID";
    const std::string CONTENT_TYPE = "CONTENT_TYPE";
    const std::string CONTENT_INDEXD = "CONTENT_INDEXD";
    const std::string DISLAY_NAME = "DISLAY_NAME";
    const std::string SIZE = "SIZE";
    const std::string DOWNLOAD_PATH = "DOWNLOAD_PATH";
    const std::string REMOTE_URL = "REMOTE_URL";
    const std::string SCR = "SCR";
    const std::string ThumbnailRemoteURL = "ThumbnailRemoteURL";
    const std::string ThumbnailSCR = "ThumbnailSCR";
    const std::string ThumbnailWidth = "ThumbnailWidth";
    const std::string ThumbnailHeight = "ThumbnailHeight";
    const std::string PageCount = "PageCount";
    const std::string REMOTE_LAST_MODIFIED = "REMOTE_LAST_MODIFIED";
    // Transcoded pages
    const std::string PAGE_NUMBER = "PAGE_NUMBER";
    const std::string LAST_PREVIEWED = "LAST_PREVIEWED";
    // Meeting and CalendarParticipant
    const std::string MEETING_ID = "MEETING_ID";
    const std::string SERIES_ID = "SERIES_ID";
    const std::string START_TIME = "START_TIME";
    const std::string DURATION = "DURATION";
    const std::string RECURRING = "RECURRING";
    const std::string REMINDER_SUPPORT_TYPE = "REMINDER_SUPPORT_TYPE";
    const std::string ORGANIZER = "ORGANIZER";
    const std::string SUBJECT = "SUBJECT";
    const std::string NOTES = "NOTES";
    const std::string LOCATION = "LOCATION";
    const std::string DECRYPTED = "DECRYPTED";
    const std::string CALL_URI = "CALL_URI";
    const std::string MAVREL_URI = "MAVREL_URI";
    const std::string MAVREL_URL = "MAVREL_URL";
    const std::string SPACE_URI = "SPACE_URI";
    const std::string SPACE_URL = "SPACE_URL";
    const std::string SPACE_MEET_URL = "SPACE_MEET_URL";
    const std::string RESPONSE_TYPE = "RESPONSE_TYPE";
    const std::string PARTICIPANT_TYPE = "PARTICIPANT_TYPE";
    // ScheduledEvent
    const std::string EVENT_ID = "EVENT_ID";
    const std::string FIRST_ACTIVITY_ID = "FIRST_ACTIVITY_ID";
    const std::string END_TIME = "END_TIME";
    const std::string CANCELLED = "CANCELLED";
    const std::string LAST_UPDATED = "LAST_UPDATED";
    // AuxiliaryDevice
    const std::string AUX_DEVICE_ID = "AUX_DEVICE_ID";
    const std::string NAME = "NAME";
    const std::string DESCRIPTION = "DESCRIPTION";
    const std::string SELECTABLE = "SELECTABLE";
    const std::string LAST_SELECTED = "LAST_SELECTED";
    const std::string ALWAY_ULTRASOUND_PAIR = "ALWAY_ULTRASOUND_PAIR";
    // SyncOperationEntry
    const std::string SYNC_OPERATION_ID = "SYNC_OPERATION_ID";
    const std::string RETRIES = "RETRIES";
    const std::string OPERATION_TYPE = "OPERATION_TYPE";
    const std::string SYNC_STATE = "SYNC_STATE";
    const std::string DATA = "DATA";
    // KeyValue
    const std::string KEY = "KEY";
    const std::string VALUE = "VALUE";
    const std::string rank = "rank";
    const std::string SHOULD_PERSIST = "SHOULD_PERSIST";
    // CallHistory
    const std::string SESSION_ID = "SESSION_ID";
    const std::string JOINED_DURATION = "JOINED_DURATION";
    const std::string DIRECTION = "DIRECTION";
    const std::string DISPOSITION = "DISPOSITION";
    const std::string PARTICIPANT_COUNT = "PARTICIPANT_COUNT";
    const std::string OTHER_ID = "OTHER_ID";
    const std::string OTHER_PRIMARY_DISPLAY_NAME = "OTHER_PRIMARY_DISPLAY_NAME";
    const std::string OTHER_SECONDARY_DISPLAY_NAME = "OTHER_SECONDARY_DISPLAY_NAME";
    const std::string OTHER_CALLBACK_ADDRESS = "OTHER_CALLBACK_ADDRESS";
    const std::string OTHER_OWNER_ID = "OTHER_OWNER_ID";
    // ContentAction
    const std::string MIME_TYPE = "MIME_TYPE";
    const std::string URL = "URL";
    // SyncBackFill
    const std::string FROM_TIME = "FROM_TIME";
    const std::string TO_TIME = "TO_TIME";
    // Note (no table of its own)
    const std::string NOTE_ID = "NOTE_ID";
    const std::string NOTE_ASSIGNEE_ID = "NOTE_ASSIGNEE_ID";
    const std::string NOTE_CREATOR_ID = "NOTE_CREATOR_ID";
    const std::string NOTE_TYPE = "NOTE_TYPE";
    const std::string NOTE_ENCRYPTION_KEY_URL = "NOTE_ENCRYPTION_KEY_URL";
    const std::string NOTE_IS_DECRYPTED = "NOTE_IS_DECRYPTED";
    const std::string NOTE_DESCRIPTION = "NOTE_DESCRIPTION";
    const std::string NOTE_TITLE = "NOTE_TITLE";
    const std::string NOTE_RANK = "NOTE_RANK";
    const std::string NOTE_IS_COMPLETE = "NOTE_IS_COMPLETE";
    const std::string NOTE_DUE_DATE = "NOTE_DUE_DATE";
    const std::string NOTE_COMPLETED_AT = "NOTE_COMPLETED_AT";
    const std::string NOTE_CREATED_AT = "NOTE_CREATED_AT";
    const std::string NOTE_UPDATED_AT = "NOTE_UPDATED_AT";
    const std::string NOTE_DELETED_AT = "NOTE_DELETED_AT";
    // Schema catalogue columns
    const std::string name = "name";
    const std::string type = "type";
    const std::string tbl_name = "tbl_name";
    const std::string sql = "sql";
    // Keys
    const std::string DATABASE_VERSION = "DATABASE_VERSION";
    const std::string DATABASE_VERSION_NUMBER = "DATABASE_VERSION_NUMBER";
    const std::string PreviousUser = "PreviousUser";
    const std::string RefreshToken = "RefreshToken";
    const std::string KMSRefreshTokenKey = "KMSRefreshTokenKey";
    const std::string CloudAppsRefreshTokenKey = "CloudAppsRefreshTokenKey";
    const std::string EulaAccepted = "EulaAccepted";
    const std::string PreLoginId = "PreLoginId";
    const std::string InstallationId = "InstallationId";
    // Files
    const std::string userDatabaseFileName = "teliq_persistent_store.db";
    const std::string sharedDatabaseFileName = "teliq_shared_store.db";
};
