// Work that must survive a restart of the client: telemetry records not yet
// uploaded, and message ranges of rooms still to be back-filled.
#include "core/store/DataWarehouse.h"

#include "core/runtime/RootLogger.h"
#include "core/store/DataWarehouseRows_p.h"
#include "core/store/TelemetryJson.h"

#include <exception>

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
            auto results = database->_fetchFromDatabase(n.TelemetryTable, {}, 0, "", false);
            DataWarehouseRows::Reader rows(results);
            const int type = rows.column(n.TELEMETRY_RECORD_TYPE);
            const int id = rows.column(n.TELEMETRY_RECORD_ID);
            const int data = rows.column(n.TELEMETRY_RECORD_DATA);
            const int eventType = rows.column(n.TELEMETRY_RECORD_EVENT_TYPE);
            const int submittable = rows.column(n.TELEMETRY_RECORD_SUBMITTABLE);
            const int timestamp = rows.column(n.TELEMETRY_RECORD_CLIENT_TIMESTAMP);
            const int version = rows.column(n.TELEMETRY_RECORD_UA_VERSION);

            std::vector<model::TelemetryEventContextWithKey> records;
            records.reserve(rows.size());
            for (size_t row = 0; row < rows.size(); ++row) {
                auto context = std::make_shared<model::TelemetryEventContext>();
                context->eventType = rows.takeText(row, eventType);
                context->submittable = rows.flag(row, submittable);
                context->serializedEvent = rows.takeText(row, data);
                context->clientTimestamp = rows.takeText(row, timestamp);
                context->clientVersion = rows.takeText(row, version);
                if (context->clientVersion.empty()) {
                    TELIQ_LOG(Warn, "Empty client Version in telemetry context;  using default version");
                    context->clientVersion = defaultClientVersion;
                }
                records.push_back({rows.takeText(row, type), rows.takeText(row, id), std::move(context)});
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
            DataWarehouseRows::Reader rows(results);
            const int room = rows.column(n.CONVERSATION_ID);
            const int from = rows.column(n.FROM_TIME);
            const int to = rows.column(n.TO_TIME);
            std::vector<Sync::BackFillEntry> entries;
            entries.reserve(rows.size());
            for (size_t row = 0; row < rows.size(); ++row) {
                Sync::BackFillEntry entry;
                entry.conversationId = rows.id(row, room);
                entry.from = rows.integer(row, from);
                entry.to = rows.integer(row, to);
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
