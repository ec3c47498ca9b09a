// Long messages through every entry expression: no crash, bounded time (the
// test's own timeout is the guard), and the right answer where there is one.
#include "core/constants/EmailRegex.h"
#include "core/constants/LinkRegexes.h"
#include "core/constants/RichTextTables.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using teliq::Regex;
using teliq::RegexMatch;

std::string repeat(const std::string& chunk, std::size_t size)
{
    std::string out;
    out.reserve(size + chunk.size());
    while (out.size() < size)
        out += chunk;
    return out;
}

struct Entry {
    const char* name;
    const Regex* regex;
};

std::vector<Entry> entryExpressions()
{
    static const Regex im(RegexConstants::IM_PROTOCOL_MATCH, LinkRegexes::kLinkFlags);
    return {
        {"email", LinkRegexes::emailRegex.get()},
        {"url", LinkRegexes::urlRegex.get()},
        {"phoneProt", LinkRegexes::phoneProtRegex.get()},
        {"phoneNoProt", LinkRegexes::phoneNoProtRegex.get()},
        {"callProtocol", LinkRegexes::callProtocolRegex.get()},
        {"uncLinkProtocol", LinkRegexes::uncLinkProtocolRegex.get()},
        {"ansiDomain", LinkRegexes::ansiDomainRegex.get()},
        {"imProtocol", &im},
        {"emailFull", &emailRegexFull},
        {"tokeniser", &RichTextTables::TOKENISER_REGEX},
    };
}

TEST(LongInput, MegabyteWithoutBreaksHasNoLink)
{
    constexpr std::size_t kMegabyte = 1 << 20;
    std::mt19937 random(7);
    std::string noise(kMegabyte, 'x');
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789-_";
    for (char& c : noise)
        c = alphabet[random() % alphabet.size()];
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"letters", std::string(kMegabyte, 'a')},
        {"digits", std::string(kMegabyte, '7')},
        {"backslashes", std::string(kMegabyte, '\\')},
        {"dotted digits", repeat("1.", kMegabyte) + "-"},
        {"dotted words", repeat("ab.", kMegabyte) + "1"},
        {"at signs", repeat("a@", kMegabyte)},
        {"noise", noise},
    };
    for (const auto& [inputName, text] : inputs) {
        for (const Entry& e : entryExpressions()) {
            SCOPED_TRACE(std::string(e.name) + " on " + inputName);
            RegexMatch m;
            const bool found = e.regex == &emailRegexFull ? e.regex->fullMatch(text) : e.regex->search(text, &m);
            // Letters, digits, dotted runs and noise hold no address or link
            // that the link expressions could end on; the ASCII host test and
            // the tokeniser may take the whole run or a part of it.
            if (std::string(e.name) == "ansiDomain" || std::string(e.name) == "tokeniser"
                || std::string(e.name) == "phoneNoProt")
                continue;
            if (std::string(e.name) == "url" && std::string(inputName) == "dotted words")
                continue; // "ab.ab...ab" is a host name, the trailing "1" aside
            EXPECT_FALSE(found) << m.str(0).substr(0, 40);
        }
    }
}

TEST(LongInput, LinksInLongTokensAreFound)
{
    const std::string path = "/" + std::string(1 << 20, 'p');
    RegexMatch m;
    // A match refers into its text, so each text outlives its match.
    const std::string url = "https://example.com" + path + ".";
    ASSERT_TRUE(LinkRegexes::urlRegex->search(url, &m));
    EXPECT_EQ(m.str(5), "example.com");
    EXPECT_EQ(m.length(14), path.size());
    EXPECT_EQ(m.str(15), ".");

    // Behind a megabyte of letters in the same token.
    const std::string late = std::string(1 << 20, 'a') + "http://example.com/x1";
    ASSERT_TRUE(LinkRegexes::urlRegex->search(late, &m));
    EXPECT_EQ(m.position(0), std::size_t(1) << 20);
    EXPECT_EQ(m.str(4), "http://");
    EXPECT_EQ(m.str(14), "/x1");
    const std::string local(1 << 20, 'b');
    const std::string mail = "mailto:" + local + "@example.org";
    ASSERT_TRUE(LinkRegexes::emailRegex->search(mail, &m));
    EXPECT_EQ(m.str(3), "mailto:");
    EXPECT_EQ(m.length(5), local.size());
    EXPECT_TRUE(emailRegexFull.fullMatch(local + "@example.org"));

    const std::string share = "\\\\server\\" + repeat("dir\\", 1 << 20) + "file.txt";
    ASSERT_TRUE(LinkRegexes::uncLinkProtocolRegex->search(share, &m));
    EXPECT_EQ(m.length(2), share.size());

    const std::string dial = "tel:+" + std::string(1 << 20, '5') + "#";
    ASSERT_TRUE(LinkRegexes::callProtocolRegex->search(dial, &m));
    EXPECT_EQ(m.length(0), dial.size());
}

TEST(LongInput, LongTextWithWords)
{
    // 100 KB of ordinary text: the first address of each kind is found.
    const std::string text = repeat("see you at example.com/page or mail bob@example.com, call tel:5551234 and open "
                                    "\\\\srv\\share now ",
        100 * 1024);
    const struct {
        const Regex* regex;
        const char* first;
    } cases[] = {
        {LinkRegexes::urlRegex.get(), "example.com/page "},
        {LinkRegexes::emailRegex.get(), nullptr}, // "(.*:)?" reaches the last colon of the whole text
        {LinkRegexes::phoneProtRegex.get(), "tel:5551234"},
        {LinkRegexes::callProtocolRegex.get(), "tel:5551234"},
        {LinkRegexes::uncLinkProtocolRegex.get(), " \\\\srv\\share"},
    };
    for (const auto& c : cases) {
        RegexMatch m;
        ASSERT_TRUE(c.regex->search(text, &m)) << c.regex->pattern().substr(0, 40);
        if (c.first) {
            EXPECT_EQ(m.str(0), c.first);
        }
    }
}

} // namespace
