#include "core/constants/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace teliq {

namespace {

// Limits keep a pathological expression/subject pair from running away; a
// match that hits them counts as no match. PCRE2's match limit counts per
// start position and does not see linear scans, so an expression that rescans
// the rest of a long subject from every start position (a link expression on
// a megabyte without a break) would still take minutes: a time limit per
// match call, checked at each start position, bounds that. The limit counts
// the thread's processor time, so the same text gets the same answer on a
// busy machine, where the thread may wait long for a processor.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::chrono::nanoseconds kTimeLimit = std::chrono::milliseconds(250);
// The JIT keeps its backtracking frames on a stack of its own (32 KiB unless
// given one); a repeated group over a long token needs more. Reserved per
// thread, committed as it grows.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 128 * 1024 * 1024;

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The thread's processor clock is a system call, too slow for every start
// position; the cheap wall clock is read there instead. Processor time never
// runs ahead of wall time, so only when the wall deadline has passed is the
// processor time read, and the wall deadline moved on by what is left.
struct TimeBudget {
    TimeBudget()
        : cpuDeadline(threadCpuTime() + kTimeLimit)
        , wallDeadline(std::chrono::steady_clock::now() + kTimeLimit)
    {
    }
    bool spent()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now <= wallDeadline)
            return false;
        const auto left = cpuDeadline - threadCpuTime();
        if (left <= std::chrono::nanoseconds::zero())
            return true;
        wallDeadline = now + left;
        return false;
    }
    std::chrono::nanoseconds cpuDeadline;
    std::chrono::steady_clock::time_point wallDeadline;
};
thread_local TimeBudget* tBudget = nullptr;

int checkTimeBudget(pcre2_callout_block*, void*)
{
    TimeBudget* budget = tBudget;
    if (budget && budget->spent())
        return PCRE2_ERROR_CALLOUT; // abandons the match
    return 0;
}

struct JitStackDeleter {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

pcre2_jit_stack* threadJitStack(void*)
{
    thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
        pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    return stack.get(); // null: the JIT falls back to its small stack
}

// The pattern with a callout in front, called at every start position, where
// the time budget is checked. Within one start position the match limit
// bounds backtracking. The callout matches nothing; group numbers stay.
std::string withCallout(std::string_view pattern)
{
    // After a leading "^", so that the engine still sees an anchored pattern.
    const std::size_t at = !pattern.empty() && pattern[0] == '^' ? 1 : 0;
    std::string out(pattern.substr(0, at));
    out += "(?C)";
    out.append(pattern.substr(at));
    return out;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

} // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    bool jit = false;
    bool bytes = false;
    int requiredByte = -1; // a byte every match holds, when the engine knows one
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;

    // Whole-text matches: the same pattern compiled anchored at both ends,
    // so that the JIT runs them too (it does not take those options at match
    // time, and the interpreter needs heap per repetition). Made on first use.
    std::string source;
    uint32_t options = 0;
    std::once_flag fullOnce;
    pcre2_code* full = nullptr;
    bool fullJit = false;

    // Searches with a start filter try this code, anchored, at each position
    // the filter gives.
    StartFilter filter = nullptr;
    pcre2_code* anchored = nullptr;
    bool anchoredJit = false;

    ~Impl()
    {
        if (code)
            pcre2_code_free(code);
        if (full)
            pcre2_code_free(full);
        if (anchored)
            pcre2_code_free(anchored);
    }
};

namespace {

pcre2_compile_context* newCompileContext()
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // ECMAScript line terminators are CR and LF (plus U+2028/9, rare in text).
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_compile_extra_options(cc, PCRE2_EXTRA_ALT_BSUX);
    return cc;
}

} // namespace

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
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
    if (!(flags & Bytes))
        options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (flags & IgnoreCase)
        options |= PCRE2_CASELESS;
    if (flags & Multiline)
        options = (options & ~PCRE2_DOLLAR_ENDONLY) | PCRE2_MULTILINE;
    if (flags & DotAll)
        options |= PCRE2_DOTALL;

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(newCompileContext());
    pcre2_compile_context* cc = context.get();

    int error = 0;
    PCRE2_SIZE offset = 0;
    m_impl->code
        = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc);
    if (!m_impl->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof(buffer));
        throw RegexError("regular expression does not compile at offset " + std::to_string(offset) + ": "
            + reinterpret_cast<const char*>(buffer));
    }
    // Compiled again with the budget callouts; the first compile reports
    // errors at offsets of the text as written.
    int calloutError = 0;
    std::string instrumented = withCallout(pattern);
    if (pcre2_code* timed = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(instrumented.data()), instrumented.size(),
            options, &calloutError, &offset, cc)) {
        pcre2_code_free(m_impl->code);
        m_impl->code = timed;
        m_impl->source = std::move(instrumented);
    } else {
        m_impl->source = std::string(pattern);
    }
    m_impl->options = options;

    uint32_t lastType = 0;
    uint32_t lastUnit = 0;
    pcre2_pattern_info(m_impl->code, PCRE2_INFO_LASTCODETYPE, &lastType);
    pcre2_pattern_info(m_impl->code, PCRE2_INFO_LASTCODEUNIT, &lastUnit);
    // Letters are left out: under IgnoreCase either case would do.
    if (lastType == 1 && lastUnit < 0x80 && !std::isalpha(static_cast<int>(lastUnit)))
        m_impl->requiredByte = static_cast<int>(lastUnit);

    m_impl->bytes = (flags & Bytes) != 0;
    m_impl->jit = pcre2_jit_compile(m_impl->code, PCRE2_JIT_COMPLETE) == 0;
    m_impl->context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(m_impl->context.get(), kMatchLimit);
    pcre2_set_heap_limit(m_impl->context.get(), kHeapLimitKiB);
    pcre2_set_callout(m_impl->context.get(), checkTimeBudget, nullptr);
    pcre2_jit_stack_assign(m_impl->context.get(), threadJitStack, nullptr);
}

Regex::Regex(std::string_view pattern, unsigned flags, StartFilter filter)
    : Regex(pattern, flags)
{
    if (!filter)
        return;
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> cc(newCompileContext());
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_impl->anchored = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(m_impl->source.data()), m_impl->source.size(),
        m_impl->options | PCRE2_ANCHORED, &error, &offset, cc.get());
    if (m_impl->anchored) {
        m_impl->anchoredJit = pcre2_jit_compile(m_impl->anchored, PCRE2_JIT_COMPLETE) == 0;
        m_impl->filter = filter;
    }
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
    // A byte that every match holds and the rest of the text lacks: no match,
    // without trying each start position.
    if (m_impl->requiredByte >= 0 && !std::memchr(text.data() + start, m_impl->requiredByte, text.size() - start))
        return false;
    TimeBudget budget;
    TimeBudget* const outer = std::exchange(tBudget, &budget);
    struct Restore {
        TimeBudget* outer;
        ~Restore() { tBudget = outer; }
    } restore{outer};
    pcre2_code* code = m_impl->code;
    bool jit = m_impl->jit;
    uint32_t options = 0;
    if (anchoredFull) {
        Impl& impl = *m_impl;
        std::call_once(impl.fullOnce, [&impl] {
            std::unique_ptr<pcre2_compile_context, CompileContextDeleter> cc(newCompileContext());
            int error = 0;
            PCRE2_SIZE offset = 0;
            impl.full = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(impl.source.data()), impl.source.size(),
                impl.options | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, cc.get());
            impl.fullJit = impl.full && pcre2_jit_compile(impl.full, PCRE2_JIT_COMPLETE) == 0;
        });
        if (impl.full) {
            code = impl.full;
            jit = impl.fullJit;
        } else {
            jit = false;
            options = PCRE2_ANCHORED | PCRE2_ENDANCHORED;
        }
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    auto attempt = [&](pcre2_code* what, bool useJit, std::size_t at, uint32_t extra, pcre2_match_data* data) {
        pcre2_match_context* limits = m_impl->context.get();
        int rc = -1;
        if (useJit) {
            rc = pcre2_jit_match(what, subject, text.size(), at, extra, data, limits);
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
                rc = pcre2_match(what, subject, text.size(), at, extra | PCRE2_NO_JIT, data, limits);
        } else {
            rc = pcre2_match(what, subject, text.size(), at, extra | PCRE2_NO_JIT, data, limits);
        }
        return rc;
    };
    auto fill = [&](int rc, pcre2_match_data* data) {
        if (match) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            const std::size_t groups = groupCount() + 1;
            match->m_subject = text;
            match->m_spans.assign(groups, {RegexMatch::npos, RegexMatch::npos});
            for (std::size_t i = 0; i < groups && i < static_cast<std::size_t>(rc); ++i) {
                if (ovector[2 * i] != PCRE2_UNSET)
                    match->m_spans[i] = {ovector[2 * i], ovector[2 * i + 1]};
            }
        }
        return true;
    };
    int rc = -1;
    if (!anchoredFull && m_impl->filter) {
        code = m_impl->anchored;
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
        for (std::size_t at = start; at <= text.size(); ++at) {
            at = m_impl->filter(text, at);
            if (at > text.size())
                return false; // npos: no position left where a match could start
            rc = attempt(code, m_impl->anchoredJit, at, 0, data.get());
            if (rc != PCRE2_ERROR_NOMATCH)
                break;
        }
        return rc >= 0 && fill(rc, data.get());
    }
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
    rc = attempt(code, jit, start, options, data.get());
    // Below zero: no match, or a limit was hit (time, steps, memory).
    return rc >= 0 && fill(rc, data.get());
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
