#include "core/richtext/StringTokenizer.h"

#include "core/constants/RichTextTables.h"

namespace StringTokenizer {

std::vector<std::string> tokenizeString(std::string_view text)
{
    std::vector<std::string> tokens;
    teliq::RegexMatch match;
    // Each search runs on the rest behind the last token, so "^" means its start.
    while (!text.empty() && RichTextTables::TOKENISER_REGEX.search(text, &match) && match.length(0) > 0) {
        const std::size_t begin = match.position(0);
        if (begin > 0) {
            // Nothing should fall between tokens; keep it rather than lose it.
            tokens.emplace_back(text.substr(0, begin));
        }
        tokens.emplace_back(match.view(0));
        text.remove_prefix(begin + match.length(0));
    }
    if (!text.empty()) {
        tokens.emplace_back(text);
    }
    return tokens;
}

} // namespace StringTokenizer
