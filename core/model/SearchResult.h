// One hit of a local or server search: what it points at, its texts and
// where they matched. Shared by every producer of hits and the search service.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/StringUtils.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What matched. Set by the producer of a hit and carried through unchanged.
enum SearchResultHitType : int32_t {
    DisplayNameHit = 0,
    EmailHit = 1,
    // A room's title; the call-history search gives its hits this type too.
    RoomTitleHit = 2,
    // A room found through a person in it whose name matched.
    RoomParticipantHit = 3,
    MessageHit = 4,
    FileHit = 5,
    DeviceHit = 6,
};

struct SearchResult {
    SearchResult(const teliq::guid& itemId_, const teliq::guid& secondaryId_, SearchResultHitType hitType_,
        std::string hitString_, std::string secondaryHitString_, std::vector<HitPositionInfo> hitPositions_,
        std::vector<HitPositionInfo> secondaryHitPositions_, int64_t sortKey_ = 0)
        : itemId(itemId_)
        , secondaryId(secondaryId_)
        , hitType(hitType_)
        , hitString(std::move(hitString_))
        , secondaryHitString(std::move(secondaryHitString_))
        , hitPositions(std::move(hitPositions_))
        , secondaryHitPositions(std::move(secondaryHitPositions_))
        , sortKey(sortKey_)
    {
    }

    teliq::guid itemId;
    teliq::guid secondaryId;
    SearchResultHitType hitType;
    std::string hitString;
    std::string secondaryHitString;
    std::vector<HitPositionInfo> hitPositions;
    std::vector<HitPositionInfo> secondaryHitPositions;
    // Room hits: the time of the room's latest activity (ms since 1970), by
    // which they are ordered; 0 for other hits.
    int64_t sortKey;
};
