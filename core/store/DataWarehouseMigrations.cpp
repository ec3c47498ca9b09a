// The table migrations of a kept user database, run in one transaction on
// its thread. A table that is rebuilt with its rows copies them back inside
// its creation step, so a failed copy fails the migration and the whole run
// rolls back instead of leaving an emptied table behind.
#include "core/store/DataWarehouse.h"

#include "core/runtime/RootLogger.h"
#include "core/store/ScopedTransaction.h"
#include "core/store/TableMigrator.h"

int32_t DataWarehouse::migrateTables(uint32_t storedVersionNumber)
{
    auto self = shared_from_this();
    auto db = mUserDB.load();
    const auto& n = names;
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    auto dropAndCreate = [this, db](const std::vector<std::string>& tables) {
        return db->dropAndCreateTablesSync(getSchemas(tables));
    };
    auto backupCreateAndCopy = [this, db](const std::string& table, Pairs columns) {
        return [this, db, table, columns](const std::vector<std::string>& tables) {
            return db->backupAndCreateNewTablesSync(getSchemas(tables)) && db->simpleCopyTableContents(table, columns);
        };
    };
    auto sameColumns = [](const std::vector<std::string>& columns) {
        Pairs pairs;
        for (const auto& column : columns)
            pairs.emplace_back(column, column);
        return pairs;
    };

    DatabaseWrapper::TableMigrator migrator(self);
    migrator.setDefaultCreateFunction(dropAndCreate);
    migrator.addSingleTableMigration(2, 191, n.TelemetryTable, nullptr, nullptr);
    migrator.addSingleTableMigration(1, 191, n.EncryptionKey, nullptr,
        backupCreateAndCopy(n.EncryptionKey, sameColumns({n.ENCRYPTION_KEY, n.ENCRYPTION_KEY_URI})));
    migrator.addSingleTableMigration(1, 194, n.DataRetentionPolicy, nullptr, nullptr);
    migrator.addMigration(DatabaseWrapper::DBTablesMigration(
        2, 195, "scheduled meeting list", {n.Meeting, n.CalendarParticipant}, nullptr, nullptr));
    migrator.addSingleTableMigration(
        1, 193, n.Message,
        [this, db](bool) {
            db->createIndexSync(names.Message, {names.CONVERSATION_ID, names.MESSAGE_PUBLISHED_TIME + " DESC"});
        },
        [](const std::vector<std::string>&) { return true; });
    migrator.addSingleTableMigration(1, 196, n.Conversation, nullptr,
        backupCreateAndCopy(n.Conversation,
            sameColumns({n.CONVERSATION_ID, n.TITLE, n.IS_READ, n.MUTED, n.SHOW_MENTIONS_NOTIFICATIONS,
                n.SHOW_MESSAGE_NOTIFICATIONS, n.ONE_ON_ONE, n.VANTOR_URL, n.TITLE_ENCRYPTION_KEY_URL,
                n.IS_TITLE_DECRYPTED, n.DEFAULT_ENCRYPTION_KEY_URL, n.FAVORITE, n.LAST_READABLE_DATE, n.LAST_SEEN_DATE,
                n.LAST_IMPORTANT_DATE, n.LAST_IMPORTANT_TTL_DATE, n.LOCKED, n.SHELL, n.METADATA, n.TEAM_ID,
                n.FLOATS_TO_TOP_MESSAGE_ID, n.KMS_RESOURCE_URL, n.IS_EXTERNALLY_OWNED, n.CUSTODIAN_ORG_ID,
                n.CUSTODIAN_ORG_NAME, n.DATA_RETENTION_URL, n.ACL_URL, n.IS_TEAM_GUEST})));
    Pairs actorColumns = sameColumns({n.ACTOR_UUID, n.EMAIL, n.DISPLAY_NAME, n.ORG_ID, n.EXPIRES, n.IS_EXTERNAL, n.TYPE,
        n.OBJECT_TYPE, n.IsEncrypted, n.ACCOUNT_DISABLED, n.SIP_MEETING_URI, n.PERSONAL_MEETING_VANTOR_URI,
        n.MAVREL_MEETING_LINK, n.NUMERIC_CODE, n.CALL_IN_TOLL_FREE_NUMBER, n.CALL_IN_TOLL_NUMBER,
        n.GLOBAL_CALL_IN_NUMBER_URL, n.MEETING_NAME});
    // Every copied actor expires at the time of the migration (milliseconds).
    for (auto& pair : actorColumns) {
        if (pair.first == n.EXPIRES)
            pair.second = "strftime('%s000','now')";
    }
    migrator.addSingleTableMigration(1, 197, n.Actor, nullptr, backupCreateAndCopy(n.Actor, actorColumns));
    migrator.addSingleTableMigration(2, 199, n.SyncBackFill, nullptr, nullptr);

    DatabaseWrapper::ScopedTransaction transaction(db.get(), "migrateTables", true);
    int32_t count = migrator.migrate(storedVersionNumber);
    if (count > 0 && !transaction.commit()) {
        TELIQ_LOG(Error, "Migration could not be committed; every change of this run is rolled back.");
        count = -1;
    } else if (count > 0) {
        TELIQ_LOG(Debug, "Migration succeeded, " + std::to_string(count) + " tables migrated.");
    } else if (count == 0) {
        TELIQ_LOG(Debug, "No tables migrated.");
    } else {
        TELIQ_LOG(Error, "Migration failed; every change of this run is rolled back.");
    }
    return count;
}
