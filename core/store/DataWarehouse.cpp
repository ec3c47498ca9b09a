// Creation, application start, sign-in, exit, the manual reset of the user
// database and the small diagnostics of the local store.
#include "core/store/DataWarehouse.h"

#include "core/constants/ServiceTelemetry.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWrapper.h"
#include "core/store/DatabaseErrorTracker.h"
#include "core/store/IDatabaseErrorTracker.h"

#include <filesystem>
#include <sstream>

const std::string IDataWarehouse::EulaAcceptance = "Accepted";

namespace {
template <typename T> bool isAlive(const teliq::handle<T>& handle)
{
    return !static_cast<std::weak_ptr<T>>(handle).expired();
}
} // namespace

std::shared_ptr<IDataWarehouse> IDataWarehouse::CreateInstance(teliq::handle<ICoreFramework> coreFramework)
{
    return std::make_shared<DataWarehouse>(std::move(coreFramework), &DatabaseWrapper::DBWrapper::DBWrapperBuilder);
}

DataWarehouse::DataWarehouse(teliq::handle<ICoreFramework> coreFramework, DatabaseFactory databaseFactory)
    : mDatabaseFactory(std::move(databaseFactory))
    , mCoreFramework(std::move(coreFramework))
{
}

// Members go in reverse order; the owner has called deinit before.
DataWarehouse::~DataWarehouse() = default;

void DataWarehouse::insertRowsAsync(const std::string& table, DatabaseWrapper::IDBWrapper::Rows rows)
{
    auto db = mUserDB.load();
    if (rows.empty() || !db)
        return;
    db->insertIntoDatabase(table, std::move(rows), false, nullptr, NORMAL, true);
}

std::unique_ptr<IDatabaseErrorTracker> DataWarehouse::newErrorTracker()
{
    return std::make_unique<DatabaseErrorTracker>(mCoreFramework);
}

std::shared_ptr<IFileUtils> DataWarehouse::fileUtils() const
{
    if (auto files = mCoreFramework.get_shared()->getFileUtils())
        return files;
    return std::make_shared<FileUtils>();
}

void DataWarehouse::keepPrivate(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status))
        return;
    const auto wanted
        = fs::is_directory(status) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    if ((status.permissions() & fs::perms::all) == wanted)
        return;
    fs::permissions(path, wanted, fs::perm_options::replace, error);
    if (error)
        TELIQ_LOG(Warn, "Could not make " + path + " private to the user: " + error.message());
}

bool DataWarehouse::isValidUserIdentity(const std::string& userIdentity)
{
    if (userIdentity.empty() || userIdentity == "." || userIdentity == "..")
        return false;
    for (char c : userIdentity) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
}

void DataWarehouse::initDataWarehouse(std::function<void(bool)> callback)
{
    setupInternals();
    mSharedDBPath = names.sharedDatabaseFileName;

    auto core = mCoreFramework.get_shared();
    auto fileUtils = this->fileUtils();
    const std::string folder = core->getDatabasePath();
    if (fileUtils->mkdirIfNotExists(folder)) {
        keepPrivate(folder);
        mSharedDBPath = folder + "/" + names.sharedDatabaseFileName;
    } else {
        TELIQ_LOG(Error, "Cannot open/create directory where the database should be stored.");
    }

    if (fileUtils->exists(mSharedDBPath)) {
        keepPrivate(mSharedDBPath);
        keepPrivate(mSharedDBPath + "-journal");
        TELIQ_LOG(Debug, "Found shared database, attempting to open it.");
        mSharedDB = mDatabaseFactory(newErrorTracker(), mSharedDBPath, {});
        std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
        if (weakSelf.expired())
            throw std::bad_weak_ptr();
        isDbIntact(mSharedDB, [weakSelf, callback](bool intact) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (intact) {
                TELIQ_LOG(Debug, "Managed to open shared database, proceeding with normal login.");
                self->mSharedDB->setInitialised();
                callback(true);
                return;
            }
            TELIQ_LOG(Error,
                "Could not open shared database for reading/writing. Attempting to blow it away and create a new "
                "one.");
            if (self->mSharedDB) {
                self->mSharedDB->deinit();
                self->mSharedDB.reset();
            }
            if (!self->removeDatabaseFromDisk(self->mSharedDBPath)) {
                TELIQ_LOG(Error, "Unable to remove the shared database, cannot continue.");
                callback(false);
                return;
            }
            if (!self->createSharedDatabase()) {
                TELIQ_LOG(Error, "Unable to create shared database, cannot continue.");
                callback(false);
                return;
            }
            callback(true);
        });
    } else {
        TELIQ_LOG(Debug, "Did not found shared database, creating a new one.");
        if (!createSharedDatabase()) {
            TELIQ_LOG(Error, "Could not create shared database.");
            callback(false);
            return;
        }
        callback(true);
    }

    auto checkService = [](bool alive, const char* member) {
        if (!alive)
            teliq::reportAssertion(__FILE__, __LINE__, "initDataWarehouse", member, std::string());
    };
    mContactService = core->getContactService();
    checkService(isAlive(mContactService), "mContactService");
    mAuxiliaryDeviceService = core->getAuxiliaryDeviceService();
    checkService(isAlive(mAuxiliaryDeviceService), "mAuxiliaryDeviceService");
    mConversationService = core->getConversationService();
    checkService(isAlive(mConversationService), "mConversationService");
    mTeamService = core->getTeamService();
    checkService(isAlive(mTeamService), "mTeamService");
    mCalendarService = core->getCalendarService();
    checkService(isAlive(mCalendarService), "mCalendarService");
    mNotesService = core->getNotesService();
    checkService(isAlive(mNotesService), "mNotesService");
    mTelemetryService = core->getTelemetryService();
    checkService(isAlive(mTelemetryService), "mTelemetryService");
}

void DataWarehouse::init(const std::string& userIdentity, std::function<void(bool, bool)> callback)
{
    TELIQ_LOG(Debug, "Database is initialised for user " + userIdentity);
    // The identity becomes a folder name and later part of a removal path.
    if (!isValidUserIdentity(userIdentity)) {
        TELIQ_LOG(Error, "Refusing a user identity that is not a plain folder name; no user database is opened.");
        callback(false, false);
        return;
    }
    mUserId = userIdentity;
    auto core = mCoreFramework.get_shared();
    const std::string folder = core->getDatabasePath();
    const std::string userFolder = folder.empty() ? mUserId : folder + "/" + mUserId;
    fileUtils()->mkdir(userFolder);
    keepPrivate(userFolder);
    checkUserDatabase(std::move(callback));
}

void DataWarehouse::releaseUserDatabase()
{
    auto db = mUserDB.load();
    if (!db)
        return;
    // What callers handed over before the release reaches the file first.
    db->stopAfterQueuedTasks(kReleaseLimit);
    db->deinit();
    mUserDB.reset();
}

void DataWarehouse::deinit()
{
    std::ostringstream address;
    address << static_cast<const void*>(this);
    TELIQ_LOG(Debug, "De-initing datawarehouse. " + address.str());
    if (!mUserDB)
        return;
    // Searches are only reads and go; the writes already accepted (a sign-in's
    // tokens among them) are finished before the file closes.
    mUserDB->cancelAllTasks(CANCELLABLE_TASK);
    mUserDB->cancelAllTasks(BACKGROUND_TASK);
    releaseUserDatabase();
}

std::string DataWarehouse::getUserDatabaseFullPath() const
{
    FileUtils fileUtils;
    const std::string separator = fileUtils.dirSeparator();
    return mCoreFramework.get_shared()->getDatabasePath() + separator + mUserId + separator
        + names.userDatabaseFileName;
}

bool DataWarehouse::checkIsUserDBCorrupt()
{
    auto db = mUserDB.load();
    return db ? db->checkIsDBCorrupt() : false;
}

bool DataWarehouse::isTaskQueueEmpty()
{
    auto db = mUserDB.load();
    return db ? !db->hasTasks() : false;
}

DatabaseWrapper::DBPerformanceCounters DataWarehouse::getPerformanceCounters()
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return {};
    return db->getPerformanceCounters();
}

void DataWarehouse::onApplicationDiagnosticsRequired()
{
    if (auto db = mUserDB.load())
        db->onApplicationDiagnosticsRequired();
    else if (auto shared = mSharedDB.load())
        shared->onApplicationDiagnosticsRequired();
}

bool DataWarehouse::removeDatabaseFromDisk(const std::string& path)
{
    TELIQ_LOG(Info, "Dropping database due to schema mismatch");
    auto files = fileUtils();
    files->remove(path + "-journal");
    return files->remove(path);
}

void DataWarehouse::removeUserDatabase()
{
    TELIQ_LOG(Debug, "Manually removing user database");
    auto db = mUserDB.load();
    if (!db) {
        // Before a sign-in this must not stop the next user database.
        TELIQ_LOG(Warn, "No user database is open; nothing to remove.");
        return;
    }
    mStopping = true;
    db->cancelEveryTask();
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createResultTask([weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->mUserDB)
            self->mUserDB->stop();
        const bool corrupted = self->checkIsUserDBCorrupt();
        auto core = self->mCoreFramework.get_shared();
        auto fileUtils = self->fileUtils();
        auto sizeOf = [&fileUtils](const std::string& path) -> double {
            return fileUtils->exists(path) ? static_cast<double>(fileUtils->getFileSize(path)) : -1.0;
        };
        const double dbSize = sizeOf(self->mUserDBPath);
        const double journalSize = sizeOf(self->mUserDBPath + "-journal");
        self->releaseUserDatabase();
        const bool removed = self->removeDatabaseFromDisk(self->mUserDBPath);
        if (!removed)
            TELIQ_LOG(Error, "Unable to remove the user database when resetting DB");

        auto telemetry = self->mTelemetryService.get_shared();
        auto node = telemetry->createEmptyNode();
        node->attachBoolean("success", removed);
        node->attachBoolean("database_was_corrupted", corrupted);
        node->attachDouble(DatabaseTelemetry::dbSizeBytes, dbSize);
        node->attachDouble(DatabaseTelemetry::dbSizeJouranlBytes, journalSize);
        telemetry->sendEvent(node, "UserResetDatabase", model::NONE, true, true, true, false);
        if (removed)
            core->onApplicationEventHappened(DatabaseResetCompleted);
    });
}
