// The composer's checks of a file before it is staged for sending.
#pragma once

#include <cstdint>
#include <string>

namespace ContentUploadUtils {

// 2048 MiB; a file of exactly this size may still be sent.
constexpr uint64_t kMaximumUploadSize = 2147483648ULL;

// True when the file is larger than the limit, or cannot be read.
bool isFileTooLarge(const std::string& path);
// True only for an existing directory.
bool isDirectory(const std::string& path);
// Judged by the name's extension alone; the file is never opened.
bool isImage(const std::string& path);

} // namespace ContentUploadUtils
