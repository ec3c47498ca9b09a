#include "core/constants/RichTextTables.h"
#include "core/constants/ConversationAdapterConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Splits a text as the rich-text tokeniser does: the whole match is the next
// token, and the rest behind it is searched as a text of its own.
std::vector<std::string> tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    teliq::RegexMatch m;
    while (!text.empty() && RichTextTables::TOKENISER_REGEX.search(text, &m)) {
        tokens.push_back(m.str(1));
        text.remove_prefix(m.position(0) + m.length(0));
    }
    return tokens;
}

TEST(RichTextTables, Lists)
{
    EXPECT_EQ(RichTextTables::acceptedXmlTagList,
        (std::vector<std::string>{"div", "h1", "h2", "h3", "h4", "h5", "h6", "code", "b", "i", "pre", "br",
            "teliq-mention", "p", "strong", "em", "ul", "li", "ol", "blockquote", "q", "a", "hr", "small"}));
    EXPECT_EQ(RichTextTables::acceptedAttributeList, (std::vector<std::string>{"class", "alt", "href", "start"}));
    EXPECT_EQ(Xml::voidTags, (std::vector<std::string>{"hr", "br", "img"}));
    EXPECT_EQ(RichTextTables::TOKENIZER_REGEX_PATTERN, R"re((<[^<>]*>|<\S*|[^\s<]+|^\s+))re");
    ASSERT_EQ(ConversationParticipantFilter.size(), 5u);
    EXPECT_EQ(ConversationParticipantFilter[0], (std::pair<std::string, std::string>{"ackFilter", "noack"}));
    EXPECT_EQ(ConversationParticipantFilter[4], (std::pair<std::string, std::string>{"participantAckFilter", "all"}));
}

TEST(RichTextTables, Tokeniser)
{
    const struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"  word <b>bold</b> <a b", {"  ", "word", " ", "<b>", "bold", "</b>", " ", "<a", " ", "b"}},
        {"a<<b> c", {"a", "<<b>", " ", "c"}},
        {"<p class=\"x y\">t</p>", {"<p class=\"x y\">", "t", "</p>"}},
        {"\xff\xfe x", {"\xff\xfe", " ", "x"}}, // invalid UTF-8 is kept
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;

    // A long text without breaks is one token; every byte is kept.
    const std::string longToken(1 << 20, 'x');
    EXPECT_EQ(tokenize(longToken), std::vector<std::string>{longToken});
    const std::string longTag = "<" + std::string(1 << 20, 'a');
    EXPECT_EQ(tokenize(longTag), std::vector<std::string>{longTag});
}

} // namespace
