// Work that must survive a restart of the client: telemetry records not yet
// uploaded, and message ranges of rooms still to be back-filled.
#include "core/store/DataWarehouse.h"

#include "core/runtime/RootLogger.h"
#include "core/store/DBWrapperUtils.h"
#include "core/store/TelemetryJson.h"

#include <exception>

namespace {
// Cell `index` of row `row`, or the empty value for a column the result lacks.
const DatabaseWrapper::DBType& cellAt(const DatabaseWrapper::QueryResults& results, size_t row, int index)
{
    if (index < 0)
        return DatabaseWrapper::dummy;
    return results.values[row * results.columnNames.size() + static_cast<size_t>(index)];
}

size_t rowCount(const DatabaseWrapper::QueryResults& results)
{
    const size_t columns = results.columnNames.size();
    return columns == 0 ? 0 : results.values.size() / columns;
}
} // namespace

void DataWarehouse::addTelemetryEvent(const std::string& recordType, const std::string& recordId,
    const std::shared_ptr<model::TelemetryEventContext>& context)
{
    if (mStopping)
        return;
    if (!context) {
        TELIQ_LOG(Error, "Failed to add telemetry event due empty context: " + recordType + ", " + recordId);
        return;
    }
    std::string json;
    try {
        json = overrideable::gTelemetryTreeToJsonText(context->eventTree);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, "Failed to add telemetry event: " + recordType + ", " + recordId + ": " + e.what());
        return;
    }
    auto db = mUserDB.load();
    if (!db || json.empty())
        return;
    const auto& n = names;
    DatabaseWrapper::IDBWrapper::Rows rows{{{n.TELEMETRY_RECORD_TYPE, recordType}, {n.TELEMETRY_RECORD_ID, recordId},
        {n.TELEMETRY_RECORD_DATA, json}, {n.TELEMETRY_RECORD_EVENT_TYPE, context->eventType},
        {n.TELEMETRY_RECORD_SUBMITTABLE, context->submittable ? 1 : 0},
        {n.TELEMETRY_RECORD_CLIENT_TIMESTAMP, context->clientTimestamp},
        {n.TELEMETRY_RECORD_UA_VERSION, context->clientVersion}}};
    db->insertIntoDatabase(n.TelemetryTable, std::move(rows), false, nullptr, NORMAL, true);
}

void DataWarehouse::removeTelemetryEvents(const std::vector<model::ContextIdentifier>& identifiers)
{
    if (mStopping)
        return;
    DatabaseWrapper::IDBWrapper::WhereGroups groups;
    for (const auto& identifier : identifiers)
        groups.push_back({{names.TELEMETRY_RECORD_TYPE, identifier.recordType, DatabaseWrapper::Equal},
            {names.TELEMETRY_RECORD_ID, identifier.recordId, DatabaseWrapper::Equal}});
    auto db = mUserDB.load();
    if (db && !groups.empty())
        db->deleteFromDatabase(names.TelemetryTable, std::move(groups), nullptr, true);
}

void DataWarehouse::getTelemetryAsync(
    std::function<void(const std::vector<model::TelemetryEventContextWithKey>&)> callback,
    const std::string& defaultClientVersion)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    std::weak_ptr<DatabaseWrapper::IDBWrapper> weakDb = db;
    db->createDatabaseTask(
        "getTelemetryAsync",
        [weakSelf, weakDb, callback, defaultClientVersion] {
            auto self = weakSelf.lock();
            auto database = weakDb.lock();
            if (!self || !database)
                return;
            const auto& n = self->names;
            const auto results = database->_fetchFromDatabase(n.TelemetryTable, {}, 0, "", false);
            const int type = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_TYPE, results);
            const int id = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_ID, results);
            const int data = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_DATA, results);
            const int eventType = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_EVENT_TYPE, results);
            const int submittable = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_SUBMITTABLE, results);
            const int timestamp = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_CLIENT_TIMESTAMP, results);
            const int version = DatabaseWrapper::getResultIndex(n.TELEMETRY_RECORD_UA_VERSION, results);

            std::vector<model::TelemetryEventContextWithKey> records;
            const size_t rows = rowCount(results);
            records.reserve(rows);
            for (size_t row = 0; row < rows; ++row) {
                auto context = std::make_shared<model::TelemetryEventContext>();
                context->eventType = cellAt(results, row, eventType).stringValue;
                context->submittable = cellAt(results, row, submittable).intValue != 0;
                context->serializedEvent = cellAt(results, row, data).stringValue;
                context->clientTimestamp = cellAt(results, row, timestamp).stringValue;
                context->clientVersion = cellAt(results, row, version).stringValue;
                if (context->clientVersion.empty()) {
                    TELIQ_LOG(Warn, "Empty client Version in telemetry context;  using default version");
                    context->clientVersion = defaultClientVersion;
                }
                records.push_back(
                    {cellAt(results, row, type).stringValue, cellAt(results, row, id).stringValue, std::move(context)});
            }
            callback(records);
        },
        NORMAL, GENERAL_TASK);
}

void DataWarehouse::getSyncBackFillEntriesAsync(std::function<void(const std::vector<Sync::BackFillEntry>&)> callback)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->fetchFromDatabase(
        names.SyncBackFill, {},
        [weakSelf, callback](const DatabaseWrapper::QueryResults& results) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const auto& n = self->names;
            const int room = DatabaseWrapper::getResultIndex(n.CONVERSATION_ID, results);
            const int from = DatabaseWrapper::getResultIndex(n.FROM_TIME, results);
            const int to = DatabaseWrapper::getResultIndex(n.TO_TIME, results);
            std::vector<Sync::BackFillEntry> entries;
            const size_t rows = rowCount(results);
            entries.reserve(rows);
            for (size_t row = 0; row < rows; ++row) {
                Sync::BackFillEntry entry;
                entry.conversationId = teliq::guid(cellAt(results, row, room).stringValue);
                entry.from = cellAt(results, row, from).intValue;
                entry.to = cellAt(results, row, to).intValue;
                entries.push_back(entry);
            }
            callback(entries);
        },
        0, "", false);
}

void DataWarehouse::addSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries)
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    for (const auto& entry : entries)
        rows.push_back({{names.CONVERSATION_ID, entry.conversationId.toTeliqString()}, {names.FROM_TIME, entry.from},
            {names.TO_TIME, entry.to}});
    if (!rows.empty())
        db->insertIntoDatabase(names.SyncBackFill, std::move(rows), false, nullptr, NORMAL, true);
}

void DataWarehouse::removeSyncBackFillEntries(const std::vector<Sync::BackFillEntry>& entries) const
{
    auto db = mUserDB.load();
    if (mStopping || !db)
        return;
    DatabaseWrapper::IDBWrapper::WhereGroups groups;
    for (const auto& entry : entries)
        groups.push_back({{names.CONVERSATION_ID, entry.conversationId.toTeliqString(), DatabaseWrapper::Equal},
            {names.FROM_TIME, entry.from, DatabaseWrapper::Equal}, {names.TO_TIME, entry.to, DatabaseWrapper::Equal}});
    if (!groups.empty())
        db->deleteFromDatabase(names.SyncBackFill, std::move(groups), nullptr, true);
}
