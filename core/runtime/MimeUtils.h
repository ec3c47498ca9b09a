// File-name lookups over the file-type tables of core/constants/MimeTypes.h.
#pragma once

#include <string>

namespace MimeUtils {

// The type for the name's lower-cased extension, or DEFAULT_MIME_TYPE.
std::string getMimeType(const std::string& fileName);
// Whether the type begins with "image".
bool isImage(const std::string& fileName);
// Whether the lower-cased extension is listed in launchFileTypes (an empty list).
bool shouldOpen(const std::string& fileName);

} // namespace MimeUtils
