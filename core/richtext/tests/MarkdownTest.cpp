#include "core/richtext/Markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MarkdownTest, RendersMarkdown)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"hello", "<p>hello</p>"},
        {"**bold** and _em_", "<p><strong>bold</strong> and <em>em</em></p>"},
        {"line one\nline two", "<p>line one<br />\nline two</p>"},
        {"- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>"},
        {"`a<b`", "<p><code>a&lt;b</code></p>"},
        {"see www.example.com now", "<p>see <a href=\"http://www.example.com\">www.example.com</a> now</p>"},
        {"https://example.com/x", "<p><a href=\"https://example.com/x\">https://example.com/x</a></p>"},
        // Markup typed by the user stays visible text.
        {"a <b>x</b>", "<p>a &lt;b&gt;x&lt;/b&gt;</p>"},
        {"<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
        // Links to script lose their target.
        {"[x](javascript:alert(1))", "<p><a href=\"\">x</a></p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markdown2Html(c.in), c.out) << c.in;
    }
}

// Bare links are found in texts of any ordinary size; a text larger than
// that keeps its written links only (finding bare ones there takes seconds).
TEST(MarkdownTest, BareLinksUpToOrdinarySizes)
{
    const std::string bare = " www.example.com";
    const std::string written = " [x](http://x.org)";
    const std::string barelink = "<a href=\"http://www.example.com\">www.example.com</a>";
    const std::string writtenLink = "<a href=\"http://x.org\">x</a>";
    struct Case {
        std::size_t filler;
        bool bareLinked;
    };
    for (const Case c : {Case{1000, true}, Case{64 * 1024 - bare.size() - written.size(), true},
             Case{64 * 1024 - bare.size() - written.size() + 1, false}, Case{1 << 20, false}}) {
        const std::string html = markdown2Html(std::string(c.filler, 'a') + bare + written);
        EXPECT_EQ(html.find(barelink) != std::string::npos, c.bareLinked) << c.filler;
        EXPECT_NE(html.find(writtenLink), std::string::npos) << c.filler;
        // Unlinked, the address is still there as text.
        EXPECT_NE(html.find(c.bareLinked ? barelink : "a www.example.com"), std::string::npos) << c.filler;
    }
}

} // namespace
