// Link matchers: each finds one kind of address in a token of message text
// with its expression and turns the token into link markup.
#pragma once

#include "core/constants/LinkRegexes.h"

#include <memory>
#include <string>
#include <string_view>

// What a matcher makes of a token: the token as markup with the link in it,
// or an empty `link` when the token holds no link.
struct HyperlinkResult {
    std::string link;

    bool hasLink() const { return !link.empty(); }
};

class IRegexMatcher {
public:
    virtual ~IRegexMatcher() = default;
    virtual RegexMatcherType getMatcherType() const = 0;
    virtual HyperlinkResult matchAndReplace(const std::string& token) const = 0;
};

class RegexMatcherBaseImpl : public IRegexMatcher {
public:
    RegexMatcherBaseImpl(std::shared_ptr<const teliq::Regex> regex, bool wrapsQuotes);

    // One search of the token (up to its first NUL character).
    HyperlinkResult matchAndReplace(const std::string& token) const override;

protected:
    virtual HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const = 0;

    // The token's text around the match, escaped, around the link markup; the
    // opening quote (group 1) is written on both sides when this kind wraps quotes.
    // `inside` is text of the match before the quote, `trailing` after the closing quote.
    HyperlinkResult postProcessLink(std::string_view token, const teliq::RegexMatch& match, const std::string& markup,
        std::string_view inside = {}, std::string_view trailing = {}) const;

    std::shared_ptr<const teliq::Regex> m_regex;
    bool m_wrapsQuotes;
};

class EmailRegexMatcher : public RegexMatcherBaseImpl {
public:
    EmailRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::Email; }
    HyperlinkResult matchAndReplace(const std::string& token) const override;

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

class UrlRegexMatcher : public RegexMatcherBaseImpl {
public:
    UrlRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::Url; }

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

class PhoneNoProtRegexMatcher : public RegexMatcherBaseImpl {
public:
    PhoneNoProtRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::PhoneNoProt; }

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

class PhoneProtRegexMatcher : public RegexMatcherBaseImpl {
public:
    PhoneProtRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::PhoneProt; }

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

class CallProtocolRegexMatcher : public RegexMatcherBaseImpl {
public:
    CallProtocolRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::CallProtocol; }

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

class UncLinkProtocolRegexMatcher : public RegexMatcherBaseImpl {
public:
    UncLinkProtocolRegexMatcher();
    RegexMatcherType getMatcherType() const override { return RegexMatcherType::UncLinkProtocol; }

protected:
    HyperlinkResult processMatch(std::string_view token, const teliq::RegexMatch& match) const override;
};

std::unique_ptr<IRegexMatcher> createRegexMatcher(RegexMatcherType type);
