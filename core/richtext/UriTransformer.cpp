#include "core/richtext/UriTransformer.h"

#include "core/richtext/TextTemplater.h"

namespace UriTransformer {

std::string linkMarkup(const std::string& target, const std::string& text)
{
    static const TextTemplater link("<a href=\"{{href}}\">{{text}}</a>");
    return link.execute(std::vector<std::pair<std::string, std::string>>{{"href", target}, {"text", text}});
}

std::string webTarget(const std::string& scheme, const std::string& address)
{
    return scheme.empty() ? "http://" + address : address;
}

std::string emailTarget(const std::string& address)
{
    return "mailto:" + address;
}

std::string phoneTarget(const std::string& number)
{
    std::string target = "tel:";
    for (char c : number) {
        if (c != ' ' && c != '\t') {
            target += c;
        }
    }
    return target;
}

std::string uncTarget(const std::string& path)
{
    std::string rest = path;
    if (rest.size() >= 5 && (rest[0] | 0x20) == 'f' && (rest[1] | 0x20) == 'i' && (rest[2] | 0x20) == 'l'
        && (rest[3] | 0x20) == 'e' && rest[4] == ':') {
        rest.erase(0, 5);
    }
    std::string target = "file:";
    for (char c : rest) {
        if (c == '\\') {
            target += '/';
        } else if (c == ' ') {
            target += "%20";
        } else {
            target += c;
        }
    }
    return target;
}

} // namespace UriTransformer
