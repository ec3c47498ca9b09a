#include "core/runtime/Guid.h"

#include "core/runtime/Hooks.h"

#include <uuid/uuid.h>

namespace teliq {

guid::guid()
{
    bytes_.fill(0);
}

guid::guid(const std::string& text)
{
    bytes_.fill(0);
    uuid_t parsed;
    // uuid_parse reads only the first 36 characters; anything beyond is a malformed text.
    if (text.size() == 36 && uuid_parse(text.c_str(), parsed) == 0)
        std::copy(std::begin(parsed), std::end(parsed), bytes_.begin());
}

std::string guid::toTeliqString() const
{
    uuid_t raw;
    std::copy(bytes_.begin(), bytes_.end(), std::begin(raw));
    char out[37];
    uuid_unparse_lower(raw, out);
    std::string text(out, 36);
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool guid::isNull() const
{
    for (auto b : bytes_) {
        if (b != 0)
            return false;
    }
    return true;
}

guid guid::generateGuid()
{
    if (gGenerateGuidFunc)
        return gGenerateGuidFunc();
    return defaultGenerateGuid();
}

std::string guid::generateGuidString()
{
    return generateGuid().toTeliqString();
}

guid guid::defaultGenerateGuid()
{
    guid result;
    uuid_t raw;
    uuid_clear(raw);
    uuid_generate_random(raw);
    std::copy(std::begin(raw), std::end(raw), result.bytes_.begin());
    return result;
}

} // namespace teliq
