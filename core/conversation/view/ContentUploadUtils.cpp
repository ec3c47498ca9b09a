#include "core/conversation/view/ContentUploadUtils.h"

#include "core/runtime/FileUtils.h"
#include "core/runtime/MimeUtils.h"

namespace ContentUploadUtils {

bool isFileTooLarge(const std::string& path)
{
    // An unreadable file measures as the all-ones size, so it is refused too.
    return FileUtils().getFileSize(path) > kMaximumUploadSize;
}

bool isDirectory(const std::string& path)
{
    return FileUtils().dirExists(path);
}

bool isImage(const std::string& path)
{
    return MimeUtils::isImage(path);
}

} // namespace ContentUploadUtils
