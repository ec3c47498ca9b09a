#include "core/conversation/view/PageLinkRules.h"

#include <array>
#include <string_view>

namespace PageLinkRules {

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeCharacter(char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

LinkOpening linkOpening(const std::string& link)
{
    // A scheme begins at the first character: leading blanks or control
    // characters, which a desktop handler might skip, make no scheme.
    const auto colon = link.find(':');
    if (colon == std::string::npos || colon == 0 || !isAlpha(link[0]))
        return LinkOpening::Refuse;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = link[i];
        if (!isSchemeCharacter(c))
            return LinkOpening::Refuse;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr std::array<std::string_view, 5> openable = {"http", "https", "ftp", "ftps", "mailto"};
    for (const auto candidate : openable) {
        if (scheme == candidate)
            return LinkOpening::Open;
    }
    if (scheme == "file")
        return LinkOpening::ConfirmFirst;
    return LinkOpening::Refuse;
}

} // namespace PageLinkRules
