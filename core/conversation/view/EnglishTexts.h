// The English form of every localized text the core asks for: what the
// platform's loader looks its translations up by, and what tests read.
#pragma once

#include "core/conversation/view/IResourceLoader.h"

#include <string_view>

namespace EnglishTexts {

// Empty for an identifier outside the table.
std::string_view text(LocalizedString id);
// With its "{{0}}", "{{1}}", "{{2}}" and "{{via}}" slots unfilled.
std::string_view text(LocalizedStringWithParams id);

} // namespace EnglishTexts
