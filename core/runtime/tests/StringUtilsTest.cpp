#include "core/runtime/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(StringUtils, SplitKeepsOrSkipsEmptyPieces)
{
    struct Case {
        std::string text;
        bool skipEmpty;
        Strings pieces;
    } cases[] = {
        {"a,,b", false, {"a", "", "b"}},
        {"a,,b", true, {"a", "b"}},
        {"", false, {""}},
        {"", true, {}},
        {",,", true, {}},
        {"a,", false, {"a", ""}},
        {",a", false, {"", "a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::split(c.text, ',', c.skipEmpty), c.pieces) << c.text << " " << c.skipEmpty;
}

TEST(StringUtils, JoinPutsSeparatorBetweenNeighboursOnly)
{
    EXPECT_EQ(StringUtils::join({}, ", "), "");
    EXPECT_EQ(StringUtils::join({"a"}, ", "), "a");
    EXPECT_EQ(StringUtils::join({"a", "b", "c"}, ", "), "a, b, c");
}

TEST(StringUtils, SignedParsers)
{
    struct Case {
        std::string text;
        bool intOk;
        int32_t intOut;
        bool msOk;
        int64_t msOut;
    } cases[] = {
        // out starts at 77 in every case; 77 in the table means untouched.
        {"", false, 0, true, 0},
        {"42", true, 42, true, 42},
        {" 42", true, 42, true, 42},
        {"42 ", false, 42, false, 42},
        {"12abc", false, 12, false, 12},
        {"-7", true, -7, true, -7},
        {"+7", true, 7, true, 7},
        {"abc", false, 77, false, 77},
        {"-", false, 77, false, 77},
        {"2147483648", false, 77, true, 2147483648LL},
        {"-2147483648", true, INT32_MIN, true, -2147483648LL},
        {"9223372036854775808", false, 77, false, 77},
        {"\xC2\xA0"
         "5",
            false, 77, false, 77},
    };
    for (const auto& c : cases) {
        int32_t i = 77;
        int64_t ms = 77;
        EXPECT_EQ(StringUtils::toInteger(c.text, i), c.intOk) << c.text;
        EXPECT_EQ(i, c.intOut) << c.text;
        EXPECT_EQ(StringUtils::toMsTime(c.text, ms), c.msOk) << c.text;
        EXPECT_EQ(ms, c.msOut) << c.text;
    }
}

TEST(StringUtils, UnsignedParser)
{
    unsigned long long out = 77;
    EXPECT_TRUE(StringUtils::toUnsignedLongLong("", out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(StringUtils::toUnsignedLongLong("-1", out));
    EXPECT_EQ(out, ULLONG_MAX);
    EXPECT_TRUE(StringUtils::toUnsignedLongLong("18446744073709551615", out));
    EXPECT_EQ(out, ULLONG_MAX);
    out = 77;
    EXPECT_FALSE(StringUtils::toUnsignedLongLong("18446744073709551616", out));
    EXPECT_EQ(out, 77u);
}

TEST(StringUtils, Flags)
{
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"1", true},
        {"TRUE", true},
        {"True", true},
        {"  true", true},
        {"true false", true},
        {"trueish", true},
        {"0", false},
        {"t", false},
        {"y", false},
        {"yes", false},
        {"", false},
        {"false", false},
        {"10", false},
        {" 1", false},
        {"tru", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::toBool(c.text), c.value) << c.text;

    EXPECT_FALSE(StringUtils::isTrue("", false));
    EXPECT_TRUE(StringUtils::isTrue("", true));
    EXPECT_TRUE(StringUtils::isTrue("TrUe", false));
    EXPECT_FALSE(StringUtils::isTrue("true ", true));
    EXPECT_FALSE(StringUtils::isTrue("1", true));
}

TEST(StringUtils, WidowOrphanWords)
{
    const std::string nb = "\xC2\xA0";
    struct Case {
        std::string text;
        bool html;
        unsigned count;
        std::string result;
    } cases[] = {
        {"one two three four five", false, 2, "one" + nb + "two three four" + nb + "five"},
        {"one two three four five", true, 2, "one&nbsp;two three four&nbsp;five"},
        {"one   two three four  five", false, 2, "one" + nb + "two three four" + nb + "five"},
        {"one two three", false, 2, "one two three"},
        {"a b c d", false, 2, "a" + nb + "b c" + nb + "d"},
        {"a b c d e f g h", true, 4, "a&nbsp;b&nbsp;c&nbsp;d e&nbsp;f&nbsp;g&nbsp;h"},
        {"a b c d", false, 1, "a b c d"},
        {"a b c d", false, 0, "a b c d"},
        {"", false, 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::controlWidowOrphanWords(c.text, c.html, c.count), c.result) << c.text;
}

TEST(StringUtils, SearchMatchesWordPrefixes)
{
    using Hits = std::vector<HitPositionInfo>;
    struct Case {
        std::string query;
        std::string text;
        std::string separators;
        bool found;
        Hits hits;
    } cases[] = {
        {"jo sm", "John Smith", "", true, {{0, 2}, {5, 7}}},
        {"sm jo", "John Smith", "", false, {}},
        {"oh", "John", "", false, {}},
        {"we", "Meeting (Weekly)", "", true, {{9, 11}}},
        {"", "John", "", false, {}},
        {"j", "Jack and Jill", "", true, {{0, 1}, {9, 10}}},
        {"jo  ", "John", "", false, {}},
        {"jo ", "John", "", true, {{0, 2}}},
        {"jo-sm", "John-Smith", "-", true, {{0, 2}, {5, 7}}},
        {"sm", "John-Smith", "", false, {}},
        {"sm", "John-Smith", "-", true, {{5, 7}}},
        {"johnny", "John", "", false, {}},
        {"a b", "a", "", false, {}},
        {"x", "  x", "", true, {{2, 3}}},
        // A query word that itself starts with the parenthesis matches at it.
        {"(we", "Meeting (Weekly)", "", true, {{8, 11}}},
        // Only the text is folded: callers fold the query.
        {"JO", "John", "", false, {}},
        {"jo", "JOHN", "", true, {{0, 2}}},
        // Later words search from the end of the first hit's word, so hits repeat.
        {"jo jo", "John Jones Joy", "", true, {{0, 2}, {5, 7}, {5, 7}, {11, 13}, {11, 13}}},
        // The next word must start after the first hit's word.
        {"jo jo", "John", "", false, {}},
        {"j\ts", "john\tsmith", "", true, {{0, 1}, {5, 6}}},
        {"\xC3\xa9", "\xC3\x89mile \xC3\xa9t\xC3\xa9", "", true, {{7, 9}}},
    };
    for (const auto& c : cases) {
        Hits hits;
        EXPECT_EQ(StringUtils::isPrefixWithSplit(c.query, c.text, hits, c.separators), c.found)
            << c.query << " / " << c.text;
        EXPECT_EQ(hits, c.hits) << c.query << " / " << c.text;
    }
}

TEST(StringUtils, SearchFailureEmptiesCallersHits)
{
    std::vector<HitPositionInfo> hits{{3, 4}};
    EXPECT_FALSE(StringUtils::isPrefixWithSplit("zz", "John Smith", hits, ""));
    EXPECT_TRUE(hits.empty());

    hits = {{20, 22}};
    EXPECT_TRUE(StringUtils::isPrefixWithSplit("sm", "John Smith", hits, ""));
    EXPECT_EQ(hits, (std::vector<HitPositionInfo>{{5, 7}, {20, 22}}));
}

TEST(StringUtils, HitPositionRaisesEndToStart)
{
    HitPositionInfo hit(5, 2);
    EXPECT_EQ(hit.end, 5u);
    EXPECT_EQ(hit.length(), 0u);
}

TEST(StringUtils, ReplaceEscapeTrimAndStarts)
{
    EXPECT_EQ(StringUtils::replaceAll_("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringUtils::replaceAll_("aaa", "", "b"), "aaa");
    std::string text = "a-b-c";
    StringUtils::replaceAll(text, "-", "--");
    EXPECT_EQ(text, "a--b--c");

    EXPECT_EQ(StringUtils::escapeCharacters("say \"hi\"", "\"", '"'), "say \"\"hi\"\"");
    EXPECT_EQ(StringUtils::escapeCharacters("a\"b", "", '\\'), "a\"b");

    EXPECT_EQ(StringUtils::trim("\t a b \r\n"), "a b");
    EXPECT_EQ(StringUtils::trimRight("\t a b \r\n"), "\t a b");
    EXPECT_EQ(StringUtils::trim(" \t\v\f "), "");
    EXPECT_EQ(StringUtils::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");

    EXPECT_TRUE(StringUtils::startsWithCharacter("abc", 'a'));
    EXPECT_FALSE(StringUtils::startsWithCharacter("", 'a'));
    EXPECT_TRUE(StringUtils::startsWithCharacter("", '\0'));
    EXPECT_TRUE(StringUtils::startsWithDigit("7up"));
    EXPECT_FALSE(StringUtils::startsWithDigit(""));
    EXPECT_FALSE(StringUtils::startsWithDigit("x7"));
}

TEST(StringUtils, Utf16Conversion)
{
    const char16_t smile[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(StringUtils::fromUtf16String(smile), "\xF0\x9F\x98\x80");
    EXPECT_EQ(StringUtils::fromUtf16String(u"A\u00e9\u20ac\ufeff"), "A\xC3\xA9\xE2\x82\xAC\xEF\xBB\xBF");
    EXPECT_EQ(StringUtils::fromUtf16String(u""), "");

    const char16_t loneLow[] = {0xDE00, 0};
    const char16_t highThenA[] = {0xD83D, u'A', 0};
    const char16_t highLast[] = {u'A', 0xD83D, 0};
    for (const char16_t* bad : {loneLow, highThenA, highLast}) {
        try {
            StringUtils::fromUtf16String(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "wstring_convert: to_bytes error");
        }
    }
}

} // namespace
