// The user's call history: one "CallHistory" row per call session.
#include "core/store/DataWarehouse.h"

#include "core/model/CallHistoryRecord.h"
#include "core/runtime/RootLogger.h"
#include "core/store/DataWarehouseRows_p.h"

void DataWarehouse::storeCallHistoryRecordAsync(const std::vector<std::shared_ptr<model::CallHistoryRecord>>& records)
{
    if (records.empty())
        return;
    DatabaseWrapper::IDBWrapper::Rows rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        if (!record)
            continue;
        rows.push_back({
            {names.CONVERSATION_ID, record->conversationId},
            {names.SESSION_ID, record->sessionId},
            {names.DURATION, record->duration},
            {names.JOINED_DURATION, record->joinedDuration},
            {names.DISPOSITION, static_cast<int32_t>(record->disposition)},
            {names.DIRECTION, static_cast<int32_t>(record->direction)},
            {names.START_TIME, record->startTime},
            {names.END_TIME, record->endTime},
            {names.PARTICIPANT_COUNT, record->participantCount},
            {names.OTHER_ID, record->otherId},
            {names.OTHER_PRIMARY_DISPLAY_NAME, record->otherPrimaryDisplayString},
            {names.OTHER_SECONDARY_DISPLAY_NAME, record->otherSecondaryDisplayString},
            {names.OTHER_CALLBACK_ADDRESS, record->otherCallbackAddress},
            {names.OTHER_OWNER_ID, record->otherOwnerId},
        });
    }
    insertRowsAsync(names.CallHistory, std::move(rows));
}

void DataWarehouse::getCallHistoryRecordsAsync(
    uint64_t limit, std::function<void(const std::vector<std::shared_ptr<model::CallHistoryRecord>>&)> callback)
{
    auto db = mUserDB.load();
    if (!db) {
        // Without a user database there is nothing stored; the caller still hears back.
        callback({});
        return;
    }
    std::weak_ptr<DataWarehouse> weakSelf = weak_from_this();
    db->createDatabaseTask(
        "getCallHistoryRecordsAsync",
        [weakSelf, limit, callback = std::move(callback)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            auto db = self->mUserDB.load();
            std::vector<std::shared_ptr<model::CallHistoryRecord>> records;
            if (db) {
                const auto& n = self->names;
                auto results = db->_fetchFromDatabase(n.CallHistory, {}, limit, n.START_TIME, true);
                DataWarehouseRows::Reader rows(results);
                const int conversationId = rows.column(n.CONVERSATION_ID);
                const int sessionId = rows.column(n.SESSION_ID);
                const int duration = rows.column(n.DURATION);
                const int disposition = rows.column(n.DISPOSITION);
                const int direction = rows.column(n.DIRECTION);
                const int joinedDuration = rows.column(n.JOINED_DURATION);
                const int startTime = rows.column(n.START_TIME);
                const int endTime = rows.column(n.END_TIME);
                const int participantCount = rows.column(n.PARTICIPANT_COUNT);
                const int otherId = rows.column(n.OTHER_ID);
                const int primaryName = rows.column(n.OTHER_PRIMARY_DISPLAY_NAME);
                const int secondaryName = rows.column(n.OTHER_SECONDARY_DISPLAY_NAME);
                const int callbackAddress = rows.column(n.OTHER_CALLBACK_ADDRESS);
                const int ownerId = rows.column(n.OTHER_OWNER_ID);
                records.reserve(rows.size());
                for (size_t row = 0; row < rows.size(); ++row) {
                    records.push_back(std::make_shared<model::CallHistoryRecord>(rows.takeText(row, conversationId),
                        rows.takeText(row, sessionId), rows.integer(row, duration),
                        static_cast<model::CallHistoryDisposition>(rows.integer(row, disposition)),
                        static_cast<model::CallHistoryDirection>(rows.integer(row, direction)),
                        rows.integer(row, joinedDuration), rows.integer(row, startTime), rows.integer(row, endTime),
                        static_cast<int32_t>(rows.integer(row, participantCount)), rows.takeText(row, otherId),
                        rows.takeText(row, primaryName), rows.takeText(row, secondaryName),
                        rows.takeText(row, callbackAddress), rows.takeText(row, ownerId)));
                }
            }
            callback(records);
        },
        NORMAL, GENERAL_TASK);
}
