// The compiled link-recognition expressions, the kinds of link matcher and
// the order in which the hyperlink replacer tries them.
//
// Each expression is compiled once at start-up from its entry fragment of
// RegexConstants, case-insensitive, and shared read-only by every matcher.
// They read the subject as bytes (Regex::Bytes): the texts were written for a
// char-based engine, whose case folding covers ASCII letters only; in UTF-8
// mode PCRE2 would also fold U+017F and U+212A into ASCII letters, and a host
// name holding them would pass the ASCII host test.
//
// One reading differs from ECMAScript and is left as it is: a group inside a
// repeated group keeps the value of the last repetition that set it, where
// ECMAScript clears it on each repetition. It concerns only groups that no
// matcher reads (the e-mail groups of the further targets of a call address).
#pragma once

#include "core/constants/Regex.h"
#include "core/constants/RegexConstants.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

// The six kinds of link matcher; the values are stored and compared as such.
enum class RegexMatcherType : std::int32_t {
    Email = 0,
    Url = 1,
    PhoneNoProt = 2,
    PhoneProt = 3,
    CallProtocol = 4,
    UncLinkProtocol = 5,
};

namespace LinkRegexes {

inline constexpr unsigned kLinkFlags = teliq::Regex::IgnoreCase | teliq::Regex::Bytes;

namespace detail {
// Where a match of the web-address expression can start (a Regex start filter).
std::size_t urlStart(std::string_view text, std::size_t from);
} // namespace detail

// Compiled in this order. Groups: emailRegex 7, urlRegex 15, phoneProtRegex
// 13, phoneNoProtRegex 8, callProtocolRegex 17, uncLinkProtocolRegex 3,
// ansiDomainRegex none.
inline const std::shared_ptr<const teliq::Regex> emailRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::EMAIL_FULL, kLinkFlags);
inline const std::shared_ptr<const teliq::Regex> urlRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::URL_FULL, kLinkFlags, detail::urlStart);
inline const std::shared_ptr<const teliq::Regex> phoneProtRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::PHONE_NUMBER_WITH_PROTOCOL, kLinkFlags);
inline const std::shared_ptr<const teliq::Regex> phoneNoProtRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::PHONE_NUMBER_NO_PROTOCOL, kLinkFlags);
inline const std::shared_ptr<const teliq::Regex> callProtocolRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::CALL_PROTOCOL_MATCH, kLinkFlags);
inline const std::shared_ptr<const teliq::Regex> uncLinkProtocolRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::UNC_PATH_FULL, kLinkFlags);
inline const std::shared_ptr<const teliq::Regex> ansiDomainRegex
    = std::make_shared<const teliq::Regex>(RegexConstants::ANSI_HOST, kLinkFlags);

// The order in which the hyperlink replacer asks its matchers; the first that
// produces a link wins.
inline const std::vector<RegexMatcherType> matchersInPriorityOrder = {
    RegexMatcherType::CallProtocol,
    RegexMatcherType::PhoneProt,
    RegexMatcherType::PhoneNoProt,
    RegexMatcherType::UncLinkProtocol,
    RegexMatcherType::Email,
    RegexMatcherType::Url,
};

// Every kind (rich-text transformation).
inline const std::set<RegexMatcherType> fullSetOfMatchers = {
    RegexMatcherType::Email,
    RegexMatcherType::Url,
    RegexMatcherType::PhoneNoProt,
    RegexMatcherType::PhoneProt,
    RegexMatcherType::CallProtocol,
    RegexMatcherType::UncLinkProtocol,
};

// The kinds the message manager uses: no bare or "tel:" phone numbers.
inline const std::set<RegexMatcherType> usedInClientSetOfMatchers = {
    RegexMatcherType::Email,
    RegexMatcherType::Url,
    RegexMatcherType::CallProtocol,
    RegexMatcherType::UncLinkProtocol,
};

} // namespace LinkRegexes
