#include "core/constants/LinkRegexes.h"

namespace LinkRegexes::detail {

namespace {

// A character of IDN_HOST_CHAR: anything but space . , : ; / @ # ?
bool isHostChar(char c)
{
    switch (c) {
    case ' ':
    case '.':
    case ',':
    case ':':
    case ';':
    case '/':
    case '@':
    case '#':
    case '?':
        return false;
    default:
        return true;
    }
}

// A web scheme with its "://", in any letter case.
bool protocolAt(std::string_view text, std::size_t at)
{
    static constexpr std::string_view kProtocols[] = {"http://", "https://", "ftp://", "ftps://"};
    for (std::string_view protocol : kProtocols) {
        if (text.size() - at < protocol.size())
            continue;
        bool equal = true;
        for (std::size_t k = 0; k < protocol.size() && equal; ++k) {
            char c = text[at + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            equal = c == protocol[k];
        }
        if (equal)
            return true;
    }
    return false;
}

} // namespace

// After an optional quote, a web address begins with a scheme, or with a
// domain name or IPv4 address, whose first label is a run of host characters
// ended by a full stop. Inside a run that ends otherwise only a scheme can
// start a match, so a long word is passed over in one step instead of being
// rescanned from each of its characters.
std::size_t urlStart(std::string_view text, std::size_t from)
{
    std::size_t runEnd = 0; // end of the run of host characters holding the position
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if ((c == 'h' || c == 'H' || c == 'f' || c == 'F') && protocolAt(text, at))
            return at;
        if ((c == '\'' || c == '"') && (next == 'h' || next == 'H' || next == 'f' || next == 'F')
            && protocolAt(text, at + 1))
            return at;
        if (!isHostChar(c))
            continue;
        if (at >= runEnd) {
            runEnd = at;
            while (runEnd < text.size() && isHostChar(text[runEnd]))
                ++runEnd;
        }
        // A quote is a host character too, so a run behind an opening quote
        // ends where the run holding the quote ends.
        if (runEnd < text.size() && text[runEnd] == '.')
            return at;
    }
    return std::string_view::npos;
}

} // namespace LinkRegexes::detail
