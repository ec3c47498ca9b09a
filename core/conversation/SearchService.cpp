#include "core/conversation/SearchService.h"

#include "core/conversation/SearchAdapter.h"
#include "core/conversation/SearchModel.h"
#include "core/conversation/SearchService_p.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IContactService.h"
#include "core/model/TelemetryEventContext.h"
#include "core/network/INetworkManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimerManager.h"

#include <algorithm>
#include <atomic>
#include <utility>

using searchservice::live;
using searchservice::lowerAscii;

namespace searchservice {
const char* const kSessionChanged = "Stop proceeding with search as active search session has changed after.";
}

namespace {

const char* const kCallingEnabled = "desktop-search-calling-enabled";
const char* const kChatButtonEnabled = "desktop-search-calling-with-chat-button-enabled";
const char* const kTopbarTextfieldEnabled = "desktop-search-topbar-textfield-enabled";

std::atomic<uint64_t> gTelemetryRecordCounter{0};

} // namespace

const std::string SearchService::SEARCH_ENCRYPTION_KEY_URL = "SearchEncryptionKeyUrl";
const std::string SearchService::kRecordName = "client_search_record";

SearchService::SearchService(const teliq::handle<ICoreFramework>& coreFramework)
    : mCoreFramework(coreFramework)
{
}

SearchService::~SearchService() = default;

void SearchService::initService()
{
    auto core = mCoreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    mContactService = core->getContactService();
    mAuxiliaryDeviceService = core->getAuxiliaryDeviceService();
    mConversationService = core->getConversationService();
    mCallHistoryService = core->getCallHistoryService();
    mEncryptionService = core->getEncryptionService();
    mTelemetryService = core->getTelemetryService();
    mAdapter = createAdapterInstance();
    mModel = std::make_shared<model::SearchModel>(mCoreFramework);
    if (auto registry = std::dynamic_pointer_cast<StringAssociativeNotificationHelper<ITelemetryServiceCallback>>(
            live(mTelemetryService))) {
        registry->registerCallback(
            std::static_pointer_cast<ITelemetryServiceCallback>(shared_from_this()), {kRecordName});
    }
}

std::shared_ptr<ISearchAdapter> SearchService::createAdapterInstance()
{
    auto adapter = std::make_shared<SearchAdapter>(mCoreFramework);
    if (auto network = live(mNetworkManager))
        network->registerCallback(std::static_pointer_cast<network::INetworkManagerCallback>(adapter), {});
    return adapter;
}

void SearchService::onLoginComplete()
{
    auto core = live(mCoreFramework);
    if (!core)
        return;
    const std::string url = core->getValue(SEARCH_ENCRYPTION_KEY_URL, nullptr);
    if (url.empty()) {
        createNewEncryptionResource(nullptr);
        return;
    }
    auto encryption = live(mEncryptionService);
    if (!encryption)
        return;
    std::weak_ptr<SearchService> weak = shared_from_this();
    encryption->getEncryptionToken(
        url,
        [weak, url](const std::shared_ptr<model::EncryptionKey>& key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (result.errorHappened() || result.errorCode != 0) {
                TELIQ_LOG(Warn, "Unable to retrieve: " + url + " Creating new resource instead.");
                self->createNewEncryptionResource(nullptr);
                return;
            }
            std::lock_guard lock(self->mMutex);
            self->mSearchKey = key;
        },
        std::string());
}

std::string SearchService::getStringType(SearchType type)
{
    switch (type) {
    case SearchType::Contact:
    case SearchType::ContactWithRobots:
    case SearchType::ContactWithRobotsAndSelf:
        return "Contact";
    case SearchType::Room:
        return "Room";
    case SearchType::OneToOneAndRoom:
        return "OneToOneAndRoom";
    case SearchType::Content:
        return "Content";
    case SearchType::ContentWithFiles:
        return "ContentWithFiles";
    case SearchType::Device:
        return "Device";
    case SearchType::CallHistory:
        return "CallHistory";
    case SearchType::Robot:
        return "Robot";
    default:
        return "Unknown";
    }
}

std::string SearchService::getTelemetryRecordId()
{
    return "SearchServiceTelemetryId_" + std::to_string(gTelemetryRecordCounter.fetch_add(1));
}

void SearchService::search(SearchType type, const std::string& searchId, const std::string& searchString,
    uint32_t limit, bool contactOption, SearchResultCallback callback, std::vector<SearchModifier> modifiers,
    bool returnServerResults, uint32_t serverDelay, int32_t charactersForServerSearch)
{
    TELIQ_LOG(Debug,
        "Search has been started with limit: " + std::to_string(limit) + " with Id: " + searchId
            + " with type: " + getStringType(type));
    const std::string query = lowerAscii(searchString);
    {
        std::lock_guard lock(mMutex);
        auto found = mSessions.find(searchId);
        if (found != mSessions.end()) {
            auto& record = *found->second;
            record.searchString = query;
            record.proceedWithServerSearch = true;
            record.proceedWithLocalSearch = true;
            record.clearHits();
            record.modifiers = modifiers;
            // A reused id pages with the type it now searches for.
            record.type = type;
        }
    }
    processSearch(type, 0, limit, contactOption, query, std::move(callback), searchId, modifiers, returnServerResults,
        serverDelay, charactersForServerSearch);
}

void SearchService::searchMore(
    const std::string& searchId, uint32_t limit, bool contactOption, SearchResultCallback callback)
{
    TELIQ_LOG(Debug, "Searching more in session " + searchId);
    std::vector<SearchResult> handOver;
    bool finished = false;
    bool more = false;
    bool callNow = false;
    bool askLocal = false;
    bool askServer = false;
    uint32_t remaining = 0;
    std::shared_ptr<SearchRecord> record;
    // The session's values for the next source, read with the hand-over.
    SearchType type = SearchType::Unknown;
    int64_t startFrom = 0;
    std::string query;
    std::vector<SearchModifier> modifiers;
    uint32_t serverDelay = 0;
    int32_t characters = 0;
    {
        std::lock_guard lock(mMutex);
        auto found = mSessions.find(searchId);
        if (found == mSessions.end()) {
            TELIQ_LOG(Debug, "Ignoring request to search more items as there is no active search with ID " + searchId);
            return;
        }
        record = found->second;
        auto& held = record->notYetReturned;
        const size_t n = held.size();
        if (limit < n) {
            TELIQ_LOG(Debug, "Returning " + std::to_string(limit) + " of the held-back results for search " + searchId);
            handOver.assign(held.begin(), held.begin() + limit);
            held.erase(held.begin(), held.begin() + limit);
            record->addReturned(handOver);
            callNow = true;
            finished = true;
            more = true;
        } else {
            more = record->proceedWithServerSearch || record->proceedWithLocalSearch;
            if (!(n == 0 && more)) {
                TELIQ_LOG(Debug, "Returning " + std::to_string(n) + " cached results for search " + searchId);
                callNow = true;
                finished = !more;
            }
            handOver = std::move(held);
            held.clear();
            record->addReturned(handOver);
            if (more) {
                remaining = limit - static_cast<uint32_t>(n);
                askLocal = record->proceedWithLocalSearch;
                askServer = !askLocal;
                type = record->type;
                startFrom = record->startFrom;
                query = record->searchString;
                modifiers = record->modifiers;
                serverDelay = record->serverDelay;
                characters = record->charactersForServerSearch;
            }
        }
    }
    // The held-back hits are handed over without the lock held, so that the
    // callback may call the service again.
    if (callNow && callback)
        callback(searchId, handOver, finished, more);
    if (askLocal) {
        TELIQ_LOG(Debug, "Going to local storage to fecth more results for search " + searchId);
        processSearch(type, startFrom, remaining, contactOption, query, std::move(callback), searchId, modifiers, true,
            serverDelay, characters);
    } else if (askServer) {
        TELIQ_LOG(Debug, "Going to server side to fetch more results for search " + searchId);
        searchServerSideWithoutDelay(record, remaining, modifiers, true, getTelemetryRecordId(), std::move(callback));
    }
}

void SearchService::closeSearchSession(const std::string& searchId)
{
    std::unique_ptr<teliq::TimerImpl> pending;
    {
        std::lock_guard lock(mMutex);
        mSessions.erase(searchId);
        auto found = mDeferred.find(searchId);
        if (found != mDeferred.end()) {
            pending = std::move(found->second.timer);
            mDeferred.erase(found);
        }
    }
    // A deferred server search of the closed session would find no session
    // anyway; its timer goes now, outside the lock.
    pending.reset();
}

void SearchService::searchContactInConversation(const std::string& conversationId, const std::string& searchString,
    uint32_t limit, bool contactOption, SearchResultCallback callback)
{
    TELIQ_LOG(
        Debug, "Search for contact, with limit: " + std::to_string(limit) + " for conversation: " + conversationId);
    auto contacts = live(mContactService);
    if (!contacts)
        return;
    contacts->searchLocalContactsInConversation(conversationId, lowerAscii(searchString), limit, contactOption, false,
        getLocalSearchCallbackFunc(std::move(callback)));
}

void SearchService::searchServerForFiles(
    const std::string& searchId, uint32_t limit, SearchResultCallback callback, std::vector<SearchModifier> modifiers)
{
    {
        std::lock_guard lock(mMutex);
        auto& record = mSessions[searchId];
        if (!record) {
            record = std::make_shared<SearchRecord>();
            record->searchId = searchId;
            record->type = SearchType::ContentWithFiles;
            record->serverDelay = 0;
            record->charactersForServerSearch = 0;
            record->startFrom = 0;
        }
        record->searchString.clear();
        // A reused id searches for files now, whatever it searched before.
        record->type = SearchType::ContentWithFiles;
        record->proceedWithServerSearch = true;
        record->proceedWithLocalSearch = false;
        record->clearHits();
        record->modifiers = modifiers;
    }
    searchServerSide(std::string(), searchId, limit, modifiers, true, 0, std::string(), std::move(callback));
}

bool SearchService::isCallingFromSearchEnabled()
{
    auto core = live(mCoreFramework);
    return core && StringUtils::toBool(core->getValue(kCallingEnabled, nullptr));
}

bool SearchService::isSearchChatButtonEnabled()
{
    auto core = live(mCoreFramework);
    return core && StringUtils::toBool(core->getValue(kChatButtonEnabled, nullptr));
}

bool SearchService::isSearchTopbarTextfieldEnabled()
{
    auto core = live(mCoreFramework);
    return core && StringUtils::toBool(core->getValue(kTopbarTextfieldEnabled, nullptr));
}

void SearchService::onCreateEvent(
    std::string recordType, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (recordType != kRecordName || !context)
        return;
    context->eventType = kRecordName;
    if (!context->eventTree)
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
    auto& node = *context->eventTree;
    node.attachString("start_time", "");
    node.attachString("end_time", "");
    node.attachBoolean("close_search_with_result", false);
    node.attachInteger("number_of_characters", 0);
    node.attachJson("modifiers", "{}");
    node.attachInteger("number_of_modifiers", 0);
    node.attachInteger("show_more_button_pressed", 0);
    node.attachInteger("back_button_pressed", 0);
    node.attachInteger("search_messages_and_files_button_pressed", 0);
    node.attachString("search_type", "");
    node.attachString("selected_result_conversationid", "");
    node.attachString("selected_result_message_time", "");
    node.attachString("selected_result_presence", "");
    node.attachBoolean("selected_result_call_button_pressed", false);
    node.attachBoolean("calling_enabled", isCallingFromSearchEnabled());
    node.attachBoolean("calling_with_chat_button_enabled", isSearchChatButtonEnabled());
    context->submittable = false;
}

std::shared_ptr<SearchRecord> SearchService::sessionSnapshot(const std::string& searchId)
{
    std::lock_guard lock(mMutex);
    auto found = mSessions.find(searchId);
    return found == mSessions.end() ? nullptr : std::make_shared<SearchRecord>(*found->second);
}

std::shared_ptr<model::EncryptionKey> SearchService::searchKey()
{
    std::lock_guard lock(mMutex);
    return mSearchKey;
}
