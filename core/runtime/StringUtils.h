// Free functions over byte strings holding UTF-8 text. Nothing here decodes
// multi-byte sequences: a byte of 0x80 or more is never white space, a digit
// or a letter to fold. White space is exactly the bytes 9-13 and 32; case
// folding changes only A-Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One match of a search in a text: byte offsets, end exclusive.
struct HitPositionInfo {
    HitPositionInfo(std::size_t start_, std::size_t end_)
        : start(start_)
        , end(end_ < start_ ? start_ : end_)
    {
    }

    std::size_t length() const { return end - start; }
    bool operator==(const HitPositionInfo& other) const { return start == other.start && end == other.end; }

    std::size_t start;
    std::size_t end;
};

// The process-wide UTF-16 to UTF-8 converter. Conversions are exclusive under
// its mutex. A malformed input throws std::range_error with the message
// "wstring_convert: to_bytes error" and yields no partial result.
template <class CharT> class Converter {
public:
    std::string toBytes(std::basic_string_view<CharT> text);

private:
    std::mutex m_mutex;
};

template <> std::string Converter<char16_t>::toBytes(std::u16string_view text);

extern Converter<char16_t>* converter;

namespace StringUtils {

// The pieces between delimiters. Without skipEmpty there are always
// (delimiters + 1) pieces; with it every empty piece is removed.
std::vector<std::string> split(const std::string& text, char delimiter, bool skipEmpty = false);
std::string join(const std::vector<std::string>& items, const std::string& separator);

// Binds the first and the last wordCount words with no-break joiners
// ("&nbsp;" or U+00A0), so a sentence never leaves one word on its own line.
std::string controlWidowOrphanWords(const std::string& text, bool useHtmlEntity, unsigned wordCount);

// Decimal parsers. Leading white space and one sign are accepted; the result
// is true only when the whole text was consumed. An out-of-range or digitless
// text gives false and leaves `out` untouched. The empty text sets `out` to 0
// and gives false for toInteger, true for the two 64-bit forms.
bool toInteger(const std::string& text, int32_t& out);
bool toMsTime(const std::string& text, int64_t& out);
bool toUnsignedLongLong(const std::string& text, unsigned long long& out);

// "1", or a text whose first word (after white space, any case) is "true".
bool toBool(const std::string& text);
const std::string& trueValue();
// defaultValue for the empty text; otherwise whether it is "true" in any case.
bool isTrue(const std::string& text, bool defaultValue = true);

// Whether every word of the (already case-folded) query begins a word of
// `text`, each later query word in a later text word. The places found are
// appended to `hits`; a failed call empties `hits` and returns false.
bool isPrefixWithSplit(const std::string& query, const std::string& text, std::vector<HitPositionInfo>& hits,
    const std::string& separators);

bool startsWithCharacter(const std::string& text, char c);
bool startsWithDigit(const std::string& text);

// Every occurrence of `from`, left to right, never re-scanning inserted text.
void replaceAll(std::string& text, const std::string& from, const std::string& to);
std::string replaceAll_(const std::string& text, const std::string& from, const std::string& to);

// Every byte of `text` found in `chars` is preceded by `escape`.
std::string escapeCharacters(const std::string& text, const std::string& chars, char escape);

std::string trimRight(const std::string& text);
std::string trim(const std::string& text);

// The UTF-8 form of the zero-terminated UTF-16 text (not null). Throws
// std::range_error on an unpaired surrogate.
std::string fromUtf16String(const char16_t* text);

} // namespace StringUtils
