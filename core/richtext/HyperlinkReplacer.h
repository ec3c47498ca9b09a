// Turns a token of message text into link markup with the first matcher, in
// priority order, that finds a link in it.
#pragma once

#include "core/richtext/RegexMatcher.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class HyperlinkReplacer {
public:
    static const std::vector<RegexMatcherType>& matchersInPriorityOrder;
    static const std::set<RegexMatcherType>& fullSetOfMatchers;
    static const std::set<RegexMatcherType>& usedInClientSetOfMatchers;

    explicit HyperlinkReplacer(const std::set<RegexMatcherType>& matcherTypes);

    HyperlinkResult processToken(const std::string& token) const;
    bool isLink(const std::string& token) const;

    const std::vector<std::unique_ptr<IRegexMatcher>>& matchers() const { return m_matchers; }

private:
    std::vector<std::unique_ptr<IRegexMatcher>> m_matchers;
};
