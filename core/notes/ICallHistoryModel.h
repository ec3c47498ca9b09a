// The in-memory call history: one record per session, in arrival order.
#pragma once

#include "core/model/CallHistoryRecord.h"
#include "core/model/SearchResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {

class ICallHistoryModel {
public:
    using Records = std::vector<std::shared_ptr<CallHistoryRecord>>;
    using SearchCompletion = std::function<void(const std::vector<SearchResult>&, long, bool)>;

    virtual ~ICallHistoryModel() = default;
    virtual Records getCallHistoryRecords() = 0;
    // The record that started last; null when there is none.
    virtual std::shared_ptr<CallHistoryRecord> getLatestCallHistoryRecord() = 0;
    // Keeps, and stores, the records whose session is new.
    virtual void addCallHistoryRecords(const Records& records) = 0;
    // At most count stored records; the completion gets those that were new to memory.
    virtual void getCallHistoryRecordsFromPersistency(
        unsigned long count, std::function<void(const Records&)> completion)
        = 0;
    virtual void searchCallHistory(
        const std::string& query, long startFrom, unsigned int limit, SearchCompletion completion)
        = 0;
    virtual std::string searchCallHistoryForHint(const std::string& query) = 0;
};

} // namespace model
