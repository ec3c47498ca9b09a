// The check of the user database at sign-in: find the file, open it with the
// user's key, probe it, and keep and migrate it, or drop it (and the shared
// database) and make them anew, carrying over what must survive. The callback
// of init is called exactly once on every path that still has a store.
#include "core/store/DataWarehouse.h"

#include "core/runtime/FileUtils.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/IDatabaseErrorTracker.h"

namespace {
using Callback = std::function<void(bool, bool)>;

const std::string kIntactKey = "_dbIntactKey_";

size_t rowCount(const DatabaseWrapper::QueryResults& results)
{
    const size_t columns = results.columnNames.size();
    return columns == 0 ? 0 : results.values.size() / columns;
}

const DatabaseWrapper::DBType& cellAt(const DatabaseWrapper::QueryResults& results, size_t row, int index)
{
    if (index < 0)
        return DatabaseWrapper::dummy;
    return results.values[row * results.columnNames.size() + static_cast<size_t>(index)];
}

void logSchemaDifferences(const DataWarehouse::SchemaCatalogue& before, const DataWarehouse::SchemaCatalogue& after)
{
    for (const auto& [name, old] : before) {
        const auto& [oldType, oldTable, oldSql] = old;
        auto found = after.find(name);
        if (found == after.end()) {
            TELIQ_LOG(Debug, "DB_SCHEMA: Removed " + oldType + " " + name);
            continue;
        }
        const auto& [newType, newTable, newSql] = found->second;
        if (oldType != newType)
            TELIQ_LOG(Debug, "DB_SCHEMA: Changed type of " + oldType + " " + name + " to " + newType);
        if (oldTable != newTable)
            TELIQ_LOG(
                Debug, "DB_SCHEMA: Changed table of " + oldType + " " + name + " from " + oldTable + " to " + newTable);
        if (oldSql != newSql)
            TELIQ_LOG(Debug,
                "DB_SCHEMA: Changed SQL definition of " + oldType + " " + name + " from " + oldSql + " to " + newSql);
    }
    for (const auto& [name, entry] : after) {
        if (before.find(name) == before.end())
            TELIQ_LOG(Debug, "DB_SCHEMA: Added " + std::get<0>(entry) + " " + name);
    }
}
} // namespace

void DataWarehouse::isDbIntact(
    std::shared_ptr<DatabaseWrapper::IDBWrapper> database, std::function<void(bool)> callback)
{
    if (!database || !database->isOpen()) {
        callback(false);
        return;
    }
    const std::string probe = std::to_string(TimeUtils::getNowUTC());
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    // The task holds its database weakly: the last reference to a connection
    // must never be dropped on that connection's own thread.
    std::weak_ptr<DatabaseWrapper::IDBWrapper> weakDb = database;
    const std::string table = names.KeyValue;
    const std::string keyColumn = names.KEY;
    const std::string valueColumn = names.VALUE;
    database->createInitialiserDatabaseTask(
        "isDBIntact",
        [weakSelf, weakDb, table, keyColumn, valueColumn, probe, callback] {
            auto self = weakSelf.lock();
            auto db = weakDb.lock();
            if (!self || !db)
                return;
            db->_insertIntoDatabase(table, {{{keyColumn, kIntactKey}, {valueColumn, probe}}}, false, true);
            const auto results
                = db->_fetchFromDatabase(table, {{keyColumn, kIntactKey, DatabaseWrapper::Equal}}, 0, "", false);
            const int valueIndex = DatabaseWrapper::getResultIndex(valueColumn, results);
            const bool intact
                = rowCount(results) == 1 && valueIndex >= 0 && cellAt(results, 0, valueIndex).stringValue == probe;
            db->createResultTask([callback, intact] { callback(intact); });
        },
        NORMAL, GENERAL_TASK);
}

void DataWarehouse::checkUserDatabase(std::function<void(bool, bool)> callback)
{
    auto core = mCoreFramework.get_shared();
    mUserDBPath = mUserId + "/" + names.userDatabaseFileName;
    const std::string folder = core->getDatabasePath();
    if (!folder.empty())
        mUserDBPath = folder + "/" + mUserDBPath;

    if (!fileUtils()->exists(mUserDBPath)) {
        TELIQ_LOG(Debug, "Could not find user specific database, creating a new one.");
        if (!createUserDatabase()) {
            TELIQ_LOG(Error, "Unable to create new user database, cannot continue.");
            callback(false, false);
            return;
        }
        finishNewUserDatabase(std::move(callback));
        return;
    }

    TELIQ_LOG(Debug, "Found user specific database at " + mUserDBPath + ", attempting to open it.");
    keepPrivate(mUserDBPath);
    keepPrivate(mUserDBPath + "-journal");
    const auto key = core->getEncryptionKeyForDatabase(mUserId);
    if (key.empty()) {
        TELIQ_LOG(Warn, "Unable to read key for database, dropping user DB entirely and creating a new one.");
        if (mUserDB)
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "!mUserDB", std::string());
        releaseUserDatabase();
        if (!removeDatabaseFromDisk(mUserDBPath)) {
            TELIQ_LOG(Error, "Unable to remove the old database file, cannot continue.");
            callback(false, false);
            return;
        }
        if (!createUserDatabase()) {
            TELIQ_LOG(Error, "Unable to create new DB, cannot continue.");
            callback(false, false);
            return;
        }
        finishNewUserDatabase(std::move(callback));
        return;
    }

    releaseUserDatabase();
    mUserDB = mDatabaseFactory(newErrorTracker(), mUserDBPath, key);
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    isDbIntact(mUserDB, [weakSelf, callback](bool intact) {
        if (auto self = weakSelf.lock())
            self->onUserDatabaseProbed(intact, callback);
    });
}

void DataWarehouse::finishNewUserDatabase(std::function<void(bool, bool)> callback)
{
    auto db = mUserDB.load();
    db->setInitialised();
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "ReadConfigStore",
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->getKeyValuesSync(false);
        },
        NORMAL, GENERAL_TASK);
    callback(true, false);
}

void DataWarehouse::recreateUserDatabaseOnly(std::function<void(bool, bool)> callback)
{
    releaseUserDatabase();
    if (!removeDatabaseFromDisk(mUserDBPath)) {
        TELIQ_LOG(Error, "Unable to remove the user database, cannot continue.");
        callback(false, false);
        return;
    }
    if (!createUserDatabase()) {
        TELIQ_LOG(Error, "Unable to create new user database, cannot continue.");
        callback(false, false);
        return;
    }
    finishNewUserDatabase(std::move(callback));
}

namespace {
// Runs `work` off the database threads, through the shared database's result
// hand-off when there is one.
void postResult(const std::shared_ptr<DatabaseWrapper::IDBWrapper>& shared, std::function<void()> work)
{
    if (shared)
        shared->createResultTask(std::move(work));
    else
        teliq::task::overrideable::g_createTask(work);
}
} // namespace

void DataWarehouse::onUserDatabaseProbed(bool intact, std::function<void(bool, bool)> callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    if (!intact) {
        TELIQ_LOG(Error,
            "Failed to open user specific database as it does not seem to be intact. Attempting to drop and create a "
            "new one and retry.");
        postResult(mSharedDB, [weakSelf, callback] {
            if (auto self = weakSelf.lock())
                self->recreateUserDatabaseOnly(callback);
        });
        return;
    }
    TELIQ_LOG(Debug, "Managed to open user specific database, checking for version compatibility.");
    getDatabaseInformation([weakSelf, callback](uint64_t storedVersion, uint32_t storedVersionNumber, bool eulaAccepted,
                               int64_t conversationHighWaterMark) {
        if (auto self = weakSelf.lock())
            self->applyVersionRule(
                storedVersion, storedVersionNumber, eulaAccepted, conversationHighWaterMark, callback);
    });
}

void DataWarehouse::getDatabaseInformation(std::function<void(uint64_t, uint32_t, bool, int64_t)> callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    getValueAsyncFromSharedDb(names.EulaAccepted, [weakSelf, callback](const std::string& eulaValue) {
        auto self = weakSelf.lock();
        auto db = self ? self->mUserDB.load() : nullptr;
        if (!self || !db)
            return;
        db->createInitialiserDatabaseTask(
            "getDatabaseInformation",
            [weakSelf, callback, eulaValue] {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->getKeyValuesSync(false);
                std::string versionText;
                std::string numberText;
                {
                    std::lock_guard lock(self->mKeyValuesMutex);
                    auto version = self->mKeyValues.find(self->names.DATABASE_VERSION);
                    if (version != self->mKeyValues.end())
                        versionText = version->second.value;
                    auto number = self->mKeyValues.find(self->names.DATABASE_VERSION_NUMBER);
                    if (number != self->mKeyValues.end())
                        numberText = number->second.value;
                }
                unsigned long long storedVersion = 0;
                if (versionText.empty())
                    TELIQ_LOG(Error, "Could not read database schema information from DB.");
                else if (!StringUtils::toUnsignedLongLong(versionText, storedVersion))
                    TELIQ_LOG(
                        Error, "managed to read DB version from the database, but cannot convert it into a value.");
                int32_t storedNumber = 0;
                if (numberText.empty())
                    TELIQ_LOG(Error, "Could not read database schema information from DB.");
                else if (!StringUtils::toInteger(numberText, storedNumber))
                    TELIQ_LOG(Error,
                        "managed to read DB version number from the database, but cannot convert it into a value.");
                const int64_t conversationMark = self->getHighWaterMark(HighWaterMark::Conversation);
                callback(static_cast<uint64_t>(storedVersion), static_cast<uint32_t>(storedNumber),
                    eulaValue == IDataWarehouse::EulaAcceptance, conversationMark);
            },
            NORMAL, GENERAL_TASK);
    });
}

void DataWarehouse::applyVersionRule(uint64_t storedVersion, uint32_t storedVersionNumber, bool eulaAccepted,
    int64_t conversationHighWaterMark, std::function<void(bool, bool)> callback)
{
    const uint64_t generated = getGeneratedDatabaseVersion();
    const bool migratable
        = storedVersion == kCarriedOverVersion || storedVersionNumber >= kMinimumMigratableVersionNumber;
    if (migratable && conversationHighWaterMark != 0) {
        TELIQ_LOG(Info, "All OK, found user specific database, with matching version, continuing normally.");
        auto db = mUserDB.load();
        std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
        db->createInitialiserDatabaseTask(
            "writeDatabaseVersion",
            [weakSelf, storedVersion, generated, storedVersionNumber, eulaAccepted, callback] {
                if (auto self = weakSelf.lock())
                    self->migrateKeptDatabase(storedVersion, generated, storedVersionNumber, eulaAccepted, callback);
            },
            NORMAL, GENERAL_TASK);
        // A table rebuilt by a migration loses its indexes and the delete
        // triggers on it; they are requested again after every migration.
        requestIndexesAndTriggers();
        db->setInitialised();
        return;
    }
    if (conversationHighWaterMark == 0)
        TELIQ_LOG(Info, "Found Conversation HWM == 0, dropping and re-creating databases.");
    else
        TELIQ_LOG(Info,
            "Found Database with version number " + std::to_string(storedVersionNumber) + " and ID "
                + std::to_string(storedVersion) + ", expected " + std::to_string(generated)
                + "; can't migrate; dropping and re-creating databases.");
    dropAndRecreateDatabases(eulaAccepted, std::move(callback));
}

void DataWarehouse::migrateKeptDatabase(uint64_t storedVersion, uint64_t generatedVersion, uint32_t storedVersionNumber,
    bool eulaAccepted, std::function<void(bool, bool)> callback)
{
    const auto before = getUserSchema();
    const int32_t numberOfTables = migrateTables(storedVersionNumber);
    if (numberOfTables < 0) {
        // Rolled back: the file is as it was and must not be stamped with the
        // current version, or the failed steps would never run again.
        TELIQ_LOG(Info, "Migration failed; dropping and re-creating databases.");
        dropAndRecreateDatabases(eulaAccepted, std::move(callback));
        return;
    }
    if (storedVersion != generatedVersion && storedVersionNumber == kDatabaseVersionNumber)
        TELIQ_ASSERT_MSG(numberOfTables > 0, "Database Schema changed, but no tables were migrated");
    const auto after = getUserSchema();
    writeDatabaseVersion();
    logSchemaDifferences(before, after);
    callback(true, true);
}

void DataWarehouse::dropAndRecreateDatabases(bool eulaAccepted, std::function<void(bool, bool)> callback)
{
    getKeyValuesSync(true);
    if (auto db = mUserDB.load()) {
        const auto results = db->_fetchFromDatabase(names.EncryptionKey, {}, 0, "", false);
        const int keyIndex = DatabaseWrapper::getResultIndex(names.ENCRYPTION_KEY, results);
        const int uriIndex = DatabaseWrapper::getResultIndex(names.ENCRYPTION_KEY_URI, results);
        const size_t rows = rowCount(results);
        mCarriedEncryptionKeys.reserve(rows);
        for (size_t row = 0; row < rows; ++row)
            mCarriedEncryptionKeys.emplace_back(
                cellAt(results, row, keyIndex).stringValue, cellAt(results, row, uriIndex).stringValue);
    }

    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    postResult(mSharedDB, [weakSelf, eulaAccepted, callback] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->releaseUserDatabase();
        if (!self->removeDatabaseFromDisk(self->mUserDBPath)) {
            TELIQ_LOG(Error, "Unable to remove the user database, cannot continue.");
            callback(false, false);
            return;
        }
        if (!self->createUserDatabase()) {
            TELIQ_LOG(Error, "Unable to create new user database, cannot continue.");
            callback(false, false);
            return;
        }
        if (self->mSharedDB) {
            self->mSharedDB->deinit();
            self->mSharedDB.reset();
        }
        if (!self->removeDatabaseFromDisk(self->mSharedDBPath)) {
            TELIQ_LOG(Error, "Unable to remove the shared database, cannot continue.");
            callback(false, false);
            return;
        }
        if (!self->createSharedDatabase()) {
            TELIQ_LOG(Error, "Unable to create shared database, cannot continue.");
            callback(false, false);
            return;
        }
        if (eulaAccepted)
            self->storeUserEulaAgreementAsync(IDataWarehouse::EulaAcceptance);
        const std::string installationId = self->mCoreFramework.get_shared()->getInstallationId();
        if (!installationId.empty())
            self->storeInstallationIdAsync(installationId);

        auto db = self->mUserDB.load();
        std::weak_ptr<DatabaseWrapper::IDBWrapper> weakDb = db;
        db->createInitialiserDatabaseTask(
            "migrateDataFlush",
            [weakSelf, weakDb, callback] {
                auto self = weakSelf.lock();
                auto db = weakDb.lock();
                if (!self || !db)
                    return;
                const auto& n = self->names;
                if (!self->mStopping) {
                    DatabaseWrapper::IDBWrapper::Rows rows;
                    {
                        std::lock_guard lock(self->mKeyValuesMutex);
                        for (const auto& [key, info] : self->mKeyValues)
                            rows.push_back(
                                {{n.KEY, key}, {n.VALUE, info.value}, {n.SHOULD_PERSIST, info.shouldPersist ? 1 : 0}});
                    }
                    if (!rows.empty())
                        db->_insertIntoDatabase(n.KeyValue, rows, false, true);
                }
                DatabaseWrapper::IDBWrapper::Rows keys;
                for (const auto& [key, uri] : self->mCarriedEncryptionKeys)
                    keys.push_back({{n.ENCRYPTION_KEY, key}, {n.ENCRYPTION_KEY_URI, uri}});
                if (!keys.empty())
                    db->insertIntoDatabase(n.EncryptionKey, std::move(keys), false, nullptr, NORMAL, true);
                self->mCarriedEncryptionKeys.clear();
                callback(true, false);
            },
            NORMAL, GENERAL_TASK);
        db->setInitialised();
    });
}

DataWarehouse::SchemaCatalogue DataWarehouse::getUserSchema()
{
    SchemaCatalogue catalogue;
    auto db = mUserDB.load();
    if (!db)
        return catalogue;
    const auto& n = names;
    const auto results
        = db->_fetchFromDatabase("sqlite_master", std::vector<std::string>{n.name, n.type, n.tbl_name, n.sql},
            DatabaseWrapper::IDBWrapper::WhereList{}, 0, n.name, false);
    const int nameIndex = DatabaseWrapper::getResultIndex(n.name, results);
    const int typeIndex = DatabaseWrapper::getResultIndex(n.type, results);
    const int tableIndex = DatabaseWrapper::getResultIndex(n.tbl_name, results);
    const int sqlIndex = DatabaseWrapper::getResultIndex(n.sql, results);
    for (size_t row = 0; row < rowCount(results); ++row) {
        std::string sql = cellAt(results, row, sqlIndex).stringValue;
        StringUtils::replaceAll(sql, "\n", " ");
        catalogue[cellAt(results, row, nameIndex).stringValue]
            = {cellAt(results, row, typeIndex).stringValue, cellAt(results, row, tableIndex).stringValue, sql};
    }
    return catalogue;
}
