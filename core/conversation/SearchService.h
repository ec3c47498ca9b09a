// The search service: one session per caller-chosen search id, served from
// held-back hits, then the local source of its type (people, rooms,
// messages, call history, devices), then the server through the adapter.
//
// One mutex guards the sessions, every record in them, the search key and
// the deferred server searches; it is never held while a callback, another
// service, the adapter or a timer is called. A deferred server search waits
// on a timer of the core, one per search id: a newer keystroke replaces it,
// so of a burst only the last text reaches the server.
#pragma once

#include "core/conversation/ISearchAdapter.h"
#include "core/conversation/ISearchService.h"
#include "core/framework/ITelemetryServiceCallback.h"
#include "core/model/SearchRecord.h"
#include "core/runtime/Handle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ICoreFramework;
class IContactService;
class IConversationService;
class ICallHistoryService;
class IAuxiliaryDeviceService;
class IEncryptionService;
class ITelemetryService;
namespace network {
class INetworkManager;
}
namespace model {
class EncryptionKey;
class SearchModel;
} // namespace model
namespace teliq {
class TimerImpl;
}

class SearchService : public ISearchService,
                      public std::enable_shared_from_this<SearchService>,
                      public ITelemetryServiceCallback {
public:
    // The local sources' report: hits, where the next page starts, and
    // whether the source has nothing after this page.
    using LocalReport = std::function<void(const std::vector<SearchResult>&, int64_t, bool)>;

    static const std::string SEARCH_ENCRYPTION_KEY_URL;
    static const std::string kRecordName;

    explicit SearchService(const teliq::handle<ICoreFramework>& coreFramework);
    ~SearchService() override;

    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override;
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    void search(SearchType type, const std::string& searchId, const std::string& searchString, uint32_t limit,
        bool contactOption, SearchResultCallback callback, std::vector<SearchModifier> modifiers,
        bool returnServerResults, uint32_t serverDelay, int32_t charactersForServerSearch) override;
    void searchMore(
        const std::string& searchId, uint32_t limit, bool contactOption, SearchResultCallback callback) override;
    void closeSearchSession(const std::string& searchId) override;
    void searchContactInConversation(const std::string& conversationId, const std::string& searchString, uint32_t limit,
        bool contactOption, SearchResultCallback callback) override;
    void searchServerForFiles(const std::string& searchId, uint32_t limit, SearchResultCallback callback,
        std::vector<SearchModifier> modifiers) override;
    bool isCallingFromSearchEnabled() override;
    bool isSearchChatButtonEnabled() override;
    bool isSearchTopbarTextfieldEnabled() override;

    // Another adapter can be put in place by overriding this.
    virtual std::shared_ptr<ISearchAdapter> createAdapterInstance();

    void onCreateEvent(
        std::string recordType, std::string recordId, std::shared_ptr<model::TelemetryEventContext> context) override;
    void onNotSubmittableEventReconstituted(std::string, std::string) override { }

    // "Contact" for the three people types, "Unknown" outside 0 to 9.
    static std::string getStringType(SearchType type);
    static std::vector<std::string> getStringValueForModifierType(
        const std::vector<SearchModifier>& modifiers, SearchModifierType kind);
    // "SearchServiceTelemetryId_" and a process-wide counter, then counts on.
    static std::string getTelemetryRecordId();

    // One local page of the type's source; its report decides what the
    // caller gets now, what is held back and whether the server is asked.
    void processSearch(SearchType type, int64_t startFrom, uint32_t limit, bool contactOption, const std::string& query,
        SearchResultCallback callback, const std::string& searchId, const std::vector<SearchModifier>& modifiers,
        bool returnServerResults, uint32_t serverDelay, int32_t charactersForServerSearch);
    // Sorts people hits by display name and calls back once, finished.
    LocalReport getLocalSearchCallbackFunc(SearchResultCallback callback);

    // With a positive delay waits the server search delay on a timer first.
    void searchServerSide(const std::string& searchString, const std::string& searchId, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, bool returnServerResults, int32_t serverDelay,
        const std::string& telemetryId, SearchResultCallback callback);
    void processServerSideSearchAfterDelay(const std::string& searchId, const std::string& searchString, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, bool returnServerResults, const std::string& telemetryId,
        SearchResultCallback callback);
    void searchServerSideWithoutDelay(const std::shared_ptr<SearchRecord>& record, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, bool returnServerResults, const std::string& telemetryId,
        SearchResultCallback callback);
    // done gets true when a new search key was made and stored.
    void createNewEncryptionResource(std::function<void(bool)> done);
    void searchMessagesInAdapter(const std::shared_ptr<SearchRecord>& record, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, bool returnServerResults, SearchResultCallback callback);

    // Merges one server reply into its session; calls back at most once.
    void processServerSideResults(const std::string& searchId, const std::string& searchString, uint32_t limit,
        const std::vector<transport::AdapterParticipant>& people,
        const std::vector<transport::AdapterActivity>& activities,
        const std::vector<transport::AdapterAuxiliaryDevice>& devices, bool returnServerResults,
        SearchResultCallback callback);
    void sendDirectoryTelemetryEvent(const SearchServiceTelemetry::DirectorySearchTelemetryData& data);

    // A copy of the session under that id, or null; for inspection.
    std::shared_ptr<SearchRecord> sessionSnapshot(const std::string& searchId);
    std::shared_ptr<model::EncryptionKey> searchKey();
    // Milliseconds a deferred server search waits.
    int64_t serverSearchDelay() const { return mServerSearchDelay; }

private:
    void onPeopleReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
        bool returnServerResults, const SearchResultCallback& callback,
        std::vector<transport::AdapterParticipant> people,
        const SearchServiceTelemetry::DirectorySearchTelemetryData& telemetry);
    void onDevicesReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
        bool returnServerResults, const SearchResultCallback& callback,
        std::vector<transport::AdapterAuxiliaryDevice> devices,
        const SearchServiceTelemetry::DirectorySearchTelemetryData& telemetry);
    void onMessagesReply(const std::string& searchId, const std::string& searchString, uint32_t limit,
        bool returnServerResults, const SearchResultCallback& callback,
        std::vector<transport::AdapterActivity> activities,
        const SearchServiceTelemetry::ContentSearchTelemetryData& telemetry);
    void onLocalReport(SearchType type, uint32_t limit, const std::string& query, const SearchResultCallback& callback,
        const std::string& searchId, const std::vector<SearchModifier>& modifiers, bool returnServerResults,
        uint32_t serverDelay, int32_t charactersForServerSearch, const std::vector<SearchResult>& hits,
        int64_t nextPosition, bool searchFinished);
    // Fills the contacts the directory knows that this client has not met yet.
    void learnPeople(const std::vector<transport::AdapterParticipant>& people);
    void sendContentTelemetryEvent(const SearchServiceTelemetry::ContentSearchTelemetryData& data);

    std::shared_ptr<ISearchAdapter> mAdapter;
    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IEncryptionService> mEncryptionService;
    teliq::handle<IContactService> mContactService;
    teliq::handle<IConversationService> mConversationService;
    teliq::handle<ICallHistoryService> mCallHistoryService;
    teliq::handle<IAuxiliaryDeviceService> mAuxiliaryDeviceService;
    teliq::handle<ITelemetryService> mTelemetryService;
    std::shared_ptr<model::SearchModel> mModel;
    std::mutex mMutex;
    std::shared_ptr<model::EncryptionKey> mSearchKey;
    std::map<std::string, std::shared_ptr<SearchRecord>> mSessions;
    // The pending deferred server search of each search id.
    struct Deferred {
        uint64_t generation = 0;
        std::unique_ptr<teliq::TimerImpl> timer;
    };
    std::map<std::string, Deferred> mDeferred;
    uint64_t mDeferredGeneration = 0;
    int64_t mServerSearchDelay = 300;
};
