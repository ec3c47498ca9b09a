#include "core/constants/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace teliq {

namespace {

// Limits keep a pathological expression/subject pair from running away; a
// match that hits them counts as no match.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

} // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    bool jit = false;
    bool bytes = false;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;

    ~Impl()
    {
        if (code)
            pcre2_code_free(code);
    }
};

std::string_view RegexMatch::view(std::size_t group) const
{
    if (!matched(group))
        return {};
    return m_subject.substr(m_spans[group].first, m_spans[group].second - m_spans[group].first);
}

Regex::Regex(std::string_view pattern, unsigned flags)
    : m_impl(std::make_unique<Impl>())
    , m_pattern(pattern)
{
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;
    if (!(flags & Bytes))
        options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (flags & IgnoreCase)
        options |= PCRE2_CASELESS;
    if (flags & Multiline)
        options = (options & ~PCRE2_DOLLAR_ENDONLY) | PCRE2_MULTILINE;
    if (flags & DotAll)
        options |= PCRE2_DOTALL;

    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // ECMAScript line terminators are CR and LF (plus U+2028/9, rare in text).
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_compile_extra_options(cc, PCRE2_EXTRA_ALT_BSUX);

    int error = 0;
    PCRE2_SIZE offset = 0;
    m_impl->code
        = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!m_impl->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof(buffer));
        throw RegexError("regular expression does not compile at offset " + std::to_string(offset) + ": "
            + reinterpret_cast<const char*>(buffer));
    }
    m_impl->bytes = (flags & Bytes) != 0;
    m_impl->jit = pcre2_jit_compile(m_impl->code, PCRE2_JIT_COMPLETE) == 0;
    m_impl->context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(m_impl->context.get(), kMatchLimit);
    pcre2_set_heap_limit(m_impl->context.get(), kHeapLimitKiB);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::groupCount() const
{
    uint32_t count = 0;
    pcre2_pattern_info(m_impl->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

bool Regex::run(std::string_view text, std::size_t start, bool anchoredFull, RegexMatch* match) const
{
    if (start > text.size())
        return false;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(m_impl->code, nullptr));
    const uint32_t options = anchoredFull ? (PCRE2_ANCHORED | PCRE2_ENDANCHORED) : 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = -1;
    // The JIT fast path does not honour ANCHORED/ENDANCHORED given at match
    // time, so full matches use the interpreter.
    if (m_impl->jit && !anchoredFull) {
        rc = pcre2_jit_match(m_impl->code, subject, text.size(), start, options, data.get(), m_impl->context.get());
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(
                m_impl->code, subject, text.size(), start, options | PCRE2_NO_JIT, data.get(), m_impl->context.get());
    } else {
        rc = pcre2_match(
            m_impl->code, subject, text.size(), start, options | PCRE2_NO_JIT, data.get(), m_impl->context.get());
    }
    if (rc < 0)
        return false; // no match, or a limit was hit
    if (match) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const std::size_t groups = groupCount() + 1;
        match->m_subject = text;
        match->m_spans.assign(groups, {RegexMatch::npos, RegexMatch::npos});
        for (std::size_t i = 0; i < groups && i < static_cast<std::size_t>(rc); ++i) {
            if (ovector[2 * i] != PCRE2_UNSET)
                match->m_spans[i] = {ovector[2 * i], ovector[2 * i + 1]};
        }
    }
    return true;
}

bool Regex::fullMatch(std::string_view text, RegexMatch* match) const
{
    return run(text, 0, true, match);
}

bool Regex::search(std::string_view text, RegexMatch* match, std::size_t start) const
{
    return run(text, start, false, match);
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const
{
    std::vector<RegexMatch> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        RegexMatch m;
        if (!run(text, pos, false, &m))
            break;
        const std::size_t begin = m.position(0);
        std::size_t end = begin + m.length(0);
        out.push_back(std::move(m));
        if (end == begin) {
            // Empty match: step over one whole character.
            ++end;
            while (!m_impl->bytes && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
        }
        pos = end;
    }
    return out;
}

std::string Regex::replaceAll(
    std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const
{
    std::string out;
    std::size_t copied = 0;
    for (const RegexMatch& m : findAll(text)) {
        out.append(text.substr(copied, m.position(0) - copied));
        out.append(replacement(m));
        copied = m.position(0) + m.length(0);
    }
    out.append(text.substr(copied));
    return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const
{
    return replaceAll(text, [replacement](const RegexMatch&) { return std::string(replacement); });
}

} // namespace teliq
