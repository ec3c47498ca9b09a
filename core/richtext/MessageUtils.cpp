#include "core/richtext/MessageUtils.h"

#include "core/richtext/RichTextBuilder.h"
#include "core/richtext/XmlPugi_p.h"

#include <algorithm>
#include <array>

namespace MessageUtils {

namespace {

bool isBlockElement(const pugi::xml_node& node)
{
    static const std::array<std::string_view, 14> blocks{
        "div", "p", "ul", "ol", "li", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "hr"};
    if (node.type() != pugi::node_element) {
        return false;
    }
    return std::any_of(blocks.begin(), blocks.end(),
        [&](std::string_view name) { return Xml::detail::equalsIgnoreCase(node.name(), name); });
}

// Line breaks that only lay out the markup between blocks are not text.
bool isLayoutWhitespace(const pugi::xml_node& node)
{
    const std::string_view value = node.value();
    if (value.find_first_not_of(" \t\r\n") != std::string_view::npos || value.find('\n') == std::string_view::npos) {
        return false;
    }
    const auto previous = node.previous_sibling();
    const auto next = node.next_sibling();
    return (!previous || isBlockElement(previous)) && (!next || isBlockElement(next));
}

void appendMentionText(std::string& text, const pugi::xml_node& mention)
{
    const auto end = Xml::detail::nextSkippingChildren(mention, mention.parent());
    for (auto node = mention.first_child(); node && node != end;
         node = node.first_child() ? node.first_child() : Xml::detail::nextSkippingChildren(node, mention)) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            text += node.value();
        }
    }
}

} // namespace

TokenizedMessageTextPrivate::TokenizedMessageTextPrivate(const std::string& richText)
{
    auto doc = Xml::_parseDoc(richText, true, false);
    auto* pugiDoc = dynamic_cast<Xml::my_pugi::Doc*>(doc.get());
    if (pugiDoc == nullptr) {
        if (!richText.empty()) {
            m_tokens.push_back(Token{Text, richText, {}});
        }
        return;
    }
    bool pendingBreak = false;
    auto emit = [&](Token token) {
        if (pendingBreak && !m_tokens.empty()) {
            m_tokens.push_back(Token{LineBreak, "\n", {}});
        }
        pendingBreak = false;
        m_tokens.push_back(std::move(token));
    };
    auto isBoundary = [](const pugi::xml_node& node) {
        return Xml::detail::equalsIgnoreCase(node.name(), "p") || Xml::detail::equalsIgnoreCase(node.name(), "li");
    };

    const auto root = pugiDoc->content();
    pugi::xml_node node = root.first_child();
    while (node) {
        bool descend = true;
        if (node.type() == pugi::node_element) {
            if (Xml::detail::equalsIgnoreCase(node.name(), "teliq-mention")) {
                Token mention{Mention, {}, {node.attribute("data-object-id").value()}};
                appendMentionText(mention.text, node);
                mention.metadata.push_back(mention.text);
                emit(std::move(mention));
                descend = false;
            } else if (Xml::detail::equalsIgnoreCase(node.name(), "br")) {
                m_tokens.push_back(Token{LineBreak, "\n", {}});
                pendingBreak = false;
            } else if (isBoundary(node)) {
                pendingBreak = true;
            }
        } else if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) && !isLayoutWhitespace(node)) {
            std::string_view value = node.value();
            // Markup writers put a line feed after "<br/>" for layout; the break is already a token.
            const auto previous = node.previous_sibling();
            if (!value.empty() && value.front() == '\n' && previous
                && Xml::detail::equalsIgnoreCase(previous.name(), "br")) {
                value.remove_prefix(1);
            }
            if (!value.empty()) {
                emit(Token{Text, std::string(value), {}});
            }
        }
        if (descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Leaving elements: the end of a paragraph or list item is a bound too.
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
            if (node && node != root && isBoundary(node)) {
                pendingBreak = true;
            }
        }
        if (!node || node == root) {
            break;
        }
        if (isBoundary(node)) {
            pendingBreak = true;
        }
        node = node.next_sibling();
    }
}

std::string TokenizedMessageTextPrivate::text() const
{
    std::string out;
    for (const auto& token : m_tokens) {
        out += token.text;
    }
    return out;
}

TokenizedMessageText::TokenizedMessageText()
    : m_d(std::make_shared<TokenizedMessageTextPrivate>())
{
}

TokenizedMessageText::TokenizedMessageText(const std::string& richText)
    : m_d(std::make_shared<TokenizedMessageTextPrivate>(richText))
{
}

TokenizedMessageText::TokenizedMessageText(std::shared_ptr<TokenizedMessageTextPrivate> tokens)
    : m_d(tokens ? std::move(tokens) : std::make_shared<TokenizedMessageTextPrivate>())
{
}

std::string TokenizedMessageText::text() const
{
    return m_d->text();
}

std::vector<std::pair<std::size_t, Token>> TokenizedMessageText::tokens(TokenType type) const
{
    std::vector<std::pair<std::size_t, Token>> found;
    const auto& all = m_d->tokens();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].type == type) {
            found.emplace_back(i, all[i]);
        }
    }
    return found;
}

std::vector<HitPositionInfo> TokenizedMessageText::positions(
    const std::vector<std::pair<std::size_t, Token>>& tokens) const
{
    const auto& all = m_d->tokens();
    std::vector<std::size_t> starts(all.size() + 1, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        starts[i + 1] = starts[i] + all[i].text.size();
    }
    std::vector<HitPositionInfo> ranges;
    for (const auto& [index, token] : tokens) {
        if (index < all.size()) {
            ranges.emplace_back(starts[index], starts[index + 1]);
        }
    }
    return ranges;
}

void TokenizedMessageText::setRenderedText(std::size_t index, const std::string& text)
{
    auto& all = m_d->tokens();
    if (index < all.size()) {
        all[index].text = text;
    }
}

std::shared_ptr<TokenizedMessageText> tokenizeMessage(const std::string& richText)
{
    return std::make_shared<TokenizedMessageText>(richText);
}

std::shared_ptr<TokenizedMessageText> tokenizeMessage(
    const std::string& text, const std::vector<model::MentionInfo>& mentions)
{
    std::vector<const model::MentionInfo*> ordered;
    for (const auto& mention : mentions) {
        ordered.push_back(&mention);
    }
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->range.start < b->range.start; });

    std::vector<Token> tokens;
    std::size_t from = 0;
    for (const auto* mention : ordered) {
        const std::size_t start = mention->range.start;
        const std::size_t end = mention->range.end;
        if (start < from || end > text.size() || end == start) {
            continue;
        }
        if (start > from) {
            tokens.push_back(Token{Text, text.substr(from, start - from), {}});
        }
        const std::string shown = text.substr(start, end - start);
        tokens.push_back(Token{Mention, shown, {mention->personId.toTeliqString(), shown}});
        from = end;
    }
    if (from < text.size()) {
        tokens.push_back(Token{Text, text.substr(from), {}});
    }
    return std::make_shared<TokenizedMessageText>(std::make_shared<TokenizedMessageTextPrivate>(std::move(tokens)));
}

bool canReduceToPlainText(const std::string& text)
{
    auto doc = Xml::_parseDoc(text, true, false);
    if (!doc) {
        return true;
    }
    bool plain = true;
    doc->processNodes([&](const std::shared_ptr<Xml::Node>& node) {
        const int type = node->type();
        if (type == Xml::NodeText || type == Xml::NodeCData) {
            return true;
        }
        if (type == Xml::NodeElement && (node->name() == "p" || node->name() == "br")) {
            return true;
        }
        plain = false;
        return false;
    });
    return plain;
}

int isMessageOfAllowedLength(const std::string& text, const std::vector<model::MentionInfo>& mentions)
{
    if (StringUtils::trim(text).empty()) {
        return 0;
    }
    const auto tokenized = tokenizeMessage(text, mentions);
    const std::string richText = ConversationServiceUtils::buildRichText(*tokenized, true);
    const std::string plainText = TokenizedMessageText(richText).text();
    if (richText.empty() || plainText.empty()) {
        return 0;
    }
    auto estimate = [](std::size_t bytes) { return bytes * 4 / 3 + 300; };
    return std::max(estimate(richText.size()), estimate(plainText.size())) >= 10000 ? 1 : 2;
}

} // namespace MessageUtils
