// Helpers shared by the search service's source files.
#pragma once

#include "core/runtime/Handle.h"

#include <memory>
#include <string>

namespace searchservice {

// The service behind a handle, or null when it is gone: the search never
// throws out of a callback running on a library thread.
template <typename T> std::shared_ptr<T> live(const teliq::handle<T>& handle)
{
    return std::weak_ptr<T>(handle).lock();
}

// ASCII lower-casing: only the letters A to Z change.
inline std::string lowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

extern const char* const kSessionChanged;

} // namespace searchservice
