#include "core/runtime/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <type_traits>

template <> std::string Converter<char16_t>::toBytes(std::u16string_view text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Only a high surrogate directly followed by a low one is a code point.
            if (cp > 0xDBFF || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                throw std::range_error("wstring_convert: to_bytes error");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Created once and never destroyed, so conversions during static destruction still work.
Converter<char16_t>* converter = new Converter<char16_t>();

namespace StringUtils {

namespace {

bool isWhite(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

char foldByte(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(const std::string& text)
{
    std::string out(text);
    for (auto& c : out)
        c = foldByte(c);
    return out;
}

// Decimal conversion with the strto* family, as the sto* family does it:
// leading white space and one sign, then digits. Returns false for no digits
// or a value out of range; `consumed` is the count of bytes read.
template <class T, class Wide, Wide (*Convert)(const char*, char**, int)>
bool convertDecimal(const std::string& text, T& value, std::size_t& consumed)
{
    std::size_t i = 0;
    while (i < text.size() && isWhite(static_cast<unsigned char>(text[i])))
        ++i;
    std::size_t digitsAt = i;
    if (digitsAt < text.size() && (text[digitsAt] == '+' || text[digitsAt] == '-'))
        ++digitsAt;
    if (digitsAt >= text.size() || text[digitsAt] < '0' || text[digitsAt] > '9')
        return false;
    const char* begin = text.c_str() + i;
    char* end = nullptr;
    errno = 0;
    Wide wide = Convert(begin, &end, 10);
    if (errno == ERANGE)
        return false;
    if constexpr (!std::is_same_v<T, Wide>) {
        if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max())
            return false;
    }
    value = static_cast<T>(wide);
    consumed = static_cast<std::size_t>(end - text.c_str());
    return true;
}

template <class T, class Wide, Wide (*Convert)(const char*, char**, int)>
bool parseNumber(const std::string& text, T& out, bool emptyResult)
{
    if (text.empty()) {
        out = 0;
        return emptyResult;
    }
    T value{};
    std::size_t consumed = 0;
    if (!convertDecimal<T, Wide, Convert>(text, value, consumed))
        return false;
    out = value;
    return consumed == text.size();
}

long toLong(const char* s, char** end, int base)
{
    return std::strtol(s, end, base);
}

long long toLongLong(const char* s, char** end, int base)
{
    return std::strtoll(s, end, base);
}

unsigned long long toUnsignedLongLongValue(const char* s, char** end, int base)
{
    return std::strtoull(s, end, base);
}

} // namespace

std::vector<std::string> split(const std::string& text, char delimiter, bool skipEmpty)
{
    std::vector<std::string> pieces;
    pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
    std::size_t begin = 0;
    while (true) {
        std::size_t at = text.find(delimiter, begin);
        if (at == std::string::npos) {
            pieces.emplace_back(text, begin);
            break;
        }
        pieces.emplace_back(text, begin, at - begin);
        begin = at + 1;
    }
    if (skipEmpty)
        pieces.erase(
            std::remove_if(pieces.begin(), pieces.end(), [](const std::string& s) { return s.empty(); }), pieces.end());
    return pieces;
}

std::string join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    out.reserve(items.size() * 16);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string controlWidowOrphanWords(const std::string& text, bool useHtmlEntity, unsigned wordCount)
{
    if (wordCount <= 1 || text.empty())
        return text;
    const auto words = split(text, ' ', true);
    const std::size_t n = words.size();
    if (n < 2 * static_cast<std::size_t>(wordCount))
        return text;
    const std::string joiner = useHtmlEntity ? "&nbsp;" : "\xC2\xA0";
    std::string out;
    out.reserve(text.size() + 2 * wordCount * joiner.size());
    for (std::size_t i = 0; i < n; ++i) {
        out += words[i];
        if (i + 1 == n)
            break;
        // i < wordCount - 1 or i > n - wordCount - 1, written without underflow.
        const bool bind = i + 1 < wordCount || i + wordCount + 1 > n;
        out += bind ? joiner : std::string(" ");
    }
    return out;
}

bool toInteger(const std::string& text, int32_t& out)
{
    return parseNumber<int32_t, long, toLong>(text, out, false);
}

bool toMsTime(const std::string& text, int64_t& out)
{
    return parseNumber<int64_t, long long, toLongLong>(text, out, true);
}

bool toUnsignedLongLong(const std::string& text, unsigned long long& out)
{
    return parseNumber<unsigned long long, unsigned long long, toUnsignedLongLongValue>(text, out, true);
}

bool toBool(const std::string& text)
{
    if (text.size() == 1)
        return text[0] == '1';
    const std::string folded = fold(text);
    std::size_t i = 0;
    while (i < folded.size() && isWhite(static_cast<unsigned char>(folded[i])))
        ++i;
    return folded.compare(i, 4, "true") == 0;
}

const std::string& trueValue()
{
    static const std::string value = "True";
    return value;
}

bool isTrue(const std::string& text, bool defaultValue)
{
    if (text.empty())
        return defaultValue;
    return fold(text) == fold(trueValue());
}

bool isPrefixWithSplit(const std::string& query, const std::string& text, std::vector<HitPositionInfo>& hits,
    const std::string& separators)
{
    if (query.empty())
        return false;
    const std::string folded = fold(text);
    const std::size_t n = folded.size();
    auto isBoundary = [&separators](char c) {
        return isWhite(static_cast<unsigned char>(c)) || separators.find(c) != std::string::npos;
    };
    auto fail = [&hits] {
        hits.clear();
        return false;
    };

    std::string word;
    word.reserve(query.size());
    std::size_t from = 0;
    std::vector<HitPositionInfo> wordHits;
    for (std::size_t q = 0; q < query.size(); ++q) {
        const bool boundary = isBoundary(query[q]);
        const bool lastByte = q + 1 == query.size();
        if (!boundary)
            word.push_back(query[q]);
        if ((!boundary && !lastByte) || word.empty())
            continue;

        if (from >= n || n - from < word.size())
            return fail();
        wordHits.clear();
        std::size_t pos = from;
        while (pos < n) {
            if (folded.compare(pos, word.size(), word) == 0)
                wordHits.emplace_back(pos, pos + word.size());
            while (pos < n && !isBoundary(folded[pos]))
                ++pos;
            while (pos < n && isBoundary(folded[pos]))
                ++pos;
            // Words in parentheses are matched after the parenthesis.
            if (pos < n && folded[pos] == '(' && word[0] != '(')
                ++pos;
        }
        if (wordHits.empty())
            return fail();
        hits.insert(hits.end(), wordHits.begin(), wordHits.end());
        if (lastByte)
            break;

        std::size_t wordEnd = wordHits.front().start;
        while (wordEnd < n && !isBoundary(folded[wordEnd]))
            ++wordEnd;
        if (wordEnd >= n)
            return fail();
        from = wordEnd;
        word.clear();
    }
    if (hits.size() > 1) {
        std::sort(hits.begin(), hits.end(), [](const HitPositionInfo& a, const HitPositionInfo& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
    }
    return !hits.empty();
}

bool startsWithCharacter(const std::string& text, char c)
{
    return text.c_str()[0] == c;
}

bool startsWithDigit(const std::string& text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::string replaceAll_(const std::string& text, const std::string& from, const std::string& to)
{
    std::string copy(text);
    replaceAll(copy, from, to);
    return copy;
}

std::string escapeCharacters(const std::string& text, const std::string& chars, char escape)
{
    if (chars.empty())
        return text;
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (chars.find(c) != std::string::npos)
            out.push_back(escape);
        out.push_back(c);
    }
    return out;
}

std::string trimRight(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && isWhite(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(0, end);
}

std::string trim(const std::string& text)
{
    const std::string right = trimRight(text);
    std::size_t begin = 0;
    while (begin < right.size() && isWhite(static_cast<unsigned char>(right[begin])))
        ++begin;
    return right.substr(begin);
}

std::string fromUtf16String(const char16_t* text)
{
    const std::u16string copy(text);
    return converter->toBytes(copy);
}

} // namespace StringUtils
