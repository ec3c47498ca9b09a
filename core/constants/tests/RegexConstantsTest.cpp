#include "core/constants/RegexConstants.h"
#include "core/constants/LinkRegexes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using teliq::Regex;
using teliq::RegexMatch;

TEST(RegexConstants, FragmentLengths)
{
    // The length of every fragment as published; a changed byte in a
    // fragment or in a join shows here.
    const struct {
        const std::string* fragment;
        std::size_t length;
    } cases[] = {
        {&RegexConstants::ENDLINK_EXCLUDE_CHARS, 24},
        {&RegexConstants::ENDLINK_EXCLUDE_CHAR_SET, 26},
        {&RegexConstants::NON_ENDLINK_EXCLUDE_CHAR_SET, 27},
        {&RegexConstants::ZERO_OR_MORE_ENDLINK_EXCLUDE_CHAR_SET, 28},
        {&RegexConstants::WHITESPACE_OR_ENDOFSTRING, 8},
        {&RegexConstants::ENDLINK, 40},
        {&RegexConstants::LOOKAHEAD_NEG_ENDLINK, 44},
        {&RegexConstants::LOOKAHEAD_POS_ENDLINK, 44},
        {&RegexConstants::LOOKAHEAD_POS_WHITESPACE_OR_ENDOFSTRING, 8},
        {&RegexConstants::START_EXTENSION_CHARS, 4},
        {&RegexConstants::START_EXTENSION_CHAR_SET, 6},
        {&RegexConstants::FULL_START_EXTENSION_CHAR_SET, 6},
        {&RegexConstants::LOOKAHEAD_POS_START_EXTENSION, 10},
        {&RegexConstants::NON_WHITESPACE_TO_ENDLINKCHARS, 57},
        {&RegexConstants::NON_WHITESPACE_AT_ENDLINKCHARS, 76},
        {&RegexConstants::BLANK_EXTENSION, 55},
        {&RegexConstants::NON_BLANK_EXTENSION, 139},
        {&RegexConstants::OPENING_QUOTE_OPTIONAL, 8},
        {&RegexConstants::CLOSING_QUOTE_PAIRED, 2},
        {&RegexConstants::TOP_LEVEL_DOMAIN, 11},
        {&RegexConstants::ANSI_HOST, 40},
        {&RegexConstants::IDN_HOST_CHAR, 13},
        {&RegexConstants::DOMAIN_NAME, 40},
        {&RegexConstants::IP4_ADDRESS, 89},
        {&RegexConstants::URL_OR_EMAIL_EXTENSION, 212},
        {&RegexConstants::PROTOCOL, 17},
        {&RegexConstants::PROTOCOL_OPTIONAL, 20},
        {&RegexConstants::USER_NAME_OPTIONAL, 20},
        {&RegexConstants::PORT_OPTIONAL, 13},
        {&RegexConstants::STANDARD_URL, 154},
        {&RegexConstants::HOST_ONLY_URL, 175},
        {&RegexConstants::DOMAINLESS_URL, 45},
        {&RegexConstants::URL_BASE, 393},
        {&RegexConstants::URL, 607},
        {&RegexConstants::URL_FULL, 659},
        {&RegexConstants::WORDCHAR_NEG_LOOKAHEAD, 6},
        {&RegexConstants::JID_ESCAPED_CHARS, 49},
        {&RegexConstants::EMAIL_CORE, 118},
        {&RegexConstants::EMAIL_BASE, 144},
        {&RegexConstants::EMAIL, 154},
        {&RegexConstants::EMAIL_FULL, 168},
        {&RegexConstants::BASE_PHONE_NUMBER, 183},
        {&RegexConstants::PHONE_NUMBER_NEG_LOOKAHEAD, 27},
        {&RegexConstants::PHONE_NUMBER_EMAIL_OR_URL, 153},
        {&RegexConstants::PHONE_NUMBER_NUMERIC, 203},
        {&RegexConstants::PHONE_NUMBER_WITH_PROTOCOL, 388},
        {&RegexConstants::PHONE_NUMBER_NO_PROTOCOL, 221},
        {&RegexConstants::FILE_PROTOCOL_RX, 9},
        {&RegexConstants::BK_SLASH, 2},
        {&RegexConstants::FW_SLASH, 2},
        {&RegexConstants::BK_OR_FW_SLASH, 9},
        {&RegexConstants::SERVER_RX_BK_SLASH, 31},
        {&RegexConstants::SERVER_RX_FW_SLASH, 31},
        {&RegexConstants::SERVER_RX, 94},
        {&RegexConstants::UNC_PATH_NO_SPACES, 66},
        {&RegexConstants::UNC_PATH_WITH_SPACES, 62},
        {&RegexConstants::BARE_UNC_PATH, 162},
        {&RegexConstants::DELIMITED_UNC_PATH, 160},
        {&RegexConstants::UNC_PATH, 327},
        {&RegexConstants::UNC_PATH_FULL, 349},
        {&RegexConstants::PROTOCOL_PHONE_NUMBER, 29},
        {&RegexConstants::CALL_PROTOCOL_NAME, 33},
        {&RegexConstants::IM_PROTOCOL_NAME, 20},
        {&RegexConstants::PHONE_PROTOCOL_NUMBER_OR_URI, 186},
        {&RegexConstants::CALL_PROTOCOL_MATCH, 416},
        {&RegexConstants::IM_PROTOCOL_MATCH, 378},
    };
    std::size_t index = 0;
    for (const auto& c : cases)
        EXPECT_EQ(c.fragment->size(), c.length) << "fragment #" << ++index << ": " << *c.fragment;
}

TEST(RegexConstants, EntryTexts)
{
    EXPECT_EQ(RegexConstants::ENDLINK, R"re((?:[\.\?\"\'>!\(\)+,:;\[\]{}]*?(?:\s|$)))re");
    EXPECT_EQ(RegexConstants::EMAIL_FULL,
        R"re((['\"]?)(?:(?:((?:ht|f)tps?:\/\/)?(.*:)?(((?:[a-zA-Z0-9._%+-]|\\20|\\22|\\26|\\27|\\2f|\\3a|\\3c|\\3e|\\40|\\5c)+)@((?:(?:(?:[^ \.,:;/@#?]+\.)+)([a-zA-Z]+))))(?!\w)))\1)re");
    EXPECT_EQ(RegexConstants::UNC_PATH_FULL,
        R"re((?:^|\s)(['\"]?)(?:(?:((?:(?:(?:file:)?(?:(?:\\){2}[\w.$-]+(?:\\|\/)?))|(?:(?:file:)(?:(?:\/){2}[\w.$-]+(?:\\|\/)?)))(?:(?:[^\\/:*?\"<>|\r\n\s]+(?:\\|\/))*(?:[^\\/:*?\"<>|\r\n\s]+)?)?)|<((?:(?:(?:file:)?(?:(?:\\){2}[\w.$-]+(?:\\|\/)?))|(?:(?:file:)(?:(?:\/){2}[\w.$-]+(?:\\|\/)?)))(?:(?:[^\\/:*?\"<>|\r\n]+(?:\\|\/))*(?:[^\\/:*?\"<>|\r\n]+)?)?)>))\1)re");
    EXPECT_EQ(RegexConstants::BASE_PHONE_NUMBER,
        R"re(((?:[+]?([ .-]?[0-9]){11,15})|(?:(([+]?1[ .-]?)?((\([2-9][0-9]{2}\))|([2-9][0-9]{2}))[ .-]?)[2-9][0-9]{2}[ .-]?[0-9]{4})|(?:[0-9]{8,9})|(?:[2-9][0-9]{2}[ .-]?[0-9]{4})|(?:[0-9]{4,6})))re");
}

TEST(RegexConstants, AllowedTopLevelDomains)
{
    const auto& tlds = RegexConstants::AllowedTLDs;
    EXPECT_EQ(tlds.size(), 1406u);
    for (const std::string& name : tlds) {
        EXPECT_GE(name.size(), 2u);
        EXPECT_LE(name.size(), 18u);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
    }
    for (const char* in : {"com", "org", "local", "example", "test", "staging", "internal", "zip", "mov", "app", "dev",
             "aaa", "zw", "norvane", "travelersinsurance"})
        EXPECT_TRUE(tlds.count(in)) << in;
    for (const char* out : {"txt", "jpg", "pdf", "doc", "COM", "", "c"})
        EXPECT_FALSE(tlds.count(out)) << out;
}

// One search of an expression in a token, and the groups it should capture:
// a text, or nullopt for a group that must not take part. Groups not listed
// are not checked.
struct GroupCase {
    const std::shared_ptr<const Regex>* regex;
    const char* name;
    std::string token;
    bool found;
    std::map<int, std::optional<std::string>> groups;
};

const std::optional<std::string> unset;

void runCases(const std::vector<GroupCase>& cases)
{
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on \"" + c.token + "\"");
        RegexMatch m;
        const bool found = (*c.regex)->search(c.token, &m);
        EXPECT_EQ(found, c.found);
        if (!found || !c.found)
            continue;
        EXPECT_FALSE(m.view(0).empty()); // an empty match counts as none
        for (const auto& [group, text] : c.groups) {
            if (text) {
                EXPECT_TRUE(m.matched(group)) << "group " << group;
                EXPECT_EQ(m.str(group), *text) << "group " << group;
            } else {
                EXPECT_FALSE(m.matched(group)) << "group " << group << " holds \"" << m.str(group) << "\"";
            }
        }
    }
}

TEST(LinkRegexes, GroupCounts)
{
    using namespace LinkRegexes;
    EXPECT_EQ(emailRegex->groupCount(), 7u);
    EXPECT_EQ(urlRegex->groupCount(), 15u);
    EXPECT_EQ(phoneProtRegex->groupCount(), 13u);
    EXPECT_EQ(phoneNoProtRegex->groupCount(), 8u);
    EXPECT_EQ(callProtocolRegex->groupCount(), 17u);
    EXPECT_EQ(uncLinkProtocolRegex->groupCount(), 3u);
    EXPECT_EQ(ansiDomainRegex->groupCount(), 0u);
    EXPECT_EQ(Regex(RegexConstants::IM_PROTOCOL_MATCH, kLinkFlags).groupCount(), 18u);
}

TEST(LinkRegexes, WebAddresses)
{
    const auto* url = &LinkRegexes::urlRegex;
    runCases({
        {url, "url", "example.com", true,
            {{0, "example.com"}, {2, "example.com"}, {4, unset}, {5, "example.com"}, {6, "com"}, {15, ""}}},
        {url, "url", "example.com.", true, {{0, "example.com."}, {2, "example.com"}, {15, "."}}},
        {url, "url", "https://www.Example.org/path/to?x=1#top", true,
            {{2, "https://www.Example.org/path/to?x=1#top"}, {4, "https://"}, {5, "www.Example.org"}, {6, "org"},
                {14, "/path/to?x=1#top"}}},
        {url, "url", "HTTP://example.com/a.", false, {}},
        {url, "url", "HTTP://example.com/ab.", true,
            {{2, "HTTP://example.com/ab"}, {4, "HTTP://"}, {14, "/ab"}, {15, "."}}},
        // A slash and exactly one more character fits neither extension form.
        {url, "url", "example.com/a", false, {}},
        {url, "url", "http://example.com/a", false, {}},
        {url, "url", "example.com/ab", true, {{2, "example.com/ab"}, {14, "/ab"}}},
        {url, "url", "example.com/", true, {{2, "example.com/"}, {14, "/"}}},
        // Quotes. A quote is also a host character, so an unpaired opening
        // quote becomes part of the host (and fails the ASCII host test).
        {url, "url", "'example.com'", true, {{0, "'example.com'"}, {1, "'"}, {2, "example.com"}, {15, ""}}},
        {url, "url", "\"example.com\"", true, {{1, "\""}, {2, "example.com"}}},
        {url, "url", "example.com'", true, {{1, ""}, {2, "example.com"}, {15, "'"}}},
        {url, "url", "'example.com", true, {{0, "'example.com"}, {1, ""}, {5, "'example.com"}}},
        {url, "url", "\"example.com'", true, {{0, "\"example.com'"}, {1, ""}, {5, "\"example.com"}, {15, "'"}}},
        // Ports.
        {url, "url", "example.com:12345", true, {{2, "example.com:12345"}, {13, ":12345"}}},
        {url, "url", "example.com:123456", false, {}},
        // IPv4 hosts; 256 is no octet, so the search starts one further on.
        {url, "url", "192.168.1.20", true, {{5, "192.168.1.20"}, {6, unset}}},
        {url, "url", "256.1.2.3", true, {{0, "56.1.2.3"}, {5, "56.1.2.3"}}},
        // User part needs the scheme; a host without a dot needs it too.
        {url, "url", "ftp://user:pw@files.example.net:21/x/y", true,
            {{3, unset}, {7, "ftp://"}, {8, "user:pw@"}, {9, "files.example.net"}, {10, "net"}, {13, ":21"},
                {14, "/x/y"}}},
        {url, "url", "http://intranet/wiki", true,
            {{5, unset}, {9, unset}, {11, "http://"}, {12, "intranet"}, {14, "/wiki"}, {6, unset}, {10, unset}}},
        {url, "url", "intranet", false, {}},
        // Any run of letters is a top-level domain here; the matcher checks it.
        {url, "url", "notes.txt", true, {{5, "notes.txt"}, {6, "txt"}}},
        {url, "url", "caf\xc3\xa9.com", true, {{5, "caf\xc3\xa9.com"}, {6, "com"}}},
        {url, "url", "hello", false, {}},
    });
}

TEST(LinkRegexes, WebAddressStartFilterChangesNoResult)
{
    // The web-address expression tries only positions where an address can
    // start; the same expression tried everywhere must agree on every text.
    const Regex everywhere(RegexConstants::URL_FULL, LinkRegexes::kLinkFlags);
    const std::string alphabet = "ahtpfsHTPF:/.'\"@#&?x1 -\\,!\xc3\xa9";
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        if (i % 3 == 0)
            text.insert(random() % (text.size() + 1), i % 2 ? "http://a.com/xy" : "b.org");
        RegexMatch filtered;
        RegexMatch plain;
        const bool found = LinkRegexes::urlRegex->search(text, &filtered);
        ASSERT_EQ(found, everywhere.search(text, &plain)) << text;
        if (!found)
            continue;
        for (std::size_t g = 0; g <= 15; ++g) {
            ASSERT_EQ(filtered.matched(g), plain.matched(g)) << text << " group " << g;
            ASSERT_EQ(filtered.position(g), plain.position(g)) << text << " group " << g;
            ASSERT_EQ(filtered.length(g), plain.length(g)) << text << " group " << g;
        }
    }
}

TEST(LinkRegexes, AsciiHostTest)
{
    // A host passes when the whole of it is the match.
    const struct {
        const char* host;
        bool passes;
    } cases[] = {
        {"example.com", true},
        {"Sub-Domain.Example.COM", true},
        {"example.com.", true},
        {"a1.b2", true},
        {"-bad.com", false},
        {"bad-.com", false},
        {"caf\xc3\xa9.com", false},
        {"pay\xc5\xbfite.com", false}, // U+017F folds to "s" in Unicode, not here
        {"\xe2\x84\xaa"
         "ey.com",
            false}, // U+212A KELVIN SIGN
        {"", false},
    };
    for (const auto& c : cases) {
        RegexMatch m;
        const bool whole = LinkRegexes::ansiDomainRegex->search(c.host, &m) && m.view(0) == c.host;
        EXPECT_EQ(whole, c.passes) << c.host;
    }
}

TEST(LinkRegexes, EmailAddresses)
{
    const auto* email = &LinkRegexes::emailRegex;
    runCases({
        {email, "email", "bob@example.com", true,
            {{1, ""}, {2, unset}, {3, unset}, {4, "bob@example.com"}, {5, "bob"}, {6, "example.com"}, {7, "com"}}},
        {email, "email", "mailto:Bob.Smith@Example.org", true,
            {{3, "mailto:"}, {4, "Bob.Smith@Example.org"}, {5, "Bob.Smith"}, {6, "Example.org"}}},
        {email, "email", "http://bob@example.com", true, {{2, "http://"}}},
        {email, "email", "\"bob@example.com\"", true, {{0, "\"bob@example.com\""}, {1, "\""}, {4, "bob@example.com"}}},
        {email, "email", "user\\40host@example.com", true, {{5, "user\\40host"}}},
        {email, "email", "bob@localhost", false, {}},
        {email, "email", "no at sign", false, {}},
    });
}

TEST(LinkRegexes, PhoneNumbers)
{
    const auto* noProt = &LinkRegexes::phoneNoProtRegex;
    const auto* prot = &LinkRegexes::phoneProtRegex;
    runCases({
        {noProt, "phoneNoProt", "2024", true, {{1, ""}, {2, "2024"}}},
        {noProt, "phoneNoProt", "202", false, {}},
        {noProt, "phoneNoProt", "555-1234", true, {{2, "555-1234"}}},
        {noProt, "phoneNoProt", "555-1234.", true, {{0, "555-1234"}, {2, "555-1234"}}},
        {noProt, "phoneNoProt", "12345", true, {{2, "12345"}}},
        {noProt, "phoneNoProt", "+1 (425) 555-0100", true,
            {{2, "+1 (425) 555-0100"}, {4, "+1 (425) "}, {5, "+1 "}, {6, "(425)"}}},
        {noProt, "phoneNoProt", "(425)555-0100", true,
            {{2, "(425)555-0100"}, {3, unset}, {4, "(425)"}, {5, unset}, {6, "(425)"}, {7, "(425)"}, {8, unset}}},
        {noProt, "phoneNoProt", "+14255550100", true, {{2, "+14255550100"}, {3, "0"}}},
        {noProt, "phoneNoProt", "a5551234", false, {}},
        {noProt, "phoneNoProt", "5551234@example.com", false, {}},
        {noProt, "phoneNoProt", "5551234abc@", false, {}},
        {noProt, "phoneNoProt", "5551234ABC@", false, {}}, // letters of either case
        {noProt, "phoneNoProt", "1234567890123456", false, {}},
        {noProt, "phoneNoProt", "\"5551234\"", true, {{0, "\"5551234\""}, {1, "\""}, {2, "5551234"}}},
        {noProt, "phoneNoProt", "\"5551234", false, {}},
        {prot, "phoneProt", "tel:5551234", true, {{1, unset}, {2, unset}, {6, "5551234"}, {7, "5551234"}}},
        {prot, "phoneProt", "TEL:,+14255550100", true, {{6, "+14255550100"}}},
        {prot, "phoneProt", "tel:bob@example.com", true,
            {{1, "bob@example.com"}, {2, "bob@example.com"}, {3, "bob"}, {4, "example.com"}, {5, "com"}, {6, unset}}},
        {prot, "phoneProt", "tel:https://example.com/call", true, {{1, "https://example.com/call"}, {2, unset}}},
        {prot, "phoneProt", "tel:12", false, {}},
    });
}

TEST(LinkRegexes, CallAddresses)
{
    const auto* call = &LinkRegexes::callProtocolRegex;
    runCases({
        {call, "call", "tel:+4930123,456#", true,
            {{0, "tel:+4930123,456#"}, {1, "tel:+4930123,456#"}, {2, "tel"}, {3, "+4930123,456"}, {10, unset}}},
        {call, "call", "tel:123;456", true, {{2, "tel"}, {3, "123"}, {10, ";456"}, {11, "456"}}},
        {call, "call", "SIP:alice@example.com;bob@example.org", true,
            {{2, "SIP"}, {3, "alice@example.com"}, {6, "alice@example.com"}, {10, ";bob@example.org"},
                {11, "bob@example.org"}, {14, "bob@example.org"}, {15, "bob"}}},
        {call, "call", "norvanetel:12", true, {{2, "norvanetel"}, {3, "12"}}},
        {call, "call", "clicktocall:1", false, {}},
        {call, "call", "skype:12345", false, {}},
    });
}

TEST(LinkRegexes, NetworkPaths)
{
    const auto* unc = &LinkRegexes::uncLinkProtocolRegex;
    runCases({
        {unc, "unc", "\\\\server\\share\\file.txt", true, {{1, ""}, {2, "\\\\server\\share\\file.txt"}, {3, unset}}},
        {unc, "unc", "<\\\\server\\my share\\file one.txt>", true,
            {{2, unset}, {3, "\\\\server\\my share\\file one.txt"}}},
        {unc, "unc", "file://server/share/doc", true, {{2, "file://server/share/doc"}}},
        {unc, "unc", "FILE:\\\\srv$\\x", true, {{2, "FILE:\\\\srv$\\x"}}},
        {unc, "unc", "//server/share", false, {}},
        {unc, "unc", "'\\\\server\\share'", true, {{1, "'"}, {2, "\\\\server\\share"}}},
        {unc, "unc", "see\\\\server", false, {}},
    });
}

TEST(LinkRegexes, ChatAddresses)
{
    const auto im = std::make_shared<const Regex>(RegexConstants::IM_PROTOCOL_MATCH, LinkRegexes::kLinkFlags);
    runCases({
        {&im, "im", "im:alice@example.com;bob@example.org?message;body=hi;subject=x;", true,
            {{2, "im"}, {5, "alice@example.com"}, {9, ";bob@example.org"}, {12, "bob@example.org"},
                {16, "?message;body=hi;subject=x;"}, {17, "body=hi;"}, {18, "subject=x;"}}},
        {&im, "im", "xmpp:carol@example.net", true, {{2, "xmpp"}, {9, unset}, {16, unset}}},
    });
}

TEST(LinkRegexes, MatcherOrderAndSets)
{
    using T = RegexMatcherType;
    EXPECT_EQ(LinkRegexes::matchersInPriorityOrder,
        (std::vector<T>{T::CallProtocol, T::PhoneProt, T::PhoneNoProt, T::UncLinkProtocol, T::Email, T::Url}));
    EXPECT_EQ(LinkRegexes::fullSetOfMatchers.size(), 6u);
    EXPECT_EQ(
        LinkRegexes::usedInClientSetOfMatchers, (std::set<T>{T::Email, T::Url, T::CallProtocol, T::UncLinkProtocol}));
    EXPECT_EQ(static_cast<int>(T::UncLinkProtocol), 5);
    EXPECT_EQ(static_cast<int>(T::PhoneNoProt), 2);
}

} // namespace
