// A compiled regular expression with ECMAScript-like meaning, on PCRE2.
//
// The standard library's std::regex recurses once per character and is
// exponentially slow on some inputs, so every expression of the client goes
// through this class. Differences from ECMAScript that PCRE2 would otherwise
// introduce are switched off here: "\uHHHH" escapes are read as in
// ECMAScript, "$" matches only at the very end (without Multiline), a
// back-reference to a group that did not take part matches the empty text,
// "[]" and "[^]" are the empty and the full class, and invalid UTF-8 in the
// subject never makes a match fail with an error.
// Every match call is bounded: one that runs into the engine's step or memory
// limit, or past a quarter of a second of its thread's processor time,
// reports no match (as a complexity error would), so a pathological text
// cannot hang its caller.
// A compiled Regex is immutable and may be shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace teliq {

class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One match: group 0 is the whole match; unmatched groups have no position.
class RegexMatch {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    bool empty() const { return m_spans.empty(); }
    std::size_t size() const { return m_spans.size(); }
    bool matched(std::size_t group) const { return group < m_spans.size() && m_spans[group].first != npos; }
    std::size_t position(std::size_t group = 0) const { return group < m_spans.size() ? m_spans[group].first : npos; }
    std::size_t length(std::size_t group = 0) const
    {
        return matched(group) ? m_spans[group].second - m_spans[group].first : 0;
    }
    // The text of a group; empty when the group did not take part.
    std::string_view view(std::size_t group = 0) const;
    std::string str(std::size_t group = 0) const { return std::string(view(group)); }

private:
    friend class Regex;
    std::string_view m_subject;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans; // [begin, end) byte offsets
};

class Regex {
public:
    enum Flag : unsigned {
        None = 0,
        IgnoreCase = 1u << 0,
        Multiline = 1u << 1, // "^" and "$" also at line breaks
        DotAll = 1u << 2, // "." also matches line breaks
        // Reads the subject as bytes, as a char-based ECMAScript engine does:
        // "." and classes take one byte, and IgnoreCase folds ASCII letters
        // only (UTF-8 mode would also fold e.g. U+017F to "s" and U+212A to
        // "k"). Positions are byte offsets either way. "\uHHHH" above 00FF
        // does not compile in this mode.
        Bytes = 1u << 3,
    };

    // Where a match may start: the first position at or after `from` (a
    // character boundary) from which the pattern could match, or npos when
    // none can. It must never pass over a position where a match starts;
    // searches then try the pattern only at the positions it gives, which
    // spares an expression that rescans long runs from every position.
    using StartFilter = std::size_t (*)(std::string_view text, std::size_t from);

    // Throws RegexError, naming the offset, when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = None);
    Regex(std::string_view pattern, unsigned flags, StartFilter filter);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::string& pattern() const { return m_pattern; }
    std::size_t groupCount() const;

    // The whole text must match (like std::regex_match).
    bool fullMatch(std::string_view text, RegexMatch* match = nullptr) const;
    // First match at or after byte offset `start` (like std::regex_search).
    bool search(std::string_view text, RegexMatch* match = nullptr, std::size_t start = 0) const;
    // Every non-overlapping match, left to right.
    std::vector<RegexMatch> findAll(std::string_view text) const;
    // Replaces every match by what `replacement` returns for it.
    std::string replaceAll(
        std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const;
    // Replaces every match by a fixed text (no group references).
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    bool run(std::string_view text, std::size_t start, bool anchoredFull, RegexMatch* match) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_pattern;
};

} // namespace teliq
