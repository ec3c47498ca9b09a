#include "core/framework/DatabaseKeyFile.h"

#include "core/encryption/DatabaseKeyWrap.h"
#include "core/encryption/EncryptionUtils.h"
#include "core/runtime/Base64.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace databasekey {

namespace {

constexpr off_t kLargestKeyFile = 8191;

bool fileExists(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

// Whole file, or the errno of the failure.
int readWhole(const std::string& path, std::vector<unsigned char>& bytes, bool& tooLargeOrEmpty)
{
    tooLargeOrEmpty = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (info.st_size == 0 || info.st_size > kLargestKeyFile) {
        ::close(fd);
        tooLargeOrEmpty = true;
        return 0;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return 0;
}

} // namespace

std::string folderFor(const std::string& databasePath, const std::string& userDatabaseName)
{
    if (databasePath.empty())
        return {};
    return databasePath + "/" + userDatabaseName + "/";
}

ReadResult readKey(const std::string& databasePath, const std::string& userDatabaseName)
{
    const std::string folder = folderFor(databasePath, userDatabaseName);
    const std::string current = folder + kKeyFileName;
    const std::string legacy = folder + kLegacyKeyFileName;
    bool isLegacy = false;
    std::string path;
    if (fileExists(current)) {
        path = current;
    } else if (fileExists(legacy)) {
        path = legacy;
        isLegacy = true;
    } else {
        TELIQ_LOG(Warn, "No database key file was found.");
        return {ReadStatus::Missing, {}};
    }
    std::vector<unsigned char> wrapped;
    bool badSize = false;
    if (const int error = readWhole(path, wrapped, badSize); error != 0) {
        TELIQ_LOG(Error, "Cannot read key file from disk.");
        // A file that exists but cannot be read now keeps its database.
        return {ReadStatus::Unavailable, {}};
    }
    if (badSize) {
        TELIQ_LOG(Error, "Cannot decrypt database key from disk as key file seems to be corrupt.");
        return {ReadStatus::Invalid, {}};
    }
    std::vector<unsigned char> plain;
    if (!encryption::unwrapDatabaseKey(wrapped, userDatabaseName, plain)) {
        TELIQ_LOG(Error, "Cannot decrypt database key from disk.");
        return {ReadStatus::Invalid, {}};
    }
    TELIQ_LOG(Info, "Successfully obtained the database key.");
    if (isLegacy) {
        TELIQ_LOG(Info, "Avoid doing base64 deconding on the key for backwards compatibility");
        return {ReadStatus::Ok, plain};
    }
    TELIQ_LOG(Info, "Doing base 64 decoding on the key.");
    auto key = base64Decode(std::string(plain.begin(), plain.end()));
    if (key.size() != 32) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "result.size() == 32", std::string());
        return {ReadStatus::Invalid, {}};
    }
    return {ReadStatus::Ok, key};
}

std::vector<unsigned char> createKey(const std::string& databasePath, const std::string& userDatabaseName)
{
    const auto random = encryption::EncryptionUtils::generateRandomData(32, false);
    if (random.encoded.empty() || random.bytes.size() != 32) {
        TELIQ_LOG(Error, "Cannot create encyption key for the Dabatase.");
        return {};
    }
    const std::vector<unsigned char> text(random.encoded.begin(), random.encoded.end());
    const auto wrapped = encryption::wrapDatabaseKey(text, userDatabaseName);
    if (wrapped.empty()) {
        TELIQ_LOG(Error, "Cannot encrypt newly created database key.");
        return {};
    }
    TELIQ_LOG(Info, "Successfully generated and stored a new database key.");
    const std::string folder = folderFor(databasePath, userDatabaseName);
    ::unlink((folder + kLegacyKeyFileName).c_str());
    // Written beside the key file and renamed over it, so that a crash never
    // leaves half a key in place of the old one.
    const std::string target = folder + kKeyFileName;
    const std::string temporary = target + ".new";
    ::unlink(temporary.c_str());
    if (!encryption::writeWrappedKeyFile(temporary, wrapped)) {
        ::unlink(temporary.c_str());
        TELIQ_LOG(Error, "Failed to write key to disk.");
        return {};
    }
    if (const int written = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); written >= 0) {
        ::fsync(written);
        ::close(written);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        TELIQ_LOG(Error, "Failed to open key file for writing.");
        return {};
    }
    if (!folder.empty()) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    TELIQ_LOG(Info, "Successfully written encrypted DB key to disk.");
    return random.bytes;
}

} // namespace databasekey
