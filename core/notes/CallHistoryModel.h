// The call history kept in memory, written through to the local store, and
// its two local searches (the paged search and the meetings-screen hint).
#pragma once

#include "core/notes/ICallHistoryModel.h"
#include "core/runtime/Handle.h"

#include <mutex>
#include <unordered_set>

class ICoreFramework;
class IDataWarehouse;

namespace model {

class CallHistoryModel : public ICallHistoryModel, public std::enable_shared_from_this<CallHistoryModel> {
public:
    explicit CallHistoryModel(teliq::handle<ICoreFramework> coreFramework);
    ~CallHistoryModel() override = default;

    Records getCallHistoryRecords() override;
    std::shared_ptr<CallHistoryRecord> getLatestCallHistoryRecord() override;
    void addCallHistoryRecords(const Records& records) override;
    void getCallHistoryRecordsFromPersistency(
        unsigned long count, std::function<void(const Records&)> completion) override;
    void searchCallHistory(
        const std::string& query, long startFrom, unsigned int limit, SearchCompletion completion) override;
    std::string searchCallHistoryForHint(const std::string& query) override;

    // Appends the records whose session is new (also within the batch) and lists them in added.
    void addCallHistoryRecordsToMemory(const Records& records, Records& added);

private:
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IDataWarehouse> mDataWarehouse;
    std::mutex mMutex;
    Records mRecords;
    // The session ids of mRecords, so that a batch never scans the list.
    std::unordered_set<std::string> mSessionIds;
};

} // namespace model
