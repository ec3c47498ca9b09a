// The search behind every search box: people, rooms, messages and files,
// paired room devices, call history and robots, page by page per search id.
#pragma once

#include "core/model/SearchModifier.h"
#include "core/model/SearchResult.h"
#include "core/model/SearchType.h"
#include "core/runtime/IService.h"

#include <cstdint>
#include <string>
#include <vector>

class ISearchService : public IService {
public:
    ~ISearchService() override = default;

    // Starts (or, under an id that has a session, restarts) a search. Hits
    // arrive through the callback, local ones first; a short local page is
    // completed from the server when the query has at least
    // charactersForServerSearch bytes, after the server delay when serverDelay
    // is not 0.
    virtual void search(SearchType type, const std::string& searchId, const std::string& searchString, uint32_t limit,
        bool contactOption, SearchResultCallback callback, std::vector<SearchModifier> modifiers,
        bool returnServerResults, uint32_t serverDelay, int32_t charactersForServerSearch)
        = 0;
    // The next page of the session: held-back hits first, then the local
    // source, then the server. Nothing is called back for an unknown id.
    virtual void searchMore(
        const std::string& searchId, uint32_t limit, bool contactOption, SearchResultCallback callback)
        = 0;
    virtual void closeSearchSession(const std::string& searchId) = 0;
    // People among the members of one room; one sorted callback, no session.
    virtual void searchContactInConversation(const std::string& conversationId, const std::string& searchString,
        uint32_t limit, bool contactOption, SearchResultCallback callback)
        = 0;
    // A file search that only the server serves.
    virtual void searchServerForFiles(const std::string& searchId, uint32_t limit, SearchResultCallback callback,
        std::vector<SearchModifier> modifiers)
        = 0;
    virtual bool isCallingFromSearchEnabled() = 0;
    virtual bool isSearchChatButtonEnabled() = 0;
    virtual bool isSearchTopbarTextfieldEnabled() = 0;
};
