// The records of the local message search: the modifiers a search is
// narrowed by and one hit with the matched ranges of its texts.
#pragma once

#include "core/model/SearchModifier.h"
#include "core/runtime/Guid.h"
#include "core/runtime/StringUtils.h"

#include <cstdint>
#include <string>
#include <vector>

struct MessageSearchresult {
    MessageSearchresult(const teliq::guid& conversationId_, const teliq::guid& messageId_, const std::string& text_,
        const std::string& secondaryText_, const std::vector<HitPositionInfo>& hitPositions_,
        const std::vector<HitPositionInfo>& secondaryHitPositions_)
        : conversationId(conversationId_)
        , messageId(messageId_)
        , text(text_)
        , secondaryText(secondaryText_)
        , hitPositions(hitPositions_)
        , secondaryHitPositions(secondaryHitPositions_)
    {
    }

    teliq::guid conversationId;
    teliq::guid messageId;
    // The message's display text.
    std::string text;
    // File searches: the name of the message's first file.
    std::string secondaryText;
    std::vector<HitPositionInfo> hitPositions;
    std::vector<HitPositionInfo> secondaryHitPositions;
};

// The full-text expression of a typed search text: each word (split at
// blanks) as a quoted prefix term; two or more words within 3 words each of
// one another. Empty when the text has no word.
std::string messageSearchExpression(const std::string& searchText);

// The ranges that the full-text highlight markers enclose, as byte offsets
// into the text without the markers.
std::vector<HitPositionInfo> hitPositionsFromHighlight(const std::string& highlighted);
