#include "core/constants/Regex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using teliq::Regex;
using teliq::RegexMatch;

TEST(Regex, SearchReportsGroups)
{
    Regex re("(\\w+)@(\\w+)(x)?");
    RegexMatch m;
    ASSERT_TRUE(re.search("mail bob@example now", &m));
    EXPECT_EQ(m.str(0), "bob@example");
    EXPECT_EQ(m.str(1), "bob");
    EXPECT_EQ(m.position(2), 9u);
    EXPECT_FALSE(m.matched(3));
    EXPECT_EQ(m.view(3), "");
    EXPECT_EQ(re.groupCount(), 3u);
}

TEST(Regex, FullMatchNeedsWholeText)
{
    Regex re("ab+");
    EXPECT_TRUE(re.fullMatch("abbb"));
    EXPECT_FALSE(re.fullMatch("abbbc"));
    EXPECT_FALSE(re.fullMatch("xab"));
}

TEST(Regex, EcmaScriptReadings)
{
    struct Case {
        const char* pattern;
        unsigned flags;
        const char* text;
        bool found;
    } cases[] = {
        {"\\u00e9", Regex::None, "caf\xc3\xa9", true}, // \uHHHH is a code point
        {"^caf.$", Regex::None, "caf\xc3\xa9", true}, // "." takes a whole character
        {"end$", Regex::None, "the end\n", false}, // "$" only at the very end
        {"end$", Regex::Multiline, "the end\nmore", true},
        {"a.b", Regex::None, "a\nb", false},
        {"a.b", Regex::DotAll, "a\nb", true},
        {"HELLO", Regex::IgnoreCase, "say hello", true},
        {"(a)?b\\1c", Regex::None, "bc", true}, // an unset group matches empty
        {"a[^]b", Regex::None, "a\nb", true}, // "[^]" is any character
        {"a[]", Regex::None, "a]", false}, // "[]" matches nothing
        // Bytes: case folding stays within ASCII, "." takes one byte.
        {"^[a-z]+$", Regex::IgnoreCase, "\xc5\xbf", true}, // U+017F folds to "s"
        {"^[a-z]+$", Regex::IgnoreCase | Regex::Bytes, "\xc5\xbf", false},
        {"^[a-z]+$", Regex::IgnoreCase | Regex::Bytes, "ABC", true},
        {"^..$", Regex::Bytes, "\xc3\xa9", true},
        {"^.$", Regex::Bytes, "\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Regex(c.pattern, c.flags).search(c.text), c.found) << c.pattern << " on " << c.text;
    }
}

TEST(Regex, InvalidUtf8SubjectIsNotAnError)
{
    Regex re("b+");
    RegexMatch m;
    ASSERT_TRUE(re.search(std::string("a\xff\xfe"
                                      "bb",
                              5),
        &m));
    EXPECT_EQ(m.position(0), 3u);
}

TEST(Regex, BadPatternThrows)
{
    EXPECT_THROW(Regex("(unclosed"), teliq::RegexError);
}

TEST(Regex, FindAllAndReplace)
{
    Regex re("\\d+");
    auto all = re.findAll("a1 b22 c333");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].str(), "333");
    EXPECT_EQ(re.replaceAll("a1 b22", "#"), "a# b#");
    EXPECT_EQ(re.replaceAll("a1 b22", [](const RegexMatch& m) { return "<" + m.str() + ">"; }), "a<1> b<22>");
    // Empty matches advance by whole characters and end.
    EXPECT_EQ(Regex("x*").replaceAll("\xc3\xa9y", "-"), "-\xc3\xa9-y-");
}

TEST(Regex, LongTokenDoesNotOverflow)
{
    // One megabyte without a break: a recursive engine would blow the stack.
    std::string text(1 << 20, 'a');
    Regex re("(a|b)*c");
    EXPECT_FALSE(re.search(text));
    Regex greedy("^(?:[a-z]+)+$");
    EXPECT_TRUE(greedy.fullMatch(text));
}

TEST(Regex, LongRepeatedGroups)
{
    // A group repeated over a megabyte needs more backtracking stack than the
    // engine starts with.
    std::string text;
    for (int i = 0; i < (1 << 19); ++i)
        text += "ab";
    RegexMatch m;
    ASSERT_TRUE(Regex("(?:(a)|b)+$").search(text, &m));
    EXPECT_EQ(m.length(0), text.size());
    EXPECT_EQ(m.position(1), text.size() - 2);
    EXPECT_TRUE(Regex("^(?:[a-z](?!x))+$").fullMatch(text));
}

TEST(Regex, RunawaySearchEndsAsNoMatch)
{
    // Every start position rescans the rest: quadratic in the length. The
    // search gives up after its time limit and reports no match.
    const std::string text = std::string(1 << 20, 'a') + "!";
    EXPECT_FALSE(Regex("[^.]+\\.!").search(text));
    EXPECT_FALSE(Regex("(?:[^.]+\\.)+!", Regex::Bytes).search(text));
    // A byte every match needs, missing from the text: no search at all.
    EXPECT_FALSE(Regex("[^.]+\\.@").search(text));
}

} // namespace
