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

} // namespace
