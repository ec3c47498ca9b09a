#include "core/richtext/Xml.h"
#include "core/richtext/XmlUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string roundTrip(const std::string& text, bool wrap = true, bool clean = false)
{
    auto doc = Xml::_parseDoc(text, wrap, clean);
    return doc ? doc->toString() : std::string("<none>");
}

TEST(XmlUtilsTest, EscapesAndConvertsLineBreaks)
{
    struct Case {
        std::string in;
        bool lineBreaks;
        std::string out;
    };
    const std::vector<Case> cases{
        {"a\"b&c'd<e>f", false, "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
        {"&amp;", false, "&amp;amp;"},
        {"a\r\nb", true, "a<br/>b"},
        {"a\n\nb", true, "a<br/><br/>b"},
        {"a\rb\n", true, "a<br/>b<br/>"},
        {"a\r\r\nb", true, "a<br/><br/>b"},
        {"a\r\nb", false, "a\r\nb"},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlUtils::escapeXmlChars(c.in, c.lineBreaks), c.out) << c.in;
    }
}

TEST(XmlTest, SerialisesVoidTagsOnlyWhenChildless)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"<br/>", "<br/>"},
        {"<br></br>", "<br/>"},
        {"<img alt=\"a&amp;b\"/>", "<img alt=\"a&amp;b\"/>"},
        {"<BR/>", "<BR></BR>"},
        {"<br>x</br>", "<br>x</br>"},
        {"<p/>", "<p></p>"},
        {"<hr/>", "<hr/>"},
        {"<a href=\"x\" class='c'>t</a>", "<a href=\"x\" class=\"c\">t</a>"},
        {"a &lt; b &amp; &quot;c&quot;", "a &lt; b &amp; \"c\""},
        {"<b>a</b> <i>b</i>", "<b>a</b> <i>b</i>"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
    }
}

TEST(XmlTest, NodeTagsAndParents)
{
    auto doc = Xml::_parseDoc("<p><img alt=\"x\"/>hi<br/></p>", true, false);
    ASSERT_TRUE(doc);
    std::vector<std::string> seen;
    doc->processNodes([&](const std::shared_ptr<Xml::Node>& node) {
        if (node->type() == Xml::NodeElement) {
            seen.push_back(node->startTag() + "|" + node->endTag());
        } else {
            seen.push_back(std::to_string(node->type()) + ":" + node->value() + " in " + node->getParent()->name());
        }
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"<p>|</p>", "<img alt=\"x\"/>|", "3:hi in p", "<br/>|"}));
    doc->processNodes([](const std::shared_ptr<Xml::Node>& node) {
        EXPECT_EQ(node->getParent(), nullptr); // top of the content
        return false; // stops at once
    });
    // A text node's new value is what the document writes.
    doc->processNodes([](const std::shared_ptr<Xml::Node>& node) {
        if (node->type() == Xml::NodeText) {
            node->setValue("a<b");
            EXPECT_EQ(node->value(), "a<b");
        }
        return true;
    });
    EXPECT_EQ(doc->toString(), "<p><img alt=\"x\"/>a&lt;b<br/></p>");
}

TEST(XmlTest, ParseFailuresGiveNoDocument)
{
    for (const std::string text : {"<b>x", "a < b", "</div><div>", "<a href='x>y</a>", "<b><i>x</b></i>"}) {
        EXPECT_EQ(Xml::_parseDoc(text, true, false), nullptr) << text;
    }
    // Without the wrapper, text at the top still parses.
    EXPECT_NE(Xml::_parseDoc("plain text", false, false), nullptr);
}

TEST(XmlTest, TidyCleansHtmlIntoWellFormedMarkup)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"<b>bold", "<b>bold</b>"},
        {"a < b", "a &lt; b"},
        {"<p>one<p>two", "<p>one</p><p>two</p>"},
        {"x&nbsp;y &copy; &eacute;", "x\xC2\xA0y \xC2\xA9 \xC3\xA9"},
        {"<br>", "<br/>"},
        {"<teliq-mention data-object-id=\"1\">Ann</teliq-mention> hi",
            "<teliq-mention data-object-id=\"1\">Ann</teliq-mention> hi"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundTrip(c.in, true, true), c.out) << c.in;
    }
}

TEST(XmlTest, SanitisersKeepOnlyAcceptedMarkup)
{
    const std::vector<std::string> tags{"div", "b", "p", "a", "br", "teliq-mention"};
    const std::vector<std::string> attributes{"class", "href", "data-object-id"};
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"<B>x</B><span>y<i>z</i></span>", "<B>x</B>yz"},
        {"<p onclick=\"f()\" class=\"c\" style=\"s\">t</p>", "<p class=\"c\">t</p>"},
        {"<script>alert(1)</script>ok", "ok"},
        {"<svg><b>in svg</b></svg>ok", "ok"},
        {"<svg:script>x</svg:script>ok", "ok"},
        {"<table><tr><td>cell</td></tr></table>", "cell"},
        {"<a href=\"https://x.org/a\">l</a>", "<a href=\"https://x.org/a\">l</a>"},
        {"<a href=\" JaVa&#x09;Script:alert(1)\">l</a>", "<a>l</a>"},
        {"<a HREF=\"mailto:a@b.org\">m</a>", "<a HREF=\"mailto:a@b.org\">m</a>"},
        {"<a href=\"relative/path\">r</a>", "<a>r</a>"},
        {"<![CDATA[<script>x</script>]]>", "&lt;script&gt;x&lt;/script&gt;"},
        {"<!-- c -->x<?pi y?>", "x"},
        {"<teliq-mention data-object-id=\"7\" data-object-type=\"person\">A</teliq-mention>",
            "<teliq-mention data-object-id=\"7\">A</teliq-mention>"},
    };
    for (const auto& c : cases) {
        auto doc = Xml::_parseDoc(c.in, true, false);
        ASSERT_TRUE(doc) << c.in;
        Xml::sanitiseTags(*doc, tags);
        Xml::sanitiseAttributes(*doc, attributes);
        EXPECT_EQ(doc->toString(), c.out) << c.in;
    }
}

TEST(XmlTest, DeepNestingNeitherCrashesNorLoses)
{
    std::string text;
    const int depth = 50000;
    for (int i = 0; i < depth; ++i) {
        text += "<b><span>";
    }
    text += "x";
    for (int i = 0; i < depth; ++i) {
        text += "</span></b>";
    }
    auto doc = Xml::_parseDoc(text, true, false);
    ASSERT_TRUE(doc);
    Xml::sanitiseTags(*doc, {"b"});
    const auto out = doc->toString();
    EXPECT_EQ(out.size(), depth * 7 + 1);
}

TEST(XmlTest, LinkTargets)
{
    struct Case {
        std::string href;
        bool safe;
    };
    const std::vector<Case> cases{
        {"http://a.org", true},
        {"HTTPS://a.org", true},
        {"ftp://a", true},
        {"mailto:a@b.org", true},
        {"tel:+15551234", true},
        {"sip:a@b.org", true},
        {"norvanetel:123", true},
        {"clicktocall:123", true},
        {"file://server/share", true},
        {"javascript:alert(1)", false},
        {" javascript:x", false},
        {"java\nscript:x", false},
        {"\x01javascript:x", false},
        {"vbscript:x", false},
        {"data:text/html,x", false},
        {"DATA:x", false},
        {"jav&#x61;script:x", false},
        {"//evil.org", false},
        {"#top", false},
        {"", false},
        {":x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Xml::isSafeLinkTarget(c.href), c.safe) << c.href;
    }
}

} // namespace
