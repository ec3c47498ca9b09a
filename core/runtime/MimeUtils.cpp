#include "core/runtime/MimeUtils.h"

#include "core/constants/MimeTypes.h"
#include "core/runtime/FileUtils.h"

#include <algorithm>

namespace MimeUtils {

namespace {

// The extension of the lower-cased name, as the file utilities take it: from
// the last "." to the end, or empty. A dot in a folder name gives an
// extension holding "/", which matches no table row.
std::string lowerExtension(const std::string& fileName)
{
    std::string lower(fileName);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return FileUtils().getFileExtension(lower);
}

} // namespace

std::string getMimeType(const std::string& fileName)
{
    const std::string extension = lowerExtension(fileName);
    if (!extension.empty()) {
        const auto it = FILE_EXTENSION_TO_MIME.find(extension);
        if (it != FILE_EXTENSION_TO_MIME.end())
            return it->second;
    }
    return DEFAULT_MIME_TYPE;
}

bool isImage(const std::string& fileName)
{
    const std::string type = getMimeType(fileName);
    return type.size() > 4 && type.compare(0, 5, "image") == 0;
}

bool shouldOpen(const std::string& fileName)
{
    const std::string extension = lowerExtension(fileName);
    return std::find(launchFileTypes.begin(), launchFileTypes.end(), extension) != launchFileTypes.end();
}

} // namespace MimeUtils
