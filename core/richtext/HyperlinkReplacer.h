// Turns a token of message text into link markup with the first matcher, in
// priority order, that finds a link in it.
#pragma once

#include "core/richtext/RegexMatcher.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HyperlinkReplacer {
public:
    static const std::vector<RegexMatcherType>& matchersInPriorityOrder;
    static const std::set<RegexMatcherType>& fullSetOfMatchers;
    static const std::set<RegexMatcherType>& usedInClientSetOfMatchers;

    // The link expressions rescan the rest of a token from every start
    // position, so their work grows with the square of its length. A token
    // longer than this (more than any message a client lets its user send)
    // is taken to hold no link; callers that walk a whole text also share a
    // budget of this size squared (see RichTextTransformer).
    static constexpr std::size_t kMaxLinkTokenBytes = 8 * 1024;

    explicit HyperlinkReplacer(const std::set<RegexMatcherType>& matcherTypes);

    HyperlinkResult processToken(const std::string& token) const;
    bool isLink(const std::string& token) const;

    const std::vector<std::unique_ptr<IRegexMatcher>>& matchers() const { return m_matchers; }

private:
    std::vector<std::unique_ptr<IRegexMatcher>> m_matchers;
};
