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
#include "core/store/DataWarehouseRows_p.h"
#include "core/store/IDatabaseErrorTracker.h"

namespace {
using Callback = std::function<void(bool, bool)>;

const std::string kIntactKey = "_dbIntactKey_";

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
            auto results
                = db->_fetchFromDatabase(table, {{keyColumn, kIntactKey, DatabaseWrapper::Equal}}, 0, "", false);
            DataWarehouseRows::Reader rows(results);
            const int valueColumnIndex = rows.column(valueColumn);
            const bool intact = rows.size() == 1 && valueColumnIndex >= 0 && rows.text(0, valueColumnIndex) == probe;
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
    std::vector<unsigned char> key;
    const auto keyRead = core->readEncryptionKeyForDatabase(mUserId, key);
    if (keyRead == ICoreFramework::DatabaseKeyRead::Unavailable) {
        // The key exists but cannot be read now: the database is kept.
        TELIQ_LOG(Error, "The database key cannot be read now; the user database is kept and not opened.");
        callback(false, false);
        return;
    }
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

namespace {
// Calls the start-up callback once: with what the task reports, or with a
// failure when the task is dropped unrun (the store stopped meanwhile) while
// the store itself still exists.
class ReadyOnce {
public:
    ReadyOnce(std::weak_ptr<DataWarehouse> store, Callback callback)
        : mStore(std::move(store))
        , mCallback(std::move(callback))
    {
    }
    ReadyOnce(const ReadyOnce&) = delete;
    ReadyOnce& operator=(const ReadyOnce&) = delete;
    ~ReadyOnce()
    {
        if (mCallback && !mStore.expired())
            mCallback(false, false);
    }
    void report(bool ready)
    {
        auto callback = take();
        if (callback)
            callback(ready, false);
    }
    // The callback, for a step that reports on its own.
    Callback take()
    {
        auto callback = std::move(mCallback);
        mCallback = nullptr;
        return callback;
    }

private:
    std::weak_ptr<DataWarehouse> mStore;
    Callback mCallback;
};
} // namespace

void DataWarehouse::finishNewUserDatabase(std::function<void(bool, bool)> callback)
{
    auto db = mUserDB.load();
    db->setInitialised();
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    // Ready is reported only once the settings are in memory: a reader
    // called back at once would otherwise find an unloaded cache.
    auto ready = std::make_shared<ReadyOnce>(weakSelf, std::move(callback));
    db->createDatabaseTask(
        "ReadConfigStore",
        [weakSelf, ready] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->getKeyValuesSync(false);
            ready->report(true);
        },
        NORMAL, GENERAL_TASK);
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

void DataWarehouse::keepUserDatabaseAndFail(std::function<void(bool, bool)> callback)
{
    // Closed off its own thread, like every other release of the connection.
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    postResult(mSharedDB, [weakSelf, callback] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->releaseUserDatabase();
        callback(false, false);
    });
}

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
                               int64_t conversationHighWaterMark, bool informationRead) {
        if (auto self = weakSelf.lock())
            self->applyVersionRule(
                storedVersion, storedVersionNumber, eulaAccepted, conversationHighWaterMark, informationRead, callback);
    });
}

void DataWarehouse::getDatabaseInformation(std::function<void(uint64_t, uint32_t, bool, int64_t, bool)> callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    getValueAsyncFromSharedDb(
        names.EulaAccepted, [weakSelf, callback](const std::string& eulaValue, const teliq::Result& eulaRead) {
            auto self = weakSelf.lock();
            auto db = self ? self->mUserDB.load() : nullptr;
            if (!self || !db)
                return;
            db->createInitialiserDatabaseTask(
                "getDatabaseInformation",
                [weakSelf, callback, eulaValue, eulaKnown = !eulaRead.isError] {
                    auto self = weakSelf.lock();
                    if (!self)
                        return;
                    const bool settingsRead = self->getKeyValuesSync(false);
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
                        eulaValue == IDataWarehouse::EulaAcceptance, conversationMark, settingsRead && eulaKnown);
                },
                NORMAL, GENERAL_TASK);
        });
}

void DataWarehouse::applyVersionRule(uint64_t storedVersion, uint32_t storedVersionNumber, bool eulaAccepted,
    int64_t conversationHighWaterMark, bool informationRead, std::function<void(bool, bool)> callback)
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
            [weakSelf, storedVersion, generated, storedVersionNumber, eulaAccepted, informationRead, callback] {
                if (auto self = weakSelf.lock())
                    self->migrateKeptDatabase(
                        storedVersion, generated, storedVersionNumber, eulaAccepted, informationRead, callback);
            },
            NORMAL, GENERAL_TASK);
        // A table rebuilt by a migration loses its indexes and the delete
        // triggers on it; they are requested again after every migration.
        requestIndexesAndTriggers();
        db->setInitialised();
        return;
    }
    if (!informationRead) {
        // Values that could not be read are no reason to drop the user's data.
        TELIQ_LOG(Error, "The database information could not be read; the user database is kept, cannot continue.");
        keepUserDatabaseAndFail(std::move(callback));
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
    bool eulaAccepted, bool informationRead, std::function<void(bool, bool)> callback)
{
    const auto before = getUserSchema();
    const int32_t numberOfTables = migrateTables(storedVersionNumber);
    if (numberOfTables < 0 && !informationRead) {
        TELIQ_LOG(Error,
            "Migration failed and the agreement could not be read; the user database is kept, cannot "
            "continue.");
        keepUserDatabaseAndFail(std::move(callback));
        return;
    }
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
    auto db = mUserDB.load();
    if (!db) {
        recreateCarryingOver(eulaAccepted, std::move(callback));
        return;
    }
    // Settings and keys still queued on the old database must be carried
    // over too: they are read by an ordinary task queued behind them, once
    // the tasks held back by the check have been let run.
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    auto pending = std::make_shared<ReadyOnce>(weakSelf, std::move(callback));
    db->createDatabaseTask(
        "readCarriedOverData",
        [weakSelf, eulaAccepted, pending] {
            if (auto self = weakSelf.lock())
                self->recreateCarryingOver(eulaAccepted, pending->take());
        },
        NORMAL, GENERAL_TASK);
    if (!db->isInitialised())
        db->setInitialised();
}

void DataWarehouse::recreateCarryingOver(bool eulaAccepted, std::function<void(bool, bool)> callback)
{
    // What the new databases must carry over is read first; a drop that
    // could not read it would lose it, so there is none then.
    std::vector<std::pair<std::string, std::string>> keys;
    bool carriedRead = false;
    if (auto db = mUserDB.load()) {
        auto results = db->_fetchFromDatabase(names.EncryptionKey, {}, 0, "", false);
        DataWarehouseRows::Reader rows(results);
        const int keyColumn = rows.column(names.ENCRYPTION_KEY);
        const int uriColumn = rows.column(names.ENCRYPTION_KEY_URI);
        keys.reserve(rows.size());
        for (size_t row = 0; row < rows.size(); ++row)
            keys.emplace_back(rows.takeText(row, keyColumn), rows.takeText(row, uriColumn));
        carriedRead = !results.failed && getKeyValuesSync(true);
    }
    if (!carriedRead) {
        TELIQ_LOG(Error,
            "The settings and keys to carry over could not be read; the user database is kept, cannot "
            "continue.");
        keepUserDatabaseAndFail(std::move(callback));
        return;
    }
    mCarriedEncryptionKeys = std::move(keys);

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
    auto results = db->_fetchFromDatabase("sqlite_master", std::vector<std::string>{n.name, n.type, n.tbl_name, n.sql},
        DatabaseWrapper::IDBWrapper::WhereList{}, 0, n.name, false);
    DataWarehouseRows::Reader rows(results);
    const int nameColumn = rows.column(n.name);
    const int typeColumn = rows.column(n.type);
    const int tableColumn = rows.column(n.tbl_name);
    const int sqlColumn = rows.column(n.sql);
    for (size_t row = 0; row < rows.size(); ++row) {
        std::string sql = rows.takeText(row, sqlColumn);
        StringUtils::replaceAll(sql, "\n", " ");
        catalogue[rows.takeText(row, nameColumn)]
            = {rows.takeText(row, typeColumn), rows.takeText(row, tableColumn), std::move(sql)};
    }
    return catalogue;
}
