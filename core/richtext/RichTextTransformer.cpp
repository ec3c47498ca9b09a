#include "core/richtext/RichTextTransformer.h"

#include "core/constants/RichTextTables.h"
#include "core/richtext/HyperlinkReplacer.h"
#include "core/richtext/StringTokenizer.h"
#include "core/richtext/Xml.h"
#include "core/richtext/XmlPugi_p.h"
#include "core/richtext/XmlUtils.h"

#include <algorithm>
#include <array>

namespace {

// A named entity other than the five of XML: only HTML Tidy knows them all.
bool hasHtmlOnlyEntity(const std::string& text)
{
    static const std::array<std::string_view, 5> xmlEntities{"amp", "lt", "gt", "quot", "apos"};
    for (auto amp = text.find('&'); amp != std::string::npos; amp = text.find('&', amp + 1)) {
        std::size_t end = amp + 1;
        while (end < text.size()
            && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z')
                || (text[end] >= '0' && text[end] <= '9'))) {
            ++end;
        }
        if (end > amp + 1 && end < text.size() && text[end] == ';') {
            const std::string_view name(text.data() + amp + 1, end - amp - 1);
            if (std::find(xmlEntities.begin(), xmlEntities.end(), name) == xmlEntities.end()) {
                return true;
            }
        }
    }
    return false;
}

// Links are not made inside an existing link or mention, nor in code.
bool insideNoLinkElement(pugi::xml_node node)
{
    static const std::array<std::string_view, 4> noLink{"a", "teliq-mention", "code", "pre"};
    for (node = node.parent(); node; node = node.parent()) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        for (auto name : noLink) {
            if (Xml::detail::equalsIgnoreCase(node.name(), name)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

RichTextTransformer::RichTextTransformer()
    : m_defaultReplacer(true)
{
}

RichTextTransformer::RichTextTransformer(std::shared_ptr<HyperlinkReplacer> replacer)
    : m_defaultReplacer(false)
    , m_replacer(std::move(replacer))
{
}

const HyperlinkReplacer* RichTextTransformer::replacer()
{
    if (m_defaultReplacer) {
        std::call_once(m_replacerOnce,
            [this] { m_replacer = std::make_shared<HyperlinkReplacer>(HyperlinkReplacer::fullSetOfMatchers); });
    }
    return m_replacer.get();
}

std::string RichTextTransformer::processContent(const std::string& input, [[maybe_unused]] bool receivedHtml)
{
    // A NUL character ends the text for the parsers and has no place in a page.
    std::string html = input;
    html.erase(std::remove(html.begin(), html.end(), '\0'), html.end());
    // Well-formed markup reads the same as XML and as HTML, and what keeps
    // the page safe is the cleaning below, not Tidy: Tidy (slow) is only for
    // text that is not well-formed or uses HTML's own entities.
    std::shared_ptr<Xml::Doc> doc;
    const bool htmlEntities = hasHtmlOnlyEntity(html);
    if (!htmlEntities) {
        doc = Xml::_parseDoc(html, true, false);
    }
    if (!doc) {
        doc = Xml::_parseDoc(html, true, true);
    }
    if (!doc && htmlEntities) {
        // Too large for Tidy: well-formed markup keeps its HTML entities as written.
        doc = Xml::_parseDoc(html, true, false);
    }
    if (!doc) {
        // Nothing readable as markup: shown as the text it is.
        return XmlUtils::escapeXmlChars(html, false);
    }

    Xml::sanitiseTags(*doc, RichTextTables::acceptedXmlTagList);
    auto attributes = RichTextTables::acceptedAttributeList;
    attributes.push_back("data-object-type");
    attributes.push_back("data-object-id");
    Xml::sanitiseAttributes(*doc, attributes);

    const HyperlinkReplacer* links = replacer();
    std::string out;
    out.reserve(html.size() + html.size() / 4);
    Xml::detail::TextWriter writeText;
    // Link search costs up to the square of a token's length. The work of one
    // text is capped at that of one token of the longest length searched,
    // which every text a client may send stays within (the sum of squares is
    // at most the square of the sum); beyond it, tokens are left as text, so
    // a message of many long tokens cannot hold up the conversation.
    std::size_t linkBudget = HyperlinkReplacer::kMaxLinkTokenBytes * HyperlinkReplacer::kMaxLinkTokenBytes;
    if (links != nullptr) {
        writeText = [links, &linkBudget](std::string& target, std::string_view text, const pugi::xml_node& node) {
            if (insideNoLinkElement(node)) {
                Xml::detail::appendEscapedText(target, text);
                return;
            }
            for (const auto& token : StringTokenizer::tokenizeString(text)) {
                const bool candidate = !token.empty() && token.front() != ' ' && token.front() != '\t'
                    && token.front() != '\n' && token.front() != '\r';
                const std::size_t cost = token.size() * token.size();
                if (candidate && cost <= linkBudget) {
                    linkBudget -= cost;
                    auto result = links->processToken(token);
                    if (result.hasLink()) {
                        target += result.link;
                        continue;
                    }
                }
                Xml::detail::appendEscapedText(target, token);
            }
        };
    }
    auto* pugiDoc = dynamic_cast<Xml::my_pugi::Doc*>(doc.get());
    Xml::detail::writeChildren(out, pugiDoc->content(), writeText);
    return out;
}
