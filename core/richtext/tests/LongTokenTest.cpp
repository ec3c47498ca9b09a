// Long runs without white space, as any sender can write them: every stage
// of a received message takes them without crashing, keeps their text and
// shows no script; links in tokens of sendable length are still found.
#include "core/richtext/HyperlinkReplacer.h"
#include "core/richtext/Markdown.h"
#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextTransformer.h"
#include "core/richtext/StringTokenizer.h"
#include "core/richtext/Xml.h"
#include "core/richtext/tests/SafeMarkup.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

std::string repeat(const std::string& piece, std::size_t size)
{
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size) {
        out += piece;
    }
    out.resize(size);
    return out;
}

// The text a reader sees in shown markup.
std::string allText(const std::string& markup)
{
    pugi::xml_document doc;
    const std::string wrapped = "<div>" + markup + "</div>";
    if (!doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
        return "<not well-formed>";
    }
    struct Collect : pugi::xml_tree_walker {
        std::string text;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_pcdata) {
                text += node.value();
            }
            return true;
        }
    } collect;
    doc.traverse(collect);
    return collect.text;
}

struct Shape {
    const char* name;
    std::string piece;
    bool plainText; // no markup or entity characters: shown exactly as written
};

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all{
        {"letters", "a", true},
        {"dotted", "a.", true},
        {"dotted words then digit", "ab.1", true},
        {"web schemes", "http://", true},
        {"at signs", "@", true},
        {"addresses", "a.b@", true},
        {"digits", "7", true},
        {"call schemes", "tel:", true},
        {"backslashes", "\\", true},
        {"network paths", "\\\\s\\", true},
        {"quotes", "'", true},
        {"hyphens", "a-", true},
        {"call lists", "sip:a@b.c;", true},
        {"angle brackets", "<", false},
        {"entities", "&amp;", false},
    };
    return all;
}

TEST(LongTokenTest, EveryStageTakesLongRuns)
{
    HyperlinkReplacer replacer(HyperlinkReplacer::fullSetOfMatchers);
    RichTextTransformer transformer;
    for (const auto& shape : shapes()) {
        for (std::size_t size : {20u * 1024, 100u * 1024, 1024u * 1024}) {
            SCOPED_TRACE(std::string(shape.name) + " x " + std::to_string(size));
            const std::string token = repeat(shape.piece, size);

            std::size_t covered = 0;
            for (const auto& piece : StringTokenizer::tokenizeString(token)) {
                covered += piece.size();
            }
            EXPECT_EQ(covered, token.size());
            EXPECT_FALSE(replacer.isLink(token));

            const std::string shown = transformer.processContent(token, true);
            EXPECT_EQ(safe_markup::problem(shown), "");
            if (shape.plainText) {
                EXPECT_TRUE(allText(shown) == token) << shown.substr(0, 80);
                EXPECT_EQ(MessageUtils::TokenizedMessageText(token).text(), token);
            }
            if (size <= 100 * 1024) {
                EXPECT_EQ(
                    safe_markup::problem(RichTextTransformer(nullptr).processContent(markdown2Html(token), false)), "");
            }
        }
    }
}

// Unclosed elements nest as deep as the text is long. Up to the size that
// gets repaired, they are repaired; beyond it, the text is shown as written.
TEST(LongTokenTest, DeeplyNestedBrokenMarkup)
{
    RichTextTransformer transformer;
    for (const std::string piece : {"<b>", "<div>", "<dl><dt>", "<table><tr><td>", "<li><ul>"}) {
        for (std::size_t size : {16u * 1000, 1024u * 1024}) {
            SCOPED_TRACE(piece + " x " + std::to_string(size));
            const std::string text = repeat(piece, size - size % piece.size()) + "x";
            const std::string shown = transformer.processContent(text, true);
            EXPECT_EQ(safe_markup::problem(shown), "");
            EXPECT_EQ(allText(shown), size < 20 * 1024 ? "x" : text);
        }
    }
    // Well-formed text beyond that size keeps the HTML entities it uses as written.
    std::string large;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        large += "<b>a</b> ";
        expected += "a ";
    }
    EXPECT_EQ(allText(transformer.processContent(large + "&nbsp;", true)), expected + "&nbsp;");
}

TEST(LongTokenTest, LinksOfSendableLengthAreStillFound)
{
    HyperlinkReplacer replacer(HyperlinkReplacer::fullSetOfMatchers);
    RichTextTransformer transformer;
    const std::string path = "/" + std::string(7 * 1024, 'p');
    const std::string url = "https://example.com" + path;
    const std::string link = "<a href=\"" + url + "\">" + url + "</a>";
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        // A long link alone, and after other long tokens that together stay
        // within what one message may hold.
        {url, link},
        {url + ".", link + "."},
        {repeat("a", 2048) + " " + url, repeat("a", 2048) + " " + link},
        {repeat("x.", 3000) + " bob@x.org", repeat("x.", 3000) + " <a href=\"mailto:bob@x.org\">bob@x.org</a>"},
        // Past the work one message may take, long tokens stay text.
        {repeat("a", 9 * 1024) + " x.org", repeat("a", 9 * 1024) + " <a href=\"http://x.org\">x.org</a>"},
        {repeat("a", 8 * 1024) + " " + url, repeat("a", 8 * 1024) + " " + url},
        {"https://example.com/" + std::string(8 * 1024, 'p'), "https://example.com/" + std::string(8 * 1024, 'p')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transformer.processContent(c.text, true), c.shown) << c.text.substr(0, 40);
    }
    EXPECT_TRUE(replacer.isLink(url));
    EXPECT_FALSE(replacer.isLink("https://example.com/" + std::string(8 * 1024, 'p')));
}

} // namespace
