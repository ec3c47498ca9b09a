#include "core/runtime/HtmlText.h"
#include "core/runtime/UriUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlParameters, BuildsQueryText)
{
    UriUtils::UrlParameters none("people/");
    EXPECT_EQ(none.toString(), "people/");

    UriUtils::UrlParameters people("people/");
    people.add("showAllTypes", "true");
    people.add("id", std::string("a,b"));
    EXPECT_EQ(people.toString(), "people/?showAllTypes=true&id=a,b");

    UriUtils::UrlParameters mixed("conversations");
    mixed.add("limit", 25);
    mixed.add({{"since", "2017-07-14T02:40:00.123Z"}, {"k", "v"}});
    mixed.add("k", "again");
    EXPECT_EQ(mixed.toString(), "conversations?limit=25&since=2017-07-14T02:40:00.123Z&k=v&k=again");
}

TEST(UrlParameters, ValuesCannotAddParameters)
{
    struct Case {
        std::string value;
        std::string written;
    } cases[] = {
        {"a&admin=true", "a%26admin%3Dtrue"},
        {"two words", "two%20words"},
        {"x#frag", "x%23frag"},
        {"1+1", "1%2B1"},
        {"100%", "100%25"},
        {"2017-07-14T04:40:00.123+02:00", "2017-07-14T04:40:00.123%2B02:00"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"a-b_c.d~e", "a-b_c.d~e"},
    };
    for (const auto& c : cases) {
        UriUtils::UrlParameters p("search");
        p.add("q", c.value);
        EXPECT_EQ(p.toString(), "search?q=" + c.written) << c.value;
    }
}

TEST(HtmlText, FillsPlaceholders)
{
    struct Case {
        std::string text;
        std::string name;
        std::string value;
        std::string result;
    } cases[] = {
        {"Open {{0}} now", "0", "file", "Open file now"},
        {"{{0}} and {{0}}", "0", "x", "x and x"},
        {"{{n}} / {{n:encode}}", "n", "<b>", "<b> / &lt;b&gt;"},
        {"{{n:encode}} / {{n}}", "n", "<b>", "&lt;b&gt; / <b>"},
        {"{{n}} {{n}} {{n:encode}}", "n", "nice", "nice {{n}} {{n:encode}}"},
        {"{{n:encode}} {{n:encode}}", "n", "nice", "nice {{n:encode}}"},
        {"{{0}} {{0}}", "0", "{{0}}", "{{0}} {{0}}"},
        {"no marker", "0", "x", "no marker"},
        {"{{}} {{}}", "", "x", "x {{}}"},
        {"{{1}}", "0", "x", "{{1}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceMarker(c.text, c.name, c.value), c.result) << c.text;
}

TEST(HtmlText, EncodesFiveCharactersAndReplaces)
{
    EXPECT_EQ(htmlEncodeSimple("a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;");
    EXPECT_EQ(htmlEncodeSimple("&amp;"), "&amp;amp;");
    EXPECT_EQ(htmlEncodeSimple("plain \xC3\xA9 / text"), "plain \xC3\xA9 / text");
    EXPECT_EQ(replaceText("abc", "", "x"), "abc");
    EXPECT_EQ(replaceText("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(replaceText("a.b.c", ".", ".."), "a..b..c");
}

} // namespace
