// Splits text into the tokens the link matchers look at: runs without white
// space, white space runs, and angle-bracketed pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace StringTokenizer {

// Every character of the text lands in exactly one token, in order.
std::vector<std::string> tokenizeString(std::string_view text);

} // namespace StringTokenizer
