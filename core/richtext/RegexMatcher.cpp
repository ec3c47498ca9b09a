#include "core/richtext/RegexMatcher.h"

#include "core/richtext/UriTransformer.h"
#include "core/richtext/XmlUtils.h"
#include "core/runtime/RootLogger.h"

#include <exception>

namespace {

std::string escaped(std::string_view text)
{
    return XmlUtils::escapeXmlChars(std::string(text), false);
}

// The text of the first of `groups` that took part, empty when none did.
std::string firstMatched(const teliq::RegexMatch& match, std::initializer_list<std::size_t> groups)
{
    for (auto group : groups) {
        if (match.matched(group)) {
            return match.str(group);
        }
    }
    return {};
}

bool searchLogged(const teliq::Regex& regex, std::string_view text, teliq::RegexMatch& match)
{
    try {
        return regex.search(text, &match);
    } catch (const std::exception& error) {
        TELIQ_LOG(Error, std::string("Exception thrown during regex matching: ") + error.what());
        return false;
    }
}

} // namespace

RegexMatcherBaseImpl::RegexMatcherBaseImpl(std::shared_ptr<const teliq::Regex> regex, bool wrapsQuotes)
    : m_regex(std::move(regex))
    , m_wrapsQuotes(wrapsQuotes)
{
}

HyperlinkResult RegexMatcherBaseImpl::matchAndReplace(const std::string& token) const
{
    std::string_view text(token);
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    teliq::RegexMatch match;
    if (!searchLogged(*m_regex, text, match) || match.length(0) == 0) {
        return {};
    }
    return processMatch(text, match);
}

HyperlinkResult RegexMatcherBaseImpl::postProcessLink(std::string_view token, const teliq::RegexMatch& match,
    const std::string& markup, std::string_view inside, std::string_view trailing) const
{
    const std::size_t begin = match.position(0);
    const std::size_t end = begin + match.length(0);
    HyperlinkResult result;
    result.link = escaped(token.substr(0, begin));
    std::string quote;
    if (m_wrapsQuotes && match.matched(1)) {
        // Whatever the expression takes before the quote (a blank before a path).
        result.link += escaped(token.substr(begin, match.position(1) - begin));
        quote = escaped(match.view(1));
    }
    result.link += quote;
    result.link += escaped(inside);
    result.link += markup;
    result.link += quote;
    result.link += escaped(trailing);
    result.link += escaped(token.substr(end));
    return result;
}

EmailRegexMatcher::EmailRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::emailRegex, true)
{
}

HyperlinkResult EmailRegexMatcher::matchAndReplace(const std::string& token) const
{
    // Most tokens have no at sign; they need no search.
    if (token.find('@') == std::string::npos) {
        return {};
    }
    return RegexMatcherBaseImpl::matchAndReplace(token);
}

HyperlinkResult EmailRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    // An address behind a web scheme belongs to a web link.
    if (match.matched(2)) {
        return {};
    }
    teliq::RegexMatch url;
    if (searchLogged(*LinkRegexes::urlRegex, token, url) && url.length(0) > match.length(0)
        && url.position(0) < match.position(0)) {
        return {};
    }
    const std::string prefix = match.matched(3) ? match.str(3) : std::string();
    const std::string address = match.str(4);
    if (prefix == "mailto:") {
        return postProcessLink(
            token, match, UriTransformer::linkMarkup(UriTransformer::emailTarget(address), prefix + address));
    }
    return postProcessLink(
        token, match, UriTransformer::linkMarkup(UriTransformer::emailTarget(address), address), prefix);
}

UrlRegexMatcher::UrlRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::urlRegex, true)
{
}

HyperlinkResult UrlRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    const std::string linkText = match.str(2);
    const std::string scheme = firstMatched(match, {4, 7, 11});
    const std::string host = firstMatched(match, {5, 9, 12});
    if (match.matched(6) || match.matched(10)) {
        const auto dot = host.rfind('.');
        std::string tld = dot == std::string::npos ? host : host.substr(dot + 1);
        for (char& c : tld) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (RegexConstants::AllowedTLDs.find(tld) == RegexConstants::AllowedTLDs.end()) {
            return {};
        }
    }
    if (host.empty()) {
        return {};
    }
    // Only plain ASCII host names: others can pass for a different site.
    teliq::RegexMatch ascii;
    if (!searchLogged(*LinkRegexes::ansiDomainRegex, host, ascii) || ascii.view(0) != host) {
        return {};
    }
    const std::string markup = UriTransformer::linkMarkup(UriTransformer::webTarget(scheme, linkText), linkText);
    return postProcessLink(token, match, markup, {}, match.view(15));
}

PhoneNoProtRegexMatcher::PhoneNoProtRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::phoneNoProtRegex, true)
{
}

HyperlinkResult PhoneNoProtRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    const std::string number = match.str(2);
    return postProcessLink(token, match, UriTransformer::linkMarkup(UriTransformer::phoneTarget(number), number));
}

PhoneProtRegexMatcher::PhoneProtRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::phoneProtRegex, false)
{
}

HyperlinkResult PhoneProtRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    const std::string target = firstMatched(match, {1, 6});
    if (target.empty()) {
        return {};
    }
    return postProcessLink(token, match, UriTransformer::linkMarkup(UriTransformer::phoneTarget(target), match.str(0)));
}

CallProtocolRegexMatcher::CallProtocolRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::callProtocolRegex, false)
{
}

HyperlinkResult CallProtocolRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    // The scheme (group 2) and first target (group 3) are inside the whole address.
    if (!match.matched(2) || !match.matched(3)) {
        return {};
    }
    const std::string address = match.str(0);
    return postProcessLink(token, match, UriTransformer::linkMarkup(address, address));
}

UncLinkProtocolRegexMatcher::UncLinkProtocolRegexMatcher()
    : RegexMatcherBaseImpl(LinkRegexes::uncLinkProtocolRegex, true)
{
}

HyperlinkResult UncLinkProtocolRegexMatcher::processMatch(std::string_view token, const teliq::RegexMatch& match) const
{
    if (match.matched(2)) {
        const std::string path = match.str(2);
        return postProcessLink(token, match, UriTransformer::linkMarkup(UriTransformer::uncTarget(path), path));
    }
    if (match.matched(3)) {
        // The angle brackets that let the path hold blanks stay visible around the link.
        const std::string path = match.str(3);
        return postProcessLink(
            token, match, "&lt;" + UriTransformer::linkMarkup(UriTransformer::uncTarget(path), path) + "&gt;");
    }
    return {};
}

std::unique_ptr<IRegexMatcher> createRegexMatcher(RegexMatcherType type)
{
    switch (type) {
    case RegexMatcherType::Email:
        return std::make_unique<EmailRegexMatcher>();
    case RegexMatcherType::Url:
        return std::make_unique<UrlRegexMatcher>();
    case RegexMatcherType::PhoneNoProt:
        return std::make_unique<PhoneNoProtRegexMatcher>();
    case RegexMatcherType::PhoneProt:
        return std::make_unique<PhoneProtRegexMatcher>();
    case RegexMatcherType::CallProtocol:
        return std::make_unique<CallProtocolRegexMatcher>();
    case RegexMatcherType::UncLinkProtocol:
        return std::make_unique<UncLinkProtocolRegexMatcher>();
    }
    return nullptr;
}
