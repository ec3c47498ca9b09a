// Settings (the user database's KeyValue table behind an in-memory cache),
// refresh tokens, high-water marks and the installation's identities in the
// shared database.
#include "core/store/DataWarehouse.h"

#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/DataWarehouseRows_p.h"

#include <algorithm>

namespace {
// The result code of a shared value that could not be read.
constexpr int32_t kSharedValueUnreadable = 1;

std::string getHighWaterMarkKey(HighWaterMark mark)
{
    switch (mark) {
    case HighWaterMark::Conversation:
        return "ConversationHighWaterMark";
    case HighWaterMark::Mention:
        return "MentionHighWaterMark";
    case HighWaterMark::Flags:
        return "FlagsHighWaterMark";
    case HighWaterMark::Meetings:
        return "MeetingsHighWaterMark";
    }
    teliq::reportAssertion(__FILE__, __LINE__, __func__, "false", "Unknown Highwater mark");
    return {};
}
} // namespace

std::string DataWarehouse::getValue(const std::string& key)
{
    std::lock_guard lock(mKeyValuesMutex);
    if (!mKeyValuesLoaded)
        TELIQ_LOG(Error, "Attempting to read value from DB before config store has been read. Key: " + key);
    auto found = mKeyValues.find(key);
    return found == mKeyValues.end() ? std::string() : found->second.value;
}

void DataWarehouse::setValue(
    const std::string& key, const std::string& value, bool shouldPersist, std::function<void()> callback, bool urgent)
{
    {
        std::lock_guard lock(mKeyValuesMutex);
        auto& entry = mKeyValues[key];
        entry = KeyValueInfo{value, shouldPersist, ++mKeyValueWrites, entry.stored};
    }
    auto db = mUserDB.load();
    if (!db) {
        // The value may be a token: only the key is logged.
        TELIQ_LOG(Error, "Attempting to write value to DB when DB is not yet ready, data will be lost. Key: " + key);
        return;
    }
    writeKeyValues(db, {{{names.KEY, key}, {names.VALUE, value}, {names.SHOULD_PERSIST, shouldPersist ? 1 : 0}}},
        std::move(callback), urgent);
}

// An urgent write goes in front of older ones still waiting, so each write
// stores what the cache holds when it runs: the file then always ends with
// the latest value of every key, whatever order the writes ran in.
void DataWarehouse::writeKeyValues(const std::shared_ptr<DatabaseWrapper::IDBWrapper>& db,
    DatabaseWrapper::IDBWrapper::Rows rows, std::function<void()> callback, bool urgent)
{
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    std::weak_ptr<DatabaseWrapper::IDBWrapper> weakDb = db;
    db->createDatabaseTask(
        "insertIntoDatabase::" + names.KeyValue,
        [weakSelf, weakDb, rows = std::move(rows), callback = std::move(callback)]() mutable {
            auto database = weakDb.lock();
            if (!database)
                return;
            std::string table = "KeyValue";
            auto self = weakSelf.lock();
            std::vector<std::pair<std::string, uint64_t>> written;
            if (self) {
                table = self->names.KeyValue;
                std::lock_guard lock(self->mKeyValuesMutex);
                for (auto& row : rows) {
                    auto found = self->mKeyValues.find(row[0].second.stringValue);
                    if (found == self->mKeyValues.end())
                        continue;
                    row[1].second = DatabaseWrapper::DBType(found->second.value);
                    row[2].second = DatabaseWrapper::DBType(found->second.shouldPersist ? 1 : 0);
                    written.emplace_back(found->first, found->second.write);
                }
            }
            if (database->_insertIntoDatabase(table, rows, false, true) && self) {
                std::lock_guard lock(self->mKeyValuesMutex);
                for (const auto& [key, write] : written) {
                    auto found = self->mKeyValues.find(key);
                    if (found != self->mKeyValues.end())
                        found->second.stored = std::max(found->second.stored, write);
                }
            }
            if (callback)
                database->createResultTask(std::move(callback));
        },
        urgent ? URGENT : NORMAL, GENERAL_TASK);
}

void DataWarehouse::setValues(const std::vector<std::pair<std::string, std::string>>& pairs, bool shouldPersist,
    std::function<void()> callback, bool urgent)
{
    DatabaseWrapper::IDBWrapper::Rows rows;
    {
        std::lock_guard lock(mKeyValuesMutex);
        for (const auto& [key, value] : pairs) {
            auto& entry = mKeyValues[key];
            entry = KeyValueInfo{value, shouldPersist, ++mKeyValueWrites, entry.stored};
            rows.push_back({{names.KEY, key}, {names.VALUE, value}, {names.SHOULD_PERSIST, shouldPersist ? 1 : 0}});
        }
    }
    auto db = mUserDB.load();
    if (db && !rows.empty())
        writeKeyValues(db, std::move(rows), std::move(callback), urgent);
}

bool DataWarehouse::getKeyValuesSync(bool onlyPersisting)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return false;
    // Read first, then take the lock only to swap the rows in, so that the
    // interface thread reading a setting never waits for the disk. A value
    // set after the read began is newer than its row and stays.
    uint64_t readBegan = 0;
    {
        std::lock_guard lock(mKeyValuesMutex);
        readBegan = mKeyValueWrites;
    }
    auto results = db->_fetchFromDatabase(names.KeyValue, {}, 0, "", false);
    if (results.failed) {
        TELIQ_LOG(Error, "The settings could not be read from the database; the cached ones are kept.");
        return false;
    }
    DataWarehouseRows::Reader rows(results);
    const int keyColumn = rows.column(names.KEY);
    const int valueColumn = rows.column(names.VALUE);
    const int persistColumn = rows.column(names.SHOULD_PERSIST);

    // A value whose write is still queued is newer than its row, whenever it
    // was set; one meant to persist also outlives a load that keeps only those.
    auto isPending = [](const KeyValueInfo& info) { return info.write > info.stored; };
    std::lock_guard lock(mKeyValuesMutex);
    if (onlyPersisting)
        std::erase_if(mKeyValues, [readBegan, &isPending](const auto& entry) {
            return entry.second.write <= readBegan && !(entry.second.shouldPersist && isPending(entry.second));
        });
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool persist = rows.flag(row, persistColumn);
        if (onlyPersisting && !persist)
            continue;
        auto& entry = mKeyValues[rows.takeText(row, keyColumn)];
        if (entry.write > readBegan || isPending(entry))
            continue;
        entry = KeyValueInfo{rows.takeText(row, valueColumn), persist, 0, 0};
    }
    TELIQ_LOG(Debug, "KeyValues Loaded from DB.");
    mKeyValuesLoaded = true;
    return true;
}

std::string DataWarehouse::getRefreshToken()
{
    const std::string token = getValue(names.RefreshToken);
    TELIQ_LOG(Debug, std::string("Load Refresh Token. TokenValid: ") + (token.empty() ? "No" : "Yes"));
    return token;
}

std::pair<std::string, std::string> DataWarehouse::getRefreshTokens()
{
    std::string general = getValue(names.CloudAppsRefreshTokenKey);
    std::string keyService = getValue(names.KMSRefreshTokenKey);
    return {std::move(general), std::move(keyService)};
}

void DataWarehouse::storeRefreshTokens(const std::string& generalToken, const std::string& keyServiceToken)
{
    setValue(names.CloudAppsRefreshTokenKey, generalToken, true, nullptr, true);
    setValue(names.KMSRefreshTokenKey, keyServiceToken, true, nullptr, true);
    setValue(names.RefreshToken, "", true, nullptr, true);
}

long DataWarehouse::getHighWaterMark(HighWaterMark mark)
{
    int64_t value = 0;
    if (!StringUtils::toMsTime(getValue(getHighWaterMarkKey(mark)), value))
        return 0;
    return static_cast<long>(value);
}

long DataWarehouse::setHighWaterMark(HighWaterMark mark, long value)
{
    const long current = getHighWaterMark(mark);
    if (current < value) {
        const std::string key = getHighWaterMarkKey(mark);
        TELIQ_LOG(Debug,
            "Updating high watermark for key: " + key + " with current value: " + std::to_string(current) + " to "
                + std::to_string(value));
        setValue(key, std::to_string(value), false, nullptr, false);
        return value;
    }
    if (current > value)
        TELIQ_LOG(Warn, "Attempting to set the high watermark to a lower value than before, something is wrong.");
    return current;
}

void DataWarehouse::setValueAsyncToSharedDb(
    const std::string& key, const std::string& value, std::function<void()> callback)
{
    auto shared = mSharedDB.load();
    if (!shared) {
        TELIQ_LOG(Error, "No shared database; " + key + " is not stored.");
        if (callback)
            callback();
        return;
    }
    DatabaseWrapper::IDBWrapper::Rows rows{{{names.KEY, key}, {names.VALUE, value}}};
    shared->insertIntoDatabase(names.KeyValue, std::move(rows), false, std::move(callback), NORMAL, true);
}

void DataWarehouse::getValueAsyncFromSharedDb(const std::string& key, SharedValueCallback callback)
{
    auto shared = mSharedDB.load();
    if (!shared) {
        TELIQ_LOG(Error, "No shared database; " + key + " cannot be read.");
        callback(std::string(),
            teliq::Result::FailedResult(kSharedValueUnreadable, "There is no shared database", std::string()));
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    const std::string valueColumn = names.VALUE;
    shared->fetchFromDatabase(
        names.KeyValue, {{names.KEY, DatabaseWrapper::DBType(key), DatabaseWrapper::Equal}},
        [weakSelf, key, valueColumn, callback](const DatabaseWrapper::QueryResults& results) {
            if (!weakSelf.lock())
                return;
            if (results.failed) {
                TELIQ_LOG(Error, "The shared value " + key + " could not be read.");
                callback(std::string(),
                    teliq::Result::FailedResult(
                        kSharedValueUnreadable, "The shared value could not be read", std::string()));
                return;
            }
            DataWarehouseRows::Reader rows(results);
            callback(rows.empty() ? std::string() : rows.text(0, rows.column(valueColumn)), teliq::Result());
        },
        0, "", false);
}

void DataWarehouse::getPreviousUserAsync(SharedValueCallback callback)
{
    getValueAsyncFromSharedDb(names.PreviousUser, std::move(callback));
}

void DataWarehouse::storePreviousUserAsync()
{
    setValueAsyncToSharedDb(names.PreviousUser, mUserId);
}

void DataWarehouse::clearPreviousUserAsync(std::function<void()> callback)
{
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    auto clearSharedUser = [weakSelf, callback] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto done = callback ? callback : [] {};
        if (!self->mSharedDB) {
            TELIQ_LOG(Error, "No shared database; the previous user cannot be cleared.");
            done();
            return;
        }
        self->setValueAsyncToSharedDb(self->names.PreviousUser, "", done);
    };
    // Every stored refresh token goes, so that no signed-out account can be
    // resumed from the file it leaves behind.
    const std::vector<std::pair<std::string, std::string>> tokens{
        {names.RefreshToken, ""}, {names.CloudAppsRefreshTokenKey, ""}, {names.KMSRefreshTokenKey, ""}};
    if (mUserDB) {
        setValues(tokens, false, clearSharedUser, true);
        return;
    }
    setValues(tokens, false, nullptr, true);
    TELIQ_LOG(Warn, "No user database is open; the refresh tokens were cleared in memory only.");
    clearSharedUser();
}

void DataWarehouse::getUserEulaAgreementAsync(std::function<void(bool, const teliq::Result&)> callback)
{
    getValueAsyncFromSharedDb(names.EulaAccepted, [callback](const std::string& value, const teliq::Result& result) {
        callback(value == IDataWarehouse::EulaAcceptance, result);
    });
}

void DataWarehouse::storeUserEulaAgreementAsync(const std::string& value)
{
    setValueAsyncToSharedDb(names.EulaAccepted, value);
}

void DataWarehouse::getInstallationIdAsync(SharedValueCallback callback)
{
    getValueAsyncFromSharedDb(names.InstallationId, std::move(callback));
}

void DataWarehouse::storeInstallationIdAsync(const std::string& value)
{
    setValueAsyncToSharedDb(names.InstallationId, value);
}

void DataWarehouse::getPreLoginIdAsync(SharedValueCallback callback)
{
    getValueAsyncFromSharedDb(names.PreLoginId, std::move(callback));
}

void DataWarehouse::storePreLoginIdAsync(const std::string& value)
{
    setValueAsyncToSharedDb(names.PreLoginId, value);
}

void DataWarehouse::clearPreLoginIdAsync(std::function<void()> callback)
{
    auto shared = mSharedDB.load();
    if (!shared) {
        TELIQ_LOG(Error, "No shared database; the pre-login id cannot be cleared.");
        if (callback)
            callback();
        return;
    }
    DatabaseWrapper::IDBWrapper::WhereGroups groups{
        {{names.KEY, DatabaseWrapper::DBType(names.PreLoginId), DatabaseWrapper::Equal}}};
    shared->deleteFromDatabase(names.KeyValue, std::move(groups), std::move(callback), true);
}
