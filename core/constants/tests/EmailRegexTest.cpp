#include "core/constants/EmailRegex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EmailRegex, TextAndShape)
{
    EXPECT_EQ(emailRegexFull.pattern().size(), 524u);
    EXPECT_EQ(emailRegexFull.groupCount(), 0u);
}

TEST(EmailRegex, WholeAddresses)
{
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"alice@example.com", true},
        {"Alice.Smith@Example.COM", true},
        {"a.b-c_d+e@sub.example.co.uk", true},
        {"!#$%&'*+/=?^_`{|}~-@example.org", true},
        {"\"quoted\\ name\"@example.com", true},
        {"\"quoted name\"@example.com", false}, // a bare space must be escaped
        {"\"esc\\\"aped\"@example.com", true},
        {"user@[192.168.0.1]", true},
        {"user@[255.255.255.255]", true},
        {"user@[10.0.0.tag-1:x]", true}, // three octets, then a tagged literal
        {"user@[IPv6:2001:db8::1]", false},
        {"user@localhost", false}, // no dot in the domain
        {"a..b@example.com", false}, // two dots in a row
        {".a@example.com", false},
        {"user@-example.com", false}, // label starts with a hyphen
        {"user@example-.com", false},
        {"user@[256.1.1.1]", false},
        {"user@example.com\n", false}, // "$" only at the very end
        {"user name@example.com", false},
        {"@example.com", false},
        {"user@", false},
        {"", false},
        {"us\xc3\xa9r@example.com", false}, // no letters beyond ASCII
        {std::string("a\0b@example.com", 15), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emailRegexFull.fullMatch(c.text), c.valid) << c.text;
}

TEST(EmailRegex, LongInputs)
{
    const std::string local(1 << 20, 'a');
    EXPECT_TRUE(emailRegexFull.fullMatch(local + "@example.com"));
    EXPECT_FALSE(emailRegexFull.fullMatch(local));
    EXPECT_FALSE(emailRegexFull.fullMatch("a@" + local));
    EXPECT_FALSE(emailRegexFull.fullMatch("\"" + local));
    std::string dotted;
    for (int i = 0; i < 50000; ++i)
        dotted += "a.";
    EXPECT_FALSE(emailRegexFull.fullMatch("a@" + dotted));
    EXPECT_TRUE(emailRegexFull.fullMatch("a@" + dotted + "b"));
    std::string dottedLocal;
    while (dottedLocal.size() < (1u << 20))
        dottedLocal += "a.";
    EXPECT_TRUE(emailRegexFull.fullMatch(dottedLocal + "b@example.com"));
    EXPECT_FALSE(emailRegexFull.fullMatch(dottedLocal + "@example.com"));
}

} // namespace
