#include "core/network/KeyRequestSettings.h"

#include "core/runtime/Base64.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

const std::vector<std::chrono::milliseconds> KEY_REQUEST_RETRY_BACKOFF
    = {std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(30000)};
// Initialised after the table, in the same unit.
const uint64_t MAX_REQUEST_RETRIES = KEY_REQUEST_RETRY_BACKOFF.size();
const std::string TELEMETRY_RECORD_NAME = "encryption_record";

std::chrono::milliseconds getTimeoutForRetry(uint64_t n)
{
    const bool withinRange = n < MAX_REQUEST_RETRIES;
    TELIQ_ASSERT_MSG(withinRange, "Number of retries: " + std::to_string(n));
    return withinRange ? KEY_REQUEST_RETRY_BACKOFF[n] : KEY_REQUEST_RETRY_BACKOFF.back();
}

namespace encryption {

namespace {
constexpr size_t kKeyBytes = 36;
} // namespace

std::string encryptionKey;
const std::vector<uint8_t> initVector
    = {0x5a, 0x19, 0xc3, 0x7e, 0x02, 0xb4, 0x66, 0xd1, 0x8f, 0x3c, 0x71, 0xe9, 0x24, 0x0b, 0x97, 0xa8};

bool loadEncryptionKey(const std::string& settingPath)
{
    {
        std::ifstream in(settingPath);
        std::string text;
        if (in && std::getline(in, text)) {
            if (::base64Decode(text).size() == kKeyBytes) {
                encryptionKey = text;
                return true;
            }
            TELIQ_LOG(Error, "The database key setting is malformed; it is left as it is.");
            return false;
        }
    }
    std::vector<unsigned char> bytes(kKeyBytes);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        TELIQ_LOG(Error, "No random bytes for the database key setting.");
        return false;
    }
    const std::string text = ::base64Encode(bytes);
    const int fd = ::open(settingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        TELIQ_LOG(Error, "Unable to write the database key setting.");
        return false;
    }
    const std::string line = text + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        ::unlink(settingPath.c_str());
        TELIQ_LOG(Error, "Unable to write the database key setting.");
        return false;
    }
    encryptionKey = text;
    return true;
}

} // namespace encryption
