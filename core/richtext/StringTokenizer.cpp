#include "core/richtext/StringTokenizer.h"

#include "core/constants/Regex.h"

namespace {

const std::string ANGLE_BRACKETS_DELIMITED = "<[^<>]*>";
const std::string UNMATCHED_ANGLE_LBRACKET = "<\\S*";
const std::string SIMPLE = "[^\\s<]+";
const std::string ONLY_WHITESPACES = "^\\s+";
const std::string TOKENIZER_REGEX_PATTERN
    = "(" + ANGLE_BRACKETS_DELIMITED + "|" + UNMATCHED_ANGLE_LBRACKET + "|" + SIMPLE + "|" + ONLY_WHITESPACES + ")";
const teliq::Regex TOKENISER_REGEX(TOKENIZER_REGEX_PATTERN, teliq::Regex::IgnoreCase | teliq::Regex::Bytes);

} // namespace

namespace StringTokenizer {

std::vector<std::string> tokenizeString(std::string_view text)
{
    std::vector<std::string> tokens;
    teliq::RegexMatch match;
    // Each search runs on the rest behind the last token, so "^" means its start.
    while (!text.empty() && TOKENISER_REGEX.search(text, &match) && match.length(0) > 0) {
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
