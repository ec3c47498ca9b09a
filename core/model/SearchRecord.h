// One search session: the query it runs, the hits already handed over and
// those held back for searchMore, and where its next pages start.
#pragma once

#include "core/model/SearchModifier.h"
#include "core/model/SearchResult.h"
#include "core/model/SearchType.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

struct SearchRecord {
    // Fields are public; returnedResults grows through addReturned only.
    std::string searchId;
    // Lower-cased.
    std::string searchString;
    SearchType type = SearchType::Unknown;
    std::vector<SearchResult> returnedResults;
    std::vector<SearchResult> notYetReturned;
    // The server may still have hits for this session.
    bool proceedWithServerSearch = true;
    // The local source may still have hits.
    bool proceedWithLocalSearch = true;
    std::vector<SearchModifier> modifiers;
    // Milliseconds; non-zero defers the server search.
    uint32_t serverDelay = 0;
    // The server is asked only when the query has at least this many bytes.
    int32_t charactersForServerSearch = 0;
    // Where the next local page starts; for messages also the time bound
    // (ms since 1970) of the next server page.
    int64_t startFrom = 0;

    // Appends to returnedResults and keeps the index of their item ids, by
    // which server hits already handed over are recognised without a scan.
    void addReturned(const std::vector<SearchResult>& hits)
    {
        returnedResults.insert(returnedResults.end(), hits.begin(), hits.end());
        for (const auto& hit : hits)
            returnedIds.insert(hit.itemId);
    }
    bool wasReturned(const teliq::guid& itemId) const { return returnedIds.count(itemId) != 0; }
    // Empties both hit lists.
    void clearHits()
    {
        returnedResults.clear();
        returnedIds.clear();
        notYetReturned.clear();
    }

private:
    std::unordered_set<teliq::guid> returnedIds;
};
