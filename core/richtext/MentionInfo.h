// One mention placed in an outgoing text, as the composer hands it over.
// Kept here, below the records area, because tokenising a message needs it.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/StringUtils.h"

namespace model {

struct MentionInfo {
    MentionInfo(HitPositionInfo range_, bool flag_, teliq::guid personId_)
        : range(range_)
        , flag(flag_)
        , personId(personId_)
    {
    }

    // Byte range of the mention in the UTF-8 text, end exclusive.
    HitPositionInfo range;
    bool flag = false;
    teliq::guid personId;
};

} // namespace model
