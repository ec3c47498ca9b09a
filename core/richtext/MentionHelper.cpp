#include "core/richtext/MentionHelper.h"

#include "core/richtext/XmlPugi_p.h"
#include "core/richtext/XmlUtils.h"

#include <unordered_map>

namespace MentionHelper {

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The next marker id text in `text` at or after `from`: every 36-character
// identifier shape is looked up, so one pass serves any number of markers.
const TempMentionMarker* nextMarker(const std::string& text, std::size_t from,
    const std::unordered_map<std::string, const TempMentionMarker*>& ids, std::size_t& position)
{
    for (std::size_t at = text.find('-', from); at != std::string::npos; at = text.find('-', at + 1)) {
        if (at < 8 || at - 8 < from || at + 28 > text.size()) {
            continue;
        }
        const std::size_t start = at - 8;
        bool shape = true;
        for (std::size_t i = 0; i < 36 && shape; ++i) {
            const char c = text[start + i];
            shape = (i == 8 || i == 13 || i == 18 || i == 23) ? c == '-' : isHex(c);
        }
        if (!shape) {
            continue;
        }
        const auto found = ids.find(text.substr(start, 36));
        if (found != ids.end()) {
            position = start;
            return found->second;
        }
    }
    position = std::string::npos;
    return nullptr;
}

} // namespace

std::string insertMentions(const std::string& html, const std::vector<TempMentionMarker>& markers)
{
    std::unordered_map<std::string, const TempMentionMarker*> ids;
    for (const auto& marker : markers) {
        ids.emplace(marker.markerId.toTeliqString(), &marker);
    }
    auto doc = Xml::_parseDoc(html, true, false);
    auto* pugiDoc = dynamic_cast<Xml::my_pugi::Doc*>(doc.get());
    if (pugiDoc == nullptr) {
        // Not markup: the mentions at least keep their text.
        std::string out = html;
        for (const auto& [id, marker] : ids) {
            for (auto at = out.find(id); at != std::string::npos; at = out.find(id, at)) {
                const auto text = XmlUtils::escapeXmlChars(marker->text, false);
                out.replace(at, id.size(), text);
                at += text.size();
            }
        }
        return out;
    }

    std::vector<pugi::xml_node> textNodes;
    const auto root = pugiDoc->content();
    for (auto node = root.first_child(); node;
         node = node.first_child() ? node.first_child() : Xml::detail::nextSkippingChildren(node, root)) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            textNodes.push_back(node);
        }
    }
    for (auto& node : textNodes) {
        const std::string text = node.value();
        std::size_t position = 0;
        const TempMentionMarker* marker = nextMarker(text, 0, ids, position);
        if (marker == nullptr) {
            continue;
        }
        auto parent = node.parent();
        std::size_t from = 0;
        while (marker != nullptr) {
            if (position > from) {
                parent.insert_child_before(pugi::node_pcdata, node)
                    .set_value(text.substr(from, position - from).c_str());
            }
            auto mention = parent.insert_child_before("teliq-mention", node);
            mention.append_attribute("data-object-type").set_value("person");
            mention.append_attribute("data-object-id").set_value(marker->personId.toTeliqString().c_str());
            mention.append_child(pugi::node_pcdata).set_value(marker->text.c_str());
            from = position + 36;
            marker = nextMarker(text, from, ids, position);
        }
        if (from < text.size()) {
            parent.insert_child_before(pugi::node_pcdata, node).set_value(text.substr(from).c_str());
        }
        parent.remove_child(node);
    }
    return doc->toString();
}

} // namespace MentionHelper
