#include "core/richtext/RichTextBuilder.h"

#include "core/richtext/Markdown.h"
#include "core/richtext/MentionHelper.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/richtext/Xml.h"
#include "core/richtext/XmlPugi_p.h"
#include "core/richtext/XmlUtils.h"

#include <algorithm>

namespace ConversationServiceUtils {

std::string buildRichText(const MessageUtils::TokenizedMessageText& tokenized, bool markdown)
{
    MessageUtils::TokenizedMessageText copy = tokenized;
    std::vector<TempMentionMarker> markers;
    for (const auto& [index, token] : copy.tokens(MessageUtils::Mention)) {
        TempMentionMarker marker;
        marker.personId = teliq::guid(token.metadata.empty() ? std::string() : token.metadata.front());
        marker.markerId = teliq::guid::generateGuid();
        marker.text = token.text;
        copy.setRenderedText(index, marker.markerId.toTeliqString());
        markers.push_back(std::move(marker));
    }
    const std::string text = copy.text();
    std::string html = markdown ? markdown2Html(text) : XmlUtils::escapeXmlChars(text, true);

    if (!markers.empty()) {
        // A mention inside a link stays plain text: links hold no mention elements.
        auto doc = Xml::_parseDoc(html, true, false);
        if (auto* pugiDoc = dynamic_cast<Xml::my_pugi::Doc*>(doc.get())) {
            std::vector<std::string> ids;
            for (const auto& marker : markers) {
                ids.push_back(marker.markerId.toTeliqString());
            }
            std::vector<bool> handled(markers.size(), false);
            const auto root = pugiDoc->content();
            for (auto node = root.first_child(); node;
                 node = node.first_child() ? node.first_child() : Xml::detail::nextSkippingChildren(node, root)) {
                const auto parent = node.parent();
                if (node.type() != pugi::node_pcdata || parent == root || std::string_view(parent.name()) != "a") {
                    continue;
                }
                std::string value = node.value();
                bool changed = false;
                for (std::size_t i = 0; i < markers.size(); ++i) {
                    const auto at = value.find(ids[i]);
                    if (at != std::string::npos) {
                        value.replace(at, ids[i].size(), markers[i].text);
                        handled[i] = true;
                        changed = true;
                    }
                }
                if (changed) {
                    node.set_value(value.c_str());
                }
            }
            std::vector<TempMentionMarker> remaining;
            for (std::size_t i = 0; i < markers.size(); ++i) {
                if (!handled[i]) {
                    remaining.push_back(std::move(markers[i]));
                }
            }
            markers = std::move(remaining);
            html = doc->toString();
        }
        if (!markers.empty()) {
            html = MentionHelper::insertMentions(html, markers);
        }
    }

    if (html == text) {
        return html;
    }
    RichTextTransformer transformer(nullptr);
    return transformer.processContent(html, false);
}

} // namespace ConversationServiceUtils
