// The user's call history as the bridge and the search service see it.
#pragma once

#include "core/model/CallHistoryRecord.h"
#include "core/model/SearchResult.h"
#include "core/runtime/IService.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICallHistoryService : public IService {
public:
    using Records = std::vector<std::shared_ptr<model::CallHistoryRecord>>;

    ~ICallHistoryService() override = default;
    virtual void retrieveCallHistory(long from, long to, int limit, model::CallHistoryUserSessionSort sort) = 0;
    virtual void retrieveCallHistory(long from) = 0;
    virtual Records getCallHistoryRecords() = 0;
    virtual Records getCallHistoryRecordsWithDisposition(const model::CallHistoryDisposition& disposition) = 0;
    virtual Records getCallHistoryRecordsWithDirection(const model::CallHistoryDirection& direction) = 0;
    virtual std::shared_ptr<model::CallHistoryRecord> getCallHistoryRecord(const std::string& sessionId) = 0;
    virtual void populateInternalInitialStateFromPersistencyAsync() = 0;
    virtual void searchCallHistoryLocally(const std::string& query, long startFrom, unsigned int limit,
        std::function<void(const std::vector<SearchResult>&, long, bool)> callback)
        = 0;
    virtual std::string searchCallHistoryForHint(const std::string& query) = 0;
    virtual Records getRecentRecords(unsigned int limit) = 0;
};
