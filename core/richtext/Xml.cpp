#include "core/richtext/Xml.h"

#include "core/constants/RichTextTables.h"
#include "core/richtext/XmlPugi_p.h"
#include "core/richtext/XmlUtils.h"

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace Xml {

namespace {

bool isVoidTag(const char* name)
{
    for (const auto& tag : voidTags) {
        if (tag == name) {
            return true;
        }
    }
    return false;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool inListIgnoreCase(std::string_view name, const std::vector<std::string>& list)
{
    return std::any_of(
        list.begin(), list.end(), [&](const std::string& entry) { return detail::equalsIgnoreCase(name, entry); });
}

// Elements whose content is code, styling or embedded documents rather than
// text the sender wrote: they go whole, never unwrapped.
constexpr std::array<std::string_view, 22> droppedWithContent{"script", "style", "iframe", "frame", "frameset",
    "object", "embed", "applet", "template", "noscript", "noembed", "noframes", "head", "title", "meta", "link", "base",
    "param", "svg", "math", "xml", "plaintext"};

bool isDroppedWithContent(std::string_view name)
{
    // A prefixed name ("svg:script") counts by its local part as well.
    const auto colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    return std::any_of(droppedWithContent.begin(), droppedWithContent.end(), [&](std::string_view entry) {
        return detail::equalsIgnoreCase(name, entry) || detail::equalsIgnoreCase(local, entry);
    });
}

// HTML Tidy cleans nested markup recursively, with stack frames for every
// level, and its time grows with the square of the nesting of some elements
// (300 KB of unclosed tables take seconds; 100,000 unclosed "<b>" overflow
// an 8 MB stack). It is given texts up to this size only, more than any
// message holds, and runs on a thread with a stack that holds the deepest
// nesting such a text can have.
constexpr std::size_t kMaxTidyBytes = 16 * 1024;
constexpr std::size_t kTidyStackBytes = 64 * 1024 * 1024;

// HTML Tidy, set up to turn any HTML fragment into well-formed XML of the
// same content: no reformatting, no document frame, entities as characters.
std::optional<std::string> tidyHtmlOnThisThread(std::string_view html)
{
    TidyDoc tdoc = tidyCreate();
    TidyBuffer errors;
    TidyBuffer input;
    TidyBuffer output;
    tidyBufInit(&errors);
    tidyBufInit(&input);
    tidyBufInit(&output);

    tidyOptSetBool(tdoc, TidyXhtmlOut, yes);
    tidyOptSetInt(tdoc, TidyBodyOnly, TidyYesState);
    tidyOptSetBool(tdoc, TidyForceOutput, yes);
    tidyOptSetBool(tdoc, TidyQuiet, yes);
    tidyOptSetBool(tdoc, TidyShowWarnings, no);
    tidyOptSetInt(tdoc, TidyShowErrors, 0);
    tidyOptSetInt(tdoc, TidyWrapLen, 0);
    tidyOptSetInt(tdoc, TidyIndentContent, TidyNoState);
    tidyOptSetInt(tdoc, TidyVertSpace, TidyAutoState);
    tidyOptSetBool(tdoc, TidyMark, no);
    tidyOptSetBool(tdoc, TidyNumEntities, yes);
    tidyOptSetBool(tdoc, TidyQuoteNbsp, no);
    tidyOptSetBool(tdoc, TidyDropEmptyElems, no);
    tidyOptSetBool(tdoc, TidyDropEmptyParas, no);
    tidyOptSetInt(tdoc, TidyMergeDivs, TidyNoState);
    tidyOptSetInt(tdoc, TidyMergeSpans, TidyNoState);
    tidyOptSetBool(tdoc, TidyMergeEmphasis, no);
    tidyOptSetBool(tdoc, TidyFixUri, no);
    tidyOptSetBool(tdoc, TidyLiteralAttribs, yes);
    tidyOptSetBool(tdoc, TidyHideComments, yes);
    tidyOptSetBool(tdoc, TidyPreserveEntities, no);
    tidyOptSetInt(tdoc, TidyNewline, TidyLF);
    tidyOptSetInt(tdoc, TidyUseCustomTags, TidyCustomInline);
    tidySetCharEncoding(tdoc, "utf8");
    tidySetErrorBuffer(tdoc, &errors);

    tidyBufAppend(&input, const_cast<char*>(html.data()), static_cast<uint>(html.size()));
    std::optional<std::string> result;
    if (tidyParseBuffer(tdoc, &input) >= 0 && tidyCleanAndRepair(tdoc) >= 0 && tidySaveBuffer(tdoc, &output) >= 0) {
        result.emplace(output.bp != nullptr ? reinterpret_cast<const char*>(output.bp) : "", output.size);
    }
    tidyBufFree(&output);
    tidyBufFree(&input);
    tidyBufFree(&errors);
    tidyRelease(tdoc);

    // Tidy ends its output with a line break of its own.
    if (result && !result->empty() && result->back() == '\n') {
        result->pop_back();
    }
    return result;
}

// Null when Tidy could not run or failed: the text then does not parse.
std::optional<std::string> tidyHtml(std::string_view html)
{
    if (html.size() > kMaxTidyBytes) {
        return std::nullopt;
    }
    struct Job {
        std::string_view html;
        std::optional<std::string> result;
    } job{html, std::nullopt};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::nullopt;
    }
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kTidyStackBytes) == 0
        && pthread_create(
               &thread, &attributes,
               [](void* argument) -> void* {
                   auto* work = static_cast<Job*>(argument);
                   // Nothing may leave a thread's start routine; out of memory is a failed repair.
                   try {
                       work->result = tidyHtmlOnThisThread(work->html);
                   } catch (...) {
                       work->result.reset();
                   }
                   return nullptr;
               },
               &job)
            == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

} // namespace

namespace detail {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

void appendEscapedText(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
}

std::string startTagOf(const pugi::xml_node& node)
{
    std::string out = "<";
    out += node.name();
    for (const auto& attribute : node.attributes()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        out += XmlUtils::escapeXmlChars(attribute.value(), false);
        out += '"';
    }
    out += (!node.first_child() && isVoidTag(node.name())) ? "/>" : ">";
    return out;
}

std::string endTagOf(const pugi::xml_node& node)
{
    if (!node.first_child() && isVoidTag(node.name())) {
        return {};
    }
    return std::string("</") + node.name() + ">";
}

pugi::xml_node nextSkippingChildren(pugi::xml_node node, const pugi::xml_node& root)
{
    while (node && node != root) {
        if (auto next = node.next_sibling()) {
            return next;
        }
        node = node.parent();
    }
    return {};
}

void writeChildren(std::string& out, const pugi::xml_node& container, const TextWriter& writeText)
{
    // Iterative, so that deeply nested markup cannot exhaust the stack.
    pugi::xml_node node = container.first_child();
    while (node) {
        const auto type = node.type();
        if (type == pugi::node_element) {
            out += startTagOf(node);
            if (auto child = node.first_child()) {
                node = child;
                continue;
            }
            out += endTagOf(node);
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            if (writeText) {
                writeText(out, node.value(), node);
            } else {
                appendEscapedText(out, node.value());
            }
        }
        // Close every element whose last child has just been written.
        while (node && node != container && !node.next_sibling()) {
            node = node.parent();
            if (node && node != container) {
                out += endTagOf(node);
            }
        }
        if (!node || node == container) {
            break;
        }
        node = node.next_sibling();
    }
}

} // namespace detail

namespace my_pugi {

std::shared_ptr<Xml::Node> _Node::getParent() const
{
    auto parent = m_node.parent();
    if (!parent || parent.type() == pugi::node_document || (m_owner->wrapped && parent == m_owner->content())) {
        return nullptr;
    }
    return std::make_shared<_Node>(m_owner, parent);
}

void Doc::processNodes(const NodeVisitor& visitor)
{
    const auto root = content();
    pugi::xml_node node = root.first_child();
    while (node) {
        // Take the next node first: the visitor may change this one.
        pugi::xml_node next = node.first_child() ? node.first_child() : detail::nextSkippingChildren(node, root);
        if (!visitor(std::make_shared<_Node>(m_data, node))) {
            return;
        }
        node = next;
    }
}

std::string Doc::toString() const
{
    std::string out;
    detail::writeChildren(out, content());
    return out;
}

} // namespace my_pugi

std::shared_ptr<Doc> _parseDoc(std::string_view text, bool wrapInDiv, bool cleanHtml)
{
    std::string cleaned;
    if (cleanHtml) {
        auto tidied = tidyHtml(text);
        if (!tidied) {
            return nullptr;
        }
        cleaned = std::move(*tidied);
        text = cleaned;
    }
    auto data = std::make_shared<detail::DocData>();
    data->wrapped = wrapInDiv;
    // Whitespace between elements is kept: it separates words in the shown text.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_fragment;
    pugi::xml_parse_result result;
    if (wrapInDiv) {
        std::string wrapped;
        wrapped.reserve(text.size() + 11);
        wrapped.append("<div>").append(text).append("</div>");
        result = data->doc.load_buffer(wrapped.data(), wrapped.size(), options, pugi::encoding_utf8);
        // The text must stay inside the wrapper: "</div><div>" would leave two top elements.
        if (result) {
            auto first = data->doc.first_child();
            if (!first || first.next_sibling() || first.type() != pugi::node_element) {
                return nullptr;
            }
        }
    } else {
        result = data->doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    }
    if (!result) {
        return nullptr;
    }
    return std::make_shared<my_pugi::Doc>(std::move(data));
}

void sanitiseTags(Doc& document, const std::vector<std::string>& acceptedTags)
{
    auto* doc = dynamic_cast<my_pugi::Doc*>(&document);
    if (doc == nullptr) {
        return;
    }
    // The clean document is built afresh: moving nodes in place costs a walk
    // up to the top for every move, which deep markup makes quadratic.
    auto clean = std::make_shared<detail::DocData>();
    clean->wrapped = doc->data()->wrapped;
    pugi::xml_node cleanRoot = clean->doc;
    if (clean->wrapped) {
        cleanRoot = clean->doc.append_child(doc->content().name());
    }

    // Text that meets text (around an unwrapped element) joins into one node,
    // so that a link split by markup is still seen whole.
    pugi::xml_node pendingNode;
    std::string pendingText;
    auto flush = [&] {
        if (pendingNode) {
            pendingNode.set_value(pendingText.c_str());
            pendingNode = pugi::xml_node();
            pendingText.clear();
        }
    };

    struct Frame {
        pugi::xml_node next;
        pugi::xml_node target;
    };
    std::vector<Frame> frames{{doc->content().first_child(), cleanRoot}};
    while (!frames.empty()) {
        pugi::xml_node node = frames.back().next;
        pugi::xml_node target = frames.back().target;
        if (!node) {
            frames.pop_back();
            continue;
        }
        frames.back().next = node.next_sibling();
        const auto type = node.type();
        if (type == pugi::node_element) {
            const std::string_view name = node.name();
            if (inListIgnoreCase(name, acceptedTags)) {
                flush();
                pugi::xml_node copy = target.append_child(node.name());
                for (const auto& attribute : node.attributes()) {
                    copy.append_attribute(attribute.name()).set_value(attribute.value());
                }
                frames.push_back({node.first_child(), copy});
            } else if (!isDroppedWithContent(name)) {
                // Replaced by its content.
                frames.push_back({node.first_child(), target});
            }
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            if (!pendingNode || target.last_child() != pendingNode) {
                flush();
                pendingNode = target.append_child(pugi::node_pcdata);
            }
            pendingText += node.value();
        }
        // Comments, processing instructions and declarations are left out.
    }
    flush();
    doc->replaceData(std::move(clean));
}

void sanitiseAttributes(Doc& document, const std::vector<std::string>& acceptedAttributes)
{
    auto* doc = dynamic_cast<my_pugi::Doc*>(&document);
    if (doc == nullptr) {
        return;
    }
    const auto root = doc->content();
    for (pugi::xml_node node = root.first_child(); node;
         node = node.first_child() ? node.first_child() : detail::nextSkippingChildren(node, root)) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        pugi::xml_attribute attribute = node.first_attribute();
        while (attribute) {
            auto next = attribute.next_attribute();
            const std::string_view name = attribute.name();
            const bool keep = inListIgnoreCase(name, acceptedAttributes)
                && (!detail::equalsIgnoreCase(name, "href") || isSafeLinkTarget(attribute.value()));
            if (!keep) {
                node.remove_attribute(attribute);
            }
            attribute = next;
        }
    }
}

bool isSafeLinkTarget(std::string_view href)
{
    // Read the scheme the way a browser does: surrounding controls and
    // spaces are ignored, tabs and line breaks anywhere are removed.
    std::string cleaned;
    cleaned.reserve(href.size());
    for (char c : href) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned += c;
        }
    }
    std::size_t begin = 0;
    std::size_t end = cleaned.size();
    while (begin < end && static_cast<unsigned char>(cleaned[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(cleaned[end - 1]) <= 0x20) {
        --end;
    }
    const std::string_view target = std::string_view(cleaned).substr(begin, end - begin);
    std::size_t i = 0;
    while (i < target.size()) {
        const char c = target[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool schemeChar = alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(i == 0 ? alpha : schemeChar)) {
            break;
        }
        ++i;
    }
    if (i == 0 || i >= target.size() || target[i] != ':') {
        // No scheme: a relative target has no meaning in a message.
        return false;
    }
    static const std::array<std::string_view, 11> allowedSchemes{
        "http", "https", "ftp", "ftps", "mailto", "tel", "sip", "sips", "norvanetel", "clicktocall", "file"};
    const std::string scheme = lowerCopy(target.substr(0, i));
    return std::find(allowedSchemes.begin(), allowedSchemes.end(), scheme) != allowedSchemes.end();
}

} // namespace Xml
