#include "core/richtext/RichTextTransformer.h"
#include "core/richtext/HyperlinkReplacer.h"
#include "core/richtext/Markdown.h"
#include "core/richtext/StringTokenizer.h"
#include "core/richtext/tests/SafeMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StringTokenizerTest, EveryCharacterLandsInOneToken)
{
    EXPECT_EQ(StringTokenizer::tokenizeString("  word <b>bold</b> <a b"),
        (std::vector<std::string>{"  ", "word", " ", "<b>", "bold", "</b>", " ", "<a", " ", "b"}));
    EXPECT_EQ(StringTokenizer::tokenizeString("a\n\tb<"), (std::vector<std::string>{"a", "\n\t", "b", "<"}));
    EXPECT_TRUE(StringTokenizer::tokenizeString("").empty());
}

TEST(HyperlinkReplacerTest, TurnsTokensIntoLinks)
{
    HyperlinkReplacer all(HyperlinkReplacer::fullSetOfMatchers);
    struct Case {
        std::string token;
        std::string link; // empty: no link
    };
    const std::vector<Case> cases{
        // Web addresses: trailing punctuation and quotes stay outside the link.
        {"example.com.", "<a href=\"http://example.com\">example.com</a>."},
        {"'example.com'", "&apos;<a href=\"http://example.com\">example.com</a>&apos;"},
        {"\"x.org\",", "&quot;<a href=\"http://x.org\">x.org</a>&quot;,"},
        {"(http://x.org)", "(<a href=\"http://x.org\">http://x.org</a>)"},
        {"https://user:pw@x.org:8080/p?q=1#f",
            "<a href=\"https://user:pw@x.org:8080/p?q=1#f\">https://user:pw@x.org:8080/p?q=1#f</a>"},
        {"http://x.org/ab", "<a href=\"http://x.org/ab\">http://x.org/ab</a>"},
        {"http://x.org/a", ""},
        {"http://x.org:123456", ""},
        {"HTTP://intranet/ab", "<a href=\"HTTP://intranet/ab\">HTTP://intranet/ab</a>"},
        {"256.1.2.3.4", "256.<a href=\"http://1.2.3.4\">1.2.3.4</a>"},
        {"a.ZIP", "<a href=\"http://a.ZIP\">a.ZIP</a>"},
        {"notes.txt", ""},
        {"host.internal", "<a href=\"http://host.internal\">host.internal</a>"},
        {"ex\xC3\xA4mple.com", ""},
        {"a&b.org", ""},
        // E-mail addresses.
        {"bob@x.org", "<a href=\"mailto:bob@x.org\">bob@x.org</a>"},
        {"mailto:bob@x.org", "<a href=\"mailto:bob@x.org\">mailto:bob@x.org</a>"},
        {"Mail:bob@x.org", "Mail:<a href=\"mailto:bob@x.org\">bob@x.org</a>"},
        {"http://x.org/bob@y.org", "<a href=\"http://x.org/bob@y.org\">http://x.org/bob@y.org</a>"},
        {"bob@localhost", ""},
        // Phone numbers, call addresses, network paths.
        {"5551234", "<a href=\"tel:5551234\">5551234</a>"},
        {"555-1234.", "<a href=\"tel:555-1234\">555-1234</a>."},
        {"'5551234'", "&apos;<a href=\"tel:5551234\">5551234</a>&apos;"},
        {"123", ""},
        {"abc1234", ""},
        {"1234567890123456", ""},
        {"tel:5551234", "<a href=\"tel:5551234\">tel:5551234</a>"},
        {"tel:a@b.org", "<a href=\"tel:a@b.org\">tel:a@b.org</a>"},
        {"TEL:+15551234,123#", "<a href=\"TEL:+15551234,123#\">TEL:+15551234,123#</a>"},
        {"sip:a@b.org;c@d.org", "<a href=\"sip:a@b.org;c@d.org\">sip:a@b.org;c@d.org</a>"},
        {"\\\\server\\share\\f.txt", "<a href=\"file://server/share/f.txt\">\\\\server\\share\\f.txt</a>"},
        {"file://server/x", "<a href=\"file://server/x\">file://server/x</a>"},
        {"<\\\\srv\\my dir>", "&lt;<a href=\"file://srv/my%20dir\">\\\\srv\\my dir</a>&gt;"},
        {"//server/x", ""},
        {"javascript:alert(1)", ""},
        {"word", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(all.processToken(c.token).link, c.link) << c.token;
        EXPECT_EQ(all.isLink(c.token), !c.link.empty()) << c.token;
    }

    // The client's set leaves bare and "tel:" phone numbers alone.
    HyperlinkReplacer client(HyperlinkReplacer::usedInClientSetOfMatchers);
    EXPECT_EQ(client.matchers().size(), 4u);
    EXPECT_FALSE(client.isLink("5551234"));
    EXPECT_TRUE(client.isLink("tel:5551234")); // still a call address
    EXPECT_EQ(client.matchers().front()->getMatcherType(), RegexMatcherType::CallProtocol);
    EXPECT_EQ(client.matchers().back()->getMatcherType(), RegexMatcherType::Url);
}

// Each kind of matcher on its own, as the replacer's order would otherwise
// hide some of them behind others.
TEST(HyperlinkReplacerTest, EachKindAlone)
{
    struct Case {
        RegexMatcherType kind;
        std::string token;
        std::string link; // empty: no link
    };
    const std::string nul("x.org\0y.org", 11);
    const std::vector<Case> cases{
        // Only the characters before a NUL are searched.
        {RegexMatcherType::Url, nul, "<a href=\"http://x.org\">x.org</a>"},
        {RegexMatcherType::Url, "http://bob@x.org", "<a href=\"http://bob@x.org\">http://bob@x.org</a>"},
        {RegexMatcherType::Url, "\"x.org\"", "&quot;<a href=\"http://x.org\">x.org</a>&quot;"},
        // An address behind a web scheme is left to the web matcher.
        {RegexMatcherType::Email, "http://bob@x.org", ""},
        {RegexMatcherType::Email, "'bob@x.org'", "&apos;<a href=\"mailto:bob@x.org\">bob@x.org</a>&apos;"},
        {RegexMatcherType::Email, "http://x.org/bob@y.org", ""},
        {RegexMatcherType::Email, "bob", ""},
        // Number, or the address or web link after "tel:"; no quotes of its own.
        {RegexMatcherType::PhoneProt, "tel:5551234", "<a href=\"tel:5551234\">tel:5551234</a>"},
        {RegexMatcherType::PhoneProt, "tel:bob@x.org", "<a href=\"tel:bob@x.org\">tel:bob@x.org</a>"},
        {RegexMatcherType::PhoneProt, "tel:1234567890123456", ""},
        {RegexMatcherType::PhoneNoProt, "\"5551234\"", "&quot;<a href=\"tel:5551234\">5551234</a>&quot;"},
        {RegexMatcherType::PhoneNoProt, "x5551234", ""},
        {RegexMatcherType::CallProtocol, "(sip:bob@x.org)", "(<a href=\"sip:bob@x.org\">sip:bob@x.org</a>)"},
        {RegexMatcherType::CallProtocol, "im:bob@x.org", ""},
        {RegexMatcherType::UncLinkProtocol, "'\\\\srv\\x'", "&apos;<a href=\"file://srv/x\">\\\\srv\\x</a>&apos;"},
        {RegexMatcherType::UncLinkProtocol, "a\\\\srv\\x", ""},
    };
    for (const auto& c : cases) {
        HyperlinkReplacer one({c.kind});
        ASSERT_EQ(one.matchers().size(), 1u);
        EXPECT_EQ(one.matchers().front()->getMatcherType(), c.kind);
        EXPECT_EQ(one.processToken(c.token).link, c.link) << c.token;
    }

    // The full set keeps the order of priority.
    HyperlinkReplacer all(HyperlinkReplacer::fullSetOfMatchers);
    std::vector<RegexMatcherType> kinds;
    for (const auto& matcher : all.matchers()) {
        kinds.push_back(matcher->getMatcherType());
    }
    EXPECT_EQ(kinds, HyperlinkReplacer::matchersInPriorityOrder);
}

TEST(RichTextTransformerTest, CleansAndLinks)
{
    RichTextTransformer transformer;
    struct Case {
        std::string html;
        bool clean;
        std::string out;
    };
    const std::string ann = "11111111-1111-1111-1111-111111111111";
    const std::string mention
        = "<teliq-mention data-object-type=\"person\" data-object-id=\"" + ann + "\">Ann x.org</teliq-mention>";
    const std::vector<Case> cases{
        {"see example.com and bob@x.org!", true,
            "see <a href=\"http://example.com\">example.com</a> and <a href=\"mailto:bob@x.org\">bob@x.org</a>!"},
        {"<p>Hi " + mention + "</p>", true, "<p>Hi " + mention + "</p>"},
        {"<a href=\"http://x.org\">x.org</a>", false, "<a href=\"http://x.org\">x.org</a>"},
        {"<pre>http://x.org/abc</pre><code>y.org</code>", false, "<pre>http://x.org/abc</pre><code>y.org</code>"},
        {"x.<span>org</span>", true, "<a href=\"http://x.org\">x.org</a>"},
        {"<p>one<p>two", true, "<p>one</p><p>two</p>"},
        {"a &nbsp;&eacute; &quot;q&quot; &amp;lt;", false, "a \xC2\xA0\xC3\xA9 \"q\" &amp;lt;"},
        {"a < b & c", false, "a &lt; b &amp; c"},
        {"<STRONG>s</STRONG><Strong>t</Strong>", false, "<STRONG>s</STRONG><Strong>t</Strong>"},
        {"<ol start=\"3\" style=\"x\"><li class=\"c\" onclick=\"f()\">i</li></ol>", false,
            "<ol start=\"3\"><li class=\"c\">i</li></ol>"},
        {"<table><tr><td>cell</td></tr></table><img src=\"x\" alt=\"y\"/>", true, "cell"},
        {"x<br>y<hr>", true, "x<br/>y<hr/>"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const auto out = transformer.processContent(c.html, c.clean);
        EXPECT_EQ(out, c.out) << c.html;
        EXPECT_EQ(safe_markup::problem(out), "") << c.html;
    }

    RichTextTransformer noLinks(nullptr);
    EXPECT_EQ(noLinks.processContent("see example.com", false), "see example.com");
    // Made without a replacer, every kind is found; the client's set finds no bare numbers.
    EXPECT_EQ(transformer.processContent("call 5551234", false), "call <a href=\"tel:5551234\">5551234</a>");
    RichTextTransformer client(std::make_shared<HyperlinkReplacer>(HyperlinkReplacer::usedInClientSetOfMatchers));
    EXPECT_EQ(
        client.processContent("call 5551234 or x.org", false), "call 5551234 or <a href=\"http://x.org\">x.org</a>");
}

// Well-known ways of slipping script into a page: whatever a sender writes,
// the cleaned text carries none.
TEST(RichTextTransformerTest, NoScriptSurvivesCleaning)
{
    const std::vector<std::string> vectors{
        "<script>alert(1)</script>",
        "<SCRIPT SRC=//evil.org/x.js></SCRIPT>",
        "<ScRiPt>alert(1)</sCrIpT>",
        "<scr<script>ipt>alert(1)</script>",
        "<<script>alert(1)//<</script>",
        "<script>alert(1)",
        "<img src=x onerror=alert(1)>",
        "<IMG SRC=\"javascript:alert(1);\">",
        "<img src=`javascript:alert(1)`>",
        "<body onload=alert(1)>",
        "<b onmouseover=alert(1)>x",
        "<div style=\"background:url(javascript:alert(1))\">x</div>",
        "<p style=\"x:expression(alert(1))\">x</p>",
        "<style>@import 'javascript:alert(1)';</style>",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
        "<a href=\" javascript:alert(1)\">x</a>",
        "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
        "<a href=\"jav&#x0A;ascript:alert(1)\">x</a>",
        "<a href=\"&#x01;javascript:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"javascript&colon;alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<a href='javascript:alert(1)' class='x'>x</a>",
        "<a href=javascript:alert(1)>x</a>",
        "<a xlink:href=\"javascript:alert(1)\">x</a>",
        "<iframe src=\"javascript:alert(1)\"></iframe>",
        "<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\">",
        "<object data=\"javascript:alert(1)\"></object>",
        "<embed src=\"javascript:alert(1)\">",
        "<applet code=x></applet>",
        "<svg/onload=alert(1)>",
        "<svg><script>alert(1)</script></svg>",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<math href=\"javascript:alert(1)\">x</math>",
        "<!--<script>alert(1)</script>-->",
        "<!--[if IE]><script>alert(1)</script><![endif]-->",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<?xml-stylesheet href=\"javascript:alert(1)\"?>",
        "<!DOCTYPE x [<!ENTITY e \"<script>alert(1)</script>\">]>&e;",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
        "<form><button formaction=javascript:alert(1)>x</button></form>",
        "<input onfocus=alert(1) autofocus>",
        "<details open ontoggle=alert(1)>",
        "<video><source onerror=\"alert(1)\"></video>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<link rel=stylesheet href=\"javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\">",
        "<template><script>alert(1)</script></template>",
        "<div onclick\n=alert(1)>x</div>",
        "<div/onclick=alert(1)>x</div>",
        "<a href=\"http://x.org\" onclick=\"alert(1)\">x</a>",
        "<teliq-mention onclick=\"alert(1)\" data-object-id=\"x\">m</teliq-mention>",
        "<xss:script xmlns:xss=\"http://www.w3.org/1999/xhtml\">alert(1)</xss:script>",
        "<a href=\"http://x.org\"<script>alert(1)</script>",
        "<img src=\"x\" alt=\"\"><script>alert(1)</script>\">",
        "</div><script>alert(1)</script>",
        "\"><script>alert(1)</script>",
        "<p>x</p></body></html><script>alert(1)</script>",
        "<scri\0pt>alert(1)</scri\0pt>",
        // Schemes spelt so that only a browser sees them.
        "<a href=\"&#x6a;avascript:alert(1)\">x</a>",
        "<a href=\"&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)\">x</a>",
        "<a href=\"&#0000106avascript:alert(1)\">x</a>",
        "<a href=\"javascript&#58;alert(1)\">x</a>",
        "<a href=\"ja&Tab;vascript:alert(1)\">x</a>",
        "<a href=\"JAVASCRIPT:alert(1)\">x</a>",
        "<a href=\"VBSCRIPT:msgbox(1)\">x</a>",
        "<a href=\"DATA:text/html,<script>alert(1)</script>\">x</a>",
        "<a href=\"\xC2\xA0javascript:alert(1)\">x</a>",
        "<a href=\"&#160;javascript:alert(1)\">x</a>",
        "<a href=\"\xE2\x80\xA8javascript:alert(1)\">x</a>",
        "<a href=\"&#xFEFF;javascript:alert(1)\">x</a>",
        "<a href=\"\x0Cjavascript:alert(1)\">x</a>",
        "<a href=\"&#0;javascript:alert(1)\">x</a>",
        "<a href=\"javascript\x0B:alert(1)\">x</a>",
        "<a HREF=\"javascript:alert(1)\">x</a>",
        "<a href=\"http://x.org\" href=\"javascript:alert(1)\">x</a>",
        "<a href=\"javascript:alert(1)\" href=\"http://x.org\">x</a>",
        // Attribute names and values of unusual shape.
        "<a xml:href=\"javascript:alert(1)\">x</a>",
        "<a href:x=\"javascript:alert(1)\">x</a>",
        "<b on:click=\"alert(1)\">x</b>",
        "<b ON\xC3\xA9"
        "click=\"alert(1)\">x</b>",
        "<b onclick\xE2\x80\x8B=\"alert(1)\">x</b>",
        "<b class=\"&quot; onclick=&quot;alert(1)\">x</b>",
        "<b class='\" onclick=\"alert(1)'>x</b>",
        "<a href=\"http://x.org/&quot; onclick=&quot;alert(1)\">x</a>",
        "<a href=\"http://x.org/\" style=\"x:expression(alert(1))\">x</a>",
        "<b style=\"background:url(javascript:alert(1))\">x</b>",
        "<b style=\"behavior:url(x.htc);-moz-binding:url(x.xml#x)\">x</b>",
        "<img srcset=\"javascript:alert(1) 1x\">",
        "<input type=image formaction=\"javascript:alert(1)\">",
        "<a href=\"http://x.org\" formaction=\"javascript:alert(1)\">x</a>",
        "<x onclick=alert(1)>custom</x>",
        "<teliq-mention data-object-id='\" onclick=\"alert(1)'>m</teliq-mention>",
        "<svg><animate attributeName=href values=javascript:alert(1) /><a><text>x</text></a></svg>",
        "<a href=\"http://x.org\"><img src=x onerror=alert(1)>x</a>",
        "<iframe/src=\"data:text/html,<script>alert(1)</script>\">",
        "<a\x0Chref=javascript:alert(1)>x</a>",
        // Markdown inside markup, and markdown links to script.
        "<a href=\"http://x.org\">[y](javascript:alert(1))</a>",
        "[x](javascript:alert(1))",
        "[x](JaVaScRiPt:alert(1))",
        "[x]( javascript:alert(1))",
        "[x](&#x6a;avascript:alert(1))",
        "[x](data:text/html;base64,PHNjcmlwdD4=)",
        "![x](javascript:alert(1))",
        "<javascript:alert(1)>",
        "[x](http://x.org \"t\\\" onclick=\\\"alert(1)\")",
        "[x]: javascript:alert(1)\n\n[x]",
        // Text that becomes links.
        "http://x.org/\"onmouseover=\"alert(1)\"",
        "x.org/'onmouseover='alert(1)'",
        "javascript://x.org/%0Aalert(1)",
        "bob@x.org\"onclick=\"alert(1)",
        "sip:a@b.org\"onclick=\"alert(1)",
        "\\\\srv\\\"onclick=\"alert(1)",
    };
    RichTextTransformer transformer;
    for (const auto& vector : vectors) {
        for (bool clean : {true, false}) {
            const auto out = transformer.processContent(vector, clean);
            EXPECT_EQ(safe_markup::problem(out), "") << vector << " -> " << out;
        }
        // The same vectors typed into the composer with markdown on.
        const auto viaMarkdown = RichTextTransformer(nullptr).processContent(markdown2Html(vector), false);
        EXPECT_EQ(safe_markup::problem(viaMarkdown), "") << vector << " -> " << viaMarkdown;
    }
}

} // namespace

namespace {

// One transformer serves the decryption completions of every thread.
TEST(RichTextTransformerTest, SharedAcrossThreads)
{
    RichTextTransformer transformer;
    const std::string html = "<p>see example.com, bob@x.org and <b>tel:5551234</b></p><script>x</script>";
    const std::string expected = RichTextTransformer().processContent(html, true);
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                results[t] = transformer.processContent(html, true);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

} // namespace
