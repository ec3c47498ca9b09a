// The signed-in user's call history: stored records after login, a catch-up
// with the user-session service on each reconnection of the event channel,
// pushed sessions, queries, the local searches and the recent calls.
#pragma once

#include "core/notes/CallHistoryAdapter.h"
#include "core/notes/ICallHistoryAdapterCallback.h"
#include "core/notes/ICallHistoryModel.h"
#include "core/notes/ICallHistoryService.h"
#include "core/notes/ICallHistoryServiceCallback.h"
#include "core/runtime/Handle.h"
#include "core/runtime/NotificationHelper.h"

#include <mutex>

namespace network {
class INetworkManager;
}

// Working record of the recent calls: the first record of a key and how often the key occurred.
struct MeetingCount {
    std::shared_ptr<model::CallHistoryRecord> record;
    uint32_t count = 0;
};

class CallHistoryService : public ICallHistoryService,
                           public NotificationHelper<ICallHistoryServiceCallback>,
                           public ICallHistoryAdapterCallback,
                           public std::enable_shared_from_this<CallHistoryService> {
public:
    explicit CallHistoryService(teliq::handle<ICoreFramework> coreFramework);
    ~CallHistoryService() override = default;

    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent event, NetworkEventArgs args) override;
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    void retrieveCallHistory(long from, long to, int limit, model::CallHistoryUserSessionSort sort) override;
    void retrieveCallHistory(long from) override;
    Records getCallHistoryRecords() override;
    Records getCallHistoryRecordsWithDisposition(const model::CallHistoryDisposition& disposition) override;
    Records getCallHistoryRecordsWithDirection(const model::CallHistoryDirection& direction) override;
    std::shared_ptr<model::CallHistoryRecord> getCallHistoryRecord(const std::string& sessionId) override;
    void populateInternalInitialStateFromPersistencyAsync() override;
    void searchCallHistoryLocally(const std::string& query, long startFrom, unsigned int limit,
        std::function<void(const std::vector<SearchResult>&, long, bool)> callback) override;
    std::string searchCallHistoryForHint(const std::string& query) override;
    Records getRecentRecords(unsigned int limit) override;

    void onStravenUserSessionEvent(const std::vector<transport::AdapterUserSession>& sessions) override;

    virtual std::shared_ptr<model::ICallHistoryModel> createModelInstance();

    // True while a catch-up is on its way.
    bool isSyncing();

private:
    void parseUserSessionEvent(const std::vector<transport::AdapterUserSession>& sessions);
    void syncCallHistoryRecords();
    void fireCallHistoryEvent(const std::vector<std::string>& sessionIds);
    bool isConversationAvailable(const std::string& conversationId);

    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<network::INetworkManager> mNetworkManager;
    std::shared_ptr<CallHistoryAdapter> mAdapter;
    std::shared_ptr<model::ICallHistoryModel> mModel;
    std::mutex mMutex;
    bool mSyncing = false;
};
