#include "core/richtext/Markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

void ensureExtensions()
{
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// Raw HTML in the text becomes text: a sender's markup must never reach the
// page as markup, and the cleaner would otherwise drop it, losing the words.
void literalHtmlAsText(cmark_node* document)
{
    std::vector<cmark_node*> raw;
    cmark_iter* iter = cmark_iter_new(document);
    for (auto event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        if (event != CMARK_EVENT_ENTER) {
            continue;
        }
        cmark_node* node = cmark_iter_get_node(iter);
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_HTML_BLOCK) {
            raw.push_back(node);
        }
    }
    cmark_iter_free(iter);

    for (cmark_node* node : raw) {
        const char* literal = cmark_node_get_literal(node);
        std::string text = literal != nullptr ? literal : "";
        cmark_node* textNode = cmark_node_new(CMARK_NODE_TEXT);
        if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            cmark_node_set_literal(textNode, text.c_str());
            cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(paragraph, textNode);
            cmark_node_replace(node, paragraph);
        } else {
            cmark_node_set_literal(textNode, text.c_str());
            cmark_node_replace(node, textNode);
        }
        cmark_node_free(node);
    }
}

// The bare-link extension spends some microseconds on every address-like
// "@" it meets: a megabyte of "a@a." takes seconds. Texts larger than any
// message or ordinary notes are rendered without it (written links stay
// links), so a received text cannot hold up its reader.
constexpr std::size_t kMaxAutolinkBytes = 64 * 1024;

} // namespace

std::string markdown2Html(const std::string& text)
{
    ensureExtensions();
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS;
    cmark_parser* parser = cmark_parser_new(options);
    cmark_syntax_extension* autolink
        = text.size() <= kMaxAutolinkBytes ? cmark_find_syntax_extension("autolink") : nullptr;
    if (autolink != nullptr) {
        cmark_parser_attach_syntax_extension(parser, autolink);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::string html;
    if (document != nullptr) {
        literalHtmlAsText(document);
        if (char* rendered = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser))) {
            html = rendered;
            cmark_get_default_mem_allocator()->free(rendered);
        }
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    // The renderer ends every block with a line break; the last one is noise.
    while (!html.empty() && html.back() == '\n') {
        html.pop_back();
    }
    return html;
}
