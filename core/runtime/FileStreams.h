// Thin file streams opened from a path and an open mode; a failed open leaves
// the stream failed and throws nothing.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace teliq {

class ofstream : public std::ofstream {
public:
    ofstream() = default;
    ofstream(const std::string& path, std::ios_base::openmode mode)
        : std::ofstream(path, mode | std::ios_base::out)
    {
    }
    // The current write position, or -1 when the stream has failed.
    int64_t bytes_written()
    {
        if (fail())
            return -1;
        return static_cast<int64_t>(tellp());
    }
};

class ifstream : public std::ifstream {
public:
    ifstream() = default;
    ifstream(const std::string& path, std::ios_base::openmode mode)
        : std::ifstream(path, mode | std::ios_base::in)
    {
    }
};

} // namespace teliq
