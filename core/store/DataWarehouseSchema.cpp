// The tables of both databases, their indexes and delete triggers, the schema
// version identifier, and the creation of new database files. The definition
// texts are a stored format: the version identifier is hashed from them, so
// every blank stays as it is.
#include "core/store/DataWarehouse.h"

#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/store/IDatabaseErrorTracker.h"

namespace {
const std::string kId = "INTEGER PRIMARY KEY AUTOINCREMENT";
const std::string kText = "TEXT";
const std::string kTextNotNull = "TEXT NOT NULL";
const std::string kTextUnique = "TEXT UNIQUE";
const std::string kTextUniqueNotNull = "TEXT UNIQUE NOT NULL";
const std::string kInteger = "INTEGER";
const std::string kIntegerDefault0 = "INTEGER DEFAULT 0";
const std::string kIntNotNull0 = "INTEGER NOT NULL DEFAULT 0";
const std::string kIntNotNullMinus1 = "INTEGER NOT NULL DEFAULT -1";
const std::string kIntNotNull1 = "INTEGER NOT NULL DEFAULT 1";
const std::string kBlob = "BLOB";
// The same types with one leading blank, as the stored format has them.
const std::string kSpText = " TEXT";
const std::string kSpTextNotNull = " TEXT NOT NULL";
const std::string kSpTextUniqueNotNull = " TEXT UNIQUE NOT NULL";
const std::string kSpIntegerDefault0 = " INTEGER DEFAULT 0";
const std::string kSpBlob = " BLOB";
const std::string kSpUnindexed = " UNINDEXED";

std::string complexKey(const std::string& word, const std::string& first, const std::string& second)
{
    return "CONSTRAINT complexkey_" + word + "Entry UNIQUE (" + first + ", " + second + ")";
}

std::string uniquePair(const std::string& first, const std::string& second)
{
    return "UNIQUE (" + first + ", " + second + ")";
}

// The stored format's text hash: h = h * 31 + (each byte read as signed), modulo 2^64.
uint64_t textHash(const std::string& text)
{
    uint64_t h = 0;
    for (char c : text)
        h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    return h;
}
} // namespace

void DataWarehouse::setupInternals()
{
    const auto& n = names;
    using DatabaseWrapper::Schemas;
    auto table = [](const std::string& name, std::vector<std::pair<std::string, std::string>> columns) {
        Schemas schema;
        schema.tableName = name;
        schema.columns = std::move(columns);
        return schema;
    };

    mTableSchemas = {
        table(n.Team,
            {{n._id, kId}, {n.TEAM_ID, kTextUniqueNotNull}, {n.TEAM_GENERAL_CONVERSATION_ID, kSpTextUniqueNotNull},
                {n.TEAM_TITLE, kText}, {n.TEAM_SUMMARY, kSpText}, {n.TITLE_ENCRYPTION_KEY_URL, kText},
                {n.IS_TITLE_DECRYPTED, kIntNotNull0}, {n.KMS_RESOURCE_URL, kSpText}, {n.TEAM_COLOR, kText},
                {n.IS_ARCHIVED, kIntNotNull0}, {n.IS_SELF_MODERATOR, kIntNotNull0}}),
        table(n.TeamConversations,
            {{n._id, kId}, {n.TEAM_ID, kTextNotNull}, {n.CONVERSATION_ID, kTextUniqueNotNull}, {n.TITLE, kText},
                {n.TITLE_ENCRYPTION_KEY_URL, kText}, {n.IS_TITLE_DECRYPTED, kIntNotNull0}, {n.IS_JOINED, kIntNotNull0},
                {n.IS_ARCHIVED, kIntNotNull0}}),
        table(n.Actor,
            {{n._id, kId}, {n.ACTOR_UUID, kTextUnique}, {n.EMAIL, kText}, {n.DISPLAY_NAME, kText}, {n.ORG_ID, kText},
                {n.EXPIRES, kIntNotNull0}, {n.IS_EXTERNAL, kIntNotNull0}, {n.TYPE, kText}, {n.OBJECT_TYPE, kText},
                {n.IsEncrypted, kIntNotNull0}, {n.ACCOUNT_DISABLED, kIntNotNull0}, {n.SIP_MEETING_URI, kText},
                {n.PERSONAL_MEETING_VANTOR_URI, kText}, {n.MAVREL_MEETING_LINK, kText}, {n.NUMERIC_CODE, kText},
                {n.CALL_IN_TOLL_FREE_NUMBER, kText}, {n.CALL_IN_TOLL_NUMBER, kText},
                {n.GLOBAL_CALL_IN_NUMBER_URL, kText}, {n.MEETING_NAME, kText}}),
        table(n.Avatar,
            {{n._id, kId}, {n.ACTOR_UUID, kTextNotNull}, {n.AVATAR_URL, kTextNotNull},
                {n.ExpirationTime, kSpIntegerDefault0}, {n.AVATAR_SIZE, kSpIntegerDefault0}, {n.DATA_BLOB, kSpBlob},
                {n.IsDefault, kIntNotNull0}, {"", complexKey("Avatar", n.ACTOR_UUID, n.AVATAR_SIZE)}}),
        table(n.Mention,
            {{n._id, kId}, {n.CONVERSATION_ID, kTextNotNull}, {n.MESSAGE_ID, kTextNotNull},
                {n.MentionTime, kIntNotNull0}, {"", complexKey("Mention", n.CONVERSATION_ID, n.MESSAGE_ID)}}),
        table(n.Flag,
            {{n._id, kId}, {n.FlagId, kTextUniqueNotNull}, {n.CONVERSATION_ID, kTextNotNull},
                {n.MESSAGE_ID, kTextNotNull}, {n.FlagTime, kIntNotNull0}}),
        table(n.Message,
            {{n._id, kId}, {n.MESSAGE_ID, kTextUniqueNotNull}, {n.CONVERSATION_ID, kText},
                {n.MESSAGE_PUBLISHED_TIME, kIntNotNull0}, {n.MESSAGE_DATA, kText}, {n.ENCRYPTION_KEY_URL, kText},
                {n.IS_DECRYPTED, kIntNotNull0}, {n.SENDER_ID, kText}, {n.OBJECT_ID, kText},
                {n.IS_SELF_MENTIONED, kIntNotNull0}, {n.IS_FLAGGED, kIntNotNull0}, {n.HAS_CONTENT, kIntegerDefault0},
                {n.MESSAGE_TYPE, kIntNotNull0}, {n.MESSAGE_AUX_INFO, kText}}),
        table(n.EncryptionKey,
            {{n._id, kId}, {n.ENCRYPTION_KEY, kTextUniqueNotNull}, {n.ENCRYPTION_KEY_URI, kTextUniqueNotNull}}),
        table(n.TelemetryTable,
            {{n._id, kId}, {n.TELEMETRY_RECORD_TYPE, kTextNotNull}, {n.TELEMETRY_RECORD_ID, kText},
                {n.TELEMETRY_RECORD_DATA, kText}, {n.TELEMETRY_RECORD_UA_VERSION, kText},
                {n.TELEMETRY_RECORD_EVENT_TYPE, kText}, {n.TELEMETRY_RECORD_SUBMITTABLE, kIntNotNull0},
                {n.TELEMETRY_RECORD_CLIENT_TIMESTAMP, kText},
                {"", complexKey("Telemetry", n.TELEMETRY_RECORD_TYPE, n.TELEMETRY_RECORD_ID)}}),
        table(n.Participant,
            {{n._id, kId}, {n.CONVERSATION_ID, kTextNotNull}, {n.ACTOR_UUID, kText},
                {" " + n.LASTACK_ACTIVITY_ID, kText}, {n.LASTACK_ACTIVITY_TIME, kIntNotNull0},
                {n.IS_MODERATOR, kIntNotNull0}, {n.IS_READER, kIntNotNull0},
                {"", complexKey("Participant", n.CONVERSATION_ID, n.ACTOR_UUID)}}),
        table(n.Conversation,
            {{n._id, kId}, {n.CONVERSATION_ID, kTextUniqueNotNull}, {n.TITLE, kText}, {n.IS_READ, kIntNotNull0},
                {n.MUTED, kIntNotNull0}, {n.SHOW_MENTIONS_NOTIFICATIONS, kIntNotNullMinus1},
                {n.SHOW_MESSAGE_NOTIFICATIONS, kIntNotNullMinus1}, {n.ONE_ON_ONE, kIntNotNull0}, {n.VANTOR_URL, kText},
                {n.TITLE_ENCRYPTION_KEY_URL, kText}, {n.IS_TITLE_DECRYPTED, kIntNotNull0},
                {n.DEFAULT_ENCRYPTION_KEY_URL, kText}, {n.FAVORITE, kIntNotNull0}, {n.LAST_READABLE_DATE, kIntNotNull0},
                {n.LAST_SEEN_DATE, kIntNotNull0}, {n.LAST_IMPORTANT_DATE, kIntNotNull0},
                {n.LAST_IMPORTANT_TTL_DATE, kIntNotNull0}, {n.LOCKED, kIntNotNull0}, {n.SHELL, kIntNotNull0},
                {n.METADATA, kText}, {n.TEAM_ID, kText}, {n.FLOATS_TO_TOP_MESSAGE_ID, kText},
                {n.KMS_RESOURCE_URL, kText}, {n.IS_EXTERNALLY_OWNED, kIntNotNull0}, {n.CUSTODIAN_ORG_ID, kText},
                {n.CUSTODIAN_ORG_NAME, kText}, {n.DATA_RETENTION_URL, kText}, {n.ACL_URL, kText},
                {n.IS_TEAM_GUEST, kIntNotNull0}, {n.ORGANIZATION_POLICIES, kText}}),
        table(n.DataRetentionPolicy,
            {{n._id, kId}, {n.DATA_RETENTION_URL, kTextUniqueNotNull}, {n.DATA_RETENTION_PERIOD, kIntNotNullMinus1},
                {n.DATA_RETENTION_PERIOD_CACHED_TIMESTAMP, kIntNotNull0},
                {n.DATA_RETENTION_PERIOD_DISPLAY_UNIT, kIntNotNull1},
                {n.DATA_RETENTION_PERIOD_DISPLAY_DAYS, kIntNotNullMinus1},
                {n.DATA_RETENTION_PERIOD_DISPLAY_MONTHS, kIntNotNullMinus1},
                {n.DATA_RETENTION_PERIOD_DISPLAY_YEARS, kIntNotNullMinus1}}),
        table(n.ContentMetaData,
            {{n._id, kId}, {n.CONTENT_UUID, kTextUniqueNotNull}, {n.CONTENT_TYPE, kText}, {n.CONVERSATION_ID, kText},
                {n.MESSAGE_ID, kText}, {n.CONTENT_INDEXD, kInteger}, {n.DISLAY_NAME, kText}, {n.SIZE, kIntegerDefault0},
                {n.DOWNLOAD_PATH, kText}, {n.REMOTE_URL, kTextUnique}, {n.SCR, kText}, {n.ThumbnailRemoteURL, kText},
                {n.ThumbnailSCR, kText}, {n.ThumbnailWidth, kIntegerDefault0}, {n.ThumbnailHeight, kIntegerDefault0},
                {n.PageCount, kIntegerDefault0}, {"", n.REMOTE_LAST_MODIFIED + " " + kText}}),
        table(n.Content,
            {{n._id, kId}, {n.CONTENT_UUID, kTextUniqueNotNull}, {n.CONVERSATION_ID, kText}, {n.MESSAGE_ID, kText},
                {n.DATA_BLOB, kBlob}}),
        table(n.transcodedContentMetadata,
            {{n._id, kId}, {n.CONTENT_UUID, kTextNotNull}, {n.PAGE_NUMBER, kInteger}, {n.REMOTE_URL, kTextUnique},
                {n.SCR, kText}}),
        table(n.transcodedContent,
            {{n._id, kId}, {n.CONTENT_UUID, kTextNotNull}, {n.PAGE_NUMBER, kInteger}, {n.DATA_BLOB, kBlob},
                {"", uniquePair(n.CONTENT_UUID, n.PAGE_NUMBER)}}),
        table(n.transcodedContentLRU, {{n.CONTENT_UUID, kTextUniqueNotNull}, {n.LAST_PREVIEWED, kIntNotNull0}}),
        table(n.Meeting,
            {{n._id, kId}, {n.MEETING_ID, kTextUniqueNotNull}, {n.SERIES_ID, kTextNotNull},
                {n.START_TIME, kIntNotNull0}, {n.DURATION, kIntNotNull0}, {n.RECURRING, kIntNotNull0},
                {n.REMINDER_SUPPORT_TYPE, kText}, {n.ORGANIZER, kText}, {n.SUBJECT, kText}, {n.NOTES, kText},
                {n.LOCATION, kText}, {n.DECRYPTED, kIntNotNull0}, {n.ENCRYPTION_KEY, kText}, {n.CALL_URI, kText},
                {n.CONVERSATION_ID, kText}, {n.MAVREL_URI, kText}, {n.MAVREL_URL, kText}, {n.SPACE_URI, kText},
                {n.SPACE_URL, kText}, {n.SPACE_MEET_URL, kText}}),
        table(n.CalendarParticipant,
            {{n._id, kId}, {n.MEETING_ID, kTextNotNull}, {n.ACTOR_UUID, kTextNotNull}, {n.RESPONSE_TYPE, kText},
                {n.PARTICIPANT_TYPE, kText}, {"", complexKey("CalendarParticipant", n.MEETING_ID, n.ACTOR_UUID)}}),
        table(n.ScheduledEvent,
            {{n._id, kId}, {n.EVENT_ID, kTextUniqueNotNull}, {n.FIRST_ACTIVITY_ID, kTextNotNull},
                {n.DISPLAY_NAME, kText}, {n.START_TIME, kIntNotNull0}, {n.END_TIME, kIntNotNull0},
                {n.RECURRING, kIntNotNull0}, {n.ORGANIZER, kText}, {n.LOCATION, kText}, {n.CANCELLED, kIntNotNull0},
                {n.DECRYPTED, kIntNotNull0}, {n.ENCRYPTION_KEY, kText}, {n.LAST_UPDATED, kIntNotNull0}}),
        table(n.AuxiliaryDevice,
            {{n._id, kId}, {n.AUX_DEVICE_ID, kTextUniqueNotNull}, {n.ORG_ID, kText}, {n.NAME, kText},
                {n.DESCRIPTION, kText}, {n.EMAIL, kText}, {n.TYPE, kText}, {n.ALWAY_ULTRASOUND_PAIR, kIntNotNull0},
                {n.SELECTABLE, kIntNotNull0}, {n.LAST_SELECTED, kText}}),
        table(n.SyncOperationEntry,
            {{n._id, kId}, {"", n.SYNC_OPERATION_ID + " " + kTextUniqueNotNull}, {"", n.RETRIES + " " + kIntNotNull0},
                {"", n.OPERATION_TYPE + " " + kInteger}, {"", n.SYNC_STATE + " " + kIntNotNull0},
                {"", n.START_TIME + " " + kIntNotNull0}, {"", n.DATA + " " + kText}}),
        table(n.KeyValue,
            {{n._id, kId}, {n.KEY, kTextUniqueNotNull}, {n.VALUE, kTextNotNull}, {n.SHOULD_PERSIST, kIntegerDefault0}}),
        table(n.CallHistory,
            {{n._id, kId}, {n.CONVERSATION_ID, kSpText}, {n.SESSION_ID, kSpTextUniqueNotNull},
                {n.DURATION, kSpIntegerDefault0}, {n.JOINED_DURATION, kSpIntegerDefault0},
                {n.DIRECTION, kIntegerDefault0}, {n.DISPOSITION, kIntegerDefault0}, {n.START_TIME, kIntegerDefault0},
                {n.END_TIME, kIntegerDefault0}, {n.PARTICIPANT_COUNT, kIntegerDefault0}, {n.OTHER_ID, kText},
                {n.OTHER_PRIMARY_DISPLAY_NAME, kText}, {n.OTHER_SECONDARY_DISPLAY_NAME, kText},
                {n.OTHER_CALLBACK_ADDRESS, kText}, {n.OTHER_OWNER_ID, kText}}),
        table(n.ContentAction,
            {{n._id, kId}, {n.CONTENT_UUID, kSpTextNotNull}, {n.TYPE, kSpTextNotNull}, {n.MIME_TYPE, kSpTextNotNull},
                {n.URL, kSpTextNotNull}, {"", uniquePair(n.CONTENT_UUID, n.TYPE)}}),
        table(n.SyncBackFill,
            {{n._id, kId}, {n.CONVERSATION_ID, kTextNotNull}, {n.FROM_TIME, kIntNotNull0}, {n.TO_TIME, kIntNotNull0},
                {"", complexKey("SyncBackFill", n.CONVERSATION_ID, n.FROM_TIME)}}),
    };

    mVirtualTableSchemas = {
        table(n.MessageSearch,
            {{n.MESSAGE_ID, kSpUnindexed}, {n.CONVERSATION_ID, kSpUnindexed}, {n.MESSAGE_PUBLISHED_TIME, kSpUnindexed},
                {n.HAS_CONTENT, kSpUnindexed}, {n.MESSAGE_DATA, ""}, {"prefix='3,4,5'", ""},
                {n.SENDER_ID, kSpUnindexed}}),
    };
}

uint64_t DataWarehouse::getGeneratedDatabaseVersion() const
{
    uint64_t version = kDatabaseVersionNumber;
    auto fold = [&version](const std::vector<DatabaseWrapper::Schemas>& list) {
        for (const auto& schema : list) {
            // Built afresh from the pairs: the cached text plays no part.
            DatabaseWrapper::Schemas copy;
            copy.tableName = schema.tableName;
            copy.columns = schema.columns;
            const uint64_t n = textHash(copy.tableName);
            const uint64_t t = textHash(copy.schema());
            version = t + 31 * (n + 31 * version);
        }
    };
    fold(mTableSchemas);
    fold(mVirtualTableSchemas);
    return version;
}

void DataWarehouse::writeDatabaseVersion()
{
    setValues({{names.DATABASE_VERSION, std::to_string(getGeneratedDatabaseVersion())},
                  {names.DATABASE_VERSION_NUMBER, std::to_string(kDatabaseVersionNumber)}},
        false, nullptr, true);
}

std::vector<DatabaseWrapper::Schemas> DataWarehouse::getSchemas(const std::vector<std::string>& tableNames) const
{
    std::vector<DatabaseWrapper::Schemas> result;
    for (const auto& schema : mTableSchemas) {
        for (const auto& name : tableNames) {
            if (schema.tableName == name) {
                result.push_back(schema);
                break;
            }
        }
    }
    return result;
}

void DataWarehouse::requestIndexesAndTriggers()
{
    const auto& n = names;
    auto db = mUserDB.load();
    db->createIndex(n.ContentMetaData, {n.CONVERSATION_ID});
    db->createIndex(n.ContentMetaData, {n.MESSAGE_ID});
    db->createIndex(n.Content, {n.CONVERSATION_ID});
    db->createIndex(n.Content, {n.MESSAGE_ID});
    db->createIndex(n.Message, {n.CONVERSATION_ID});
    db->createIndex(n.Participant, {n.CONVERSATION_ID});
    db->createIndex(n.transcodedContentMetadata, {n.CONTENT_UUID, n.PAGE_NUMBER});
    db->createIndex(n.transcodedContent, {n.CONTENT_UUID, n.PAGE_NUMBER});
    db->createIndex(n.Message, {n.CONVERSATION_ID, n.MESSAGE_PUBLISHED_TIME + " DESC"});
    db->createDeleteTrigger(n.Conversation, n.CONVERSATION_ID, n.Message, n.CONVERSATION_ID);
    db->createDeleteTrigger(n.Conversation, n.CONVERSATION_ID, n.Participant, n.CONVERSATION_ID);
    db->createDeleteTrigger(n.Message, n.MESSAGE_ID, n.Mention, n.MESSAGE_ID);
    db->createDeleteTrigger(n.Message, n.MESSAGE_ID, n.Flag, n.MESSAGE_ID);
    db->createDeleteTrigger(n.Message, n.OBJECT_ID, n.ScheduledEvent, n.EVENT_ID);
    db->createDeleteTrigger(n.Message, n.MESSAGE_ID, n.ContentMetaData, n.MESSAGE_ID);
    // A message's search row has the message's _id as its rowid, so the
    // delete reaches it directly instead of scanning the full-text table.
    db->createDeleteTrigger(n.Message, n._id, n.MessageSearch, n.rowid);
    linkMessageSearchRows();
    db->createDeleteTrigger(n.ContentMetaData, n.CONTENT_UUID, n.Content, n.CONTENT_UUID);
    db->createDeleteTrigger(n.ContentMetaData, n.CONTENT_UUID, n.transcodedContentLRU, n.CONTENT_UUID);
    db->createDeleteTrigger(n.ContentMetaData, n.CONTENT_UUID, n.transcodedContentMetadata, n.CONTENT_UUID);
    db->createDeleteTrigger(n.transcodedContentLRU, n.CONTENT_UUID, n.transcodedContent, n.CONTENT_UUID);
    db->createIndex(n.ContentAction, {n.CONTENT_UUID});
    db->createDeleteTrigger(n.ContentMetaData, n.CONTENT_UUID, n.ContentAction, n.CONTENT_UUID);
}

bool DataWarehouse::createSharedDatabase()
{
    if (mSharedDB) {
        mSharedDB->deinit();
        mSharedDB.reset();
    }
    mSharedDB = mDatabaseFactory(newErrorTracker(), mSharedDBPath, {});
    if (!mSharedDB || !mSharedDB->isOpen()) {
        TELIQ_LOG(Error, "Failed to create new shared database.");
        return false;
    }
    TELIQ_LOG(Debug, "Managed to create new shared database, attempting to create its schema.");
    for (const auto& schema : mTableSchemas) {
        if (schema.tableName == names.KeyValue) {
            mSharedDB->createTables({schema}, {});
            break;
        }
    }
    mSharedDB->setInitialised();
    return true;
}

bool DataWarehouse::createUserDatabase()
{
    // A new key for a new file; the store never keeps or logs it.
    const auto key = mCoreFramework.get_shared()->createEncryptionKeyForDatabase(mUserId);
    if (key.empty()) {
        TELIQ_LOG(Error, "Failed to create an encryption key for the DB.");
        return false;
    }
    releaseUserDatabase();
    mUserDB = mDatabaseFactory(newErrorTracker(), mUserDBPath, key);
    if (!mUserDB || !mUserDB->isOpen()) {
        TELIQ_LOG(Error, "Failed to create DB on this.");
        return false;
    }
    TELIQ_LOG(Debug, "Managed to create new user database, attempting to create schema.");
    if (!mStopping) {
        mUserDB->createTables(mTableSchemas, mVirtualTableSchemas);
        requestIndexesAndTriggers();
    }
    writeDatabaseVersion();
    return true;
}
