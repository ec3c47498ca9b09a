#include "core/richtext/MessageUtils.h"
#include "core/richtext/RichTextBuilder.h"
#include "core/richtext/tests/SafeMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string annId = "11111111-1111-1111-1111-111111111111";
const std::string bobId = "22222222-2222-2222-2222-222222222222";

std::string mentionOf(const std::string& id, const std::string& text)
{
    return "<teliq-mention data-object-type=\"person\" data-object-id=\"" + id + "\">" + text + "</teliq-mention>";
}

model::MentionInfo mentionAt(std::size_t start, std::size_t end, const std::string& id)
{
    return model::MentionInfo(HitPositionInfo(start, end), false, teliq::guid(id));
}

TEST(MessageUtilsTest, PlainTextOfRichText)
{
    struct Case {
        std::string rich;
        std::string plain;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"hello", "hello"},
        {"<p>a</p><p>b</p>", "a\nb"},
        {"a<br/>b<br/><br/>c", "a\nb\n\nc"},
        {"<p>l1<br />\nl2</p>", "l1\nl2"},
        {"<ul>\n<li>a</li>\n<li>b</li>\n</ul>", "a\nb"},
        {"<p>x <b>bold</b> <i>it</i></p>\n<p>y</p>", "x bold it\ny"},
        {"Tom &amp; Jerry &lt;3", "Tom & Jerry <3"},
        {"Hi " + mentionOf(annId, "Ann <b>A</b>") + "!", "Hi Ann A!"},
        // Not well-formed: one text token, as written.
        {"a < b", "a < b"},
        {"<b>open", "<b>open"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageUtils::TokenizedMessageText(c.rich).text(), c.plain) << c.rich;
        EXPECT_EQ(MessageUtils::TokenizedMessageTextPrivate(c.rich).text(), c.plain) << c.rich;
    }
}

TEST(MessageUtilsTest, MentionTokensAndTheirPositions)
{
    const auto tokenized = MessageUtils::tokenizeMessage(
        "<p>\xC3\x84 " + mentionOf(annId, "Ann") + " and " + mentionOf(bobId, "Bob") + "</p>");
    EXPECT_EQ(tokenized->text(), "\xC3\x84 Ann and Bob");
    const auto mentions = tokenized->tokens(MessageUtils::Mention);
    ASSERT_EQ(mentions.size(), 2u);
    EXPECT_EQ(mentions[0].second.metadata.front(), annId);
    EXPECT_EQ(mentions[1].second.metadata.front(), bobId);
    EXPECT_EQ(mentions[1].second.text, "Bob");
    const auto ranges = tokenized->positions(mentions);
    EXPECT_EQ(ranges, (std::vector<HitPositionInfo>{{3, 6}, {11, 14}}));
    EXPECT_TRUE(tokenized->tokens(MessageUtils::LineBreak).empty());
}

TEST(MessageUtilsTest, ComposerTextWithMentions)
{
    const std::string text = "Hi @Ann and @Bob!";
    const auto tokenized = MessageUtils::tokenizeMessage(text,
        {mentionAt(12, 16, bobId), mentionAt(3, 7, annId), mentionAt(5, 9, bobId) /* overlaps */,
            mentionAt(15, 99, annId) /* outside */});
    EXPECT_EQ(tokenized->text(), text);
    const auto mentions = tokenized->tokens(MessageUtils::Mention);
    ASSERT_EQ(mentions.size(), 2u);
    EXPECT_EQ(mentions[0].second.text, "@Ann");
    EXPECT_EQ(mentions[0].second.metadata.front(), annId);
    EXPECT_EQ(mentions[1].second.text, "@Bob");
    EXPECT_EQ(tokenized->positions(mentions), (std::vector<HitPositionInfo>{{3, 7}, {12, 16}}));

    // Copies share their tokens.
    MessageUtils::TokenizedMessageText copy = *tokenized;
    copy.setRenderedText(mentions[0].first, "ANN");
    EXPECT_EQ(tokenized->text(), "Hi ANN and @Bob!");
}

TEST(MessageUtilsTest, CanReduceToPlainText)
{
    struct Case {
        std::string text;
        bool plain;
    };
    const std::vector<Case> cases{
        {"hello", true},
        {"<p>a<br/>b</p><p>c</p>", true},
        {"a < b", true},
        {"<b>open", true},
        {"", true},
        {"<p><b>x</b></p>", false},
        {"<a href=\"http://x.org\">x</a>", false},
        {"<P>x</P>", false},
        {mentionOf(annId, "Ann"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageUtils::canReduceToPlainText(c.text), c.plain) << c.text;
    }
}

TEST(MessageUtilsTest, AllowedLength)
{
    struct Case {
        std::string text;
        int result;
    };
    // With markdown a plain text becomes "<p>" + text + "</p>": 7 bytes more.
    const std::vector<Case> cases{
        {"", 0},
        {" \t\r\n", 0},
        {"hi", 2},
        {std::string(7267, 'a'), 2},
        {std::string(7268, 'a'), 1},
        {std::string(20000, 'a'), 1},
        // Rich text of nothing (a link definition alone), and rich text without text.
        {"[a]: http://x.org", 0},
        {"---", 0},
        {"- \n- ", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageUtils::isMessageOfAllowedLength(c.text, {}), c.result) << c.text.size();
    }
    // Markup that renders to nothing is empty.
    EXPECT_EQ(MessageUtils::isMessageOfAllowedLength("<hr/>", {}), 2); // shown literally with markdown
    EXPECT_EQ(MessageUtils::isMessageOfAllowedLength("@Ann", {mentionAt(0, 4, annId)}), 2);
}

TEST(RichTextBuilderTest, BuildsRichTextOfOutgoingMessages)
{
    struct Case {
        std::string text;
        std::vector<model::MentionInfo> mentions;
        bool markdown;
        std::string rich;
    };
    const std::vector<Case> cases{
        {"word", {}, false, "word"},
        {"a<b & 'c'", {}, false, "a&lt;b &amp; 'c'"},
        {"l1\r\nl2", {}, false, "l1<br/>l2"},
        {"l1\n\nl2", {}, false, "l1<br/><br/>l2"},
        {"**b** see x.org", {}, true, "<p><strong>b</strong> see x.org</p>"},
        {"hi @Ann", {mentionAt(3, 7, annId)}, false, "hi " + mentionOf(annId, "@Ann")},
        {"@Ann @Ann", {mentionAt(0, 4, annId), mentionAt(5, 9, annId)}, true,
            "<p>" + mentionOf(annId, "@Ann") + " " + mentionOf(annId, "@Ann") + "</p>"},
        {"[@Ann](http://x.org) @Bob", {mentionAt(1, 5, annId), mentionAt(21, 25, bobId)}, true,
            "<p><a href=\"http://x.org\">@Ann</a> " + mentionOf(bobId, "@Bob") + "</p>"},
        {"<script>alert(1)</script>", {}, true, "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
    };
    for (const auto& c : cases) {
        const auto tokenized = MessageUtils::tokenizeMessage(c.text, c.mentions);
        const auto rich = ConversationServiceUtils::buildRichText(*tokenized, c.markdown);
        EXPECT_EQ(rich, c.rich) << c.text;
        EXPECT_EQ(safe_markup::problem(rich), "") << c.text;
        // The caller's tokens now carry the marker ids.
        for (const auto& [index, token] : tokenized->tokens(MessageUtils::Mention)) {
            EXPECT_EQ(teliq::guid(token.text).toTeliqString(), token.text);
        }
    }
}

} // namespace
