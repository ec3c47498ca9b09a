// The local half of a search: which source serves each type, and what the
// source's report turns into (hits now, hits held back, a server step).
#include "core/conversation/SearchService.h"

#include "core/conversation/SearchService_p.h"
#include "core/model/Contact.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/notes/ICallHistoryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <algorithm>
#include <utility>

using searchservice::kSessionChanged;
using searchservice::live;

namespace {

bool hasServerStep(SearchType type)
{
    switch (type) {
    case SearchType::Contact:
    case SearchType::Content:
    case SearchType::ContentWithFiles:
    case SearchType::Device:
    case SearchType::Robot:
    case SearchType::ContactWithRobots:
        return true;
    default:
        return false;
    }
}

// Byte order after ASCII lower-casing; a prefix sorts first.
bool nameBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        const unsigned char x = lower(a[i]);
        const unsigned char y = lower(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

std::vector<std::string> SearchService::getStringValueForModifierType(
    const std::vector<SearchModifier>& modifiers, SearchModifierType kind)
{
    std::vector<std::string> values;
    for (const auto& modifier : modifiers)
        if (modifier.type == kind)
            values.push_back(modifier.stringValue);
    return values;
}

void SearchService::processSearch(SearchType type, int64_t startFrom, uint32_t limit, bool contactOption,
    const std::string& query, SearchResultCallback callback, const std::string& searchId,
    const std::vector<SearchModifier>& modifiers, bool returnServerResults, uint32_t serverDelay,
    int32_t charactersForServerSearch)
{
    std::weak_ptr<SearchService> weak = shared_from_this();
    LocalReport handler = [weak, type, limit, query, callback, searchId, modifiers, returnServerResults, serverDelay,
                              charactersForServerSearch](
                              const std::vector<SearchResult>& hits, int64_t nextPosition, bool searchFinished) {
        if (auto self = weak.lock())
            self->onLocalReport(type, limit, query, callback, searchId, modifiers, returnServerResults, serverDelay,
                charactersForServerSearch, hits, nextPosition, searchFinished);
    };

    switch (type) {
    case SearchType::Contact:
    case SearchType::ContactWithRobots:
        if (auto contacts = live(mContactService))
            contacts->searchLocalContacts(
                query, startFrom, limit, contactOption, type == SearchType::ContactWithRobots, false, handler);
        return;
    case SearchType::ContactWithRobotsAndSelf: {
        auto rooms = getStringValueForModifierType(modifiers, SearchModifierType::SHARED_IN);
        auto contacts = live(mContactService);
        if (!contacts)
            return;
        if (rooms.empty())
            contacts->searchLocalContacts(query, startFrom, limit, contactOption, true, true, handler);
        else
            contacts->searchLocalContactsInConversation(
                rooms, query, limit, contactOption, true, getLocalSearchCallbackFunc(std::move(callback)));
        return;
    }
    case SearchType::Robot:
        if (auto contacts = live(mContactService))
            contacts->searchLocalRobots(query, startFrom, limit, contactOption, handler);
        return;
    case SearchType::OneToOneAndRoom:
        if (auto conversations = live(mConversationService))
            conversations->searchRoomsIncludingOneToOneLocally(
                query, startFrom, getStringValueForModifierType(modifiers, SearchModifierType::SHARED_BY), handler);
        return;
    case SearchType::Room: {
        auto with = getStringValueForModifierType(modifiers, SearchModifierType::WITH);
        auto conversations = live(mConversationService);
        if (!conversations)
            return;
        if (with.empty())
            conversations->searchRoomsLocally(query, startFrom, limit, handler);
        else
            conversations->searchRoomsContainingContactsLocally(query, startFrom, limit, with, handler);
        return;
    }
    case SearchType::Content:
    case SearchType::ContentWithFiles:
        if (auto conversations = live(mConversationService))
            conversations->searchMessagesLocally(
                query, type == SearchType::ContentWithFiles, startFrom, limit, modifiers, handler);
        return;
    case SearchType::CallHistory:
        if (auto calls = live(mCallHistoryService))
            calls->searchCallHistoryLocally(query, static_cast<long>(startFrom), limit,
                [handler](const std::vector<SearchResult>& hits, long next, bool finished) {
                    handler(hits, next, finished);
                });
        return;
    case SearchType::Device:
        if (auto devices = live(mAuxiliaryDeviceService))
            devices->searchAuxiliaryDevicesLocally(query, startFrom, limit, handler);
        return;
    default:
        TELIQ_LOG(Warn, "Received request to search for an unkown type of content, ignoring this request.");
        return;
    }
}

void SearchService::onLocalReport(SearchType type, uint32_t limit, const std::string& query,
    const SearchResultCallback& callback, const std::string& searchId, const std::vector<SearchModifier>& modifiers,
    bool returnServerResults, uint32_t serverDelay, int32_t charactersForServerSearch,
    const std::vector<SearchResult>& hits, int64_t nextPosition, bool searchFinished)
{
    const size_t n = hits.size();
    TELIQ_LOG(Debug, "Found " + std::to_string(n) + " local hits in search session: " + searchId);
    const bool serverNext = charactersForServerSearch >= 0
        && query.size() >= static_cast<size_t>(charactersForServerSearch) && hasServerStep(type);

    std::shared_ptr<SearchRecord> existing;
    {
        std::lock_guard lock(mMutex);
        auto found = mSessions.find(searchId);
        if (found != mSessions.end()) {
            if (found->second->searchString != query) {
                TELIQ_LOG(Trace, kSessionChanged);
                return;
            }
            existing = found->second;
        }
    }

    auto makeSession = [&]() {
        auto record = std::make_shared<SearchRecord>();
        record->searchId = searchId;
        record->searchString = query;
        record->type = type;
        record->modifiers = modifiers;
        record->serverDelay = serverDelay;
        record->charactersForServerSearch = charactersForServerSearch;
        record->startFrom = nextPosition;
        record->proceedWithServerSearch = true;
        return record;
    };

    if (n < limit) {
        if (callback)
            callback(searchId, hits, !serverNext, false);
        if (!serverNext) {
            TELIQ_LOG(Debug,
                "Search has finished for search session: " + searchId
                    + ", nothing else to do (found less than limit and have no further sources to search).");
            return;
        }
        {
            std::lock_guard lock(mMutex);
            if (existing) {
                if (existing->searchString != query) {
                    TELIQ_LOG(Trace, kSessionChanged);
                    return;
                }
                existing->addReturned(hits);
                existing->startFrom = nextPosition;
                existing->proceedWithLocalSearch = false;
            } else {
                auto record = makeSession();
                record->addReturned(hits);
                record->proceedWithLocalSearch = false;
                mSessions[searchId] = record;
            }
        }
        // A short page means the source is done, whatever it said.
        TELIQ_ASSERT(searchFinished);
        searchServerSide(query, searchId, limit - static_cast<uint32_t>(n), modifiers, returnServerResults,
            static_cast<int32_t>(serverDelay), std::string(), callback);
        return;
    }

    std::vector<SearchResult> page(hits.begin(), hits.begin() + limit);
    std::vector<SearchResult> rest(hits.begin() + limit, hits.end());
    if (callback)
        callback(searchId, page, true, true);
    std::lock_guard lock(mMutex);
    if (existing) {
        if (existing->searchString != query) {
            TELIQ_LOG(Trace, kSessionChanged);
            return;
        }
        existing->addReturned(page);
        existing->notYetReturned.insert(existing->notYetReturned.end(), rest.begin(), rest.end());
        existing->startFrom = nextPosition;
        existing->proceedWithLocalSearch = !searchFinished;
        existing->modifiers = modifiers;
        existing->charactersForServerSearch = charactersForServerSearch;
        existing->serverDelay = serverDelay;
    } else {
        auto record = makeSession();
        record->addReturned(page);
        record->notYetReturned = std::move(rest);
        record->proceedWithLocalSearch = !searchFinished;
        mSessions[searchId] = record;
    }
}

SearchService::LocalReport SearchService::getLocalSearchCallbackFunc(SearchResultCallback callback)
{
    teliq::handle<IContactService> contacts = mContactService;
    return [callback = std::move(callback), contacts](const std::vector<SearchResult>& hits, int64_t, bool) {
        std::vector<std::pair<std::string, SearchResult>> named;
        named.reserve(hits.size());
        auto service = live(contacts);
        for (const auto& hit : hits) {
            std::string name;
            if (service)
                if (auto contact = service->getContact(hit.itemId, false))
                    name = contact->getDisplayName();
            named.emplace_back(std::move(name), hit);
        }
        std::stable_sort(
            named.begin(), named.end(), [](const auto& a, const auto& b) { return nameBefore(a.first, b.first); });
        std::vector<SearchResult> sorted;
        sorted.reserve(named.size());
        for (auto& entry : named)
            sorted.push_back(std::move(entry.second));
        if (callback)
            callback(std::string(), std::move(sorted), true, false);
    };
}
