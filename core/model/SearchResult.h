// One hit of a local search: what it points at, its texts and where they matched.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/StringUtils.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum SearchResultHitType : int32_t {
    SearchHitNone = 0,
    SearchHitMessage = 1,
    // Room titles; the call-history search gives its hits this type too.
    SearchHitConversation = 2,
};

struct SearchResult {
    SearchResult(const teliq::guid& primaryId_, const teliq::guid& secondaryId_, SearchResultHitType hitType_,
        std::string text_, std::string secondText_, std::vector<HitPositionInfo> hits_,
        std::vector<HitPositionInfo> secondHits_, int64_t value_)
        : primaryId(primaryId_)
        , secondaryId(secondaryId_)
        , hitType(hitType_)
        , text(std::move(text_))
        , secondText(std::move(secondText_))
        , hits(std::move(hits_))
        , secondHits(std::move(secondHits_))
        , value(value_)
    {
    }

    teliq::guid primaryId;
    teliq::guid secondaryId;
    SearchResultHitType hitType;
    std::string text;
    std::string secondText;
    std::vector<HitPositionInfo> hits;
    std::vector<HitPositionInfo> secondHits;
    int64_t value;
};
