// A read-only asynchronous file stream whose block reads pass every block
// through a byte transform (for uploads: the content encrypter), so a file is
// sent encrypted without an encrypted copy on disk. Everything else behaves
// as the HTTP library's own file buffer.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/streams.h>

#include <functional>
#include <string>
#include <vector>

namespace Concurrency::streams {

// Returns, for one block, exactly as many bytes to deliver in its place.
using ByteTransform = std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)>;

template <typename CharType> class encrypting_file_buffer;
template <typename CharType> class encrypting_file_stream;

template <> class encrypting_file_buffer<unsigned char> {
public:
    // An empty transform delivers the file unchanged. A block whose transform
    // throws or returns fewer bytes than the block holds fails the read: the
    // file's own bytes are never delivered in its place.
    static pplx::task<streambuf<unsigned char>> open(
        const std::string& fileName, std::ios_base::openmode mode, int prot, ByteTransform transform);
};

template <> class encrypting_file_stream<unsigned char> {
public:
    static pplx::task<basic_istream<unsigned char>> open_istream(
        const std::string& fileName, ByteTransform transform, unsigned int mode = std::ios_base::in, int prot = 0);
};

} // namespace Concurrency::streams
