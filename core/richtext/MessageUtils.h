// Message text as tokens (text, line breaks, mentions), its plain form, and
// the checks of a message before it is sent.
#pragma once

#include "core/richtext/MentionInfo.h"
#include "core/runtime/StringUtils.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MessageUtils {

enum TokenType : int {
    Text = 0,
    LineBreak = 1,
    Mention = 2,
};

struct Token {
    TokenType type = Text;
    // What the token adds to the plain text (the shown text of a mention).
    std::string text;
    // A mention: the mentioned person's id text first, then the shown text.
    std::vector<std::string> metadata;

    bool operator==(const Token&) const = default;
};

// The token list behind one or more TokenizedMessageText copies.
class TokenizedMessageTextPrivate {
public:
    TokenizedMessageTextPrivate() = default;
    // Reads a message's rich text: text becomes text tokens, "br" and the
    // bounds of "p" and "li" line breaks, a "teliq-mention" a mention token.
    // Text that is not well-formed markup becomes one text token.
    explicit TokenizedMessageTextPrivate(const std::string& richText);
    explicit TokenizedMessageTextPrivate(std::vector<Token> tokens)
        : m_tokens(std::move(tokens))
    {
    }

    // The texts of all tokens, joined.
    std::string text() const;

    std::vector<Token>& tokens() { return m_tokens; }
    const std::vector<Token>& tokens() const { return m_tokens; }

private:
    std::vector<Token> m_tokens;
};

// Copies share one token list.
class TokenizedMessageText {
public:
    TokenizedMessageText();
    explicit TokenizedMessageText(const std::string& richText);
    explicit TokenizedMessageText(std::shared_ptr<TokenizedMessageTextPrivate> tokens);

    std::string text() const;
    // The tokens of one type in text order, each with its index in the list.
    std::vector<std::pair<std::size_t, Token>> tokens(TokenType type) const;
    // Byte ranges of the tokens in text(): a token starts where all before it end.
    std::vector<HitPositionInfo> positions(const std::vector<std::pair<std::size_t, Token>>& tokens) const;
    // Replaces what a token adds to the plain text, for every copy.
    void setRenderedText(std::size_t index, const std::string& text);

private:
    std::shared_ptr<TokenizedMessageTextPrivate> m_d;
};

// A message's rich text as tokens.
std::shared_ptr<TokenizedMessageText> tokenizeMessage(const std::string& richText);
// A composer's plain text with its mentions: the text between mentions as
// text tokens, each mention as a mention token of its range. Mentions that
// fall outside the text or overlap an earlier one are left as text.
std::shared_ptr<TokenizedMessageText> tokenizeMessage(
    const std::string& text, const std::vector<model::MentionInfo>& mentions);

// True when the text is not well-formed markup or holds nothing but text,
// "p" and "br" elements.
bool canReduceToPlainText(const std::string& text);

// 0: empty; 1: too long; 2: may be sent. Both the rich text (with markdown)
// and its plain text are weighed as UTF-8 bytes * 4/3 + 300 against 10000.
int isMessageOfAllowedLength(const std::string& text, const std::vector<model::MentionInfo>& mentions);

} // namespace MessageUtils
