// Mention elements in rich text.
#pragma once

#include "core/runtime/Guid.h"

#include <string>
#include <vector>

// One mention of an outgoing text while its rich text is built: the marker
// id's text stands in the text where the mention goes.
struct TempMentionMarker {
    teliq::guid personId;
    teliq::guid markerId;
    std::string text;

    bool operator==(const TempMentionMarker& other) const
    {
        return personId == other.personId && markerId == other.markerId && text == other.text;
    }
};

namespace MentionHelper {

// Replaces every occurrence of a marker's id text in the text of the markup
// by "<teliq-mention data-object-type="person" data-object-id="...">" holding
// the marker's text, and returns the markup.
std::string insertMentions(const std::string& html, const std::vector<TempMentionMarker>& markers);

} // namespace MentionHelper
