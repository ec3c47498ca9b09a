// Copying a text into a fixed record field of the IPC packets.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace StringUtils {

// Copies the text with its terminating NUL when it fits (at most N-1
// characters); otherwise returns false and leaves the field as it was: a text
// is never cut to fit.
template <size_t N> bool copy(char (&destination)[N], const char* text)
{
    const size_t length = std::strlen(text);
    if (length > N - 1)
        return false;
    std::memcpy(destination, text, length + 1);
    return true;
}

template <size_t N> bool copy(char (&destination)[N], const std::string& text)
{
    return copy(destination, text.c_str());
}

// The text of a field, or false when the field holds no NUL: a field the
// writer did not end is not read past its size.
template <size_t N> bool read(const char (&field)[N], std::string& text)
{
    const void* end = std::memchr(field, '\0', N);
    if (!end)
        return false;
    text.assign(field, static_cast<const char*>(end) - field);
    return true;
}

} // namespace StringUtils
