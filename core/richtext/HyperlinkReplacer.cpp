#include "core/richtext/HyperlinkReplacer.h"

const std::vector<RegexMatcherType>& HyperlinkReplacer::matchersInPriorityOrder = LinkRegexes::matchersInPriorityOrder;
const std::set<RegexMatcherType>& HyperlinkReplacer::fullSetOfMatchers = LinkRegexes::fullSetOfMatchers;
const std::set<RegexMatcherType>& HyperlinkReplacer::usedInClientSetOfMatchers = LinkRegexes::usedInClientSetOfMatchers;

HyperlinkReplacer::HyperlinkReplacer(const std::set<RegexMatcherType>& matcherTypes)
{
    for (auto type : matchersInPriorityOrder) {
        if (matcherTypes.count(type) != 0) {
            m_matchers.push_back(createRegexMatcher(type));
        }
    }
}

HyperlinkResult HyperlinkReplacer::processToken(const std::string& token) const
{
    if (token.size() > kMaxLinkTokenBytes) {
        return {};
    }
    for (const auto& matcher : m_matchers) {
        auto result = matcher->matchAndReplace(token);
        if (result.hasLink()) {
            return result;
        }
    }
    return {};
}

bool HyperlinkReplacer::isLink(const std::string& token) const
{
    return processToken(token).hasLink();
}
