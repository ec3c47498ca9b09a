#include "core/richtext/XmlUtils.h"

namespace XmlUtils {

std::string escapeXmlChars(const std::string& text, bool convertLineBreaks)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            if (convertLineBreaks) {
                out += "<br/>";
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
            } else {
                out += c;
            }
            break;
        case '\n':
            out += convertLineBreaks ? "<br/>" : "\n";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace XmlUtils
