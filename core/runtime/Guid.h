// The 16-byte identifier of the core: rooms, messages, users, calls and the
// packets to the helper programs are all named by one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace teliq {

class guid {
public:
    // The null guid.
    guid();
    // Parses the 36-character form (either case); anything else gives the null guid.
    explicit guid(const std::string& text);

    // Lower-case 8-4-4-4-12 text.
    std::string toTeliqString() const;
    std::string toString() const { return toTeliqString(); }

    bool isNull() const;

    bool operator==(const guid& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const guid& other) const { return bytes_ != other.bytes_; }
    // Unsigned byte order, which is also the order of the text forms.
    bool operator<(const guid& other) const { return bytes_ < other.bytes_; }
    // Exact comparison with the lower-case text form; the text is never parsed.
    bool operator==(const std::string& text) const { return toTeliqString() == text; }
    bool operator!=(const std::string& text) const { return !(*this == text); }

    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    // A new guid through teliq::gGenerateGuidFunc, or defaultGenerateGuid when the hook is empty.
    static guid generateGuid();
    static std::string generateGuidString();
    // A random (version 4) guid from the platform's generator.
    static guid defaultGenerateGuid();

private:
    std::array<uint8_t, 16> bytes_;
};

static_assert(sizeof(guid) == 16);

} // namespace teliq

template <> struct std::hash<teliq::guid> {
    size_t operator()(const teliq::guid& g) const noexcept
    {
        size_t h = 0;
        for (auto b : g.bytes())
            h = h * 131 + b;
        return h;
    }
};
