// Checks that rich text is safe to put into the conversation page: it reads
// as well-formed markup made only of the accepted elements and attributes,
// with link targets of plain web, mail, call or file addresses, and nothing
// else (no comments, CDATA or processing instructions).
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace safe_markup {

inline std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Empty when the markup is safe, else what is wrong with it.
inline std::string problem(const std::string& markup)
{
    static const std::array<std::string_view, 24> tags{"div", "h1", "h2", "h3", "h4", "h5", "h6", "code", "b", "i",
        "pre", "br", "teliq-mention", "p", "strong", "em", "ul", "li", "ol", "blockquote", "q", "a", "hr", "small"};
    static const std::array<std::string_view, 6> attributes{
        "class", "alt", "href", "start", "data-object-type", "data-object-id"};
    static const std::array<std::string_view, 11> schemes{
        "http:", "https:", "ftp:", "ftps:", "mailto:", "tel:", "sip:", "sips:", "norvanetel:", "clicktocall:", "file:"};
    pugi::xml_document doc;
    const std::string wrapped = "<div>" + markup + "</div>";
    const auto parsed = doc.load_buffer(
        wrapped.data(), wrapped.size(), pugi::parse_full | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed) {
        return std::string("not well-formed: ") + parsed.description();
    }
    if (doc.first_child() != doc.last_child()) {
        return "escapes its container";
    }
    for (auto node = doc.first_child().first_child(); node;) {
        switch (node.type()) {
        case pugi::node_pcdata:
            break;
        case pugi::node_element: {
            const std::string name = lower(node.name());
            if (std::find(tags.begin(), tags.end(), name) == tags.end()) {
                return "element " + name;
            }
            for (const auto& attribute : node.attributes()) {
                const std::string attributeName = lower(attribute.name());
                if (std::find(attributes.begin(), attributes.end(), attributeName) == attributes.end()) {
                    return "attribute " + attributeName;
                }
                if (attributeName == "href") {
                    std::string target;
                    for (char c : std::string_view(attribute.value())) {
                        if (static_cast<unsigned char>(c) > 0x20) {
                            target += c;
                        }
                    }
                    target = lower(target);
                    const bool allowed = std::any_of(schemes.begin(), schemes.end(),
                        [&](std::string_view scheme) { return target.rfind(scheme, 0) == 0; });
                    if (!allowed) {
                        return std::string("link target ") + attribute.value();
                    }
                }
            }
            break;
        }
        default:
            return "node of kind " + std::to_string(node.type());
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != doc.first_child() && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == doc.first_child()) {
            break;
        }
        node = node.next_sibling();
    }
    return {};
}

} // namespace safe_markup
