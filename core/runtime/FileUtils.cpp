#include "core/runtime/FileUtils.h"

#include "core/runtime/Guid.h"
#include "core/runtime/RootLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// The running program's path; the Linux counterpart of the application bundle.
std::string executablePath()
{
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string cutAfterApp(const std::string& bundle)
{
    const auto pos = bundle.find(".app");
    return pos == std::string::npos ? std::string() : bundle.substr(0, pos + 4);
}
} // namespace

bool FileUtils::accessible(const std::string&) const
{
    return true;
}

bool FileUtils::exists(const std::string& path) const
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool FileUtils::dirExists(const std::string& path) const
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileUtils::mkdir(const std::string& path) const
{
    if (path.empty() || exists(path))
        return false;
    std::error_code ec;
    return fs::create_directories(path, ec) && !ec;
}

bool FileUtils::mkdirIfNotExists(const std::string& path) const
{
    return dirExists(path) || mkdir(path);
}

bool FileUtils::remove(const std::string& path) const
{
    std::error_code ec;
    const bool removed = fs::remove_all(path, ec) > 0 && !ec;
    if (!removed) {
        const std::string reason = ec ? ec.message() : std::strerror(ENOENT);
        TELIQ_LOG(Error, "Error trying to remove file with name  ... " + path + " with an error " + reason);
    }
    return removed;
}

bool FileUtils::rename(const std::string& from, const std::string& to) const
{
    // Never replaces an item at the destination, atomically where the file system allows.
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat info;
        if (::lstat(to.c_str(), &info) == 0) {
            errno = EEXIST;
        } else {
            result = ::rename(from.c_str(), to.c_str());
        }
    }
    if (result == 0)
        return true;
    const std::string reason = std::strerror(errno);
    TELIQ_LOG(Error, "Error trying to rename " + from + " to " + to + " with an error " + reason);
    return false;
}

bool FileUtils::removeEmptyDir(const std::string& path) const
{
    return ::rmdir(path.c_str()) == 0;
}

std::vector<std::string> FileUtils::getFiles(const std::string& directory) const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            names.push_back(it->path().filename().string());
    }
    return names;
}

std::vector<std::string> FileUtils::getFilesSortedByDate(const std::string& directory, bool ascending) const
{
    std::vector<std::pair<fs::file_time_type, std::string>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code timeError;
        entries.emplace_back(it->last_write_time(timeError), std::move(name));
    }
    std::stable_sort(entries.begin(), entries.end(),
        [ascending](const auto& a, const auto& b) { return ascending ? a.first < b.first : b.first < a.first; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries)
        names.push_back(std::move(entry.second));
    return names;
}

std::string FileUtils::join(const std::vector<std::string>& parts) const
{
    // Each part is followed by the separator. A part that names a file below a
    // folder ends the path; so does a final file name, which gets no trailing
    // separator either.
    const auto separator = dirSeparator();
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        path += part;
        if (!getFileExtension(part).empty() && part.find(separator) != std::string::npos)
            break;
        if (i + 1 == parts.size() && !getFileExtension(getFileName(part)).empty())
            break;
        path += separator;
    }
    return path;
}

void FileUtils::deleteAllFiles(const std::string& directory, const std::string& ending) const
{
    for (const auto& name : getFiles(directory)) {
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            remove(directory + dirSeparator() + name);
    }
}

std::string FileUtils::dirSeparator() const
{
    return "/";
}

std::string FileUtils::getLogDirectory() const
{
    const auto state = envOr("XDG_STATE_HOME", getHomeDirectory() + "/.local/state");
    return state + "/TeliqMacDesktop";
}

std::string FileUtils::getHomeDirectory() const
{
    return envOr("HOME", "/");
}

std::string FileUtils::getRoamingDirectory() const
{
    return "";
}

std::string FileUtils::getTempDirectory() const
{
    auto temp = envOr("TMPDIR", "/tmp");
    if (temp.back() != '/')
        temp += '/';
    return temp;
}

std::string FileUtils::getLauncherDirectory() const
{
    return cutAfterApp(executablePath()) + "/" + "Contents/Upgrades";
}

std::string FileUtils::getFileName(const std::string& path) const
{
    auto pos = path.rfind('/');
    if (pos == std::string::npos)
        pos = path.rfind('\\');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FileUtils::getFileExtension(const std::string& path) const
{
    const auto pos = path.rfind('.');
    return pos == std::string::npos ? std::string() : path.substr(pos);
}

uint64_t FileUtils::getFileSize(const std::string& path) const
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return static_cast<uint64_t>(-1);
    const auto size = file.tellg();
    return size < 0 ? static_cast<uint64_t>(-1) : static_cast<uint64_t>(size);
}

bool FileUtils::copyFile(const std::string& source, const std::string& destination) const
{
    TELIQ_LOG(Info, "Copying file from " + source + "to " + destination);
    std::error_code ec;
    if (!fs::copy_file(source, destination, fs::copy_options::none, ec) || ec) {
        TELIQ_LOG(Error, "Error  copying file " + (ec ? ec.message() : std::string("unknown error")));
        return false;
    }
    return true;
}

std::string FileUtils::getPathToLaucherExe() const
{
    return cutAfterApp(executablePath());
}

std::string FileUtils::getLauncherLink() const
{
    return "";
}

bool FileUtils::createShortcut(const std::string&, const std::string&, const std::string&, const std::string&) const
{
    return true;
}

std::string FileUtils::getUniqueDownloadPath(const std::string& folder, const std::string& fileName) const
{
    std::string name = fileName;
    for (auto& c : name) {
        if (std::strchr("\\/:*?\"<>|", c) && c != '\0')
            c = '_';
    }
    std::string stem = name;
    std::string extension;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    for (int n = 0; n < 99; ++n) {
        const auto candidate = folder + stem + (n == 0 ? std::string() : "(" + std::to_string(n) + ")") + extension;
        if (!exists(candidate))
            return candidate;
    }
    // Every numbered name is taken: a name with a fresh identifier never
    // replaces a file that is there.
    auto candidate = folder + stem + "(" + teliq::guid::generateGuidString() + ")" + extension;
    while (exists(candidate))
        candidate = folder + stem + "(" + teliq::guid::defaultGenerateGuid().toTeliqString() + ")" + extension;
    return candidate;
}

std::string FileUtils::getExecutableDirectory() const
{
    const auto path = executablePath();
    const auto pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string FileUtils::getDictionaryDirectory() const
{
    return "";
}
